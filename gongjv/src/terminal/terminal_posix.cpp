// The terminal layer on POSIX: raw keys from /dev/tty, the kitty keyboard
// protocol where the terminal has it, focus and mouse reports, and a terminal
// put back as it was found on every way out. Its concerns live in sources of
// their own (terminal_posix.h); this one holds the session.
#include "gongjv/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cursor_note.h"
#include "terminal_posix.h"

namespace gongjv::term {
namespace {

using namespace detail;

constexpr char kQueryKitty[] = "\x1b[?u";  // the keyboard protocol's flags
constexpr char kQueryDa1[] = "\x1b[c";     // answered by every terminal, after the others
constexpr char kClear[] = "\x1b[H\x1b[2J";

constexpr int kSmallPollMs = 100;  // re-check interval while too small

struct Session {
  bool atexit_registered = false;
  bool size_checked = false;  // the size was checked since the session opened
};
Session session;

bool is_in_foreground() {
  int fd = tty();
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

// After a stop: sets the terminal up again once the program is back in the
// foreground. False while it is still in the background (reading the
// terminal there would stop it again).
bool settle_resume() {
  if (!resumed()) return true;
  if (!is_in_foreground()) {
    // A hang-up continues a stopped program too; its terminal has gone.
    if (terminal_hung_up()) end_by_hangup();
    return false;
  }
  finish_resume();
  release_everything();
  return true;
}

void sleep_plain(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void show_size_notice(int need_cols, int need_lines, const Size& have) {
  std::string lines[] = {
      "Terminal too small:",
      "need " + std::to_string(need_cols) + "x" + std::to_string(need_lines) + ", have " +
          std::to_string(have.cols) + "x" + std::to_string(have.rows) + ".",
      "Enlarge the window.",
  };
  std::string out = kClear;
  int row = 1;
  for (const auto& line : lines) {
    if (row > have.rows) break;
    out += "\x1b[" + std::to_string(row) + ";1H";
    out += line.substr(0, static_cast<std::size_t>(std::max(0, have.cols)));
    ++row;
  }
  send(out.data(), out.size());
}

bool is_too_small(const Size& s, int cols, int lines) {
  return s.rows > 0 && s.cols > 0 && (s.cols < cols || s.rows < lines);
}

}  // namespace

bool open(std::string* why) {
  if (tty() >= 0) return true;
  session.size_checked = false;
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (why)
      *why = std::string("no terminal to read keys from (/dev/tty: ") + std::strerror(errno) + ")";
    return false;
  }
  reset_input();
  reset_keys_and_pointer();
  // One round trip asks for the keyboard protocol (a terminal with it answers, and the reply
  // pushes the protocol) and for the modes the layer changes, before it changes them; on the
  // program's own screen when it has asked for one (use_own_screen before open).
  expect_startup_reply();
  if (!start_modes(fd, kQueryKitty + mode_queries() + kQueryDa1, why)) {
    ::close(fd);
    return false;
  }
  if (!session.atexit_registered) {
    session.atexit_registered = true;
    std::atexit([] { close(); });
  }
  await_startup_reply();
  return true;
}

bool is_open() { return tty() >= 0; }

bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// tcgetsid answers only for the caller's controlling terminal.
bool output_is_controlling_terminal() {
  return output_is_terminal() && tcgetsid(STDOUT_FILENO) == getsid(0);
}

void use_own_screen() { own_screen_on(); }

bool fit_window(int cols, int lines) { return detail::fit_window(cols, lines); }

bool set_title(std::string_view text) { return detail::set_title(text); }

void close() {
  if (tty() < 0) return;
  end_modes();
  release_everything();
}

void pump() {
  if (tty() < 0) return;
  if (!settle_resume()) return;
  read_input();
}

bool key_held(int vk) { return key_state(vk); }

void sleep_ms(int ms) {
  if (tty() < 0) {
    sleep_plain(std::max(0, ms));
    return;
  }
  long long deadline = now_ms() + ms;
  for (;;) {
    pump();
    long long left = deadline - now_ms();
    if (left <= 0) return;
    wait_for_input(static_cast<int>(wait_limit(left)));
  }
}

bool take_redraw(int cols, int lines) {
  if (tty() < 0) return false;
  pump();
  bool redraw = take_redraw_request();
  // The size changes only with SIGWINCH (which asks for a redraw); between
  // those it is not read again on every pass.
  if (!redraw && session.size_checked) return false;
  session.size_checked = true;
  Size s = size();
  if (!is_too_small(s, cols, lines) && !redraw) return false;
  Size shown;
  while (is_too_small(s, cols, lines)) {
    if (s.rows != shown.rows || s.cols != shown.cols || redraw_requested()) {
      take_redraw_request();
      show_size_notice(cols, lines, s);
      shown = s;
    }
    sleep_ms(kSmallPollMs);
    s = size();
    // Keys typed at the notice are not moves for later.
    if (!is_too_small(s, cols, lines)) release_everything();
  }
  take_redraw_request();
  send(kClear);
  return true;
}

Size size() {
  Size s;
  winsize ws{};
  int fd = tty() >= 0 ? tty() : STDOUT_FILENO;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return s;
  s.rows = ws.ws_row;
  s.cols = ws.ws_col;
  s.xpixels = ws.ws_xpixel;
  s.ypixels = ws.ws_ypixel;
  return s;
}

void enable_mouse() {
  if (tty() < 0 || mouse_reporting()) return;
  // SGR-pixel reports only help where the pixel size of a cell is known.
  const char* term = std::getenv("TERM");
  bool linux_console = term != nullptr && std::strcmp(term, "linux") == 0;
  Size s = size();
  mouse_on();
  // The start-up queries asked whether the terminal has them.
  if (!linux_console && s.xpixels > 0 && s.ypixels > 0) want_pixel_mouse();
}

Pointer pointer() { return current_pointer(); }

void detail::note_cursor_hidden(bool hidden) { set_cursor_hidden(hidden); }

}  // namespace gongjv::term
