// The POSIX console set-up functions write exactly these bytes to std::cout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gongjv/console.h"
#include "gongjv/textout.h"
#include "textout_stream.h"

namespace {

// Collects what is written and counts the flushes.
class CaptureBuf : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

// Points std::cout at a capture buffer and sets the locale variables the
// console encoding is read from; puts both back afterwards.
class ConsolePosix : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(name);
      saved_env_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    saved_ = std::cout.rdbuf(&capture_);
  }
  void TearDown() override {
    std::cout.rdbuf(saved_);
    for (auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  void use_locale(const char* locale) {
    setenv("LC_ALL", locale, 1);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
  }
  std::string take() {
    std::string s = capture_.str();
    capture_.str("");
    return s;
  }

  CaptureBuf capture_;
  std::streambuf* saved_ = nullptr;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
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
  EXPECT_EQ(take(), "\x1b[8;27;80t\x1b]2;" + kTitleGbk + "\x07");
  EXPECT_EQ(capture_.flushes, 1);
}

TEST_F(ConsolePosix, TitleIsConvertedToUtf8ElsewhereAndSizeComesFirst) {
  use_locale("C.UTF-8");
  biaoti(52, 1000, kTitleGbk);
  EXPECT_EQ(take(), "\x1b[8;1000;52t\x1b]2;" + kTitleUtf8 + "\x07");
}

// When std::cout already converts GBK, the title must be converted once only.
TEST_F(ConsolePosix, TitleThroughAConvertingStreamIsConvertedOnce) {
  use_locale("C.UTF-8");
  gongjv::detail::ConsoleTextBuf converting(&capture_, &gongjv::gbk_to_utf8);
  std::cout.rdbuf(&converting);
  biaoti(80, 27, kTitleGbk);
  std::cout.rdbuf(&capture_);
  EXPECT_EQ(take(), "\x1b[8;27;80t\x1b]2;" + kTitleUtf8 + "\x07");
}

TEST_F(ConsolePosix, TitleDropsControlBytesThatWouldEndTheString) {
  use_locale("C.UTF-8");
  biaoti(80, 27,
         std::string("a\x07"
                     "b\x1b\\c\n\x7f"
                     "d"));
  EXPECT_EQ(take(), "\x1b[8;27;80t\x1b]2;ab\\cd\x07");
}

}  // namespace
