// The POSIX console calls write exactly these bytes to std::cout while
// standard output is a terminal, and nothing into a file or a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"
#include "layout.h"
#include "stdout_on_pty.h"
#include "textout_stream.h"

namespace {

// Standard output on a pseudo-terminal of 27 x 80 cells, std::cout captured.
using ConsolePosix = gongjv::test_support::StdoutOnPty;
using gongjv::test_support::Child;
using gongjv::test_support::PtyTerminal;

// Collects everything written to std::cerr while alive.
class CerrCapture {
 public:
  CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

const std::string kTitleGbk = "\xd7\xf8\xb1\xea(1)";           // 坐标(1)
const std::string kTitleUtf8 = "\xe5\x9d\x90\xe6\xa0\x87(1)";  // 坐标(1)

TEST_F(ConsolePosix, SetUpCallsWithNothingToDoWriteNothing) {
  EnableAnsi();
  ggb();
  EXPECT_EQ(take(), "");
}

TEST_F(ConsolePosix, HideCursorWritesTheSequenceAndFlushes) {
  ycgb();
  EXPECT_EQ(take(), "\x1b[?25l");
  EXPECT_EQ(capture_.flushes, 1);
}

TEST_F(ConsolePosix, MoveCursorUsesTheSixteenBitCutAndDoesNotFlush) {
  resize(40000, 5000);  // every position the cut can give lies on this screen
  struct {
    long long row, col;
    const char* bytes;
  } table[] = {
      {1, 1, "\x1b[1;1H"},
      {3, 10, "\x1b[3;10H"},
      {27, 80, "\x1b[27;80H"},
      {32768, 1, "\x1b[32768;1H"},     // Y 32767: the largest that fits
      {1, 65537, "\x1b[1;1H"},         // X 65536 cuts to 0
      {65538, 70000, "\x1b[2;4464H"},  // Y 65537 -> 1, X 69999 -> 4463
      {32769, 1, ""},                  // Y 32768 cuts to -32768: refused
      {1, 0, ""},                      // X -1: refused
      {0, 5, ""},                      // Y -1: refused
      {-5, 5, ""},
  };
  for (const auto& c : table) {
    ydgb(c.row, c.col);
    EXPECT_EQ(take(), c.bytes) << "ydgb(" << c.row << ", " << c.col << ")";
  }
  EXPECT_EQ(capture_.flushes, 0);
}

// A terminal moves a cursor sent past its edge to the edge; the call refuses
// such a position instead, and the cursor stays where it was.
TEST_F(ConsolePosix, MoveCursorOffTheScreenLeavesItWhereItWas) {
  struct {
    long long row, col;
    const char* bytes;
  } table[] = {
      {27, 80, "\x1b[27;80H"},  // the bottom-right cell
      {28, 1, ""},              // one row below
      {1, 81, ""},              // one column right
      {28, 81, ""},
      {1000, 40, ""},
  };
  for (const auto& c : table) {
    ydgb(c.row, c.col);
    EXPECT_EQ(take(), c.bytes) << "ydgb(" << c.row << ", " << c.col << ") on 27 x 80";
  }
  resize(30, 100);  // read afresh: the same cells are now on the screen
  ydgb(28, 81);
  EXPECT_EQ(take(), "\x1b[28;81H");
}

// The unit is the terminal's cell, whatever its size in pixels.
TEST_F(ConsolePosix, WindowSizeIsTheTerminalsRowsAndColumns) {
  EXPECT_EQ(GetActiveWindowSize(), std::make_pair(27LL, 80LL));
  resize(33, 90);
  EXPECT_EQ(GetActiveWindowSize(), std::make_pair(33LL, 90LL));
  // Centred text is centred on those columns: c = 45.
  ydgb_zj_sc(2, "0123456789");
  EXPECT_EQ(take(), "\x1b[2;40H0123456789");
}

TEST_F(ConsolePosix, ColourWritesTheSgrOfTheLow16Bits) {
  for (int a = 0; a < 256; ++a) {
    de(a);
    de(a | 0x10000);
    de(a | static_cast<int>(0xFFFF0000u));
    const std::string sgr = gongjv::layout::attribute_sgr(a);
    std::string three_times = sgr;
    three_times.append(sgr).append(sgr);
    EXPECT_EQ(take(), three_times) << a;
  }
}

// Into a file or a pipe the calls that drive the console write nothing, as on
// Windows, where they fail on a handle that is no console. Text and the
// escape-sequence colours are plain writes and still go there.
TEST_F(ConsolePosix, RedirectedOutputGetsNoConsoleSequences) {
  use_locale("C.UTF-8");
  for (bool pipe_it : {false, true}) {
    SCOPED_TRACE(pipe_it ? "pipe" : "file");
    const int readback = redirect(pipe_it);
    EXPECT_FALSE(gongjv::term::output_is_terminal());
    de(0x1F);
    ycgb();
    ydgb(3, 10);
    cd(0);
    biaoti(80, 27, "title");
    ycbj();
    EnableAnsi();
    ggb();
    EXPECT_EQ(take(), "");
    // Mouse reporting stays off: no terminal session was opened for it.
    EXPECT_FALSE(gongjv::term::is_open());
    EXPECT_EQ(GetActiveWindowSize(), std::make_pair(0LL, 0LL));
    SetColor256(214);
    std::cout << "text";
    ResetColor();
    EXPECT_EQ(take(), "\x1b[38;5;214mtext\x1b[0m");
    // Nor did anything reach the file or pipe behind std::cout's back.
    expect_nothing_behind(readback);
  }
}

TEST_F(ConsolePosix, ClearHomesAndClearsAfterTheWait) {
  cd(0);
  EXPECT_EQ(take(), "\x1b[H\x1b[2J");
  EXPECT_EQ(capture_.flushes, 1);

  auto start = std::chrono::steady_clock::now();
  cd(40);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(take(), "\x1b[H\x1b[2J");
  EXPECT_GE(waited, std::chrono::milliseconds(40));
}

TEST_F(ConsolePosix, TitlePassesGbkThroughOnAGbkConsole) {
  use_locale("zh_CN.GBK");
  biaoti(80, 27, kTitleGbk);
  EXPECT_EQ(take(), "\x1b]2;" + kTitleGbk + "\x07");
  EXPECT_EQ(capture_.flushes, 1);
}

// A window at least as large as asked is left as it is; a smaller one is asked to grow, a side
// already long enough keeping its length, before the title is set.
TEST_F(ConsolePosix, OnlyASmallerWindowIsAskedToGrow) {
  use_locale("C.UTF-8");
  struct {
    unsigned short rows, cols;
    int want_cols, want_lines;
    const char* request;
  } table[] = {
      {27, 80, 80, 27, ""},
      {40, 120, 80, 27, ""},
      {20, 70, 80, 27, "\x1b[8;27;80t"},
      {20, 100, 80, 27, "\x1b[8;27;100t"},
      {30, 60, 80, 27, "\x1b[8;30;80t"},
      {27, 80, 52, 1000, "\x1b[8;1000;80t"},
  };
  for (const auto& c : table) {
    resize(c.rows, c.cols);
    biaoti(c.want_cols, c.want_lines, kTitleGbk);
    EXPECT_EQ(take(), std::string(c.request) + "\x1b]2;" + kTitleUtf8 + "\x07")
        << c.cols << "x" << c.rows << " asked for " << c.want_cols << "x" << c.want_lines;
  }
}

// When std::cout already converts GBK, the title must be converted once only.
TEST_F(ConsolePosix, TitleThroughAConvertingStreamIsConvertedOnce) {
  use_locale("C.UTF-8");
  gongjv::detail::ConsoleTextBuf converting(&capture_, &gongjv::gbk_to_utf8);
  std::cout.rdbuf(&converting);
  biaoti(80, 27, kTitleGbk);
  std::cout.rdbuf(&capture_);
  EXPECT_EQ(take(), "\x1b]2;" + kTitleUtf8 + "\x07");
}

TEST_F(ConsolePosix, TitleDropsControlBytesThatWouldEndTheString) {
  use_locale("C.UTF-8");
  biaoti(80, 27,
         std::string("a\x07"
                     "b\x1b\\c\n\x7f"
                     "d"));
  EXPECT_EQ(take(), "\x1b]2;ab\\cd\x07");
}

// ---- starting full screen, and a press once --------------------------------------------------

// Frames into a file, a pipe or a terminal the keys do not come from would be drawn where nobody
// plays: the start-up says so in one line and touches neither the output nor the terminal.
TEST_F(ConsolePosix, FullScreenStartRefusesAnOutputItCannotDrawOn) {
  for (const char* where : {"file", "pipe", "terminal"}) {
    SCOPED_TRACE(where);
    const std::string what = where;
    const int readback = what == "terminal" ? -1 : redirect(what == "pipe");
    CerrCapture err;
    EXPECT_FALSE(start_full_screen("prog"));
    // The fixture's terminal is not this process's controlling terminal.
    EXPECT_EQ(err.text(), what == "terminal"
                              ? "prog: standard output is not the controlling terminal\n"
                              : "prog: standard output is not a terminal\n");
    EXPECT_FALSE(gongjv::term::is_open());
    EXPECT_EQ(take(), "");
    if (readback >= 0) {
      expect_nothing_behind(readback);
    }
  }
}

// On the controlling terminal the program gets its own screen before the session asks the
// terminal anything and a hidden cursor; the way out gives both back. A quick click (press and
// release in one read) is one press, and so is a button held over many passes.
TEST(FullScreen, StartsOnItsOwnScreenAndReportsEachPressOnce) {
  PtyTerminal t({});
  t.start([](Child& c) {
    // Standard output on the terminal, as a program run in it has.
    const int tty = ::open("/dev/tty", O_RDWR);
    if (tty < 0 || dup2(tty, 1) != 1) return 2;
    // qemu-user answers no tcgetsid, so there no program can tell its controlling terminal.
    if (!gongjv::term::output_is_controlling_terminal()) {
      c.report("unanswered");
      return 0;
    }
    if (!start_full_screen("prog")) return 3;
    ycbj();
    c.report("started");
    c.report(Child::eventually([] { return axyc(gongjv::term::kLButton); }) ? "press" : "none");
    int again = 0;
    while (axj(gongjv::term::kLButton)) {
      again += axyc(gongjv::term::kLButton) ? 1 : 0;
      gongjv::term::sleep_ms(5);
    }
    c.report("quick click again " + std::to_string(again));
    c.report(Child::eventually([] { return axyc(gongjv::term::kLButton); }) ? "press" : "none");
    while (axj(gongjv::term::kLButton)) {
      again += axyc(gongjv::term::kLButton) ? 1 : 0;
      gongjv::term::sleep_ms(5);
    }
    c.report("held again " + std::to_string(again));
    gongjv::term::close();
    return 0;
  });
  const std::string first = t.next_report();
  if (first == "unanswered") GTEST_SKIP() << "tcgetsid does not answer here (an emulator)";
  ASSERT_EQ(first, "started");
  const std::string& out = t.output();
  const std::size_t own = out.find("\x1b[?1049h");
  ASSERT_NE(own, std::string::npos);
  EXPECT_LT(own, out.find("\x1b[c")) << "the queries went to the user's screen";
  EXPECT_NE(out.find("\x1b[?25l", own), std::string::npos);
  EXPECT_TRUE(t.wait_output("\x1b[?1003h"));
  t.send("\x1b[<0;10;5M\x1b[<0;10;5m");
  EXPECT_EQ(t.next_report(), "press");
  EXPECT_EQ(t.next_report(), "quick click again 0");
  t.send("\x1b[<0;10;5M");
  EXPECT_EQ(t.next_report(), "press");
  t.send("\x1b[<0;10;5m");
  EXPECT_EQ(t.next_report(), "held again 0");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_TRUE(t.wait_output("\x1b[?1049l"));
  EXPECT_NE(t.output().find("\x1b[?25h", own), std::string::npos);
}

}  // namespace
