// The world map: a fixed 1000 x 1000 maze, built once on first use and read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace game {

// Number of map rows; the loop works with this fixed count.
inline constexpr int kMapRows = 1000;

// Fills `rows` with the built-in maze (deterministic on every platform).
void build_maze(std::string (&rows)[kMapRows]);

// The built-in maze: row 0 at the top, column 0 at the left; '#' wall, '.' floor, 'O' the goal
// marker.
class WorldMap {
 public:
  WorldMap();
  // The cell at a 0-based row and column inside the map.
  char at(std::int64_t row, std::int64_t col) const {
    return rows_[row][static_cast<std::size_t>(col)];
  }
  // The cells of one row, from column 0.
  std::string_view row(std::int64_t r) const { return rows_[r]; }
  // Width of the map in columns: the length of row 0.
  std::int64_t cols() const { return static_cast<std::int64_t>(rows_[0].size()); }

 private:
  std::string rows_[kMapRows];
};

// The game's map, built at the first call (thread-safe) and kept until the program ends.
const WorldMap& world_map();

}  // namespace game
