// The terminal layer on POSIX, its modes and signals: the settings as found and ours, the modes
// switched on, and the handlers that put the terminal back on every way out. This is all the state
// a signal handler touches.
#include <errno.h>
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
#include <string_view>
#include <vector>

#include "terminal_posix.h"

namespace gongjv::term::detail {
namespace {

constexpr char kKittyPush[] = "\x1b[>11u";  // disambiguate|events|all keys
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kFocusOn[] = "\x1b[?1004h";
constexpr char kFocusOff[] = "\x1b[?1004l";
constexpr char kMouseOn[] = "\x1b[?1003h\x1b[?1006h";  // any motion, SGR format
constexpr char kMousePixelsOn[] = "\x1b[?1016h";
constexpr char kMouseOff[] = "\x1b[?1016l\x1b[?1006l\x1b[?1003l";
constexpr int kFocusMode = 1004;
constexpr int kCursorMode = 25;
constexpr char kCursorShow[] = "\x1b[?25h";
constexpr char kCursorHide[] = "\x1b[?25l";
constexpr char kAttrReset[] = "\x1b[0m";
// The alternate screen (saving the cursor), cleared: a terminal without one only clears.
constexpr char kOwnScreenOn[] = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr char kOwnScreenOff[] = "\x1b[?1049l";
constexpr char kHome[] = "\x1b[H";
// The xterm title stack: the title as found saved, and put back.
constexpr char kTitlePush[] = "\x1b[22;0t";
constexpr char kTitlePop[] = "\x1b[23;0t";
// Primary device attributes, which every terminal answers: once its answer is read, every byte
// the terminal sent before it (key releases still in the keyboard protocol's form) has been read.
constexpr char kQueryDa1[] = "\x1b[c";
// How long the way out waits for that answer at least; a start-up answer that took longer adds
// its round trip, up to kDrainMaxMs.
constexpr int kDrainMinMs = 500;
constexpr int kDrainMaxMs = 2000;
// CAN ends any escape sequence that an interrupted write left half-sent, so
// the restoring sequences after it are read as sequences.
constexpr char kCancel[] = "\x18";

// The DEC private modes the layer changes, asked for at the start (DECRQM) and put back as the
// terminal reported them: the cursor, focus reports, and every mouse tracking mode and encoding
// that switching ours on may replace. Literal sequences, so a signal handler can send them.
struct FoundMode {
  int number;
  const char* query;  // DECRQM
  const char* set;    // switches it on again
};
constexpr FoundMode kFoundModes[] = {
    {kCursorMode, "\x1b[?25$p", "\x1b[?25h"}, {kFocusMode, "\x1b[?1004$p", "\x1b[?1004h"},
    {1000, "\x1b[?1000$p", "\x1b[?1000h"},    {1002, "\x1b[?1002$p", "\x1b[?1002h"},
    {1003, "\x1b[?1003$p", "\x1b[?1003h"},    {1005, "\x1b[?1005$p", "\x1b[?1005h"},
    {1006, "\x1b[?1006$p", "\x1b[?1006h"},    {1015, "\x1b[?1015$p", "\x1b[?1015h"},
    {1016, "\x1b[?1016$p", "\x1b[?1016h"},
};
constexpr std::size_t kFoundCount = sizeof kFoundModes / sizeof kFoundModes[0];

// The terminal's state, shared with the signal handlers.
struct Modes {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t applied = 0;             // our modes are on and need undoing
  volatile sig_atomic_t kitty = 0;               // the terminal has the kitty protocol
  volatile sig_atomic_t mouse = 0;               // mouse reporting requested
  volatile sig_atomic_t mouse_pixels = 0;        // ... in SGR-pixel units
  volatile sig_atomic_t cursor_hidden = 0;       // the program hid the cursor
  volatile sig_atomic_t own_screen = 0;          // the program draws on the alternate screen
  volatile sig_atomic_t redraw = 0;              // resize or resume: draw everything
  volatile sig_atomic_t resumed = 0;             // continued after a stop: set up again
  volatile sig_atomic_t da_owed = 0;             // device attributes answers not read yet
  volatile sig_atomic_t drain_ms = kDrainMinMs;  // how long the way out waits for its answer
  volatile sig_atomic_t title_pushed = 0;        // the title as found is on the terminal's stack
  volatile sig_atomic_t fit_cols = 0;            // the window the program needs (0: none asked)
  volatile sig_atomic_t fit_lines = 0;
  // The request that gives the window its size as found back; empty when the layer did not
  // resize it. Written only with the handled signals blocked.
  char size_back[32] = {};
  volatile sig_atomic_t size_back_len = 0;
  // The last resize: the size found and the size asked for; `given_back` once the found size
  // has been asked back (a stop), so a resume that reads the grown size knows the terminal has
  // not applied the give-back yet.
  volatile sig_atomic_t found_rows = 0, found_cols = 0, grown_rows = 0, grown_cols = 0;
  volatile sig_atomic_t given_back = 0;
  termios saved;  // the settings as found
  termios raw;    // our settings
  // Each of kFoundModes as the terminal reported it: 0 not (yet) known, 1 set, 2 reset,
  // 3 permanently set, 4 permanently reset.
  volatile sig_atomic_t found[kFoundCount] = {};
};
Modes modes;

// The program's title, set again after a resume (never read by a handler).
std::string program_title;
// When the start-up queries went out, on the monotonic clock.
long long startup_sent_ms = 0;

// The index of a mode in kFoundModes, kFoundCount for others.
std::size_t found_index(int mode) {
  std::size_t i = 0;
  while (i < kFoundCount && kFoundModes[i].number != mode) ++i;
  return i;
}

// The terminal reported the mode set (or permanently set) before the layer changed it.
bool was_set(int mode) {
  const std::size_t i = found_index(mode);
  return i < kFoundCount && (modes.found[i] == 1 || modes.found[i] == 3);
}

// The terminal reported the mode reset (or permanently reset).
bool was_reset(int mode) {
  const std::size_t i = found_index(mode);
  return i < kFoundCount && (modes.found[i] == 2 || modes.found[i] == 4);
}

// The handlers installed and what they replaced.
struct Handlers {
  struct sigaction old_actions[NSIG];
  bool fatal_handled[NSIG] = {};  // our handler is installed for this signal
  sigset_t handled_set;           // every signal with a handler of ours
};
Handlers handlers;

constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

template <std::size_t N>
void put(int fd, const char (&text)[N]) {
  write_all(fd, text, N - 1);
}

// Milliseconds on the monotonic clock; safe in a signal handler.
long long clock_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads and drops what the terminal sends until `owed` device attributes answers
// ("ESC [ ? ... c") have come, or for at most `limit_ms`, or until the terminal hangs up. Safe
// in a signal handler (poll and read only).
void discard_until_answers(int fd, int owed, int limit_ms) {
  const long long deadline = clock_ms() + limit_ms;
  int state = 0;  // 0 other, 1 ESC, 2 ESC [, 3 ESC [ ? and parameters
  while (owed > 0) {
    const long long left = deadline - clock_ms();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & POLLIN) == 0) return;  // time is up, or the terminal has gone
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n && owed > 0; ++i) {
      const char c = buf[i];
      if (c == '\x1b') {
        state = 1;
      } else if (state == 1) {
        state = c == '[' ? 2 : 0;
      } else if (state == 2) {
        state = c == '?' ? 3 : 0;
      } else if (state == 3 && ((c >= '0' && c <= '9') || c == ';')) {
        // still the parameters
      } else {
        if (state == 3 && c == 'c') --owed;
        state = 0;
      }
    }
  }
}

