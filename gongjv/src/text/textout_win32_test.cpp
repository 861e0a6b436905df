// Tests of the console text on Windows (textout.h, textout_platform.h): the conversion, and GBK
// text with escape sequences shown on real consoles (in the child's pseudo console, see
// in_console_win32.h).
#include "in_console_win32.h"

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "gongjv/textout.h"
#include "textout_platform.h"
#include "textout_stream.h"

namespace {

using namespace in_console;

TEST_F(InConsoleTest, ConsoleTextFollowsTheOutputCodePage) {
  if (SetConsoleOutputCP(65001) == 0) GTEST_SKIP() << "code page 65001 not available";
  EXPECT_FALSE(gongjv::console_is_gbk());
  EXPECT_EQ(gongjv::detail::gbk_to_console(kGbkWin), kUtf8Win);

  if (SetConsoleOutputCP(936) == 0) GTEST_SKIP() << "code page 936 not available";
  EXPECT_TRUE(gongjv::console_is_gbk());
  EXPECT_EQ(gongjv::detail::gbk_to_console(kGbkWin), kGbkWin);
}

// ---- Console text: UTF-16 and escape sequences ----------------------------

// Writes bytes to the console as they come, as the C runtime's stream does.
class ConsoleBytes final : public std::streambuf {
 public:
  explicit ConsoleBytes(HANDLE console) : console_(console) {}
  std::string written;  // everything that came this way

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    written.append(s, static_cast<std::size_t>(n));
    DWORD done = 0;
    WriteConsoleA(console_, s, static_cast<DWORD>(n), &done, nullptr);
    return n;
  }

 private:
  HANDLE console_;
};

// A stream that writes GBK text the way std::cout does once the console text
// is installed.
class ConsoleTextStream {
 public:
  explicit ConsoleTextStream(std::streambuf* crt)
      : route_(gongjv::detail::text_route(crt, false)),
        owned_(route_.sink),
        text_(route_.sink, route_.convert),
        stream_(&text_) {}
  // Writes `gbk` and flushes.
  void write(const std::string& gbk) { stream_ << gbk << std::flush; }

 private:
  gongjv::detail::TextRoute route_;
  std::unique_ptr<std::streambuf> owned_;  // outlives text_, which flushes into it
  gongjv::detail::ConsoleTextBuf text_;
  std::ostream stream_;
};

const std::string kGbkStatus = "\xD7\xF8\xB1\xEA:(1,1)";  // 坐标:(1,1)
const std::wstring kWideStatus = L"\x5750\x6807:(1,1)";

// The Chinese texts show on every code page, whether or not the console
// interprets escape sequences, and no sequence is ever seen as text.
TEST_F(InConsoleTest, ChineseAndColoursShowOnEveryCodePage) {
  const DWORD modes[] = {
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT,
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING};
  for (const UINT code_page : {437u, 850u, 936u, 65001u}) {
    if (SetConsoleOutputCP(code_page) == 0) continue;
    for (const DWORD mode : modes) {
      SCOPED_TRACE("code page " + std::to_string(code_page) + ", mode " + std::to_string(mode));
      clear();
      ASSERT_NE(SetConsoleMode(out_, mode), 0);
      ConsoleBytes crt(out_);
      ConsoleTextStream text(&crt);
      text.write("\033[38;5;246m#\033[0m" + kGbkStatus + "\033]0;t\007\033[5n!");
      const std::wstring shown = wide_text_at(0, 0, 40);
      EXPECT_EQ(shown.substr(0, 1), L"#");
      EXPECT_NE(shown.find(kWideStatus + L"!"), std::wstring::npos) << "screen: " << utf8(shown);
      EXPECT_EQ(shown.find(L'\x1B'), std::wstring::npos) << "screen: " << utf8(shown);
      EXPECT_EQ(shown.find(L'['), std::wstring::npos) << "screen: " << utf8(shown);
      // GBK bytes reach a code-page-936 console unchanged; any other console
      // gets the text as UTF-16 and nothing through the byte stream.
      if (code_page != 936) {
        EXPECT_EQ(crt.written, "");
      }
      if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        EXPECT_EQ(crt.written, "");
        EXPECT_EQ(attribute_at(0, 0), 0x08);  // colour 246: dark grey
        EXPECT_EQ(attribute_at(1, 0), 0x07);  // reset
      }
    }
  }
}

