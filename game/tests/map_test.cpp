/*
 * Checks the built world map against fixed facts: its size, its walls, its cell counts, its
 * connectivity and a hash of its contents. Single cells are read through one small helper, and a
 * flood fill from (1, 1) gives the two reachability tests a row-by-row array of visited flags. The
 * expected numbers describe one particular maze, so a change to how it is generated shows up here
 * even if the result is still a valid maze.
 */
#include "map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using game::kMapRows;

constexpr int kN = kMapRows;

char map_at(int row, int col) { return game::world_map().at(row, col); }

// Cells reached from (1, 1) over '.' cells, moving up, down, left and right;
// with `through_goal` the 'O' counts as open too.
std::vector<std::uint8_t> flood(bool through_goal) {
  std::vector<std::uint8_t> seen(kN * kN, 0);
  std::vector<int> todo{1 * kN + 1};
  seen[1 * kN + 1] = 1;
  while (!todo.empty()) {
    const int cell = todo.back();
    todo.pop_back();
    const int r = cell / kN, c = cell % kN;
    const int next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
    for (const auto& [nr, nc] : next) {
      // The bounds test must come before the map is read, since a neighbour of an edge cell can
      // have row or column -1 or 1000.
      if (nr < 0 || nr >= kN || nc < 0 || nc >= kN) continue;
      const char code = map_at(nr, nc);
      if (code != '.' && !(through_goal && code == 'O')) continue;
      const auto index =
          static_cast<std::size_t>(nr) * std::size_t{kN} + static_cast<std::size_t>(nc);
      if (seen[index]) continue;
      // Marked when pushed, not when popped, so a cell with several open neighbours enters the
      // list only once.
      seen[index] = 1;
      todo.push_back(nr * kN + nc);
    }
  }
  return seen;
}

TEST(WorldMap, IsSquare) {
  EXPECT_EQ(game::world_map().cols(), 1000);
  for (int r = 0; r < kN; ++r) ASSERT_EQ(game::world_map().row(r).size(), 1000u) << "row " << r;
}

TEST(WorldMap, BorderAndTheWalledInCorner) {
  for (int i = 0; i < kN; ++i) {
    EXPECT_EQ(map_at(0, i), '#');
    EXPECT_EQ(map_at(999, i), '#');
    EXPECT_EQ(map_at(i, 0), '#');
    EXPECT_EQ(map_at(i, 999), '#');
    // (998, 998) is the one open cell in this row and column; it is checked on its own below, with
    // its four walls.
    if (i != 998) {
      EXPECT_EQ(map_at(998, i), '#') << i;
      EXPECT_EQ(map_at(i, 998), '#') << i;
    }
  }
  EXPECT_EQ(map_at(998, 998), '.');
  EXPECT_EQ(map_at(997, 998), '#');
  EXPECT_EQ(map_at(999, 998), '#');
  EXPECT_EQ(map_at(998, 997), '#');
  EXPECT_EQ(map_at(998, 999), '#');
}

TEST(WorldMap, LatticePillarsPassagesAndTotals) {
  long floor = 0, wall = 0, goal = 0, other = 0, open_passages = 0;
  for (int r = 0; r < kN; ++r) {
    for (int c = 0; c < kN; ++c) {
      const char code = map_at(r, c);
      floor += code == '.';
      wall += code == '#';
      goal += code == 'O';
      other += code != '.' && code != '#' && code != 'O';
      const bool inner = r >= 1 && r <= 997 && c >= 1 && c <= 997;
      if (!inner) continue;
      // Parity gives a cell's role: odd/odd is a lattice cell, even/even a pillar, and mixed a
      // passage that may be open or walled.
      if (r % 2 == 1 && c % 2 == 1) {
        EXPECT_EQ(code, (r == 325 && c == 461) ? 'O' : '.') << r << "," << c;
      } else if (r % 2 == 0 && c % 2 == 0) {
        EXPECT_EQ(code, '#') << r << "," << c;
      } else {
        ASSERT_TRUE(code == '.' || code == '#') << r << "," << c;
        open_passages += code == '.';
      }
    }
  }
  EXPECT_EQ(open_passages, 249000);
  // 499 x 499 = 249,001 lattice cells, less the 'O', plus 249,000 passages and the walled-in
  // corner make 498,001.
  EXPECT_EQ(floor, 498001);
  EXPECT_EQ(wall, 501998);
  EXPECT_EQ(goal, 1);
  EXPECT_EQ(other, 0);
}

TEST(WorldMap, PassagesFormASpanningTree) {
  // 249,001 lattice cells joined by 249,000 passages are a tree exactly when
  // they are all connected.
  const auto seen = flood(/*through_goal=*/true);
  long reached = 0;
  for (auto s : seen) reached += s;
  EXPECT_EQ(reached, 498001);  // every lattice cell and open passage, the 'O' included
}

TEST(WorldMap, GoalCellIsReachableWithoutPassingTheMarker) {
  EXPECT_EQ(map_at(1, 1), '.');
  EXPECT_EQ(map_at(325, 461), 'O');
  EXPECT_EQ(map_at(461, 325), '.');
  const auto seen = flood(/*through_goal=*/false);
  // In a tree, closing the 'O' cuts off whatever lies behind it, so this shows that (461, 325) is
  // not behind it.
  EXPECT_TRUE(seen[461 * kN + 325]);
  EXPECT_FALSE(seen[998 * kN + 998]);
  EXPECT_FALSE(seen[325 * kN + 461]);
}

TEST(WorldMap, SameMazeOnEveryBuild) {
  // FNV-1a over all rows: the same value on every platform and compiler.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (int r = 0; r < kN; ++r) {
    for (char byte : game::world_map().row(r))
      hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ull;
  }
  // A second build in the same process must match the first, which would fail if building depended
  // on leftover state.
  static std::string again[kMapRows];
  game::build_maze(again);
  for (int r = 0; r < kN; ++r) ASSERT_EQ(again[r], game::world_map().row(r)) << "row " << r;
  EXPECT_EQ(hash, 0xfc9f41574a19d7f4ull) << std::hex << hash;
}

}  // namespace
