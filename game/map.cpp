#include "map.h"

#include <cstdint>
#include <vector>

namespace game {
namespace {

// splitmix64: a tiny generator whose output is the same on every platform and
// compiler, unlike the standard distributions.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// The seed of the built-in maze. With it the start opens downward, the goal
// marker sits in a left-right corridor, and the walk from the start to the
// goal cell does not pass the marker.
constexpr std::uint64_t kSeed = 0x4A49434894ull;

constexpr int kLattice = 499;  // lattice cells per side: map indexes 1, 3, ..., 997
constexpr int kGoalMarkerRow = 325;
constexpr int kGoalMarkerCol = 461;

}  // namespace

void build_maze(std::string (&rows)[kMapRows]) {
  for (auto& row : rows) row.assign(1000, '#');
  for (int r = 1; r <= 997; r += 2) {
    for (std::size_t c = 1; c <= 997; c += 2) rows[r][c] = '.';
  }

  // A depth-first walk with backtracking over the lattice opens exactly one
  // passage into every cell it reaches: a spanning tree of long corridors.
  std::vector<std::uint8_t> seen(kLattice * kLattice, 0);
  std::vector<std::int32_t> stack;
  stack.reserve(kLattice * kLattice);
  SplitMix64 rng(kSeed);
  seen[0] = 1;
  stack.push_back(0);
  static constexpr int kDr[4] = {-1, 1, 0, 0};
  static constexpr int kDc[4] = {0, 0, -1, 1};
  // The lattice cell (r, c), both in [0, kLattice), as an index into `seen`.
  const auto lattice_index = [](int r, int c) {
    return static_cast<std::size_t>(r) * std::size_t{kLattice} + static_cast<std::size_t>(c);
  };
  while (!stack.empty()) {
    const std::int32_t cell = stack.back();
    const int lr = cell / kLattice;
    const int lc = cell % kLattice;
    int choices[4];
    int count = 0;
    for (int d = 0; d < 4; ++d) {
      const int nr = lr + kDr[d];
      const int nc = lc + kDc[d];
      if (nr < 0 || nr >= kLattice || nc < 0 || nc >= kLattice) continue;
      if (!seen[lattice_index(nr, nc)]) choices[count++] = d;
    }
    if (count == 0) {
      stack.pop_back();
      continue;
    }
    const int d = choices[rng.next() % static_cast<std::uint64_t>(count)];
    const int nr = lr + kDr[d];
    const int nc = lc + kDc[d];
    const int wall_column = 2 * lc + 1 + kDc[d];
    rows[2 * lr + 1 + kDr[d]][static_cast<std::size_t>(wall_column)] = '.';
    seen[lattice_index(nr, nc)] = 1;
    stack.push_back(nr * kLattice + nc);
  }

  rows[998][998] = '.';  // the walled-in cell of the corner
  rows[kGoalMarkerRow][kGoalMarkerCol] = 'O';
}

WorldMap::WorldMap() { build_maze(rows_); }

const WorldMap& world_map() {
  static const WorldMap map;
  return map;
}

}  // namespace game