// Puts the terminal back as it was found: each mode the layer changed as the terminal reported
// it, and where it did not answer, the defaults (reports off, cursor shown); the title and the
// window's size as found. The keyboard protocol is popped on the program's own screen, where it
// was pushed. Where the protocol was on (or start-up answers are still on their way), what the
// terminal sent before it took the pop (key releases in the protocol's form) is read and dropped
// up to the answer of a last query, so that none of it reaches the shell. Switching mouse modes
// off first and the ones found on again after works where the tracking modes (and the encodings)
// replace one another. Safe in a signal handler.
void restore_terminal() {
  int fd = modes.fd;
  if (fd < 0 || !modes.applied) return;
  modes.applied = 0;
  put(fd, kCancel);
  const bool drain = modes.kitty || modes.da_owed > 0;
  if (modes.kitty) put(fd, kKittyPop);
  if (!was_set(kFocusMode)) put(fd, kFocusOff);
  if (modes.mouse) {
    put(fd, kMouseOff);
    for (std::size_t i = 0; i < kFoundCount; ++i) {
      const int number = kFoundModes[i].number;
      if (number != kCursorMode && number != kFocusMode && was_set(number))
        write_all(fd, kFoundModes[i].set, std::strlen(kFoundModes[i].set));
    }
  }
  if (modes.cursor_hidden && !was_reset(kCursorMode)) put(fd, kCursorShow);
  put(fd, kAttrReset);
  if (modes.title_pushed) {
    modes.title_pushed = 0;
    put(fd, kTitlePop);
  }
  if (modes.size_back_len > 0) {
    // The cursor at the top first: a terminal that shrinks the window keeps the cursor's line in
    // view, and xterm scrolls the user's screen by as many lines as it scrolls this one.
    if (modes.own_screen) put(fd, kHome);
    write_all(fd, modes.size_back, static_cast<std::size_t>(modes.size_back_len));
    modes.size_back_len = 0;
    modes.given_back = 1;
  }
  if (drain) {
    put(fd, kQueryDa1);
    const int owed = static_cast<int>(modes.da_owed) + 1;
    modes.da_owed = 0;
    discard_until_answers(fd, owed, owed > 1 ? kDrainMaxMs : static_cast<int>(modes.drain_ms));
  }
  // The user's screen back, with the cursor where it was.
  if (modes.own_screen) put(fd, kOwnScreenOff);
  // Drops unread input too, so no half-read report reaches the shell.
  tcsetattr(fd, TCSAFLUSH, &modes.saved);
}

