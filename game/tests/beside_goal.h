// For tests of a whole game: the game started one step from the goal.
#pragma once

#include "loop.h"

namespace game {

// A state one step from the goal, and in *key the virtual-key code of that step.
LoopState beside_goal(int* key);

}  // namespace game
