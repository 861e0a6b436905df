// The game as the whole-game tests run it: one step from the goal, the key of that step named on
// standard error ("goal key: S"), so that a test can win it. Built with the tests only.
#include <iostream>
#include <utility>

#include "beside_goal.h"
#include "console_platform.h"
#include "gongjv/textout.h"

int main() {
  gongjv::install_console_text();
  int key = 0;
  game::LoopState start = game::beside_goal(&key);
  std::cerr << "goal key: " << static_cast<char>(key) << std::endl;
  return game::play_on_console(std::move(start));
}