// Appends the decimal digits of n (not negative) to `out` at `len`; safe in a signal handler.
void append_number(char* out, std::size_t& len, int n) {
  char digits[12];
  std::size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < sizeof digits);
  while (k > 0) out[len++] = digits[--k];
}

// Where the window is smaller than the program needs, asks the terminal to grow it (a side long
// enough keeps its length) and keeps the request that gives the size found back.
void fit_window_now(int fd) {
  if (modes.fit_cols <= 0 || modes.fit_lines <= 0) return;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  int rows = ws.ws_row, cols = ws.ws_col;
  // Resumed right after a stop gave the size back, the terminal may not have applied it yet.
  if (modes.given_back && rows == modes.grown_rows && cols == modes.grown_cols) {
    rows = modes.found_rows;
    cols = modes.found_cols;
  }
  modes.given_back = 0;
  if (rows >= modes.fit_lines && cols >= modes.fit_cols) return;
  modes.found_rows = rows;
  modes.found_cols = cols;
  modes.grown_rows = std::max(rows, static_cast<int>(modes.fit_lines));
  modes.grown_cols = std::max(cols, static_cast<int>(modes.fit_cols));
  std::string ask =
      "\x1b[8;" + std::to_string(modes.grown_rows) + ";" + std::to_string(modes.grown_cols) + "t";
  std::size_t len = 0;
  modes.size_back[len++] = '\x1b';
  modes.size_back[len++] = '[';
  modes.size_back[len++] = '8';
  modes.size_back[len++] = ';';
  append_number(modes.size_back, len, rows);
  modes.size_back[len++] = ';';
  append_number(modes.size_back, len, cols);
  modes.size_back[len++] = 't';
  modes.size_back_len = static_cast<sig_atomic_t>(len);
  write_all(fd, ask.data(), ask.size());
}

// Saves the title as found on the terminal's stack (once) and sets the program's.
void set_title_now(int fd) {
  if (!modes.title_pushed) {
    put(fd, kTitlePush);
    modes.title_pushed = 1;
  }
  const std::string osc = "\x1b]2;" + program_title + "\x07";
  write_all(fd, osc.data(), osc.size());
}

// Turns our modes on: the program's own screen first (where it draws on one), then `first`
// (queries the terminal answers as it found itself: on the program's screen, where the keyboard
// protocol is pushed too, as a terminal keeps one protocol stack per screen), then the modes.
// `fresh` is false when they are still on and only the idempotent parts are sent again (the
// keyboard protocol is a stack: pushing twice would leave an entry behind).
void apply_terminal(bool fresh, std::string_view first = {}) {
  int fd = modes.fd;
  if (fd < 0) return;
  modes.applied = 1;
  tcsetattr(fd, TCSANOW, &modes.raw);
  if (modes.own_screen) put(fd, kOwnScreenOn);
  write_all(fd, first.data(), first.size());
  if (fresh && modes.kitty) put(fd, kKittyPush);
  put(fd, kFocusOn);
  if (modes.mouse) {
    put(fd, kMouseOn);
    if (modes.mouse_pixels) put(fd, kMousePixelsOn);
  }
  if (modes.cursor_hidden) put(fd, kCursorHide);
  if (fresh && modes.size_back_len == 0) fit_window_now(fd);
  if (fresh && !program_title.empty()) set_title_now(fd);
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
  modes.resumed = 1;
  modes.redraw = 1;
  errno = saved_errno;
}

