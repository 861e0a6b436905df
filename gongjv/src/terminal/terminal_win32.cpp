// The terminal layer on Windows. The console needs no session: key state is
// the keyboard's own, the pointer and the size come from the window and
// console API, and there is nothing to restore at the end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "gongjv/terminal.h"
#include "terminal_win32.h"

namespace gongjv::term {

namespace {
bool session_open = false;
}  // namespace

void detail::quick_edit_off() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode) == 0) return;
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE));
}

// Nothing here fails: an unreadable pointer counts as the screen's top-left pixel, a failed
// client conversion leaves the screen position, and a cell width or height reported as 0 (or not
// positive, or a font that cannot be read at all) counts as 1 pixel in that direction, so that
// the division never divides by zero and the result is then the pixel position plus 1.
std::pair<long long, long long> detail::pointer_position(bool client, bool cells) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HWND front = GetForegroundWindow();
  POINT point{0, 0};
  if (GetCursorPos(&point) == 0) point = POINT{0, 0};
  if (client) {
    POINT converted = point;
    if (ScreenToClient(front, &converted) != 0) point = converted;
  }
  LONG x = point.x;
  LONG y = point.y;
  if (cells) {
    CONSOLE_FONT_INFO font{};
    LONG cell_width = 1;
    LONG cell_height = 1;
    if (GetCurrentConsoleFont(out, FALSE, &font) != 0) {
      if (font.dwFontSize.X > 0) cell_width = font.dwFontSize.X;
      if (font.dwFontSize.Y > 0) cell_height = font.dwFontSize.Y;
    }
    x /= cell_width;
    y /= cell_height;
  }
  return {static_cast<long long>(y) + 1, static_cast<long long>(x) + 1};
}

bool detail::key_down(long long code) {
  const auto state = static_cast<unsigned short>(GetKeyState(static_cast<int>(code)));
  return (state & 0x8000u) != 0;
}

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

// A console program has one console.
bool output_is_controlling_terminal() { return output_is_terminal(); }

// The console's screen buffer stays the program's: the toolkit's console calls and the C
// runtime's writes all go to the standard output handle's buffer.
void use_own_screen() {}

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
void enable_mouse() { detail::quick_edit_off(); }

Pointer pointer() {
  Pointer p;
  const auto cell = detail::pointer_position(true, true);
  const auto pixel = detail::pointer_position(true, false);
  p.cell_row = cell.first;
  p.cell_col = cell.second;
  p.px_y = pixel.first - 1;
  p.px_x = pixel.second - 1;
  p.has_pixels = true;
  p.left_down = detail::key_down(VK_LBUTTON);
  return p;
}

// The console keeps its own cursor state; there is nothing to restore later.
void note_cursor_hidden(bool /*hidden*/) {}

// The console's own title and size calls are the toolkit's (biaoti).
bool fit_window(int /*cols*/, int /*lines*/) { return false; }
bool set_title(std::string_view /*text*/) { return false; }

}  // namespace gongjv::term
