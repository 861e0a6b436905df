// Tests of the Windows console layer (console.h, terminal.h and the console
// text conversion on Windows).
//
// The checks that need a console run in a child copy of this program that
// gets a pseudo console of its own (PseudoConsole.RunsTheConsoleTestsInside):
// they need neither a terminal nor a display (wine in CI has neither) and
// never disturb the console of whoever runs the tests. Inside the child the
// fixture points the standard handles at that console and reads back what the
// toolkit did to it. The child runs every suite whose name starts with InConsole.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"
#include "textout_platform.h"
#include "textout_stream.h"

namespace {

constexpr wchar_t kChildVariable[] = L"JICHUAN_CONSOLE_TEST_CHILD";
constexpr SHORT kConsoleCols = 80;
constexpr SHORT kConsoleRows = 25;

// The suites the child runs: every suite whose name starts with InConsole.
constexpr wchar_t kChildSuites[] = L"InConsole*";

bool in_console_child() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

// The game's title: 霁川群屿大地图探索(测试), 24 bytes of GBK.
const std::string kGbkTitle =
    "\xF6\xAB\xB4\xA8\xC8\xBA\xD3\xEC\xB4\xF3\xB5\xD8\xCD\xBC\xCC\xBD\xCB\xF7\x28\xB2\xE2\xCA\xD4"
    "\x29";  // 霁川群屿大地图探索(测试)
const std::wstring kWideTitle =
    L"\x9701\x5DDD\x7FA4\x5C7F\x5927\x5730\x56FE\x63A2\x7D22(\x6D4B\x8BD5)";
// 你赢了 in GBK and in UTF-8.
const std::string kGbkWin = "\xC4\xE3\xD3\xAE\xC1\xCB";               // 你赢了
const std::string kUtf8Win = "\xE4\xBD\xA0\xE8\xB5\xA2\xE4\xBA\x86";  // 你赢了

// Holds what std::cout gets until it is flushed, then writes it to the
// console at the console's cursor: text lands where it would on a console
// that is written through only at flushes.
class HeldConsoleText final : public std::streambuf {
 public:
  explicit HeldConsoleText(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      held_.push_back(traits_type::to_char_type(ch));
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    held_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    DWORD written = 0;
    if (!held_.empty()) {
      WriteConsoleA(console_, held_.data(), static_cast<DWORD>(held_.size()), &written, nullptr);
    }
    held_.clear();
    return 0;
  }

 private:
  HANDLE console_;
  std::string held_;
};

// Sends std::cout to a HeldConsoleText while it lives.
class CoutToConsole {
 public:
  explicit CoutToConsole(HANDLE console) : text_(console), saved_(std::cout.rdbuf(&text_)) {}
  ~CoutToConsole() {
    std::cout.flush();
    std::cout.rdbuf(saved_);
  }
  CoutToConsole(const CoutToConsole&) = delete;
  CoutToConsole& operator=(const CoutToConsole&) = delete;

