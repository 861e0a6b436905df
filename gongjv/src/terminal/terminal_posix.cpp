// The terminal layer on POSIX: raw keys from /dev/tty, the kitty keyboard
// protocol where the terminal has it, focus and mouse reports, and a terminal
// put back as it was found on every way out.
#include "gongjv/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input_parser.h"

namespace gongjv::term {
namespace {

// ---- Sequences ---------------------------------------------------------------

constexpr char kQueryKitty[] = "\x1b[?u\x1b[c";        // flags query, then DA1
constexpr char kQueryPixels[] = "\x1b[?1016$p\x1b[c";  // DECRQM 1016, then DA1
constexpr char kKittyPush[] = "\x1b[>11u";             // disambiguate|events|all keys
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kFocusOn[] = "\x1b[?1004h";
constexpr char kFocusOff[] = "\x1b[?1004l";
constexpr char kMouseOn[] = "\x1b[?1003h\x1b[?1006h";  // any motion, SGR format
constexpr char kMousePixelsOn[] = "\x1b[?1016h";
constexpr char kMouseOff[] = "\x1b[?1016l\x1b[?1006l\x1b[?1003l";
constexpr char kCursorShow[] = "\x1b[?25h";
constexpr char kCursorHide[] = "\x1b[?25l";
constexpr char kAttrReset[] = "\x1b[0m";
constexpr char kClear[] = "\x1b[H\x1b[2J";
// CAN ends any escape sequence that an interrupted write left half-sent, so
// the restoring sequences after it are read as sequences.
constexpr char kCancel[] = "\x18";

constexpr int kReplyTimeoutMs = 250;  // longest wait for a query reply
constexpr int kEscTimeoutMs = 50;     // a lone ESC older than this is the Esc key
constexpr int kSmallPollMs = 100;     // re-check interval while too small

// ---- State shared with the signal handlers -----------------------------------

volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_applied = 0;        // our modes are on and need undoing
volatile sig_atomic_t g_kitty = 0;          // the terminal has the kitty protocol
volatile sig_atomic_t g_mouse = 0;          // mouse reporting requested
volatile sig_atomic_t g_mouse_pixels = 0;   // ... in SGR-pixel units
volatile sig_atomic_t g_cursor_hidden = 0;  // the program hid the cursor
volatile sig_atomic_t g_redraw = 0;         // resize or resume: draw everything
volatile sig_atomic_t g_resumed = 0;        // continued after a stop: set up again
termios g_saved;                            // the settings as found
termios g_raw;                              // our settings

constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction g_old_actions[NSIG];
bool g_fatal_handled[NSIG] = {};  // our handler is installed for this signal
sigset_t g_handled_set;           // every signal with a handler of ours

// ---- Main-thread state -------------------------------------------------------

// The two queries the layer sends. Each is followed by a DA1 request, which
// every terminal answers, in order; its reply ends the wait for the query.
enum class Query { kKeyboard, kPixels };

struct QueryState {
  std::vector<Query> awaiting;  // queries whose DA1 reply has not come yet, oldest first
  bool keyboard_asked = false;  // a reply to these switches its mode on, however late
  bool pixels_asked = false;
};

InputParser g_parser;
std::vector<InputEvent> g_events;
long long g_last_byte_ms = 0;
bool g_held[256] = {};       // kitty: pressed and not yet released
bool g_delivered[256] = {};  // fallback: delivered since the key's last poll
bool g_buttons[3] = {};      // left, middle, right
Pointer g_pointer;
QueryState g_query;
bool g_atexit_registered = false;
bool g_size_checked = false;  // the size was checked since the session opened

// ---- Async-signal-safe helpers -----------------------------------------------

void write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

template <std::size_t N>
void put(int fd, const char (&text)[N]) {
  write_all(fd, text, N - 1);
}

// Puts the terminal back as it was found. Safe in a signal handler.
void restore_terminal() {
  int fd = g_fd;
  if (fd < 0 || !g_applied) return;
  g_applied = 0;
  put(fd, kCancel);
  if (g_kitty) put(fd, kKittyPop);
  put(fd, kFocusOff);
  if (g_mouse) put(fd, kMouseOff);
  if (g_cursor_hidden) put(fd, kCursorShow);
  put(fd, kAttrReset);
  // Drops unread input too, so no half-read report reaches the shell.
  tcsetattr(fd, TCSAFLUSH, &g_saved);
}

// Turns our modes on. `fresh` is false when they are still on and only the
// idempotent parts are sent again (the keyboard protocol is a stack: pushing
// twice would leave an entry behind).
void apply_terminal(bool fresh) {
  int fd = g_fd;
  if (fd < 0) return;
  g_applied = 1;
  tcsetattr(fd, TCSANOW, &g_raw);
  if (fresh && g_kitty) put(fd, kKittyPush);
  put(fd, kFocusOn);
  if (g_mouse) {
    put(fd, kMouseOn);
    if (g_mouse_pixels) put(fd, kMousePixelsOn);
  }
  if (g_cursor_hidden) put(fd, kCursorHide);
}

void set_default_action(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

// Signals whose default action ends the process: each puts the terminal back
// first, then ends the process by the same signal.
std::vector<int> fatal_signals() {
  std::vector<int> sigs = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP,
                           SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT};
#ifdef __linux__
  sigs.insert(sigs.end(), {SIGIO, SIGPWR, SIGSTKFLT});
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
#endif
  return sigs;
}

void on_fatal_signal(int sig) {
  int saved_errno = errno;
  restore_terminal();
  set_default_action(sig);
  raise(sig);  // blocked until the handler returns, then ends the process
  errno = saved_errno;
}

void on_stop_signal(int sig);

void install_stop_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

void on_stop_signal(int) {
  int saved_errno = errno;
  restore_terminal();
  set_default_action(SIGTSTP);
  raise(SIGTSTP);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the process stops here
  // Continued.
  install_stop_handler();
  g_resumed = 1;
  g_redraw = 1;
  errno = saved_errno;
}

void on_continue_signal(int) {
  g_resumed = 1;
  g_redraw = 1;
}

void on_resize_signal(int) { g_redraw = 1; }

// ---- Handlers ----------------------------------------------------------------

// A signal gets our handler only while its action is the default one: a
// signal the program ignores stays ignored, and one it (or a sanitizer)
// handles keeps that handler.
bool has_default_action(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void install_handlers() {
  const std::vector<int> sigs = fatal_signals();
  sigemptyset(&g_handled_set);
  sigaddset(&g_handled_set, SIGTSTP);
  for (int sig : sigs) sigaddset(&g_handled_set, sig);
  for (int sig : sigs) {
    sigaction(sig, nullptr, &g_old_actions[sig]);
    g_fatal_handled[sig] = has_default_action(g_old_actions[sig]);
    if (!g_fatal_handled[sig]) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sa.sa_mask = g_handled_set;
    sigaction(sig, &sa, nullptr);
  }
  for (int sig : kOtherSignals) sigaction(sig, nullptr, &g_old_actions[sig]);
  if (g_old_actions[SIGTSTP].sa_handler != SIG_IGN) install_stop_handler();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = on_continue_signal;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = on_resize_signal;
  sigaction(SIGWINCH, &sa, nullptr);
}

void remove_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_fatal_handled[sig]) continue;
    sigaction(sig, &g_old_actions[sig], nullptr);
    g_fatal_handled[sig] = false;
  }
  for (int sig : kOtherSignals) sigaction(sig, &g_old_actions[sig], nullptr);
}

