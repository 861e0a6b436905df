// The terminal layer on POSIX, reading: the bytes the terminal sends, parsed into events that
// the key state and the modes take in, and the queries whose replies switch modes on.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "terminal_posix.h"

namespace gongjv::term::detail {
namespace {

constexpr int kReplyTimeoutMs = 250;  // longest wait for a query reply
// A lone ESC older than this is the Esc key, and an unfinished sequence older than this is given
// up (a string's bytes are then keys: input_parser.h). Counted from the sequence's first byte, as
// a held key's auto-repeat leaves no pause.
constexpr int kEscTimeoutMs = 50;

struct Reading {
  InputParser parser;
  std::vector<InputEvent> events;
  bool startup_awaited = false;  // the startup queries sent, their DA1 reply not come yet
  bool pixels_wanted = false;    // a report of mode 1016 switches pixel reports on, however late
};
Reading reading;

void apply_event(const InputEvent& e) {
  using Kind = InputEvent::Kind;
  switch (e.kind) {
    case Kind::kKeyPress:
    case Kind::kKeyRepeat:
    case Kind::kKeyRelease: note_key(e); break;
    case Kind::kControlByte:
      // With the keyboard protocol on, the terminal driver never sees the interrupt, quit and
      // suspend characters: the layer acts on them as the driver would have.
      if (has_keyboard_protocol()) {
        if (int sig = signal_for_character(e.value)) raise(sig);
      }
      break;
    case Kind::kFocusOut: release_everything(); break;
    case Kind::kFocusIn: break;
    case Kind::kMouse: note_mouse(e); break;
    // Replies switch their mode on whenever they come: over a slow link they
    // may arrive long after the wait for them has ended.
    case Kind::kKittyFlags:
      // Only while the query is outstanding (the terminal answers in order, the DA1 reply
      // last): the same bytes at any other time are stray input, and switching to exact keys
      // on a terminal that has no protocol would lose every key after them.
      // Key state is exact from now on; keys seen before had no releases, so none counts as held.
      if (reading.startup_awaited && !has_keyboard_protocol()) {
        exact_keys();
        keyboard_protocol_on();
      }
      break;
    case Kind::kDeviceAttributes:
      reading.startup_awaited = false;
      note_device_attributes();
      break;
    case Kind::kModeReport:
      note_found_mode(e.value, e.state);
      // 1 set, 2 reset: the mode exists; 0 unknown, 4 permanently off.
      if (e.value == 1016 && reading.pixels_wanted && (e.state == 1 || e.state == 2))
        pixel_mouse_on();
      break;
  }
}

void drain_events() {
  // Applying an event may raise a signal whose handler never returns, so the
  // list is taken first.
  std::vector<InputEvent> events;
  events.swap(reading.events);
  for (const auto& e : events) apply_event(e);
}

}  // namespace

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void reset_input() { reading = Reading(); }

bool terminal_hung_up() {
  pollfd p{tty(), POLLIN, 0};
  return p.fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void read_input() {
  int fd = tty();
  if (fd < 0) return;
  char buf[1024];
  for (bool first = true;; first = false) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Nothing to read reads 0 bytes too (the terminal is read without waiting); an error can be a
    // read from the background. Only a terminal that reports the hang-up has gone.
    if ((n < 0 && errno != EAGAIN) || (n == 0 && first)) {
      if (terminal_hung_up()) {
        end_by_hangup();
        return;
      }
    }
    if (n <= 0) break;
    reading.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), reading.events,
                        now_ms());
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  if (reading.parser.has_pending_bytes() &&
      now_ms() - reading.parser.pending_since() >= kEscTimeoutMs)
    reading.parser.flush(reading.events);
  drain_events();
}

void wait_for_input(int ms) {
  if (ms <= 0) return;
  const int fd = tty();
  pollfd p{fd, POLLIN, 0};
  if (fd < 0 || resumed()) {
    poll(nullptr, 0, ms);
    return;
  }
  int r = poll(&p, 1, ms);
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) end_by_hangup();
}

long long wait_limit(long long ms) {
  if (!reading.parser.has_pending_bytes()) return ms;
  return std::min(ms, std::max(1LL, reading.parser.pending_since() + kEscTimeoutMs - now_ms()));
}

void expect_startup_reply() { reading.startup_awaited = true; }

// Waits at most kReplyTimeoutMs for the DA1 reply that ends the answer.
void await_startup_reply() {
  long long deadline = now_ms() + kReplyTimeoutMs;
  for (;;) {
    read_input();
    if (!reading.startup_awaited) return;
    long long left = deadline - now_ms();
    if (left <= 0) return;
    wait_for_input(static_cast<int>(left));
  }
}

void want_pixel_mouse() {
  reading.pixels_wanted = true;
  const int found = found_mode(1016);
  if (found == 1 || found == 2) pixel_mouse_on();
}

}  // namespace gongjv::term::detail
