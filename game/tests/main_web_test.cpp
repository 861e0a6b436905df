// The game's module for the page tests (jichuan-test.html): each game starts one step from the
// goal, and the page asks which key takes that step. Built with the tests only.
#include <emscripten.h>

#include "beside_goal.h"
#include "console_platform.h"
#include "gongjv/textout.h"

namespace {
// The virtual-key code of the step onto the goal (0 before the first game).
int goal_key = 0;
}  // namespace

extern "C" {

// Plays one game in the page's terminal, from beside the goal.
EMSCRIPTEN_KEEPALIVE int jichuan_play() {
  gongjv::install_console_text();
  return game::play_on_console(game::beside_goal(&goal_key));
}

EMSCRIPTEN_KEEPALIVE int jichuan_test_goal_key() { return goal_key; }
}
