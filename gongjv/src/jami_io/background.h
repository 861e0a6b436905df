// Internal to the cipher's file operations: work done beside the caller on a second thread, where
// the build has threads (WebAssembly only when built with them; elsewhere it is done in the
// caller's thread, or left out where it is only a head start). The threads run with the catchable
// signals blocked, so that a signal reaches the caller's thread as it did before they existed; the
// writer keeps the ones its own writes raise (SIGPIPE, SIGXFSZ), which act as on the caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define GONGJV_JAMI_THREADS 1
#else
#define GONGJV_JAMI_THREADS 0
#endif

namespace gongjv::jami_detail {

// Writes the parts of an output handed to it, in order, on a thread of its own, while the caller
// makes the next ones (in the caller's thread, at once, where no thread can be had). The first
// failure (an exception of `write`) stops the writing and is thrown to the caller at its next
// hand() or at finish(). finish() or the destructor, whichever comes first, joins the thread; the
// destructor drops what was not written yet. The parts must stay where they are until then.
class PartWriter {
 public:
  using Write = void (*)(void* ctx, const std::uint8_t* data, std::size_t n);

  PartWriter(Write write, void* ctx);
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;
  ~PartWriter();

  // Hands over the next part; throws the writer's failure when it failed meanwhile.
  void hand(const std::uint8_t* data, std::size_t n);
  // Waits until every part is written and joins the thread; throws the writer's failure.
  void finish();
  // True when the parts are written on a thread of their own.
  bool threaded() const { return thread_.joinable(); }

 private:
  void run();
  void stop() noexcept;

  Write write_;
  void* ctx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<const std::uint8_t*, std::size_t>> parts_;
  bool closing_ = false;   // no more parts will come: the thread ends once they are written
  bool dropping_ = false;  // the thread ends after the part it writes now
  std::exception_ptr failure_;
  std::thread thread_;
};

// Makes the pages of a fresh buffer present from its top down, on a thread of its own, while the
// caller writes it from its bottom up; it stops where the caller's writes have come (see
// reach()) or when it goes. Only a head start: nothing where no thread can be had or the system
// has no call for it (huge_pages.h's make_present: Linux only), nor for a buffer under 8 MiB.
class PagesAhead {
 public:
  PagesAhead(std::uint8_t* data, std::size_t n);
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead();

  // Tells that the caller writes below `end` of the buffer from now on.
  void reach(std::size_t end) { reached_.store(end, std::memory_order_relaxed); }

 private:
  std::uint8_t* data_;
  std::size_t n_;
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace gongjv::jami_detail
