// The table of named temporaries and their names.
#include "temporaries.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace gongjv::jami_detail {

namespace {

// A slot is free (0), being filled (1) or holds a path (2): filled before the file exists, freed
// after it is gone or renamed, so a handler sees only whole paths.
constexpr int kSlots = 16;
constexpr std::size_t kSlotPath = 4096;
struct Slot {
  std::atomic<int> state{0};
  int folder = -1;
  char path[kSlotPath];
};
Slot g_slots[kSlots];

}  // namespace

std::string temporary_name(std::uint64_t process_id) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      process_id * 0x9E3779B97F4A7C15ull ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".jm";
  for (int i = 0; i < 8; ++i) {
    name += kChars[x % 36];
    x /= 36;
  }
  return name;
}

int record_temporary(int folder, const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
      g_slots[i].folder = folder;
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      g_slots[i].state.store(2, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void forget_temporary(int entry) {
  if (entry >= 0) g_slots[entry].state.store(0, std::memory_order_release);
}

void for_each_temporary(void (*remove)(int folder, const char* name)) noexcept {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) == 2) remove(s.folder, s.path);
  }
}

}  // namespace gongjv::jami_detail
