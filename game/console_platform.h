// The game on the console that the toolkit and the terminal layer drive: a
// terminal, a Windows console, or a web page's terminal. The same code plays
// in the terminal builds and in the page.
#pragma once

#include "loop.h"

namespace game {

// Exit status when there is no console to play in.
inline constexpr int kNoTerminal = 1;

// Plays one game from `start` on the console: checks that standard output is the console the
// keys come from, opens the terminal session on a screen of the game's own, sets the console up
// (escape sequences, 80 x 27 cells and the title, no cursor, a fixed window) and runs the loop.
// Returns 0 at the win, or kNoTerminal after saying why on standard error.
int play_on_console(LoopState start = LoopState());

}  // namespace game
