// The terminal layer against a pseudo-terminal: the test plays the terminal
// (answering queries, sending keys, focus and mouse reports) while a child
// process, whose controlling terminal is the pty, runs the layer.
#include "gongjv/terminal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cursor_note.h"
#include "pty_terminal.h"

namespace term = gongjv::term;

namespace {

using gongjv::test_support::Child;
using gongjv::test_support::mode_set;
using gongjv::test_support::PtyTerminal;
using gongjv::test_support::TerminalKind;

bool killed_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

const std::string kPush = "\x1b[>11u";
const std::string kPop = "\x1b[<u";
const std::string kFocusOn = "\x1b[?1004h";
const std::string kFocusOff = "\x1b[?1004l";
const std::string kCursorShow = "\x1b[?25h";
const std::string kOwnScreenOn = "\x1b[?1049h\x1b[H\x1b[2J";  // the alternate screen, cleared
const std::string kOwnScreenOff = "\x1b[?1049l";

// Opens the layer on a screen of its own and marks the cursor hidden, as the game does.
bool open_for_test(Child& c) {
  std::string why;
  term::use_own_screen();
  if (!term::open(&why)) {
    c.report("open failed: " + why);
    return false;
  }
  term::detail::note_cursor_hidden(true);
  c.report("open");
  return true;
}

TEST(TerminalPosix, KittyTerminalGivesExactHeldKeysAndIsRestoredOnClose) {
  PtyTerminal t({.kitty = true});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    // Held from the press to the release, and not used up by a poll.
    c.report(Child::eventually([] { return term::key_held('W'); }) ? "W down" : "W never");
    c.report(term::key_held('W') && term::key_held('W') ? "W still down" : "W lost");
    c.report(Child::eventually([] { return !term::key_held('W'); }) ? "W up" : "W stuck");
    // Pressed and released in one read, between two polls: held at one poll (every press
    // counts, as a legacy terminal's key does), and at that one only.
    c.report(Child::eventually([] { return term::key_held('S'); }) ? "tap counted" : "tap lost");
    c.report(term::key_held('S') ? "tap counted twice" : "tap counted once");
    c.report(Child::eventually([] { return term::key_held('D'); }) ? "D down" : "D never");
    // Focus out releases every key.
    c.report(Child::eventually([] { return term::key_held('A'); }) ? "A down" : "A never");
    c.report(Child::eventually([] { return !term::key_held('A') && !term::key_held('D'); })
                 ? "released on focus out"
                 : "kept after focus out");
    term::close();
    c.report(term::is_open() ? "still open" : "closed");
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  EXPECT_TRUE(t.wait_output(kPush)) << "the protocol was not pushed";
  EXPECT_TRUE(t.wait_output(kFocusOn));
  EXPECT_FALSE(t.settings_as_found());
  termios raw = t.settings();
  EXPECT_TRUE(raw.c_lflag & ISIG) << "the interrupt key must keep working";
  EXPECT_TRUE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));

  t.send("\x1b[119u");  // W press
  EXPECT_EQ(t.next_report(), "W down");
  EXPECT_EQ(t.next_report(), "W still down");
  t.send("\x1b[119;1:3u");  // W release
  EXPECT_EQ(t.next_report(), "W up");
  t.send("\x1b[115u\x1b[115;1:3u\x1b[100u");  // S tapped, then D held
  EXPECT_EQ(t.next_report(), "tap counted");
  EXPECT_EQ(t.next_report(), "tap counted once");
  EXPECT_EQ(t.next_report(), "D down");
  t.send("\x1b[97;1:1u");  // A press
  EXPECT_EQ(t.next_report(), "A down");
  t.send("\x1b[O");
  EXPECT_EQ(t.next_report(), "released on focus out");
  EXPECT_EQ(t.next_report(), "closed");
  EXPECT_EQ(t.wait_exit(), 0);
  std::size_t pushed = t.output().find(kPush);
  EXPECT_NE(t.output().find(kPop, pushed), std::string::npos);
  EXPECT_NE(t.output().find(kFocusOff), std::string::npos);
  EXPECT_NE(t.output().find(kCursorShow), std::string::npos);
  // The program's own screen, cleared, from the start; the user's back at the end.
  std::size_t own = t.output().find(kOwnScreenOn);
  EXPECT_NE(own, std::string::npos);
  EXPECT_NE(t.output().find(kOwnScreenOff, own), std::string::npos);
  EXPECT_TRUE(t.settings_as_found());
}

TEST(TerminalPosix, OtherTerminalsCountADeliveredKeyOncePerPoll) {
  PtyTerminal t({.kitty = false});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report(Child::eventually([] { return term::key_held('W'); }) ? "W delivered" : "W never");
    // Used up by that poll; a key not sent is not held.
    c.report(!term::key_held('W') && !term::key_held('S') ? "W used" : "W kept");
    c.report(Child::eventually([] { return term::key_held(term::kUp); }) ? "up" : "no up");
    // A lone ESC becomes the Esc key after a short wait.
    c.report(Child::eventually([] { return term::key_held(term::kEscape); }) ? "esc" : "no esc");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  EXPECT_TRUE(t.wait_output(kFocusOn));
  t.send("w");
  EXPECT_EQ(t.next_report(), "W delivered");
  EXPECT_EQ(t.next_report(), "W used");
  t.send("\x1b[A");
  EXPECT_EQ(t.next_report(), "up");
  t.send("\x1b");
  EXPECT_EQ(t.next_report(), "esc");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.output().find(kPush), std::string::npos) << "pushed without being asked for";
  EXPECT_EQ(t.output().find(kPop), std::string::npos);
  EXPECT_TRUE(t.settings_as_found());
}

