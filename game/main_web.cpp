// The maze game in a web page: the page's terminal is the console (the web
// terminal layer, gongjv/src/terminal/terminal_web.cpp), and the game plays on
// it as in a terminal. The page (web/jichuan_page.js) calls jichuan_play for
// each game; the loop yields to the browser in its waits (Asyncify).
#include <emscripten.h>

#include "console_platform.h"
#include "gongjv/textout.h"

extern "C" {

// Plays one game in the page's terminal; the promise the page gets resolves at the win.
EMSCRIPTEN_KEEPALIVE int jichuan_play() {
  gongjv::install_console_text();
  return game::play_on_console();
}
}
