// The terminal layer on Windows. Key state is the keyboard's own and the pointer and the size come
// from the window and console API. A session keeps what it gives back on every way out (a close,
// the exit, Ctrl+C, Ctrl+Break, the window closed, an abort or a crash): the console's title, the
// user's screen buffer when the program took one of its own, and an input buffer with nothing left
// in it for the next program to read.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "gongjv/terminal.h"
#include "terminal_win32.h"

namespace gongjv::term {

namespace {

struct Session {
  bool open = false;
  bool exit_hooks = false;  // the console event handler and the exit, abort and crash hooks
  bool have_title = false;
  bool own_screen_wanted = false;           // use_own_screen() came before open()
  std::wstring title;                       // the console's title at the start
  HANDLE user_output = nullptr;             // standard output when the program took its own screen
  HANDLE user_screen = nullptr;             // the screen buffer shown then, to show again
  std::atomic<HANDLE> own_screen{nullptr};  // the program's screen buffer while it is taken
  // Set by a way out on another thread (a console event): from then on whatever the program's
  // thread still does to the title or the active buffer is undone at once.
  std::atomic<bool> ending{false};
  void (*previous_abort)(int) = SIG_DFL;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
};

Session session;

void set_title(const std::wstring& title) { SetConsoleTitleW(title.c_str()); }

// Discards the keys and other input events that wait in the console's input buffer, so that the
// keys played with are not read by the shell afterwards.
void flush_input() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode) != 0) FlushConsoleInputBuffer(in);
}

// What any way out gives back, from whichever thread: the user's screen buffer shown again, the
// title as it was, no input left. Only console calls that may be repeated in any order, so that the
// program's thread and a console event's thread may both run it.
void give_back() {
  if (session.own_screen.load() != nullptr) SetConsoleActiveScreenBuffer(session.user_screen);
  if (session.have_title) set_title(session.title);
  flush_input();
}

// A way out that ends the process on another thread than the program's (a console event) or in
// the middle of it (an abort, a crash): everything is given back, and the program's thread, which
// may still run for a moment, neither shows its screen nor sets a title again.
void give_back_for_good() {
  session.ending.store(true);
  give_back();
}

// Ctrl+C, Ctrl+Break, the window closed, log-off and shut-down. The next handler decides what
// happens then: the system's own ends the process, one the program installed may keep it running.
BOOL WINAPI on_console_event(DWORD /*event*/) {
  give_back_for_good();
  return FALSE;
}

void on_abort(int signal_number) {
  give_back_for_good();
  void (*previous)(int) = session.previous_abort;
  if (previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR) previous(signal_number);
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
  give_back_for_good();
  if (session.previous_filter != nullptr) return session.previous_filter(exception);
  return EXCEPTION_CONTINUE_SEARCH;
}

void install_exit_hooks() {
  if (session.exit_hooks) return;
  session.exit_hooks = true;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  std::atexit([] { close(); });
  session.previous_abort = std::signal(SIGABRT, on_abort);
  session.previous_filter = SetUnhandledExceptionFilter(on_crash);
}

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

void detail::title_changed() {
  if (session.ending.load() && session.have_title) set_title(session.title);
}

// The title is read now, to be set back at the end; a console whose title is empty gets it back
// empty, and without a console there is none to keep.
bool open(std::string* /*why*/) {
  if (session.open) return true;
  session.open = true;
  session.ending.store(false);
  std::wstring title(32768, L'\0');
  const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
  session.have_title = length > 0 || GetConsoleCP() != 0;
  title.resize(length < title.size() ? length : 0);
  session.title = std::move(title);
  install_exit_hooks();
  if (session.own_screen_wanted) {
    session.own_screen_wanted = false;
    use_own_screen();
  }
  return true;
}

bool is_open() { return session.open; }

void close() {
  if (!session.open) return;
  session.open = false;
  if (!session.ending.load()) {
    // Text the program wrote is on its screen before that screen goes.
    std::cout.flush();
    std::fflush(stdout);
  }
  give_back();
  HANDLE own = session.own_screen.exchange(nullptr);
  if (own != nullptr) {
    if (GetStdHandle(STD_OUTPUT_HANDLE) == own)
      SetStdHandle(STD_OUTPUT_HANDLE, session.user_output);
    CloseHandle(own);
    CloseHandle(session.user_screen);
  }
}

// A file or a pipe has no console mode to read.
bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A console program has one console.
bool output_is_controlling_terminal() { return output_is_terminal(); }

// A screen buffer of the program's own becomes the console's active one and standard output, so
// that the toolkit's console calls, the text and the programs it starts (the screen clear, the
// size command) all draw on it. Inheritable, as those programs get it as their standard output.
// The buffer to show again is opened as the console's active one: a standard handle may stand
// for whichever buffer is active (wine's do), and showing it would then show the program's.
void use_own_screen() {
  if (!session.open) {
    session.own_screen_wanted = true;  // taken when the session opens
    return;
  }
  if (session.own_screen.load() != nullptr) return;
  HANDLE user = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(user, &mode) == 0) return;
  std::cout.flush();
  std::fflush(stdout);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE own =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own == INVALID_HANDLE_VALUE) return;
  HANDLE shown =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (shown == INVALID_HANDLE_VALUE) {
    CloseHandle(own);
    return;
  }
  session.user_output = user;
  session.user_screen = shown;
  session.own_screen.store(own);
  SetStdHandle(STD_OUTPUT_HANDLE, own);
  SetConsoleActiveScreenBuffer(own);
  if (session.ending.load()) SetConsoleActiveScreenBuffer(shown);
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

// The console's own title and size calls are the toolkit's (biaoti).
bool fit_window(int /*cols*/, int /*lines*/) { return false; }
bool set_title(std::string_view /*text*/) { return false; }

}  // namespace gongjv::term