// Where the console does not interpret escape sequences, they are carried out
// through the console API.
TEST_F(InConsoleTest, EscapeSequencesBecomeConsoleCallsWithoutProcessing) {
  ASSERT_NE(SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT), 0);
  ConsoleBytes crt(out_);
  ConsoleTextStream text(&crt);
  write("old line of text");
  CONSOLE_CURSOR_INFO shown{25, TRUE};
  SetConsoleCursorInfo(out_, &shown);

  text.write("\033[2;5H\033[31;42mab\033[0m\ncd\033[3;1H\033[38;5;76m \033[0m\033[?25l");
  EXPECT_EQ(text_at(4, 1, 2), "ab");
  EXPECT_EQ(attribute_at(4, 1), 0x24);  // red on green
  EXPECT_EQ(text_at(0, 2, 2), " d");    // the line feed went to column 1, then row 3 began
  EXPECT_EQ(attribute_at(0, 2), 0x06);
  EXPECT_EQ(attribute_at(1, 2), 0x07);
  EXPECT_EQ(text_at(0, 0, 16), "old line of text");  // cells not written keep their text
  EXPECT_EQ(cursor().X, 1);
  EXPECT_EQ(cursor().Y, 2);
  CONSOLE_CURSOR_INFO now{};
  GetConsoleCursorInfo(out_, &now);
  EXPECT_FALSE(now.bVisible);

  text.write("\033[1;5H\033[K");
  EXPECT_EQ(text_at(0, 0, 16), "old             ");
  text.write("\033[2J");
  EXPECT_EQ(text_at(0, 1, 8), "        ");
  // An attribute set by a console call between the stream's pieces stays for the text after it.
  text.write("\033[1;1Hx");
  SetConsoleTextAttribute(out_, 0x1E);
  text.write("y\033[0mz");
  EXPECT_EQ(text_at(0, 0, 3), "xyz");
  EXPECT_EQ(attribute_at(1, 0), 0x1E);
  EXPECT_EQ(attribute_at(2, 0), 0x07);
}

// A whole game frame, written without escape processing, shows as the maze.
TEST_F(InConsoleTest, AFrameWithoutProcessingShowsAsTheMaze) {
  ASSERT_NE(SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT), 0);
  ConsoleBytes crt(out_);
  ConsoleTextStream text(&crt);
  std::string frame;
  std::string row;
  for (int line = 0; line < 3; ++line) {
    frame += "\033[38;5;192m+\033[0m";
    for (int col = 0; col < 50; ++col) {
      const bool wall = (col + line) % 3 == 0;
      frame += wall ? "\033[38;5;246m#\033[0m" : "\033[38;5;76m \033[0m";
      if (line == 1) row += wall ? '#' : ' ';
    }
    frame += "\033[38;5;192m+\033[0m\n";
  }
  frame += kGbkStatus + "  ";
  text.write(frame);
  EXPECT_EQ(text_at(0, 1, 52), "+" + row + "+");
  EXPECT_EQ(attribute_at(1, 1), (row[0] == '#') ? 0x08 : 0x06);
  EXPECT_EQ(wide_text_at(0, 3, 8), kWideStatus);
}

// Output that is no console keeps the bytes of today: GBK or the console's
// code page, and the escape sequences as they are.
TEST_F(InConsoleTest, RedirectedOutputKeepsItsBytes) {
  ASSERT_NE(SetConsoleOutputCP(437), 0);
  HANDLE file = temporary_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  std::stringbuf crt;
  {
    ConsoleTextStream text(&crt);
    text.write("\033[31m" + kGbkWin);
  }
  SetStdHandle(STD_OUTPUT_HANDLE, out_);
  CloseHandle(file);
  EXPECT_EQ(crt.str(), "\033[31m" + gongjv::detail::gbk_to_console(kGbkWin));
}

// ---- Text conversion -------------------------------------------------------

TEST(TextOutTest, GbkToUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ASCII 123", "plain ASCII 123"},
      {kGbkWin, kUtf8Win},
      {"\xD7\xF8\xB1\xEA:(", "\xE5\x9D\x90\xE6\xA0\x87:("},  // 坐标:(
      {kGbkTitle,
       "\xE9\x9C\x81\xE5\xB7\x9D\xE7\xBE\xA4\xE5\xB1\xBF\xE5\xA4\xA7\xE5\x9C\xB0\xE5\x9B\xBE"
       "\xE6\x8E\xA2\xE7\xB4\xA2(\xE6\xB5\x8B\xE8\xAF\x95)"},  // 霁川群屿大地图探索(测试)
      // Not GBK: a lead byte at the end, a lead byte before ASCII, 0xFF.
      {"a\xC4", "a\xEF\xBF\xBD"},
      {"\xC4"
       "1\xC4\xE3",
       "\xEF\xBF\xBD"
       "1\xE4\xBD\xA0"},
      {"\xFF"
       "c",
       "\xEF\xBF\xBD"
       "c"},
  };
  for (const auto& [gbk, utf8] : cases) {
    EXPECT_EQ(gongjv::gbk_to_utf8(gbk), utf8) << "input of " << gbk.size() << " bytes";
  }
}

TEST(TextOutTest, ConsoleIsGbkExactlyWhenTheOutputCodePageIs936) {
  EXPECT_EQ(gongjv::console_is_gbk(), GetConsoleOutputCP() == 936);
}

// Output that is no console (a file, a pipe) gets text that keeps every
// character: GBK where the ANSI code page is GBK, UTF-8 elsewhere.
TEST(TextOutTest, WithoutAConsoleTextIsGbkOrUtf8) {
  if (GetConsoleOutputCP() != 0) GTEST_SKIP() << "this process has a console";
  const std::string expected = GetACP() == 936 ? kGbkWin : kUtf8Win;
  EXPECT_EQ(gongjv::detail::gbk_to_console(kGbkWin), expected);
  EXPECT_EQ(gongjv::detail::gbk_to_console("ok " + kGbkWin), "ok " + expected);
}

TEST(PseudoConsole, RunsTheConsoleTestsInside) { run_console_tests_in_child(); }

}  // namespace