void on_continue_signal(int) {
  modes.resumed = 1;
  modes.redraw = 1;
}

void on_resize_signal(int) { modes.redraw = 1; }

// A signal gets our handler only while its action is the default one: a
// signal the program ignores stays ignored, and one it (or a sanitizer)
// handles keeps that handler.
bool has_default_action(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void install_handlers() {
  const std::vector<int> sigs = fatal_signals();
  sigemptyset(&handlers.handled_set);
  sigaddset(&handlers.handled_set, SIGTSTP);
  for (int sig : sigs) sigaddset(&handlers.handled_set, sig);
  for (int sig : sigs) {
    sigaction(sig, nullptr, &handlers.old_actions[sig]);
    handlers.fatal_handled[sig] = has_default_action(handlers.old_actions[sig]);
    if (!handlers.fatal_handled[sig]) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sa.sa_mask = handlers.handled_set;
    sigaction(sig, &sa, nullptr);
  }
  for (int sig : kOtherSignals) sigaction(sig, nullptr, &handlers.old_actions[sig]);
  if (handlers.old_actions[SIGTSTP].sa_handler != SIG_IGN) install_stop_handler();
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
    if (!handlers.fatal_handled[sig]) continue;
    sigaction(sig, &handlers.old_actions[sig], nullptr);
    handlers.fatal_handled[sig] = false;
  }
  for (int sig : kOtherSignals) sigaction(sig, &handlers.old_actions[sig], nullptr);
}

// Runs `body` with the handled signals blocked, so that a handler never sees
// a mode half switched on.
template <typename F>
void without_signals(F body) {
  sigset_t old;
  sigprocmask(SIG_BLOCK, &handlers.handled_set, &old);
  body();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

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

void send(const char* text, std::size_t len) { write_all(modes.fd, text, len); }

int tty() { return modes.fd; }

bool start_modes(int fd, std::string_view queries, std::string* why) {
  if (tcgetattr(fd, &modes.saved) != 0) {
    if (why) *why = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return false;
  }
  modes.raw = modes.saved;
  modes.raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  modes.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  modes.raw.c_lflag |= ISIG;
  modes.raw.c_oflag |= OPOST;
  modes.raw.c_cc[VMIN] = 0;
  modes.raw.c_cc[VTIME] = 0;
  modes.kitty = 0;
  modes.mouse = 0;
  modes.mouse_pixels = 0;
  modes.redraw = 0;
  modes.resumed = 0;
  modes.title_pushed = 0;
  modes.size_back_len = 0;
  modes.given_back = 0;
  modes.fit_cols = 0;
  modes.fit_lines = 0;
  program_title.clear();
  for (auto& state : modes.found) state = 0;
  modes.da_owed = queries.empty() ? 0 : 1;  // the queries end with a device attributes request
  modes.drain_ms = kDrainMinMs;
  startup_sent_ms = clock_ms();
  modes.fd = fd;
  install_handlers();
  apply_terminal(/*fresh=*/true, queries);
  return true;
}

std::string mode_queries() {
  std::string queries;
  for (const auto& mode : kFoundModes) {
    // A cursor hidden before the session would be reported as found hidden.
    if (mode.number == kCursorMode && modes.cursor_hidden) continue;
    queries += mode.query;
  }
  return queries;
}

void note_found_mode(int mode, int state) {
  const std::size_t i = found_index(mode);
  if (i < kFoundCount && state >= 0 && state <= 4) modes.found[i] = state;
}

int found_mode(int mode) {
  const std::size_t i = found_index(mode);
  return i < kFoundCount ? static_cast<int>(modes.found[i]) : 0;
}

void end_by_hangup() {
  const int fd = modes.fd;
  if (fd < 0) return;
  without_signals(restore_terminal);
  if (handlers.fatal_handled[SIGHUP]) {
    // Ends the process by SIGHUP itself, as the hang-up's own signal would have.
    set_default_action(SIGHUP);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGHUP);
  }
  const bool ignored = handlers.old_actions[SIGHUP].sa_handler == SIG_IGN &&
                       (handlers.old_actions[SIGHUP].sa_flags & SA_SIGINFO) == 0;
  end_modes();
  // A program that ignores SIGHUP would read end of file for ever; one that handles it has had
  // the hang-up's signal and decides, with the session closed.
  if (ignored) std::exit(128 + SIGHUP);
}