// ---- Input -------------------------------------------------------------------

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void release_everything() {
  std::fill(std::begin(g_held), std::end(g_held), false);
  std::fill(std::begin(g_delivered), std::end(g_delivered), false);
  std::fill(std::begin(g_buttons), std::end(g_buttons), false);
  g_pointer.left_down = false;
}

void pointer_from_report(const InputEvent& e) {
  Size s = size();
  int cell_w = (s.cols > 0 && s.xpixels > 0) ? s.xpixels / s.cols : 0;
  int cell_h = (s.rows > 0 && s.ypixels > 0) ? s.ypixels / s.rows : 0;
  if (g_mouse_pixels && cell_w > 0 && cell_h > 0) {
    g_pointer.px_x = std::max(0, e.x - 1);
    g_pointer.px_y = std::max(0, e.y - 1);
    g_pointer.cell_col = g_pointer.px_x / cell_w + 1;
    g_pointer.cell_row = g_pointer.px_y / cell_h + 1;
    g_pointer.has_pixels = true;
  } else {
    if (cell_w <= 0) cell_w = 8;
    if (cell_h <= 0) cell_h = 16;
    g_pointer.cell_col = e.x;
    g_pointer.cell_row = e.y;
    g_pointer.px_x = static_cast<long long>(std::max(0, e.x - 1)) * cell_w;
    g_pointer.px_y = static_cast<long long>(std::max(0, e.y - 1)) * cell_h;
    g_pointer.has_pixels = false;
  }
  if (e.button & (64 | 128)) return;  // wheel and extra buttons: position only
  // SGR low bits: 0 left, 1 middle, 2 right, 3 none (motion without buttons).
  int low = e.button & 3;
  if (e.release) {
    if (low < 3) g_buttons[low] = false;
  } else if (e.button & 32) {
    if (low == 3) {
      std::fill(std::begin(g_buttons), std::end(g_buttons), false);
    } else {
      g_buttons[low] = true;
    }
  } else if (low < 3) {
    g_buttons[low] = true;
  }
  g_pointer.left_down = g_buttons[0];
}

