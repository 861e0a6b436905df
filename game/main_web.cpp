// The maze game in a web page: the page's terminal is the console (the web
// terminal layer, gongjv/src/terminal/terminal_web.cpp), and the game plays on
// it as in a terminal. The page (web/jichuan_page.js) calls jichuan_play for
// each game; the loop yields to the browser in its waits (Asyncify).
#include <emscripten.h>

#include "console_platform.h"
#include "gongjv/textout.h"

#ifdef JICHUAN_WEB_TEST_HOOKS
namespace {
// The test build starts beside the goal; the key that steps onto it is kept here.
int goal_key = 0;
}  // namespace
#endif

extern "C" {

// Plays one game in the page's terminal; the promise the page gets resolves at the win.
EMSCRIPTEN_KEEPALIVE int jichuan_play() {
  gongjv::install_console_text();
#ifdef JICHUAN_WEB_TEST_HOOKS
  return game::play_on_console(game::beside_goal(&goal_key));
#else
  return game::play_on_console();
#endif
}

#ifdef JICHUAN_WEB_TEST_HOOKS
// Test build only: the virtual-key code of the step onto the goal (0 before the first game).
EMSCRIPTEN_KEEPALIVE int jichuan_test_goal_key() { return goal_key; }
#endif
}