 private:
  HeldConsoleText text_;
  std::streambuf* saved_;
};

// An empty temporary file, deleted when closed.
HANDLE temporary_file() {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"jct", 0, path) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Points the C runtime's standard output and error at `console` while it
// lives. Programs started through the command interpreter write where these
// point, and the screen clear only works on a console.
class CrtOutputToConsole {
 public:
  explicit CrtOutputToConsole(HANDLE console) {
    std::fflush(stdout);
    std::fflush(stderr);
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0) {
      return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_BINARY);
    if (fd < 0) {
      CloseHandle(copy);
      return;
    }
    saved_out_ = _dup(1);
    saved_err_ = _dup(2);
    _dup2(fd, 1);
    _dup2(fd, 2);
    _close(fd);
  }
  ~CrtOutputToConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out_ >= 0) {
      _dup2(saved_out_, 1);
      _close(saved_out_);
    }
    if (saved_err_ >= 0) {
      _dup2(saved_err_, 2);
      _close(saved_err_);
    }
  }
  CrtOutputToConsole(const CrtOutputToConsole&) = delete;
  CrtOutputToConsole& operator=(const CrtOutputToConsole&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// ---- Console fixture (runs in the child) -----------------------------------

class InConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_console_child()) {
      GTEST_SKIP() << "needs a console; PseudoConsole.RunsTheConsoleTestsInside runs it in one";
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(out_, INVALID_HANDLE_VALUE);
    ASSERT_NE(in_, INVALID_HANDLE_VALUE);
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_INPUT_HANDLE, in_);
    GetConsoleMode(out_, &saved_out_mode_);
    GetConsoleMode(in_, &saved_in_mode_);
    GetConsoleCursorInfo(out_, &saved_cursor_);
    saved_code_page_ = GetConsoleOutputCP();

    // A known start: blank light-grey screen, cursor at the top-left cell.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_NE(GetConsoleScreenBufferInfo(out_, &info), 0);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterA(out_, ' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(out_, 7, cells, COORD{0, 0}, &done);
    SetConsoleTextAttribute(out_, 7);
    SetConsoleCursorPosition(out_, COORD{0, 0});
  }

  void TearDown() override {
    if (out_ != INVALID_HANDLE_VALUE) {
      SetConsoleTextAttribute(out_, 7);
      SetConsoleMode(out_, saved_out_mode_);
      SetConsoleCursorInfo(out_, &saved_cursor_);
      if (saved_code_page_ != 0) SetConsoleOutputCP(saved_code_page_);
      SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
      CloseHandle(out_);
    }
    if (in_ != INVALID_HANDLE_VALUE) {
      SetConsoleMode(in_, saved_in_mode_);
      SetStdHandle(STD_INPUT_HANDLE, saved_in_);
      CloseHandle(in_);
    }
  }

  COORD cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info.dwCursorPosition;
  }
  WORD attribute() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info.wAttributes;
  }
  COORD buffer_size() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info.dwSize;
  }
  // `n` characters of the screen buffer from the 0-based cell (x, y).
  std::string text_at(SHORT x, SHORT y, DWORD n) const {
    std::string text(n, '\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(out_, text.data(), n, COORD{x, y}, &read);
    text.resize(read);
    return text;
  }
  WORD attribute_at(SHORT x, SHORT y) const {
    WORD value = 0;
    DWORD read = 0;
    ReadConsoleOutputAttribute(out_, &value, 1, COORD{x, y}, &read);
    return value;
  }
  void write(const std::string& text) const {
    DWORD written = 0;
    WriteConsoleA(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  std::wstring wide_text_at(SHORT x, SHORT y, DWORD n) const {
    std::wstring text(n, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out_, text.data(), n, COORD{x, y}, &read);
    text.resize(read);
    return text;
  }
  static std::string utf8(const std::wstring& wide) {
    std::string text(wide.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
  }
  // Blanks the whole buffer in light grey and homes the cursor.
  void clear() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterA(out_, ' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(out_, 7, cells, COORD{0, 0}, &done);
    SetConsoleTextAttribute(out_, 7);
    SetConsoleCursorPosition(out_, COORD{0, 0});
  }

  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;

 private:
  HANDLE saved_out_ = nullptr;
  HANDLE saved_in_ = nullptr;
  DWORD saved_out_mode_ = 0;
  DWORD saved_in_mode_ = 0;
  CONSOLE_CURSOR_INFO saved_cursor_{};
  UINT saved_code_page_ = 0;
};

// The window as it is now (other tests may have made it larger than the
// pseudo console was made).
TEST_F(InConsoleTest, TerminalSizeIsTheConsoleWindow) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_NE(GetConsoleScreenBufferInfo(out_, &info), 0);
  const gongjv::term::Size size = gongjv::term::size();
  EXPECT_EQ(size.rows, info.srWindow.Bottom - info.srWindow.Top + 1);
  EXPECT_EQ(size.cols, info.srWindow.Right - info.srWindow.Left + 1);
  EXPECT_GE(size.rows, kConsoleRows);
  EXPECT_GE(size.cols, kConsoleCols);
  EXPECT_EQ(size.xpixels, 0);
  EXPECT_EQ(size.ypixels, 0);
}

TEST_F(InConsoleTest, YdgbMovesTheCursorToTheZeroBasedCell) {
  struct Case {
    long long row, col;
    SHORT x, y;
  };
  const Case cases[] = {
      {1, 1, 0, 0},
      {3, 10, 9, 2},
      {kConsoleRows, kConsoleCols, kConsoleCols - 1, kConsoleRows - 1},
      {1, 65536 + 5, 4, 0},  // only the low 16 bits of col - 1 count
      {65536 + 3, 1, 0, 2},  // and of row - 1
  };
  for (const Case& c : cases) {
    SetConsoleCursorPosition(out_, COORD{40, 12});
    ydgb(c.row, c.col);
    const COORD at = cursor();
    EXPECT_EQ(at.X, c.x) << "ydgb(" << c.row << ", " << c.col << ")";
    EXPECT_EQ(at.Y, c.y) << "ydgb(" << c.row << ", " << c.col << ")";
  }
}

TEST_F(InConsoleTest, YdgbOutsideTheBufferLeavesTheCursorWhereItWas) {
  const COORD size = buffer_size();
  const std::pair<long long, long long> outside[] = {
      {1, 0}, {0, 1}, {1, size.X + 1LL}, {size.Y + 1LL, 1}, {1, -5}};
  for (const auto& [row, col] : outside) {
    SetConsoleCursorPosition(out_, COORD{5, 6});
    ydgb(row, col);
    const COORD at = cursor();
    EXPECT_EQ(at.X, 5) << "ydgb(" << row << ", " << col << ")";
    EXPECT_EQ(at.Y, 6) << "ydgb(" << row << ", " << col << ")";
  }
}

// Text written to std::cout before a cursor move, a colour change or a clear
// lands before it, even when the stream holds text until flushed.
TEST_F(InConsoleTest, TextWrittenBeforeAConsoleCallLandsBeforeIt) {
  {
    CoutToConsole held(out_);
    std::cout << "ab";
    ydgb(3, 10);
    std::cout << "cd";
    de(0x1E);
    std::cout << "ef";
    std::cout.flush();
  }
  EXPECT_EQ(text_at(0, 0, 2), "ab");
  EXPECT_EQ(text_at(9, 2, 4), "cdef");
  EXPECT_EQ(attribute_at(9, 2), 7);
  EXPECT_EQ(attribute_at(11, 2), 0x1E);
}

TEST_F(InConsoleTest, DeSetsTheLow16BitsOfTheAttribute) {
  const std::pair<int, WORD> cases[] = {
      {0x1234F, 0x234F},
      {0x7FFF001E, 0x001E},
      {static_cast<int>(0xFFFF0070u), 0x0070},  // negative: the high bits go too
      {15, 15},
  };
  for (const auto& [value, expected] : cases) {
    SetConsoleTextAttribute(out_, 7);
    de(value);
    EXPECT_EQ(attribute(), expected) << "de(0x" << std::hex << value << ")";
  }
  // Text written after it carries the attribute; text before keeps its own.
  SetConsoleTextAttribute(out_, 7);
  write("x");
  de(0x4A);
  write("y");
  EXPECT_EQ(attribute_at(0, 0), 7);
  EXPECT_EQ(attribute_at(1, 0), 0x4A);
}

TEST_F(InConsoleTest, YcgbHidesTheCursorAtEightPercent) {
  CONSOLE_CURSOR_INFO shown{50, TRUE};
  ASSERT_NE(SetConsoleCursorInfo(out_, &shown), 0);
  ycgb();
  CONSOLE_CURSOR_INFO now{};
  ASSERT_NE(GetConsoleCursorInfo(out_, &now), 0);
  EXPECT_EQ(now.dwSize, 8u);
  EXPECT_FALSE(now.bVisible);
}

TEST_F(InConsoleTest, EnableAnsiAddsOnlyTheEscapeProcessingBit) {
  const DWORD starts[] = {
      ENABLE_PROCESSED_OUTPUT,
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT,
      ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING,
      ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN,
  };
  for (const DWORD start : starts) {
    ASSERT_NE(SetConsoleMode(out_, start), 0) << "mode 0x" << std::hex << start;
    EnableAnsi();
    DWORD mode = 0;
    ASSERT_NE(GetConsoleMode(out_, &mode), 0);
    EXPECT_EQ(mode, start | ENABLE_VIRTUAL_TERMINAL_PROCESSING) << "from 0x" << std::hex << start;
  }
}

TEST_F(InConsoleTest, EnableAnsiWithOutputRedirectedToAFileChangesNothing) {
  const DWORD start = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  ASSERT_NE(SetConsoleMode(out_, start), 0);
  HANDLE file = temporary_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  EnableAnsi();
  SetStdHandle(STD_OUTPUT_HANDLE, out_);
  LARGE_INTEGER file_size{};
  GetFileSizeEx(file, &file_size);
  CloseHandle(file);
  DWORD mode = 0;
  ASSERT_NE(GetConsoleMode(out_, &mode), 0);
  EXPECT_EQ(mode, start);
  EXPECT_EQ(file_size.QuadPart, 0);
}

TEST_F(InConsoleTest, YcbjClearsOnlyQuickEditAndASecondCallChangesNothing) {
  const DWORD starts[] = {
      0x1F7,  // echo, line, processed, window, mouse, insert, quick-edit, extended, auto-position
      ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT,
      ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT,
      ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT,  // quick-edit already off
  };
  for (const DWORD start : starts) {
    ASSERT_NE(SetConsoleMode(in_, start), 0) << "mode 0x" << std::hex << start;
    DWORD before = 0;
    ASSERT_NE(GetConsoleMode(in_, &before), 0);
    ycbj();
    DWORD once = 0;
    GetConsoleMode(in_, &once);
    EXPECT_EQ(once, before & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE))
        << "from 0x" << std::hex << before;
    ycbj();
    DWORD twice = 0;
    GetConsoleMode(in_, &twice);
    EXPECT_EQ(twice, once) << "from 0x" << std::hex << before;
  }
}

TEST_F(InConsoleTest, YcbjLeavesTheConsoleAloneWhenInputIsNoConsole) {
  const DWORD start = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT;
  ASSERT_NE(SetConsoleMode(in_, start), 0);
  DWORD before = 0;
  GetConsoleMode(in_, &before);
  HANDLE file = temporary_file();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, file);
  ycbj();
  SetStdHandle(STD_INPUT_HANDLE, in_);
  CloseHandle(file);
  DWORD after = 0;
  GetConsoleMode(in_, &after);
  EXPECT_EQ(after, before);
}

