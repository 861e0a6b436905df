// The memory budget of the cipher's file operations (budget.h).
#include "budget.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "gongjv/jami_io.h"
#include "os.h"

namespace gongjv::jami_detail {

namespace {
std::uint64_t g_held_at_most = UINT64_MAX;
thread_local std::uint64_t t_budget = 0;  // 0: none set
}  // namespace

std::uint64_t default_memory_budget() {
  const std::uint64_t may = memory_may_use();
  // Beyond what a size_t counts nothing can be held, whatever the memory.
  return std::min<std::uint64_t>(may / 2, SIZE_MAX / 2);
}

std::uint64_t memory_budget() { return t_budget != 0 ? t_budget : default_memory_budget(); }

BudgetScope::BudgetScope(std::uint64_t bytes) : before_(t_budget) {
  t_budget = bytes != 0 ? std::min<std::uint64_t>(bytes, SIZE_MAX / 2) : default_memory_budget();
  if (t_budget == 0) t_budget = 1;  // nothing to spare: every text goes through files
}

BudgetScope::~BudgetScope() { t_budget = before_; }

std::uint64_t held_at_most() {
  // The windows that deciphering reads and writes through come on top of what is held: 16 MiB of
  // the budget (half of a smaller one) is left for them.
  const std::uint64_t budget = memory_budget();
  return std::min(g_held_at_most, budget - std::min(budget / 2, std::uint64_t{16} << 20));
}

void set_held_at_most(std::uint64_t n) { g_held_at_most = n; }

std::unique_ptr<Source> source_of(const Input& input) {
  if (input.info.regular && input.info.size > input.base)
    return std::make_unique<FileSource>(input.fd, input.base, input.info.size - input.base);
  // The first byte decides: an input that does not start as an envelope is answered with that
  // byte alone, the rest left unread (an endless one would be held whole otherwise).
  auto held = std::make_unique<HeldInput>();
  held->read_to_end(input.fd, false, 0, 1);
  std::uint8_t first = 0;
  if (!held->read(0, &first, 1) || first != jami_io::kRoundCount) return held;
  const std::uint64_t most = held_at_most();
  held->read_more(input.fd, false, 0, most + 1);
  if (held->size() > most) return std::make_unique<SpooledSource>(*held, input.fd);
  return held;
}

}  // namespace gongjv::jami_detail