// One way out by signal: keys the terminal sends, or (keys empty) the signal sent to the process.
struct SignalCase {
  std::string name;
  bool kitty;
  std::string keys;
  int signal;
};

// Names a case in test output.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::vector<SignalCase> signal_cases() {
  std::vector<SignalCase> cases = {
      {.name = "InterruptCharacter", .kitty = false, .keys = "\x03", .signal = SIGINT},
      {.name = "KittyCtrlC", .kitty = true, .keys = "\x1b[99;5u", .signal = SIGINT},
  };
  const std::pair<const char*, int> sent[] = {
      {"TERM", SIGTERM},   {"HUP", SIGHUP},    {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE},
      {"USR1", SIGUSR1},   {"USR2", SIGUSR2},  {"ALRM", SIGALRM}, {"VTALRM", SIGVTALRM},
      {"PROF", SIGPROF},   {"XCPU", SIGXCPU},  {"XFSZ", SIGXFSZ}, {"SYS", SIGSYS},
      {"TRAP", SIGTRAP},   {"SEGV", SIGSEGV},  {"BUS", SIGBUS},   {"FPE", SIGFPE},
      {"ILL", SIGILL},     {"ABRT", SIGABRT},  {"IO", SIGIO},     {"PWR", SIGPWR},
      {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX}};
  bool kitty = true;
  for (const auto& [name, sig] : sent) {
    cases.push_back({.name = std::string("SIG") + name, .kitty = kitty, .keys = "", .signal = sig});
    kitty = !kitty;
  }
  return cases;
}

class TerminalPosixSignal : public ::testing::TestWithParam<SignalCase> {};