TEST_F(InConsoleTest, BiaotiShowsTheTitleAsTyped) {
  const std::pair<std::string, std::wstring> cases[] = {
      {kGbkTitle, kWideTitle},
      {"plain title", L"plain title"},
  };
  for (const auto& [title, shown] : cases) {
    biaoti(kConsoleCols, kConsoleRows, title);
    wchar_t now[256] = {};
    GetConsoleTitleW(now, 256);
    EXPECT_EQ(std::wstring(now), shown);
  }
}

// With or without the size command (wine has none), the console ends up at
// least as large as asked for: the buffer through the console API, the window
// as far as the console lets it grow.
TEST_F(InConsoleTest, BiaotiMakesTheConsoleAtLeastTheSizeAskedFor) {
  biaoti(80, 27, "size");
  const COORD buffer = buffer_size();
  EXPECT_GE(buffer.X, 80);
  EXPECT_GE(buffer.Y, 27);
  const gongjv::term::Size size = gongjv::term::size();
  EXPECT_GE(size.cols, 80);
  EXPECT_GE(size.rows, 27);
  // A larger buffer is kept.
  biaoti(20, 5, "size");
  EXPECT_GE(buffer_size().X, 80);
  EXPECT_GE(buffer_size().Y, 27);
}

TEST_F(InConsoleTest, CdWaitsThenClearsAndHomesTheCursor) {
  write("old text");
  SetConsoleCursorPosition(out_, COORD{10, 5});
  write("more");
  const ULONGLONG start = GetTickCount64();
  {
    CrtOutputToConsole crt(out_);
    CoutToConsole held(out_);
    std::cout << "zz";  // on the screen before the clear, so gone after it
    cd(60);
  }
  const ULONGLONG waited = GetTickCount64() - start;
  EXPECT_GE(waited, 50u);  // the timer may round the 60 ms down by a tick
  EXPECT_EQ(text_at(0, 0, 8), "        ");
  EXPECT_EQ(text_at(10, 5, 4), "    ");
  const COORD at = cursor();
  EXPECT_EQ(at.X, 0);
  EXPECT_EQ(at.Y, 0);
}