// Runs `body` with the handled signals blocked, so that a handler never sees
// a mode half switched on.
template <typename F>
void without_signals(F body) {
  sigset_t old;
  sigprocmask(SIG_BLOCK, &g_handled_set, &old);
  body();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The terminal has answered the keyboard protocol query: key state is exact
// from now on. Keys seen before had no releases, so none counts as held.
void keyboard_protocol_on() {
  if (g_kitty) return;
  std::fill(std::begin(g_held), std::end(g_held), false);
  without_signals([] {
    g_kitty = 1;
    if (g_applied) put(g_fd, kKittyPush);  // else the next set-up pushes it
  });
}

// The terminal has reported pixel-unit pointer reports as available.
void pixel_mouse_on() {
  if (g_mouse_pixels || !g_mouse) return;
  without_signals([] {
    g_mouse_pixels = 1;
    if (g_applied) put(g_fd, kMousePixelsOn);
  });
}

bool awaiting(Query q) {
  const auto& list = g_query.awaiting;
  return std::find(list.begin(), list.end(), q) != list.end();
}

void apply_event(const InputEvent& e) {
  using Kind = InputEvent::Kind;
  bool key = e.vk > 0 && e.vk < 256;
  switch (e.kind) {
    case Kind::kKeyPress:
    case Kind::kKeyRepeat:
      if (key) g_held[e.vk] = g_delivered[e.vk] = true;
      break;
    case Kind::kKeyRelease:
      if (key) g_held[e.vk] = false;
      break;
    case Kind::kInterrupt: raise(SIGINT); break;
    case Kind::kSuspend: raise(SIGTSTP); break;
    case Kind::kFocusOut: release_everything(); break;
    case Kind::kFocusIn: break;
    case Kind::kMouse: pointer_from_report(e); break;
    // Replies switch their mode on whenever they come: over a slow link they
    // may arrive long after the wait for them has ended.
    case Kind::kKittyFlags:
      if (g_query.keyboard_asked) keyboard_protocol_on();
      break;
    case Kind::kDeviceAttributes:
      if (!g_query.awaiting.empty()) g_query.awaiting.erase(g_query.awaiting.begin());
      break;
    case Kind::kModeReport:
      // 1 set, 2 reset: the mode exists; 0 unknown, 4 permanently off.
      if (e.value == 1016 && g_query.pixels_asked && (e.state == 1 || e.state == 2))
        pixel_mouse_on();
      break;
  }
}

void drain_events() {
  // Applying an event may raise a signal whose handler never returns, so the
  // list is taken first.
  std::vector<InputEvent> events;
  events.swap(g_events);
  for (const auto& e : events) apply_event(e);
}

// Reads everything the terminal has sent, without blocking.
void read_input() {
  int fd = g_fd;
  if (fd < 0) return;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), g_events);
    g_last_byte_ms = now_ms();
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  if (g_parser.has_pending_bytes() && now_ms() - g_last_byte_ms >= kEscTimeoutMs)
    g_parser.flush(g_events);
  drain_events();
}

bool is_in_foreground() {
  int fd = g_fd;
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

// After a stop: sets the terminal up again once the program is back in the
// foreground. False while it is still in the background (reading the
// terminal there would stop it again).
bool settle_resume() {
  if (!g_resumed) return true;
  if (!is_in_foreground()) return false;
  g_resumed = 0;
  apply_terminal(/*fresh=*/!g_applied);
  release_everything();
  g_redraw = 1;
  return true;
}

// Waits up to `ms` for input (or a signal) on the terminal.
void wait_for_input(int ms) {
  if (ms <= 0) return;
  pollfd p{g_fd, POLLIN, 0};
  if (g_fd < 0 || g_resumed) {
    poll(nullptr, 0, ms);
    return;
  }
  int r = poll(&p, 1, ms);
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) poll(nullptr, 0, ms);  // no spinning
}

void sleep_plain(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Sends a query followed by a DA1 request and waits, at most
// kReplyTimeoutMs, for the DA1 reply that ends the answer. A reply that comes
// later still takes effect when it is read.
template <std::size_t N>
void ask(Query q, const char (&query)[N]) {
  g_query.awaiting.push_back(q);
  put(g_fd, query);
  long long deadline = now_ms() + kReplyTimeoutMs;
  for (;;) {
    read_input();
    if (!awaiting(q)) return;
    long long left = deadline - now_ms();
    if (left <= 0) return;
    wait_for_input(static_cast<int>(left));
  }
}

void show_size_notice(int need_cols, int need_lines, const Size& have) {
  int fd = g_fd;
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
  write_all(fd, out.data(), out.size());
}

bool is_too_small(const Size& s, int cols, int lines) {
  return s.rows > 0 && s.cols > 0 && (s.cols < cols || s.rows < lines);
}

}  // namespace

