// The progress of the operation running on this thread (progress.h).
#include "progress.h"

#include <algorithm>
#include <exception>

namespace gongjv::jami_detail {

namespace {

thread_local Progress* g_current = nullptr;

// How many bytes of the input go between two reports.
std::uint64_t g_every = std::uint64_t{1} << 20;

}  // namespace

Progress::Progress(const ProgressFn& fn) : fn_(fn), outer_(g_current) { g_current = this; }

Progress::~Progress() { g_current = outer_; }

Progress* Progress::current() { return g_current; }

std::uint64_t Progress::done_now() const {
  const std::uint64_t units = units_ - base_;
  std::uint64_t done = start_ + units / per_;
  if (phase_ > 0 && total_ > start_) {
    const double part = std::min(1.0, static_cast<double>(units) / static_cast<double>(phase_));
    done = start_ + static_cast<std::uint64_t>(part * static_cast<double>(total_ - start_));
  }
  done = std::max(done, told_);
  // Until the end is reached, a report stays short of the total (the plan is an estimate), or at
  // what was told before the total was known (an input of unknown size read to its end).
  if (total_ > 0 && done >= total_) done = std::max(std::min(told_, total_), total_ - 1);
  return done;
}

void Progress::plan(std::uint64_t size, std::uint64_t units_per_byte) {
  const std::uint64_t now = done_now();
  if (total_ == 0 && size > 0) total_ = size;
  start_ = now;
  told_ = std::max(told_, now);
  base_ = units_;
  per_ = std::max<std::uint64_t>(units_per_byte, 1);
  phase_ = size * per_;
  next_ = units_;
}

void Progress::set_total(std::uint64_t total) {
  if (total_ == 0) total_ = total;
}

void Progress::add(std::uint64_t n, bool may_cancel) {
  units_ += n;
  if (units_ >= next_) tell(may_cancel);
}

bool Progress::call(std::uint64_t done, std::uint64_t total) {
  if (!fn_ || threw_) return !threw_;
  try {
    return fn_(done, total);
  } catch (const std::exception& e) {
    what_ = std::string("the progress callback threw: ") + e.what();
  } catch (...) {
    what_ = "the progress callback threw";
  }
  threw_ = true;
  return false;
}

void Progress::tell(bool may_cancel) {
  next_ = units_ + g_every * per_;
  told_ = done_now();
  if (!call(told_, total_) && may_cancel && !past_return_) {
    if (threw_) throw CallbackThrew(what_);
    throw Cancelled();
  }
}

void set_report_every(std::uint64_t bytes) { g_every = bytes > 0 ? bytes : 1; }

void Progress::finish() {
  if (total_ == 0) total_ = done_now();
  told_ = total_;
  (void)call(total_, total_);
}

}  // namespace gongjv::jami_detail