TEST_F(InConsoleTest, GgbTakesTheSizingBoxesOffTheConsoleWindow) {
  HWND window = GetConsoleWindow();
  if (window == nullptr || IsWindow(window) == 0) GTEST_SKIP() << "the console has no window";
  const auto original = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const DWORD boxed = original | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CAPTION;
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(boxed));
  ASSERT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), boxed);
  ggb();
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), boxed & 0xFFF8FFFFu);
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(original));
}

TEST_F(InConsoleTest, SetWindowTopMostMovesTheConsoleWindowBetweenBands) {
  HWND window = GetConsoleWindow();
  if (window == nullptr || IsWindow(window) == 0) GTEST_SKIP() << "the console has no window";
  auto topmost = [window] {
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
  };
  ASSERT_TRUE(SetWindowTopMost(window, true, true));
  EXPECT_TRUE(topmost());
  ASSERT_TRUE(SetWindowTopMost(window, false, true));
  EXPECT_FALSE(topmost());
}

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
  // Text written by the console calls of the toolkit sits between the stream's pieces.
  text.write("\033[1;1Hx");
  de(0x1E);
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

// ---- Without a console (run in both processes) -----------------------------

TEST(InConsoleWindowTest, SetWindowTopMostRefusesWhatIsNoWindow) {
  const auto bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFFFFF0u));
  ASSERT_EQ(IsWindow(bogus), 0) << "the made-up handle names a window here";
  for (const bool topmost : {true, false}) {
    for (const bool no_activate : {true, false}) {
      EXPECT_FALSE(SetWindowTopMost(nullptr, topmost, no_activate));
      EXPECT_FALSE(SetWindowTopMost(bogus, topmost, no_activate));
    }
  }
}