// Every way out by signal leaves the terminal as it was found, and the
// process still ends by that signal.
TEST_P(TerminalPosixSignal, RestoresTheTerminalBeforeEndingTheProcess) {
  const SignalCase& c = GetParam();
  // A sanitizer that handles a fault signal itself keeps it (and ends the
  // process its own way); the child inherits the disposition.
  struct sigaction found;
  sigaction(c.signal, nullptr, &found);
  if ((found.sa_flags & SA_SIGINFO) || found.sa_handler != SIG_DFL)
    GTEST_SKIP() << strsignal(c.signal)
                 << " is ignored or handled by the test process (a sanitizer, a background job)";
  // qemu-user keeps host real-time signals for itself: the guest's highest one has none.
  if (const char* emulator = std::getenv("JICHUAN_TEST_EMULATOR"); emulator && c.signal == SIGRTMAX)
    GTEST_SKIP() << strsignal(c.signal) << " cannot be delivered under " << emulator;
  PtyTerminal t({.kitty = c.kitty});
  t.start([](Child& ch) {
    if (!open_for_test(ch)) return 1;
    for (;;) term::sleep_ms(5);
  });
  ASSERT_EQ(t.next_report(), "open");
  ASSERT_TRUE(t.wait_output(kFocusOn));
  if (c.kitty) {
    ASSERT_TRUE(t.wait_output(kPush));
  }
  std::size_t mark = t.output().size();
  if (c.keys.empty()) {
    kill(t.pid(), c.signal);
  } else {
    t.send(c.keys);
  }
  int status = t.wait_exit();
  EXPECT_TRUE(killed_by(status, c.signal)) << "wait status " << status;
  std::string after = t.output().substr(mark);
  EXPECT_EQ(after.find(kPop) != std::string::npos, c.kitty) << "protocol pop";
  EXPECT_NE(after.find(kFocusOff), std::string::npos);
  EXPECT_NE(after.find(kCursorShow), std::string::npos);
  EXPECT_NE(after.find(kOwnScreenOff), std::string::npos) << "the user's screen not given back";
  EXPECT_TRUE(t.settings_as_found());
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, TerminalPosixSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

volatile sig_atomic_t g_own_handler_ran = 0;

// A signal the program ignores stays ignored, and one it handles keeps its
// handler, while the session is open; both come back as they were on close.
TEST(TerminalPosix, IgnoredAndHandledSignalsKeepTheirDisposition) {
  PtyTerminal t({.kitty = true});
  t.start([](Child& c) {
    signal(SIGUSR1, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR2, [](int) { g_own_handler_ran = 1; });
    if (!open_for_test(c)) return 1;
    c.report(Child::eventually([] { return g_own_handler_ran != 0; }) ? "own handler ran"
                                                                      : "own handler lost");
    c.report(Child::eventually([] { return term::key_held('Q'); }) ? "still running" : "no key");
    term::close();
    struct sigaction usr1, usr2;
    sigaction(SIGUSR1, nullptr, &usr1);
    sigaction(SIGUSR2, nullptr, &usr2);
    c.report(usr1.sa_handler == SIG_IGN && usr2.sa_handler != SIG_DFL && usr2.sa_handler != SIG_IGN
                 ? "kept after close"
                 : "changed by close");
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  ASSERT_TRUE(t.wait_output(kPush));
  kill(t.pid(), SIGUSR1);
  kill(t.pid(), SIGPIPE);
  kill(t.pid(), SIGUSR2);
  EXPECT_EQ(t.next_report(), "own handler ran");
  t.send("\x1b[113u");  // Q press
  EXPECT_EQ(t.next_report(), "still running");
  EXPECT_EQ(t.next_report(), "kept after close");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_TRUE(t.settings_as_found());
}

// Over a slow link the keyboard protocol's reply comes after the start-up
// wait has ended. It still switches the protocol on: from then on a key is
// held from its press to its release, and a key seen before (which will
// never get a release) does not count as held.
TEST(TerminalPosix, LateKeyboardProtocolReplyStillGivesExactKeys) {
  PtyTerminal t({.kitty = true, .reply_delay_ms = 600});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report(Child::eventually([] { return term::key_held('S'); }) ? "S delivered" : "S never");
    c.report(Child::eventually([] { return term::key_held('W'); }) ? "W down" : "W never");
    c.report(term::key_held('S') ? "S stuck" : "S not held");
    // Held at every poll while the repeats come in, not used up by a poll.
    bool held = true;
    for (int i = 0; i < 40; ++i) {
      term::sleep_ms(5);
      held = held && term::key_held('W');
    }
    c.report(held ? "W held" : "W dropped");
    c.report(Child::eventually([] { return !term::key_held('W'); }) ? "W up" : "W stuck");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  t.send("s");  // the fallback encoding, before the reply
  EXPECT_EQ(t.next_report(), "S delivered");
  ASSERT_TRUE(t.wait_output(kPush)) << "the late reply did not switch the protocol on";
  t.send("\x1b[119u");  // W press
  EXPECT_EQ(t.next_report(), "W down");
  EXPECT_EQ(t.next_report(), "S not held");
  t.send("\x1b[119;1:2u");  // W repeat
  EXPECT_EQ(t.next_report(), "W held");
  t.send("\x1b[119;1:3u");  // W release
  EXPECT_EQ(t.next_report(), "W up");
  EXPECT_EQ(t.wait_exit(), 0);
  std::size_t pushes = 0, pops = 0;
  for (std::size_t i = 0; (i = t.output().find(kPush, i)) != std::string::npos; ++i) ++pushes;
  for (std::size_t i = 0; (i = t.output().find(kPop, i)) != std::string::npos; ++i) ++pops;
  EXPECT_EQ(pushes, 1u);
  EXPECT_EQ(pops, 1u);
  EXPECT_TRUE(t.settings_as_found());
}

// Ctrl+Z as a kitty key event takes the suspend path: the terminal is put
// back (protocol popped, settings restored) before the stop and set up again
// after it, with a full redraw. The child's process group has no parent in its
// session, so the kernel drops the stop itself and it continues at once.
TEST(TerminalPosix, KittySuspendKeyRestoresThenSetsUpAgain) {
  PtyTerminal t({.kitty = true});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report(term::take_redraw(52, 27) ? "redraw at start" : "quiet");
    c.report(Child::eventually([] { return term::take_redraw(52, 27); }) ? "redraw after resume"
                                                                         : "no redraw");
    c.report(Child::eventually([] { return term::key_held('W'); }) ? "W down" : "W never");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  EXPECT_EQ(t.next_report(), "quiet");
  ASSERT_TRUE(t.wait_output(kPush));
  std::size_t mark = t.output().size();
  t.send("\x1b[122;5u");  // Ctrl+Z
  EXPECT_EQ(t.next_report(), "redraw after resume");
  ASSERT_TRUE(t.wait_output(kPush, mark));
  // The set-up may reach the terminal in more than one write: wait for its end.
  t.wait_output("\x1b[?25l", t.output().find(kPush, mark));
  std::string between = t.output().substr(mark);
  std::size_t pop = between.find(kPop), push = between.find(kPush);
  EXPECT_NE(pop, std::string::npos);
  EXPECT_LT(pop, push) << "popped after the new push";
  EXPECT_LT(between.find(kCursorShow), push);
  // The user's screen while stopped, the program's own (cleared) again after.
  EXPECT_LT(between.find(kOwnScreenOff), push);
  EXPECT_NE(between.find(kOwnScreenOn, between.find(kOwnScreenOff)), std::string::npos);
  EXPECT_NE(between.find("\x1b[?25l", push), std::string::npos) << "cursor not hidden again";
  EXPECT_FALSE(t.settings_as_found()) << "raw mode not set again";
  t.send("\x1b[119u");
  EXPECT_EQ(t.next_report(), "W down");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_TRUE(t.settings_as_found());
  // One push left on the stack would break the shell: pushes and pops pair up.
  std::size_t pushes = 0, pops = 0;
  for (std::size_t i = 0; (i = t.output().find(kPush, i)) != std::string::npos; ++i) ++pushes;
  for (std::size_t i = 0; (i = t.output().find(kPop, i)) != std::string::npos; ++i) ++pops;
  EXPECT_EQ(pushes, 2u);
  EXPECT_EQ(pops, 2u);
}

TEST(TerminalPosix, NoTerminalIsReportedNotRunBlind) {
  PtyTerminal t({});
  t.start(
      [](Child& c) {
        std::string why;
        bool opened = term::open(&why);
        c.report(opened ? "opened" : (why.empty() ? "no reason" : "refused"));
        return 0;
      },
      /*no_tty=*/true);
  EXPECT_EQ(t.next_report(), "refused");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(TerminalPosix, TooSmallShowsANoticeAndWaitsThenAsksForARedraw) {
  PtyTerminal t({.rows = 20, .cols = 40});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report("waiting");
    bool redraw = term::take_redraw(52, 27);
    c.report(redraw ? "redraw" : "no redraw");
    c.report(term::take_redraw(52, 27) ? "again" : "settled");
    // A resize during play asks for a redraw.
    c.report(Child::eventually([] { return term::take_redraw(52, 27); }) ? "resized" : "missed");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  ASSERT_EQ(t.next_report(), "waiting");
  EXPECT_TRUE(t.wait_output("need 52x27, have 40x20."));
  t.resize(20, 60);  // wide enough, still too short
  EXPECT_TRUE(t.wait_output("need 52x27, have 60x20."));
  t.resize(27, 52);
  EXPECT_EQ(t.next_report(), "redraw");
  EXPECT_EQ(t.next_report(), "settled");
  t.resize(30, 80);
  EXPECT_EQ(t.next_report(), "resized");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(TerminalPosix, MouseReportsInCellsAndPixels) {
  struct Case {
    const char* name;
    TerminalKind kind;
    std::string report;  // a left press
    long long row, col, px_x, px_y;
    bool has_pixels;
    bool pixel_mode_on;
  } cases[] = {
      {.name = "cells",
       .kind = {.rows = 27, .cols = 80},
       .report = "\x1b[<0;10;5M",
       .row = 5,
       .col = 10,
       .px_x = 72,
       .px_y = 64,
       .has_pixels = false,
       .pixel_mode_on = false},
      {.name = "pixels known but not supported",
       .kind = {.pixel_mouse = false, .rows = 27, .cols = 80, .xpixels = 800, .ypixels = 432},
       .report = "\x1b[<0;10;5M",
       .row = 5,
       .col = 10,
       .px_x = 90,
       .px_y = 64,
       .has_pixels = false,
       .pixel_mode_on = false},
      {.name = "pixels",
       .kind = {.pixel_mouse = true, .rows = 27, .cols = 80, .xpixels = 800, .ypixels = 432},
       .report = "\x1b[<0;105;40M",
       .row = 3,
       .col = 11,
       .px_x = 104,
       .px_y = 39,
       .has_pixels = true,
       .pixel_mode_on = true},
      // The mode report comes after the wait for it: pixel mode still goes on.
      {.name = "pixels, late reply",
       .kind = {.pixel_mouse = true,
                .rows = 27,
                .cols = 80,
                .xpixels = 800,
                .ypixels = 432,
                .reply_delay_ms = 600},
       .report = "\x1b[<0;105;40M",
       .row = 3,
       .col = 11,
       .px_x = 104,
       .px_y = 39,
       .has_pixels = true,
       .pixel_mode_on = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t(c.kind);
    t.start([](Child& ch) {
      if (!open_for_test(ch)) return 1;
      term::enable_mouse();
      ch.report("mouse on");
      Child::eventually([] { return term::pointer().left_down; });
      auto p = term::pointer();
      ch.report(std::to_string(p.cell_row) + "," + std::to_string(p.cell_col) + " " +
                std::to_string(p.px_x) + "," + std::to_string(p.px_y) + " " +
                (p.has_pixels ? "px" : "cells") + (term::key_held(term::kLButton) ? " L" : ""));
      Child::eventually([] { return !term::pointer().left_down; });
      ch.report(term::key_held(term::kLButton) ? "still down" : "up");
      term::close();
      return 0;
    });
    ASSERT_EQ(t.next_report(), "open");
    ASSERT_EQ(t.next_report(), "mouse on");
    EXPECT_TRUE(t.wait_output("\x1b[?1003h\x1b[?1006h"));
    // Pixel mode follows in a write of its own.
    if (c.pixel_mode_on) t.wait_output("\x1b[?1016h");
    EXPECT_EQ(t.output().find("\x1b[?1016h") != std::string::npos, c.pixel_mode_on);
    t.send(c.report);
    std::string want = std::to_string(c.row) + "," + std::to_string(c.col) + " " +
                       std::to_string(c.px_x) + "," + std::to_string(c.px_y) + " " +
                       (c.has_pixels ? "px" : "cells") + " L";
    EXPECT_EQ(t.next_report(), want);
    std::string up = c.report;
    up.back() = 'm';
    t.send(up);
    EXPECT_EQ(t.next_report(), "up");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_NE(t.output().find("\x1b[?1016l\x1b[?1006l\x1b[?1003l"), std::string::npos);
  }
}

// Keys the terminal still sends in the legacy encoding after a late
// keyboard protocol reply switched the protocol on (typed before the terminal
// took the new mode) were taps: they are never held, and the protocol's own
// presses still are.
TEST(TerminalPosix, LegacyTapAfterALateProtocolSwitchCountsOnceAndIsNeverHeld) {
  PtyTerminal t({.kitty = true, .reply_delay_ms = 600});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    int s_polls = 0;  // polls that found S held
    bool d = Child::eventually([&] {
      if (term::key_held('S')) ++s_polls;
      return term::key_held('D');
    });
    c.report(!d             ? "D never"
             : s_polls == 1 ? "S once"
                            : "S held at " + std::to_string(s_polls) + " polls");
    bool stuck = false;
    for (int i = 0; i < 20; ++i) {
      term::sleep_ms(5);
      stuck = term::key_held('S') || stuck;
    }
    c.report(stuck ? "S stuck" : "S free");
    c.report(Child::eventually([] { return !term::key_held('D'); }) ? "D up" : "D stuck");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  ASSERT_TRUE(t.wait_output(kPush)) << "the late reply did not switch the protocol on";
  t.send("s");          // a legacy tap, sent before the terminal took the push
  t.send("\x1b[100u");  // then D pressed in the protocol's encoding
  EXPECT_EQ(t.next_report(), "S once");
  EXPECT_EQ(t.next_report(), "S free");
  t.send("\x1b[100;1:3u");
  EXPECT_EQ(t.next_report(), "D up");
  EXPECT_EQ(t.wait_exit(), 0);
}

// Hides the cursor as the console toolkit does: the sequence, then the note.
void hide_cursor(Child& c) {
  int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "\x1b[?25l", 6) != 6) c.report("cannot hide the cursor");
  if (fd >= 0) ::close(fd);
  term::detail::note_cursor_hidden(true);
}

std::string show_modes(const std::set<int>& modes) {
  std::string s = "{";
  for (int m : modes) {
    s += ' ';
    s += std::to_string(m);
  }
  return s + " }";
}

// The modes the layer changes (cursor, mouse tracking and encodings, focus
// reports) are asked for at the start and put back as they were found; a
// terminal that does not answer gets the defaults (cursor shown, reports
// off). The fake terminal keeps the modes as xterm does and answers from
// them, so the check is on the terminal's state, not on the bytes.
TEST(TerminalPosix, ModesArePutBackAsFound) {
  struct Case {
    const char* name;
    TerminalKind kind;
    bool hide_before_open;  // the program hid the cursor before the session
    const char* after;      // the modes set after the program ended
  } cases[] = {
      {"cursor hidden, focus and normal mouse tracking on before",
       {.answers_modes = true, .modes_on = "1000 1006 1004"},
       false,
       "1000 1006 1004"},
      {"button tracking with the urxvt encoding, cursor shown",
       {.answers_modes = true, .modes_on = "25 1002 1015"},
       false,
       "25 1002 1015"},
      {"everything the layer sets was on already",
       {.pixel_mouse = true,
        .xpixels = 800,
        .ypixels = 432,
        .answers_modes = true,
        .modes_on = "1003 1006 1016 1004"},
       false,
       "1003 1006 1016 1004"},
      {"answers after the start-up wait (a slow link)",
       {.reply_delay_ms = 600, .answers_modes = true, .modes_on = "1000 1004"},
       false,
       "1000 1004"},
      {"kitty terminal, cursor hidden before",
       {.kitty = true, .answers_modes = true, .modes_on = "1004"},
       false,
       "1004"},
      {"no answers: cursor shown, reports off",
       {.answers_modes = false, .modes_on = "1000 1006 1004"},
       false,
       "25"},
      {"cursor hidden by the program before the session: shown again",
       {.answers_modes = true, .modes_on = "25"},
       true,
       "25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t(c.kind);
    const bool early_hide = c.hide_before_open;
    t.start([early_hide](Child& ch) {
      if (early_hide) hide_cursor(ch);
      std::string why;
      if (!term::open(&why)) {
        ch.report("open failed: " + why);
        return 1;
      }
      hide_cursor(ch);
      term::enable_mouse();
      ch.report("open");
      // Keeps reading (late answers too) until told to end.
      while (!term::key_held('Q')) term::sleep_ms(5);
      term::close();
      return 0;
    });
    ASSERT_EQ(t.next_report(), "open");
    EXPECT_TRUE(t.wait_output("\x1b[?1003h"));
    EXPECT_TRUE(t.replies_sent());  // every answer reaches the program before the key
    t.send(c.kind.kitty ? "\x1b[113u" : "q");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(show_modes(t.modes()), show_modes(mode_set(c.after)));
    EXPECT_TRUE(t.settings_as_found());
  }
}

// A suspend puts the modes back as found, and the resume sets the layer's
// own again.
TEST(TerminalPosix, SuspendPutsModesBackAsFound) {
  PtyTerminal t({.kitty = true, .answers_modes = true, .modes_on = "1000 1004"});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    hide_cursor(c);
    term::enable_mouse();
    c.report(term::take_redraw(52, 27) ? "redraw at start" : "quiet");
    c.report(Child::eventually([] { return term::take_redraw(52, 27); }) ? "redraw after resume"
                                                                         : "no redraw");
    while (!term::key_held('Q')) term::sleep_ms(5);
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  EXPECT_EQ(t.next_report(), "quiet");
  ASSERT_TRUE(t.wait_output("\x1b[?1003h"));
  t.send("\x1b[122;5u");  // Ctrl+Z
  EXPECT_EQ(t.next_report(), "redraw after resume");
  // The report and the screen's bytes come by two ways: each step is waited for in turn.
  ASSERT_TRUE(t.wait_output(kPop));
  const std::size_t pop = t.output().find(kPop);
  ASSERT_TRUE(t.wait_output(kPush, pop));
  ASSERT_TRUE(t.wait_output("\x1b[?1003h", t.output().find(kPush, pop)));
  ASSERT_EQ(t.modes_at_push().size(), 2u);
  // The resume switches to the program's own screen (1049) before the push.
  EXPECT_EQ(show_modes(t.modes_at_push()[1]), show_modes(mode_set("1000 1004 1049")))
      << "while stopped";
  EXPECT_EQ(show_modes(t.modes()), show_modes(mode_set("1003 1004 1006 1049")))
      << "after the resume";
  t.send("\x1b[113u");  // Q
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(show_modes(t.modes()), show_modes(mode_set("1000 1004")));
}

// The terminal goes away while the program runs: the program ends as a
// hang-up ends it, also when it ignores SIGHUP (it would otherwise read end
// of file for ever).
TEST(TerminalPosix, ClosedTerminalEndsTheProgram) {
  struct Case {
    const char* name;
    bool ignore_hangup;
  } cases[] = {{"SIGHUP default", false}, {"SIGHUP ignored", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t({.kitty = true});
    const bool ignore = c.ignore_hangup;
    t.start([ignore](Child& ch) {
      if (ignore) signal(SIGHUP, SIG_IGN);
      if (!open_for_test(ch)) return 1;
      for (;;) term::sleep_ms(5);
    });
    ASSERT_EQ(t.next_report(), "open");
    ASSERT_TRUE(t.wait_output(kPush));
    t.hang_up();
    int status = t.wait_exit();
    if (ignore) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP)
          << "wait status " << status;
    } else {
      EXPECT_TRUE(killed_by(status, SIGHUP)) << "wait status " << status;
    }
  }
}

// A keyboard protocol reply counts only while the query is outstanding: the
// same bytes later, on a terminal without the protocol (stray input, a paste),
// must not switch to exact keys, which would drop every key after them.
TEST(TerminalPosix, AStrayProtocolReplyChangesNothing) {
  PtyTerminal t({.kitty = false});
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report(Child::eventually([] { return term::key_held('W'); }) ? "W delivered" : "W lost");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");  // the start-up answer has been read
  t.send("\x1b[?0u");
  t.send("w");
  EXPECT_EQ(t.next_report(), "W delivered");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.output().find(kPush), std::string::npos) << "pushed on a stray reply";
}

// Alt+] (or Alt+P, Alt+^, Alt+_) in the legacy encoding begins like a string
// that never ends. A key held after it, whose auto-repeat leaves no pause of
// the Esc time-out, still reaches the program within a frame or two.
TEST(TerminalPosix, AKeyHeldAfterAnUnfinishedStringCounts) {
  for (const char* alt : {"\x1b]", "\x1bP", "\x1b^", "\x1b_"}) {
    SCOPED_TRACE(alt + 1);
    PtyTerminal t({.kitty = false});
    t.start([](Child& c) {
      if (!open_for_test(c)) return 1;
      // Up to two seconds: far longer than the repeat's gaps.
      c.report(Child::eventually([] { return term::key_held('W'); }) ? "W delivered" : "W lost");
      term::close();
      return 0;
    });
    ASSERT_EQ(t.next_report(), "open");
    t.send(alt);
    t.auto_repeat("w", 20);
    EXPECT_EQ(t.next_report(), "W delivered");
    t.auto_repeat("", 0);
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

// With the keyboard protocol on, the terminal driver never sees the interrupt,
// quit and suspend characters: the layer acts on the keys the settings name
// for them (stty intr ^G), and a key whose character is disabled (stty intr
// undef) is a key like any other.
TEST(TerminalPosix, KeysNamedByTheSettingsActAsTheDriverWould) {
  struct Case {
    const char* name;
    TerminalKind kind;
    std::string keys;
    int signal;  // the signal that ends the program, 0 for none
  } cases[] = {
      {"intr ^G: Ctrl+G interrupts", {.kitty = true, .intr = 7}, "\x1b[103;5u", SIGINT},
      {"intr ^G: Ctrl+C is a key", {.kitty = true, .intr = 7}, "\x1b[99;5u", 0},
      {"intr undef: Ctrl+C is a key", {.kitty = true, .intr = 0}, "\x1b[99;5u", 0},
      {"quit ^\\: Ctrl+\\ quits", {.kitty = true}, "\x1b[92;5u", SIGQUIT},
      {"quit ^X: Ctrl+Shift+X quits", {.kitty = true, .quit = 24}, "\x1b[120;6u", SIGQUIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t(c.kind);
    t.start([](Child& ch) {
      // No core file from SIGQUIT.
      signal(SIGQUIT, SIG_DFL);
      if (!open_for_test(ch)) return 1;
      // Reads keys until Ctrl+C or Ctrl+G arrives as a key.
      ch.report(Child::eventually([] { return term::key_held('C') || term::key_held('G'); })
                    ? "a key"
                    : "nothing");
      term::close();
      return 0;
    });
    ASSERT_EQ(t.next_report(), "open");
    ASSERT_TRUE(t.wait_output(kPush));
    t.send(c.keys);
    if (c.signal != 0) {
      const int status = t.wait_exit();
      EXPECT_TRUE(killed_by(status, c.signal)) << "wait status " << status;
    } else {
      EXPECT_EQ(t.next_report(), "a key");
      EXPECT_EQ(t.wait_exit(), 0);
    }
    EXPECT_TRUE(t.settings_as_found());
  }
}

// The suspend character the settings name suspends (and resumes with a
// redraw); Ctrl+Z, no longer named, is a key.
TEST(TerminalPosix, SuspendCharacterFromTheSettings) {
  PtyTerminal t({.kitty = true, .susp = 25});  // stty susp ^Y
  t.start([](Child& c) {
    if (!open_for_test(c)) return 1;
    c.report(term::take_redraw(52, 27) ? "redraw at start" : "quiet");
    const bool z = Child::eventually([] { return term::key_held('Z'); });
    c.report(!z ? "Z lost" : term::take_redraw(52, 27) ? "Z suspended" : "Z a key");
    c.report(Child::eventually([] { return term::take_redraw(52, 27); }) ? "resumed" : "not");
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  EXPECT_EQ(t.next_report(), "quiet");
  ASSERT_TRUE(t.wait_output(kPush));
  t.send("\x1b[122;5u");  // Ctrl+Z
  EXPECT_EQ(t.next_report(), "Z a key");
  std::size_t mark = t.output().size();
  t.send("\x1b[121;5u");  // Ctrl+Y
  EXPECT_EQ(t.next_report(), "resumed");
  EXPECT_NE(t.output().find(kPop, mark), std::string::npos) << "not put back for the stop";
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace

// ---- The program's screen, the window and the title, on every way out ------------------------

// How a test program leaves: by close(), by Ctrl+C (a key in the protocol's encoding where the
// terminal has it), by a signal from outside, or suspended (Ctrl+Z) and resumed, then close().
enum class WayOut { kClose, kCtrlC, kTerm, kSuspendThenClose };

const char* name_of(WayOut way) {
  switch (way) {
    case WayOut::kClose: return "close";
    case WayOut::kCtrlC: return "Ctrl+C";
    case WayOut::kTerm: return "SIGTERM";
    case WayOut::kSuspendThenClose: return "suspend, resume, close";
  }
  return "?";
}

// Runs a program that opens the layer (its own screen first, or after open when `screen_late`),
// fits the window to 80 x 27 and sets a title, and waits for the start-up answers to reach it,
// the test's terminal `t` playing along. Q ends it; a redraw is reported.
void start_playing(PtyTerminal& t, bool screen_late = false) {
  t.start([screen_late](Child& c) {
    std::string why;
    if (!screen_late) term::use_own_screen();
    if (!term::open(&why)) {
      c.report("open failed: " + why);
      return 1;
    }
    if (screen_late) term::use_own_screen();
    term::fit_window(80, 27);
    term::set_title("game title");
    // The terminal honours the size asked for: keys typed while the window was too small would
    // be dropped, and the resize's redraw is not the one a test waits for.
    while (term::size().rows < 27 || term::size().cols < 80) term::sleep_ms(5);
    term::sleep_ms(5);
    term::take_redraw(52, 27);
    c.report("open");
    while (!term::key_held('Q')) {
      if (term::take_redraw(52, 27)) c.report("redraw");
      term::sleep_ms(5);
    }
    term::close();
    return 0;
  });
  ASSERT_EQ(t.next_report(), "open");
  ASSERT_TRUE(t.replies_sent());
}

// Ends the program the way `way` says; true when it ended as that way ends it.
bool leave(PtyTerminal& t, WayOut way, bool kitty) {
  const std::string q = kitty ? "\x1b[113u" : "q";
  switch (way) {
    case WayOut::kClose: t.send(q); return t.wait_exit() == 0;
    case WayOut::kCtrlC:
      t.send(kitty ? "\x1b[99;5u" : "\x03");
      return killed_by(t.wait_exit(), SIGINT);
    case WayOut::kTerm: kill(t.pid(), SIGTERM); return killed_by(t.wait_exit(), SIGTERM);
    case WayOut::kSuspendThenClose:
      t.send(kitty ? "\x1b[122;5u" : "\x1a");
      if (t.next_report() != "redraw") return false;
      t.send(q);
      return t.wait_exit() == 0;
  }
  return false;
}

// Every start-up query and the keyboard protocol's push go to the program's own screen, after the
// switch to it: a terminal keeps one protocol stack per screen (kitty), and some read a query on
// the user's screen as a cursor restore (st). The pop comes before the switch back, so both
// stacks are empty after every way out. A program that asks for its screen after open() still
// gets the protocol on the right stack (its queries have gone by then).
TEST(TerminalPosix, QueriesAndTheProtocolBelongToTheProgramsScreen) {
  struct Case {
    TerminalKind kind;
    bool screen_late;
  } kinds[] = {
      {{.kitty = true, .answers_modes = true}, false},
      {{.kitty = true, .reply_delay_ms = 600, .answers_modes = true}, false},  // a slow link
      {{.kitty = false, .answers_modes = true}, false},
      {{.kitty = true, .answers_modes = true}, true},
  };
  for (const auto& k : kinds) {
    for (WayOut way : {WayOut::kClose, WayOut::kCtrlC, WayOut::kTerm, WayOut::kSuspendThenClose}) {
      SCOPED_TRACE(std::string(k.kind.kitty ? "kitty" : "no protocol") +
                   (k.kind.reply_delay_ms > 0 ? ", slow link" : "") +
                   (k.screen_late ? ", screen after open" : "") + ", " + name_of(way));
      PtyTerminal t(k.kind);
      start_playing(t, k.screen_late);
      if (HasFatalFailure()) return;
      if (k.kind.kitty) {
        ASSERT_TRUE(t.wait_output(kPush));
      }
      EXPECT_EQ(t.protocol_depth(0), 0) << "pushed on the user's screen";
      EXPECT_EQ(t.protocol_depth(1), k.kind.kitty ? 1 : 0) << "on the program's screen";
      EXPECT_TRUE(leave(t, way, k.kind.kitty));
      if (!k.screen_late) {
        std::string sent;
        for (const auto& q : t.sent_on_users_screen()) sent += " " + q;
        EXPECT_EQ(sent, "") << "queries or pushes on the user's screen";
      }
      EXPECT_EQ(t.protocol_depth(0), 0) << "the user's screen's stack after the way out";
      EXPECT_EQ(t.protocol_depth(1), 0) << "the program's screen's stack after the way out";
      EXPECT_TRUE(t.settings_as_found());
    }
  }
}

// A window smaller than the program needs is grown (a side long enough keeps its length) and
// given its size back on every way out; a resume grows it again. A window large enough is never
// asked to change. The title as found is saved before the program's is set and put back on every
// way out.
TEST(TerminalPosix, WindowAndTitleAreGivenBackOnEveryWayOut) {
  struct Size {
    unsigned short rows, cols;
    const char* asked;  // the size asked for, "" for none
  } sizes[] = {
      {27, 80, ""}, {40, 100, ""}, {20, 70, "27;80"}, {20, 100, "27;100"}, {30, 60, "30;80"},
  };
  for (const auto& size : sizes) {
    for (WayOut way : {WayOut::kClose, WayOut::kCtrlC, WayOut::kTerm, WayOut::kSuspendThenClose}) {
      const bool kitty = way == WayOut::kCtrlC;
      SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows) + ", " +
                   name_of(way));
      PtyTerminal t({.kitty = kitty, .rows = size.rows, .cols = size.cols});
      start_playing(t);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(t.wait_output("game title"));
      EXPECT_EQ(t.title(), "game title");
      const std::string asked = size.asked;
      const std::string found = std::to_string(size.rows) + ";" + std::to_string(size.cols);
      EXPECT_EQ(t.window(), asked.empty() ? found : asked) << "while playing";
      EXPECT_TRUE(leave(t, way, kitty));
      EXPECT_EQ(t.window(), found) << "after the way out";
      std::string requests;
      for (const auto& r : t.size_requests()) requests += " " + r;
      const std::string back = " " + found;
      std::string want;
      if (!asked.empty()) {
        want.append(" ").append(asked).append(back);
        // Stopped: the size back; resumed: still too small, grown again.
        if (way == WayOut::kSuspendThenClose) want.append(" ").append(asked).append(back);
      }
      EXPECT_EQ(requests, want);
      EXPECT_EQ(t.title(), "user's title");
      EXPECT_EQ(t.titles_saved(), 0u);
    }
  }
}

// Over a slow link the terminal sends the releases of Ctrl and C (or Z) in the protocol's form
// before the pop reaches it. The way out reads them, up to the answer of a last query, so that a
// shell reading after the program finds nothing of them.
TEST(TerminalPosix, KeyReleasesStillOnTheirWayNeverReachTheShell) {
  struct Case {
    const char* name;
    std::string keys;      // sent at once
    std::string releases;  // sent by the terminal at once too, reaching the program later
    int signal;
  } cases[] = {
      {"Ctrl+C", "\x1b[99;5u", "\x1b[99;5:3u\x1b[57442;5:3u", SIGINT},
      {"Q", "\x1b[113u", "\x1b[113;1:3u", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t({.kitty = true, .reply_delay_ms = 300});
    t.start([](Child& ch) {
      if (!open_for_test(ch)) return 1;
      while (!term::key_held('Q')) term::sleep_ms(5);
      term::close();
      return 0;
    });
    ASSERT_EQ(t.next_report(), "open");
    ASSERT_TRUE(t.wait_output(kPush));
    t.send(c.keys);
    t.send_later(c.releases);
    const int status = t.wait_exit();
    if (c.signal != 0) {
      EXPECT_TRUE(killed_by(status, c.signal)) << "wait status " << status;
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(t.settings_as_found());
    EXPECT_EQ(t.pending_input(), "") << "left for the shell";
  }
}