bool open(std::string* why) {
  if (g_fd >= 0) return true;
  g_size_checked = false;
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (why)
      *why = std::string("no terminal to read keys from (/dev/tty: ") + std::strerror(errno) + ")";
    return false;
  }
  if (tcgetattr(fd, &g_saved) != 0) {
    if (why) *why = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  g_raw = g_saved;
  g_raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  g_raw.c_lflag |= ISIG;
  g_raw.c_oflag |= OPOST;
  g_raw.c_cc[VMIN] = 0;
  g_raw.c_cc[VTIME] = 0;

  g_parser = InputParser();
  g_events.clear();
  release_everything();
  g_pointer = Pointer();
  g_kitty = 0;
  g_mouse = 0;
  g_mouse_pixels = 0;
  g_redraw = 0;
  g_resumed = 0;
  g_fd = fd;
  install_handlers();
  if (!g_atexit_registered) {
    g_atexit_registered = true;
    std::atexit([] { close(); });
  }
  apply_terminal(/*fresh=*/true);

  // Ask for the keyboard protocol; a terminal with it answers the query
  // before the DA1 request, and the reply pushes the protocol.
  g_query = QueryState();
  g_query.keyboard_asked = true;
  ask(Query::kKeyboard, kQueryKitty);
  return true;
}

bool is_open() { return g_fd >= 0; }

bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void close() {
  if (g_fd < 0) return;
  restore_terminal();
  remove_handlers();
  ::close(g_fd);
  g_fd = -1;
  g_kitty = 0;
  g_mouse = 0;
  g_mouse_pixels = 0;
  g_cursor_hidden = 0;
  release_everything();
}

void pump() {
  if (g_fd < 0) return;
  if (!settle_resume()) return;
  read_input();
}

bool key_held(int vk) {
  switch (vk) {
    case kLButton: return g_buttons[0];
    case kMButton: return g_buttons[1];
    case kRButton: return g_buttons[2];
    default: break;
  }
  if (vk <= 0 || vk >= 256) return false;
  if (g_kitty) return g_held[vk];
  bool delivered = g_delivered[vk];
  g_delivered[vk] = false;
  return delivered;
}

void sleep_ms(int ms) {
  if (g_fd < 0) {
    sleep_plain(std::max(0, ms));
    return;
  }
  long long deadline = now_ms() + ms;
  for (;;) {
    pump();
    long long left = deadline - now_ms();
    if (left <= 0) return;
    if (g_parser.has_pending_bytes()) {
      left = std::min(left, std::max(1LL, g_last_byte_ms + kEscTimeoutMs - now_ms()));
    }
    wait_for_input(static_cast<int>(left));
  }
}

bool take_redraw(int cols, int lines) {
  if (g_fd < 0) return false;
  pump();
  bool redraw = g_redraw != 0;
  g_redraw = 0;
  // The size changes only with SIGWINCH (which asks for a redraw); between
  // those it is not read again on every pass.
  if (!redraw && g_size_checked) return false;
  g_size_checked = true;
  Size s = size();
  if (!is_too_small(s, cols, lines) && !redraw) return false;
  Size shown;
  while (is_too_small(s, cols, lines)) {
    if (s.rows != shown.rows || s.cols != shown.cols || g_redraw) {
      g_redraw = 0;
      show_size_notice(cols, lines, s);
      shown = s;
    }
    sleep_ms(kSmallPollMs);
    s = size();
    // Keys typed at the notice are not moves for later.
    if (!is_too_small(s, cols, lines)) release_everything();
  }
  g_redraw = 0;
  put(g_fd, kClear);
  return true;
}

Size size() {
  Size s;
  winsize ws{};
  int fd = g_fd >= 0 ? static_cast<int>(g_fd) : STDOUT_FILENO;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return s;
  s.rows = ws.ws_row;
  s.cols = ws.ws_col;
  s.xpixels = ws.ws_xpixel;
  s.ypixels = ws.ws_ypixel;
  return s;
}

void enable_mouse() {
  if (g_fd < 0 || g_mouse) return;
  // SGR-pixel reports only help where the pixel size of a cell is known.
  const char* term = std::getenv("TERM");
  bool linux_console = term != nullptr && std::strcmp(term, "linux") == 0;
  Size s = size();
  without_signals([] {
    g_mouse = 1;
    if (g_applied) put(g_fd, kMouseOn);
  });
  if (!linux_console && s.xpixels > 0 && s.ypixels > 0) {
    g_query.pixels_asked = true;
    ask(Query::kPixels, kQueryPixels);
  }
}

Pointer pointer() { return g_pointer; }

void note_cursor_hidden(bool hidden) { g_cursor_hidden = hidden ? 1 : 0; }

}  // namespace gongjv::term