TEST(InConsoleWindowTest, ActiveWindowSizeIsZeroOrTheClientAreaInEightBySixteenCells) {
  const auto [rows, cols] = GetActiveWindowSize();
  RECT area{};
  HWND front = GetForegroundWindow();
  if (front == nullptr || GetClientRect(front, &area) == 0) {
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 0);
    return;
  }
  EXPECT_EQ(rows, (area.bottom - area.top) / 16);
  EXPECT_EQ(cols, (area.right - area.left) / 8);
  EXPECT_GE(rows, 0);
  EXPECT_GE(cols, 0);
}

// Key state comes from this thread's keyboard state: set it, read it back.
class InConsoleKeyStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(GetKeyboardState(saved_), 0); }
  void TearDown() override { SetKeyboardState(saved_); }
  void set_keys(const std::vector<std::pair<int, BYTE>>& keys) {
    BYTE state[256] = {};
    for (const auto& [vk, value] : keys) state[vk] = value;
    ASSERT_NE(SetKeyboardState(state), 0);
  }

 private:
  BYTE saved_[256] = {};
};

TEST_F(InConsoleKeyStateTest, AxjIsTheHeldBitOnly) {
  set_keys({{'Q', 0x80}, {VK_CAPITAL, 0x01}, {'W', 0x81}, {VK_LBUTTON, 0x80}});
  struct Case {
    long long code;
    bool down;
  };
  const Case cases[] = {
      {'Q', true},
      {VK_CAPITAL, false},  // toggled on, not held
      {'W', true},          // held and toggled
      {'E', false},
      {VK_LBUTTON, true},
      {0x100000000LL + 'Q', true},  // the platform gets the low 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(axj(c.code), c.down) << "code 0x" << std::hex << c.code;
    EXPECT_EQ(ax(c.code), c.down) << "code 0x" << std::hex << c.code;
  }
}

TEST_F(InConsoleKeyStateTest, PointerReportsTheLeftButton) {
  set_keys({{VK_LBUTTON, 0x80}});
  EXPECT_TRUE(gongjv::term::pointer().left_down);
  set_keys({{VK_LBUTTON, 0x01}});
  EXPECT_FALSE(gongjv::term::pointer().left_down);
}