void end_modes() {
  if (modes.fd < 0) return;
  // A signal that comes while the terminal is put back (the wait for the last answer above all)
  // is taken after it: its handler would find nothing left to undo and end the process with the
  // settings not yet put back.
  without_signals(restore_terminal);
  remove_handlers();
  ::close(modes.fd);
  modes.fd = -1;
  modes.kitty = 0;
  modes.mouse = 0;
  modes.mouse_pixels = 0;
  modes.cursor_hidden = 0;
  modes.own_screen = 0;
  modes.fit_cols = 0;
  modes.fit_lines = 0;
  program_title.clear();
}

bool has_keyboard_protocol() { return modes.kitty != 0; }

bool keyboard_protocol_on() {
  if (modes.kitty) return false;
  without_signals([] {
    modes.kitty = 1;
    if (modes.applied) put(modes.fd, kKittyPush);  // else the next set-up pushes it
  });
  return true;
}

int signal_for_character(int c) {
  const termios& t = modes.raw;  // the settings as found, with signals kept on
  if ((t.c_lflag & ISIG) == 0 || c <= 0 || c > 0xFF) return 0;
  const auto ch = static_cast<cc_t>(c);
  if (ch == _POSIX_VDISABLE) return 0;
  if (t.c_cc[VINTR] == ch) return SIGINT;
  if (t.c_cc[VQUIT] == ch) return SIGQUIT;
  if (t.c_cc[VSUSP] == ch) return SIGTSTP;
  return 0;
}

void own_screen_on() {
  if (modes.own_screen) return;
  without_signals([] {
    modes.own_screen = 1;
    if (!modes.applied) return;  // the next set-up switches first
    // The protocol was pushed on the user's screen: popped there, pushed again on ours.
    if (modes.kitty) put(modes.fd, kKittyPop);
    put(modes.fd, kOwnScreenOn);
    if (modes.kitty) put(modes.fd, kKittyPush);
  });
}

void note_device_attributes() {
  if (modes.da_owed <= 0) return;
  modes.da_owed = modes.da_owed - 1;
  // The round trip of the start-up answer: a slow link makes the way out wait longer for its own.
  const long long trip = clock_ms() - startup_sent_ms;
  modes.drain_ms = static_cast<sig_atomic_t>(
      std::min<long long>(kDrainMaxMs, kDrainMinMs + std::max(0LL, trip)));
}

bool fit_window(int cols, int lines) {
  if (modes.fd < 0) return false;
  without_signals([cols, lines] {
    modes.fit_cols = std::max(0, cols);
    modes.fit_lines = std::max(0, lines);
    if (modes.applied && modes.size_back_len == 0) fit_window_now(modes.fd);
  });
  return true;
}

bool set_title(std::string_view text) {
  if (modes.fd < 0) return false;
  without_signals([text] {
    program_title.assign(text.data(), text.size());
    if (modes.applied) set_title_now(modes.fd);
  });
  return true;
}

bool mouse_reporting() { return modes.mouse != 0; }

void mouse_on() {
  without_signals([] {
    modes.mouse = 1;
    if (modes.applied) put(modes.fd, kMouseOn);
  });
}

void pixel_mouse_on() {
  if (modes.mouse_pixels || !modes.mouse) return;
  without_signals([] {
    modes.mouse_pixels = 1;
    if (modes.applied) put(modes.fd, kMousePixelsOn);
  });
}

bool mouse_in_pixels() { return modes.mouse_pixels != 0; }

void set_cursor_hidden(bool hidden) { modes.cursor_hidden = hidden ? 1 : 0; }

bool redraw_requested() { return modes.redraw != 0; }

bool take_redraw_request() {
  const bool redraw = modes.redraw != 0;
  modes.redraw = 0;
  return redraw;
}

void request_redraw() { modes.redraw = 1; }

bool resumed() { return modes.resumed != 0; }

void finish_resume() {
  modes.resumed = 0;
  apply_terminal(/*fresh=*/!modes.applied);
  modes.redraw = 1;
}

}  // namespace gongjv::term::detail
