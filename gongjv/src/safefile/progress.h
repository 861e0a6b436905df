// Internal to the file operations: how far an operation got, told to the caller's callback
// (gongjv/jami_io.h's progress_fn), which may cancel it. Every operation sets a Progress on its
// thread (one without a callback too, so that an operation started from a callback reports to its
// own callback only); the places that do the work count it there, about once a window.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace gongjv::jami_detail {

// The caller's callback (jami_io::progress_fn): told the bytes done and the total; false stops.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Thrown when the callback asked to stop.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

// Thrown when the callback threw (what it threw is caught and dropped; its text is kept).
struct CallbackThrew : std::runtime_error {
  explicit CallbackThrew(const std::string& what) : std::runtime_error(what) {}
};

// The progress of the operation running on this thread. Work is counted in units that the
// operation plans in phases (`plan`: so many units per byte of the phase's bytes) and told as
// bytes of the input: `done` never goes down, `total` is fixed once it is known and `done` stays
// below it until finish().
class Progress {
 public:
  // `fn` may be empty: nothing is told then.
  explicit Progress(const ProgressFn& fn);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // The one of this thread, or nullptr.
  static Progress* current();

  // Starts a phase over `size` bytes (0 while not known: then each byte's units count as a byte
  // done) with `units_per_byte` units of work per byte, taking the progress told from where it is
  // to the total. The first known size is the total unless set_total() set one.
  void plan(std::uint64_t size, std::uint64_t units_per_byte);

  // Sets the total (the input's size, once an input of unknown size was read), unless known.
  void set_total(std::uint64_t total);

  // Counts n units of work; tells the callback about once a MiB of the input. When it answers
  // false (or throws) and `may_cancel`, before the point of no return: throws Cancelled (or
  // CallbackThrew).
  void add(std::uint64_t n, bool may_cancel = true);

  // From now on the output cannot be taken back (a file written in place): answers are ignored.
  void past_return() { past_return_ = true; }

  // Tells the callback that all the work is done (its answer is ignored, an exception dropped).
  void finish();

 private:
  std::uint64_t done_now() const;
  void tell(bool may_cancel);
  // Calls the callback; false when it answered false or threw (noted in threw_ and what_).
  bool call(std::uint64_t done, std::uint64_t total);

  const ProgressFn& fn_;
  Progress* outer_;
  std::uint64_t total_ = 0;   // the total told, 0 while not known
  std::uint64_t told_ = 0;    // the last done told
  std::uint64_t start_ = 0;   // done at the phase's start
  std::uint64_t base_ = 0;    // units done before the phase
  std::uint64_t units_ = 0;   // units done
  std::uint64_t per_ = 1;     // units per byte in the phase
  std::uint64_t phase_ = 0;   // the phase's units, 0 while its size is not known
  std::uint64_t next_ = 0;    // units at which the callback is told next
  bool past_return_ = false;  // answers are ignored
  bool threw_ = false;        // the callback threw: it is not called again
  std::string what_;          // what it threw, as the refusal's detail
};

// Sets how many bytes of the input go between two reports (1 MiB), for tests with small inputs.
void set_report_every(std::uint64_t bytes);

// Counts n units of work in this thread's progress, if any.
inline void progress_add(std::uint64_t n, bool may_cancel = true) {
  if (Progress* p = Progress::current()) p->add(n, may_cancel);
}

// Plans this thread's progress, if any.
inline void progress_plan(std::uint64_t size, std::uint64_t units_per_byte) {
  if (Progress* p = Progress::current()) p->plan(size, units_per_byte);
}

// Sets the total of this thread's progress, if any, unless it is known.
inline void progress_total(std::uint64_t total) {
  if (Progress* p = Progress::current()) p->set_total(total);
}

// Tells this thread's progress, if any, that the output can no longer be taken back.
inline void progress_past_return() {
  if (Progress* p = Progress::current()) p->past_return();
}

}  // namespace gongjv::jami_detail