// The pointer is moved to a known screen pixel and read back in each form.
// The cell size is the console font's; where there is no console or the font
// reports a size of 0 (as under wine), a cell counts as one pixel.
void check_pointer_forms() {
  POINT saved{};
  GetCursorPos(&saved);
  const POINT target{15, 16};
  POINT now{};
  if (SetCursorPos(target.x, target.y) == 0 || GetCursorPos(&now) == 0 || now.x != target.x ||
      now.y != target.y) {
    GTEST_SKIP() << "the pointer cannot be placed here";
  }

  EXPECT_EQ(wz(false, false), (std::pair<long long, long long>{17, 16}));

  POINT origin{0, 0};
  HWND front = GetForegroundWindow();
  if (front != nullptr && ClientToScreen(front, &origin) != 0) {
    EXPECT_EQ(wz(true, false),
              (std::pair<long long, long long>{target.y - origin.y + 1, target.x - origin.x + 1}));
  }

  CONSOLE_FONT_INFO font{};
  LONG cell_w = 1;
  LONG cell_h = 1;
  if (GetCurrentConsoleFont(GetStdHandle(STD_OUTPUT_HANDLE), FALSE, &font) != 0) {
    if (font.dwFontSize.X > 0) cell_w = font.dwFontSize.X;
    if (font.dwFontSize.Y > 0) cell_h = font.dwFontSize.Y;
  }
  EXPECT_EQ(wz(false, true),
            (std::pair<long long, long long>{target.y / cell_h + 1, target.x / cell_w + 1}));

  const gongjv::term::Pointer p = gongjv::term::pointer();
  const auto cells = wz(true, true);
  EXPECT_EQ(p.cell_row, cells.first);
  EXPECT_EQ(p.cell_col, cells.second);
  EXPECT_TRUE(p.has_pixels);
  const auto pixels = wz(true, false);
  EXPECT_EQ(p.px_y, pixels.first - 1);
  EXPECT_EQ(p.px_x, pixels.second - 1);

  SetCursorPos(saved.x, saved.y);
}

// Without a console the font cannot be read at all.
TEST(InConsolePointerTest, WzInPixelsAndCellsWithoutAConsoleFont) { check_pointer_forms(); }

// With the console's own font.
TEST_F(InConsoleTest, WzInPixelsAndCellsOfTheConsoleFont) { check_pointer_forms(); }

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

// ---- Folder names in the ANSI code page -----------------------------------

// Runs where the ANSI code page is GBK (936); registered a second time with a
// Chinese locale under wine (console_win32_gbk_ansi_test), where
// JICHUAN_EXPECT_ACP says which code page the run must have.
class GbkAnsiCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    char expected[16] = {};
    if (GetEnvironmentVariableA("JICHUAN_EXPECT_ACP", expected, sizeof expected) > 0) {
      ASSERT_EQ(GetACP(), static_cast<UINT>(std::stoul(expected)));
    } else if (GetACP() != 936) {
      GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not GBK";
    }
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    base_ = std::wstring(temp) + L"jct_wjcc_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_NE(CreateDirectoryW(base_.c_str(), nullptr), 0);
    // The same folder as ANSI bytes: its name is ASCII.
    base_bytes_.assign(base_.begin(), base_.end());
  }
  void TearDown() override {
    if (!base_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(base_), ignored);
    }
  }
  static bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::wstring base_;
  std::string base_bytes_;
};

TEST_F(GbkAnsiCodePage, WjccMakesChineseFoldersUnderTheirRealNames) {
  struct Case {
    std::string gbk;    // the folder below the base, in GBK
    std::wstring name;  // its real name
  };
  const Case cases[] = {
      {"\xCA\xFD\xBE\xDD", L"\x6570\x636E"},  // 数据
      {"\xB1\xA3\xB4\xE6\\\xCE\xC4\xBC\xFE \xBC\xD0",
       L"\x4FDD\x5B58\\\x6587\x4EF6 \x5939"},  // 保存\文件 夹: nested, with a space
  };
  for (const Case& c : cases) {
    const std::string folder = base_bytes_ + "\\" + c.gbk;
    std::string path;
    EXPECT_NO_THROW(path = wjcc(folder, "a.txt"));
    EXPECT_EQ(path, folder + "\\a.txt");
    EXPECT_TRUE(is_folder(base_ + L"\\" + c.name)) << "folder " << c.gbk;
    // The returned path opens through the ANSI calls, as a caller would use it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "path " << path;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
}

// Bytes that are no GBK text make no folder, and no exception.
TEST_F(GbkAnsiCodePage, WjccWithBytesThatAreNoTextThrowsNothing) {
  const std::string folder = base_bytes_ + "\\\xFF\x80";
  EXPECT_NO_THROW(EXPECT_EQ(wjcc(folder, "a.txt"), folder + "\\a.txt"));
}

// ---- The child run ---------------------------------------------------------

using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleFn = void(WINAPI*)(void*);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // the pseudo-console process attribute

template <typename Fn>
Fn kernel_function(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(found));
}

