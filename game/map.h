// The world map: a fixed 1000 x 1000 maze, built before main runs.
#pragma once

#include <cstdint>
#include <string>

// Number of map rows; the loop works with this fixed count.
inline constexpr int kMapRows = 1000;

// The map: row 0 at the top, column 0 at the left; '#' wall, '.' floor,
// 'O' the goal marker. Read-only once built.
extern std::string a[kMapRows];

// Width of the map in columns: the length of row 0, taken after the build.
extern std::int32_t MAP_COLS;

namespace game {

// Fills `rows` with the built-in maze (deterministic on every platform).
void build_maze(std::string (&rows)[kMapRows]);

}  // namespace game
