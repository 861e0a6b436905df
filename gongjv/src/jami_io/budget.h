// Internal to the cipher's file operations: how much of an operation's data is held in memory,
// past which the work goes through files a window at a time, and the input of a deciphering
// operation held within it.
#pragma once

#include <cstdint>
#include <memory>

#include "sources.h"

namespace gongjv::jami_detail {

// The memory budget of the operation that runs on this thread: how many bytes of its data it may
// hold in memory. An operation started through gongjv/jami_io.h has options::memory, or by default
// half of what memory_may_use() (os.h) says when it starts; elsewhere it is that default, asked
// anew. Past the budget the work goes through files a window at a time.
std::uint64_t memory_budget();
// The default budget: half of memory_may_use().
std::uint64_t default_memory_budget();

// Sets the budget of this thread's operations while it lives (0: the default, taken now), and
// gives the one before back after.
class BudgetScope {
 public:
  explicit BudgetScope(std::uint64_t bytes);
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
  ~BudgetScope();

 private:
  std::uint64_t before_;
};

// How many bytes a deciphering operation holds in memory: an input of unknown size that delivers
// more, and starts as an envelope does, is spooled into an unnamed file in TMPDIR (SpooledSource)
// instead; so is a larger text deciphered in place (files.h), and larger decoded armour. The
// budget less 16 MiB (half of a budget under 32 MiB) for the windows deciphering works in, or less
// where set_held_at_most asked for less.
std::uint64_t held_at_most();
// Sets a smaller bound than the budget (tests make it small, so that small inputs take the
// spool); UINT64_MAX leaves it to the budget.
void set_held_at_most(std::uint64_t n);

// The input of a deciphering operation as a source: a regular file where it lies, anything else
// (a regular file that says it is empty too: files of /proc and /sys say so and are not) read to
// its end and held, or spooled into TMPDIR past held_at_most() bytes, when it starts with an
// envelope's first byte; one that does not is answered with its first byte alone, the rest unread.
std::unique_ptr<Source> source_of(const Input& input);

}  // namespace gongjv::jami_detail