DWORD WINAPI drain_pipe(void* pipe) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &read, nullptr) != 0 &&
         read != 0) {
  }
  return 0;
}

std::string read_whole(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) != 0 && read != 0) {
    text.append(buffer, read);
  }
  return text;
}

TEST(PseudoConsole, RunsTheConsoleTestsInside) {
  if (in_console_child()) GTEST_SKIP() << "already inside";
  const auto create = kernel_function<CreatePseudoConsoleFn>("CreatePseudoConsole");
  const auto close = kernel_function<ClosePseudoConsoleFn>("ClosePseudoConsole");
  if (create == nullptr || close == nullptr) GTEST_SKIP() << "no pseudo consoles on this system";

  HANDLE console_in_read = nullptr;
  HANDLE console_in_write = nullptr;
  HANDLE console_out_read = nullptr;
  HANDLE console_out_write = nullptr;
  ASSERT_NE(CreatePipe(&console_in_read, &console_in_write, nullptr, 0), 0);
  ASSERT_NE(CreatePipe(&console_out_read, &console_out_write, nullptr, 0), 0);
  void* console = nullptr;
  ASSERT_EQ(
      create(COORD{kConsoleCols, kConsoleRows}, console_in_read, console_out_write, 0, &console),
      S_OK);
  CloseHandle(console_in_read);
  CloseHandle(console_out_write);
  // The console's rendering of its screen must be read away, or it stalls.
  HANDLE drain = CreateThread(nullptr, 0, drain_pipe, console_out_read, 0, nullptr);

  // The child reports into a file: its console is what the tests examine.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  wchar_t dir[MAX_PATH];
  wchar_t log_path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameW(dir, L"jcl", 0, log_path), 0u);
  HANDLE log = CreateFileW(log_path, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);

  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  ASSERT_NE(InitializeProcThreadAttributeList(list, 1, 0, &list_size), 0);
  ASSERT_NE(UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console, sizeof console,
                                      nullptr, nullptr),
            0);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = log;
  startup.StartupInfo.hStdError = log;
  startup.lpAttributeList = list;

  wchar_t exe[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_color=no --gtest_filter=" +
                         std::wstring(kChildSuites);
  // Shuffled here, shuffled there too (with this run's seed): the console tests keep no order.
  if (GTEST_FLAG_GET(shuffle)) {
    command += L" --gtest_shuffle --gtest_random_seed=" +
               std::to_wstring(::testing::UnitTest::GetInstance()->random_seed());
  }
  SetEnvironmentVariableW(kChildVariable, L"1");
  PROCESS_INFORMATION child{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &startup.StartupInfo, &child);
  const DWORD start_error = GetLastError();
  SetEnvironmentVariableW(kChildVariable, nullptr);
  DeleteProcThreadAttributeList(list);

  DWORD exit_code = 0xFFFFFFFFu;
  if (started != 0) {
    if (WaitForSingleObject(child.hProcess, 120000) != WAIT_OBJECT_0) {
      TerminateProcess(child.hProcess, 99);
      WaitForSingleObject(child.hProcess, 5000);
      ADD_FAILURE() << "the console tests did not finish within 120 s";
    }
    GetExitCodeProcess(child.hProcess, &exit_code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  close(console);
  WaitForSingleObject(drain, 10000);
  CloseHandle(drain);
  CloseHandle(console_in_write);
  CloseHandle(console_out_read);
  const std::string report = read_whole(log);
  CloseHandle(log);

  ASSERT_NE(started, 0) << "could not start the child (error " << start_error << ")";
  std::cout << "---- console tests, run inside a pseudo console ----\n"
            << report << "---- end of the console tests ----\n";
  EXPECT_EQ(exit_code, 0u) << "the console tests failed; their report is above";
  EXPECT_NE(report.find("[  PASSED  ]"), std::string::npos);
}

}  // namespace
