// Internal to the cipher's file operations: how far an operation got, told to the caller's
// callback (gongjv/jami_io.h), which may cancel it. The operation that runs on this thread sets a
// Progress; the places that do the work count it there, about once a window.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "gongjv/jami_io.h"

namespace gongjv::jami_detail {

// Thrown when the callback asked to stop.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

// The progress of the operation running on this thread. Work is counted in units that the
// operation plans (`plan`: so many passes over the input's bytes) and told as bytes of the input.
class Progress {
 public:
  explicit Progress(const jami_io::progress_fn& fn);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // The one of this thread, or nullptr.
  static Progress* current();

  // The input's size (0 while not known) and how many units of work per byte are ahead, from
  // the work done so far on.
  void plan(std::uint64_t input_size, std::uint64_t units_per_byte);

  // Counts n units of work; tells the callback about once a MiB of the input, and throws
  // Cancelled when it answers false and `may_cancel`.
  void add(std::uint64_t n, bool may_cancel = true);

  // Tells the callback that all the input's bytes are done (its answer is ignored).
  void finish();

 private:
  void tell(bool may_cancel);

  const jami_io::progress_fn& fn_;
  Progress* outer_;
  std::uint64_t size_ = 0;   // the input's size, 0 while not known
  std::uint64_t base_ = 0;   // units done before the plan
  std::uint64_t units_ = 0;  // units done
  std::uint64_t per_ = 1;    // units per input byte after base_
  std::uint64_t next_ = 0;   // units at which the callback is told next
};

// Counts n units of work in this thread's progress, if any.
inline void progress_add(std::uint64_t n, bool may_cancel = true) {
  if (Progress* p = Progress::current()) p->add(n, may_cancel);
}

// Plans this thread's progress, if any.
inline void progress_plan(std::uint64_t input_size, std::uint64_t units_per_byte) {
  if (Progress* p = Progress::current()) p->plan(input_size, units_per_byte);
}

}  // namespace gongjv::jami_detail
