/*
 * Scans the map from the top left for a floor cell with a winning neighbour and returns a state
 * placed there, its view already recomputed.
 */
#include "beside_goal.h"

#include <cstdint>

#include "map.h"

namespace game {

LoopState beside_goal(int* key) {
  const WorldMap& map = world_map();
  LoopState s;
  struct Step {
    int key, dr, dc;
  };
  constexpr Step kSteps[] = {{kKeyS, 1, 0}, {kKeyW, -1, 0}, {kKeyD, 0, 1}, {kKeyA, 0, -1}};
  // A floor cell next to a floor cell that passes the goal test.
  for (std::int64_t r = 1; r + 1 < kMapRows; ++r) {
    for (std::int64_t c = 1; c + 1 < map.cols(); ++c) {
      if (map.at(r, c) != '.') continue;
      for (const Step& step : kSteps) {
        const std::int64_t gr = r + step.dr, gc = c + step.dc;
        // The goal cell must be floor too, or poll_keys would refuse the step.
        if (map.at(gr, gc) == '.' && at_goal(gr, gc)) {
          s.row = r;
          s.col = c;
          *key = step.key;
          recompute_view(s);
          return s;
        }
      }
    }
  }
  return s;
}

}  // namespace game
