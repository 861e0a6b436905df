// Tests of the Windows console layer (console.h and terminal.h). The checks that need a console
// run in a child copy of this program that gets a pseudo console of its own (in_console_win32.h).
#include "in_console_win32.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "gongjv/console.h"
#include "gongjv/terminal.h"

namespace {

using namespace in_console;

const std::wstring kWideTitle =
    L"\x9701\x5DDD\x7FA4\x5C7F\x5927\x5730\x56FE\x63A2\x7D22(\x6D4B\x8BD5)";  // 霁川群屿大地图探索(测试)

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
      {.row = 1, .col = 1, .x = 0, .y = 0},
      {.row = 3, .col = 10, .x = 9, .y = 2},
      {.row = kConsoleRows, .col = kConsoleCols, .x = kConsoleCols - 1, .y = kConsoleRows - 1},
      {.row = 1, .col = 65536 + 5, .x = 4, .y = 0},  // only the low 16 bits of col - 1 count
      {.row = 65536 + 3, .col = 1, .x = 0, .y = 2},  // and of row - 1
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
      {"a\xFF"
       "b\xC4",
       L"a\xFFFD"
       L"b\xFFFD"},                       // bytes that are no GBK
      {std::string("ab\0cd", 5), L"ab"},  // the title ends at its first zero byte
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

// With standard output on another screen buffer (a program's own), the clear acts there, not on
// the buffer that the C runtime's standard output was opened on.
TEST_F(InConsoleTest, CdClearsTheBufferThatStandardOutputNames) {
  write("user text");
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE own =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteConsoleA(own, "own text", 8, &written, nullptr);
  {
    CrtOutputToConsole crt(out_);
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    cd(0);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
  }
  std::string own_text(8, '\0');
  DWORD read = 0;
  ReadConsoleOutputCharacterA(own, own_text.data(), 8, COORD{0, 0}, &read);
  CloseHandle(own);
  EXPECT_EQ(own_text, "        ");
  EXPECT_EQ(text_at(0, 0, 9), "user text");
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

TEST(PseudoConsole, RunsTheConsoleTestsInside) { run_console_tests_in_child(); }

}  // namespace
