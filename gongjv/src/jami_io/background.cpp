// Work beside the caller on a second thread (background.h).
#include "background.h"

#include <system_error>

#include "huge_pages.h"

#if GONGJV_JAMI_THREADS && !defined(_WIN32)
#include <signal.h>
#endif

namespace gongjv::jami_detail {

namespace {

// Starts a thread with the catchable signals blocked (they stay with the caller's thread); an
// empty thread when none can be had. A thread that `writes` keeps the signals a write of its own
// raises (SIGPIPE for a pipe with no reader, SIGXFSZ past the file-size limit): they act as they
// would on the caller's thread (ending the process by default; ignored or handled, the write fails
// with EPIPE or EFBIG).
template <class F>
std::thread start_thread(F f, bool writes) {
  (void)writes;  // only POSIX has the signals
#if GONGJV_JAMI_THREADS
#ifndef _WIN32
  sigset_t all, old;
  ::sigfillset(&all);
  if (writes) {
    ::sigdelset(&all, SIGPIPE);
    ::sigdelset(&all, SIGXFSZ);
  }
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
  std::thread t;
  try {
    t = std::thread(std::move(f));
  } catch (const std::system_error&) {
  }
#ifndef _WIN32
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  return t;
#else
  (void)f;
  return {};
#endif
}

}  // namespace

PartWriter::PartWriter(Write write, void* ctx) : write_(write), ctx_(ctx) {
  thread_ = start_thread([this] { run(); }, true);
}

PartWriter::~PartWriter() { stop(); }

void PartWriter::hand(const std::uint8_t* data, std::size_t n) {
  if (!thread_.joinable()) {
    if (failure_) std::rethrow_exception(failure_);
    write_(ctx_, data, n);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    parts_.emplace_back(data, n);
  }
  wake_.notify_one();
}

void PartWriter::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (failure_) std::rethrow_exception(failure_);
}

void PartWriter::stop() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PartWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return dropping_ || closing_ || !parts_.empty(); });
    if (dropping_ || parts_.empty()) return;
    const auto [data, n] = parts_.front();
    parts_.pop_front();
    lock.unlock();
    try {
      write_(ctx_, data, n);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      return;
    }
    lock.lock();
  }
}

PagesAhead::PagesAhead(std::uint8_t* data, std::size_t n) : data_(data), n_(n) {
  // Elsewhere make_present does nothing.
#ifdef __linux__
  if (n < (std::size_t{8} << 20)) return;  // too small to gain
  thread_ = start_thread(
      [this] {
        // Whole huge pages (2 MiB, aligned in memory) from the top down, a margin above the
        // caller's writes: the pages just ahead of them are the caller's own.
        constexpr std::size_t step = std::size_t{2} << 20;
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        std::size_t hi =
            static_cast<std::size_t>(((start + n_) & ~std::uintptr_t{step - 1}) - start);
        while (hi > 3 * step && !stop_.load(std::memory_order_relaxed)) {
          const std::size_t lo = hi - step;
          if (lo < reached_.load(std::memory_order_relaxed) + 2 * step) return;
          make_present(data_ + lo, step);
          hi = lo;
        }
      },
      false);
#else
  (void)data_;
  (void)n_;
#endif
}

PagesAhead::~PagesAhead() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace gongjv::jami_detail
