// The progress of the operation running on this thread (progress.h).
#include "progress.h"

#include <algorithm>

namespace gongjv::jami_detail {

namespace {

thread_local Progress* g_current = nullptr;

// How many bytes of the input go between two reports.
constexpr std::uint64_t kEvery = std::uint64_t{1} << 20;

}  // namespace

Progress::Progress(const jami_io::progress_fn& fn) : fn_(fn), outer_(g_current) {
  g_current = this;
}

Progress::~Progress() { g_current = outer_; }

Progress* Progress::current() { return g_current; }

void Progress::plan(std::uint64_t input_size, std::uint64_t units_per_byte) {
  size_ = input_size;
  base_ = units_;
  per_ = std::max<std::uint64_t>(units_per_byte, 1);
  next_ = units_;
}

void Progress::add(std::uint64_t n, bool may_cancel) {
  units_ += n;
  if (units_ >= next_) tell(may_cancel);
}

void Progress::tell(bool may_cancel) {
  next_ = units_ + kEvery * per_;
  std::uint64_t done = (units_ - base_) / per_;
  // Until the end is reached, a report stays short of the total (the plan is an estimate).
  if (size_ > 0 && done >= size_) done = size_ - 1;
  if (!fn_(done, size_) && may_cancel) throw Cancelled();
}

void Progress::finish() {
  const std::uint64_t done = size_ > 0 ? size_ : (units_ - base_) / per_;
  (void)fn_(done, size_);
}

}  // namespace gongjv::jami_detail
