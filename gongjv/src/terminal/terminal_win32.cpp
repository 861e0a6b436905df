// The terminal layer on Windows. The console needs no session: key state is
// the keyboard's own, the pointer and the size come from the window and
// console API, and there is nothing to restore at the end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "gongjv/console.h"
#include "gongjv/terminal.h"

namespace gongjv::term {

namespace {
bool session_open = false;
}  // namespace

bool open(std::string* /*why*/) {
  session_open = true;
  return true;
}

bool is_open() { return session_open; }

void close() { session_open = false; }

// A file or a pipe has no console mode to read.
bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void pump() {}

// Held at this moment, whichever window has the keyboard focus.
bool key_held(int vk) {
  const auto state = static_cast<unsigned short>(GetAsyncKeyState(vk));
  return (state & 0x8000u) != 0;
}

void sleep_ms(int ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

bool take_redraw(int /*cols*/, int /*lines*/) { return false; }

// The visible window of the screen buffer; the console reports no pixels.
Size size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return {};
  Size s;
  s.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  s.cols = info.srWindow.Right - info.srWindow.Left + 1;
  return s;
}

// Clicks reach the program once quick-edit mode no longer takes them.
void enable_mouse() { ycbj(); }

Pointer pointer() {
  Pointer p;
  const auto cell = wz(true, true);
  const auto pixel = wz(true, false);
  p.cell_row = cell.first;
  p.cell_col = cell.second;
  p.px_y = pixel.first - 1;
  p.px_x = pixel.second - 1;
  p.has_pixels = true;
  p.left_down = axj(VK_LBUTTON);
  return p;
}

// The console keeps its own cursor state; there is nothing to restore later.
void note_cursor_hidden(bool /*hidden*/) {}

}  // namespace gongjv::term
