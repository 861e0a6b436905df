// Internal to the library on Windows: the console input and pointer calls of the terminal layer
// (terminal_win32.cpp), which the console toolkit's ycbj, wz and axj are made of, and what biaoti
// tells the session.
#pragma once

#include <utility>

namespace gongjv::term::detail {

// Clears only the quick-edit bit of the console's input mode, so that clicks reach the program;
// an input that is no console is left alone.
void quick_edit_off();

// The pointer in screen pixels, optionally made relative to the foreground window's client area
// and divided by the console font's cell size (signed division, truncated toward zero), plus 1 in
// each direction: {row, column}.
std::pair<long long, long long> pointer_position(bool client, bool cells);

// The key state as this thread's input last saw it; the toggle bit is ignored. The platform takes
// the code's low 32 bits.
bool key_down(long long code);

// Called after the console's title was set: once a way out on another thread (Ctrl+C, Ctrl+Break,
// the window closed) has given the title back, the title it set is undone again.
void title_changed();

}  // namespace gongjv::term::detail
