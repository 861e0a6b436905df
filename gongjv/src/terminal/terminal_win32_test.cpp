// Tests of the Windows terminal layer's session (terminal.h): the program's own screen buffer, and
// the user's console given back on every way out: the title, the screen buffer, and an input
// buffer with nothing left in it. The checks run in a child copy of this program that has a
// pseudo console of its own (in_console_win32.h); the exit and the abort run in a copy of the
// child started in the same console.
#include "in_console_win32.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iostream>
#include <string>
#include <utility>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"

namespace {

using namespace in_console;

// Names how the copy started by SessionEndsThatEndTheProcess ends its session.
constexpr wchar_t kWayOutVariable[] = L"JICHUAN_SESSION_WAY_OUT";
constexpr int kExitStatus = 5;
constexpr int kAbortStatus = 3;  // the C runtime's status after abort()

// The copy's whole run, before any test: a session on its own screen with the game's title and
// a frame drawn, ended by exit() or abort().
[[maybe_unused]] const bool kWayOutRun = [] {
  wchar_t way[16] = {};
  if (GetEnvironmentVariableW(kWayOutVariable, way, 16) == 0) return false;
  gongjv::term::open();
  gongjv::term::use_own_screen();
  biaoti(80, 27, kGbkTitle);
  ydgb(1, 1);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"FRAME", 5, &written, nullptr);
  if (std::wcscmp(way, L"abort") == 0) std::abort();
  std::exit(kExitStatus);
}();

// Ctrl+C and Ctrl+Break that a test sends to its console end here, so that the process lives on.
// Registered at the start, before any session's handler, which is therefore called first.
HANDLE console_event_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
BOOL WINAPI catch_console_event(DWORD /*event*/) {
  SetEvent(console_event_seen);
  return TRUE;
}
const bool kCatching = [] {
  if (!in_console_child()) return false;
  SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C is not ignored here, whoever started us
  return SetConsoleCtrlHandler(catch_console_event, TRUE) != 0;
}();

const std::wstring kUserTitle = L"user title";
const std::string kUserLine = "user line";

class InConsoleSessionTest : public InConsoleTest {
 protected:
  void SetUp() override {
    InConsoleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gongjv::install_console_text();
    GetConsoleTitleW(saved_title_, 1024);
    // The user's console: a line of their own, their title, and keys they pressed.
    write(kUserLine);
    ASSERT_NE(SetConsoleTitleW(kUserTitle.c_str()), 0);
  }
  void TearDown() override {
    gongjv::term::close();
    SetConsoleTitleW(saved_title_);
    InConsoleTest::TearDown();
  }

  // Puts key presses and releases of `keys` into the console's input buffer, as typing does.
  void press(const std::wstring& keys) const {
    for (const wchar_t key : keys) {
      INPUT_RECORD events[2] = {};
      for (int i = 0; i < 2; ++i) {
        events[i].EventType = KEY_EVENT;
        events[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
        events[i].Event.KeyEvent.wRepeatCount = 1;
        events[i].Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(std::towupper(key));
        events[i].Event.KeyEvent.uChar.UnicodeChar = key;
      }
      DWORD written = 0;
      WriteConsoleInputW(in_, events, 2, &written);
    }
  }
  DWORD input_events() const {
    DWORD count = 0;
    GetNumberOfConsoleInputEvents(in_, &count);
    return count;
  }
  static std::wstring title() {
    wchar_t now[1024] = {};
    GetConsoleTitleW(now, 1024);
    return now;
  }
  // `n` characters from the 0-based cell (x, y) of the buffer the console shows.
  static std::string shown_at(SHORT x, SHORT y, DWORD n) {
    HANDLE active =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    std::string text(n, '\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(active, text.data(), n, COORD{x, y}, &read);
    CloseHandle(active);
    text.resize(read);
    return text;
  }
  // Opens the session on the program's own screen, with the game's title.
  static void start_session() {
    ASSERT_TRUE(gongjv::term::open());
    gongjv::term::use_own_screen();
    biaoti(80, 27, kGbkTitle);
    ASSERT_EQ(title(), kWideTitle);
  }
  // In a session on the program's own screen, with keys pressed: sends `event` to the console
  // and waits until it has been handled. False when the console does not send it.
  bool send_console_event(DWORD event) {
    if (!kCatching) {
      ADD_FAILURE() << "no handler to end the console's events at";
      return false;
    }
    start_session();
    press(L"dddd");
    ResetEvent(console_event_seen);
    if (GenerateConsoleCtrlEvent(event, 0) == 0) return false;
    EXPECT_EQ(WaitForSingleObject(console_event_seen, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    return true;
  }
  void check_after_console_event(const std::string& name) const {
    expect_given_back(name);
    ydgb(1, 1);
    std::cout << "late frame" << std::flush;
    biaoti(80, 27, kGbkTitle);
    expect_given_back(name + ", then a frame and a title");
  }
  // The user's console as it was: their line shown, their title, no input left.
  void expect_given_back(const std::string& way) const {
    EXPECT_EQ(shown_at(0, 0, 9), kUserLine) << way;
    EXPECT_EQ(title(), kUserTitle) << way;
    EXPECT_EQ(input_events(), 0u) << way;
  }

 private:
  wchar_t saved_title_[1024] = {};
};

TEST_F(InConsoleSessionTest, TheOwnScreenTakesEveryDrawingAndCloseGivesTheUsersBack) {
  DWORD user_mode = 0;
  GetConsoleMode(out_, &user_mode);
  start_session();
  HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(own, out_);
  EXPECT_EQ(shown_at(0, 0, 9), "         ") << "the console shows a blank screen of its own";

  // The toolkit's calls and the text act on the program's screen, whatever the code page and
  // escape processing; the user's buffer keeps its cursor, colours and cells.
  const COORD user_cursor = cursor();
  for (const UINT code_page : {437u, 936u}) {
    if (SetConsoleOutputCP(code_page) == 0) continue;
    EnableAnsi();
    ydgb(3, 5);
    de(0x1E);
    std::cout << "frame " << code_page << std::flush;
    ycgb();
    EXPECT_EQ(shown_at(4, 2, 9), "frame " + std::to_string(code_page));
    EXPECT_EQ(text_at(4, 2, 9), "         ") << "code page " << code_page;
  }
  EXPECT_EQ(cursor().X, user_cursor.X);
  EXPECT_EQ(cursor().Y, user_cursor.Y);
  EXPECT_EQ(attribute(), 7);
  CONSOLE_CURSOR_INFO user_cursor_info{};
  GetConsoleCursorInfo(out_, &user_cursor_info);
  EXPECT_TRUE(user_cursor_info.bVisible);
  DWORD mode_now = 0;
  GetConsoleMode(out_, &mode_now);
  EXPECT_EQ(mode_now, user_mode);

  press(L"wasd");
  ASSERT_GT(input_events(), 0u);
  gongjv::term::close();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out_);
  expect_given_back("close");

  // Text after close() lands on the user's buffer, after their line.
  std::cout << "won" << std::flush;
  EXPECT_EQ(shown_at(9, 0, 3), "won");
}

// Ctrl+C and Ctrl+Break give the console back at once, on the console's thread; the program's
// thread may still draw for a moment, on its own screen, and cannot set its title again.
TEST_F(InConsoleSessionTest, CtrlCGivesTheConsoleBack) {
  ASSERT_TRUE(send_console_event(CTRL_C_EVENT)) << "error " << GetLastError();
  check_after_console_event("Ctrl+C");
}

// Wine's console sends Ctrl+C only: there the test is skipped.
TEST_F(InConsoleSessionTest, CtrlBreakGivesTheConsoleBack) {
  if (!send_console_event(CTRL_BREAK_EVENT)) {
    GTEST_SKIP() << "this console does not send Ctrl+Break (error " << GetLastError() << ")";
  }
  check_after_console_event("Ctrl+Break");
}

// exit() from anywhere and abort() end a copy of this program that plays on its own screen.
TEST_F(InConsoleSessionTest, SessionEndsThatEndTheProcess) {
  const std::pair<const wchar_t*, DWORD> ways[] = {{L"exit", kExitStatus},
                                                   {L"abort", kAbortStatus}};
  wchar_t exe[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherited, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nowhere, INVALID_HANDLE_VALUE);
  for (const auto& [way, status] : ways) {
    const std::string name = way[0] == L'e' ? "exit" : "abort";
    press(L"wwss");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_;
    startup.hStdOutput = out_;
    startup.hStdError = nowhere;  // where abort() says what happened
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    SetEnvironmentVariableW(kWayOutVariable, way);
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableW(kWayOutVariable, nullptr);
    ASSERT_NE(started, 0) << name;
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0) << name;
    DWORD exit_code = 0;
    GetExitCodeProcess(child.hProcess, &exit_code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(exit_code, status) << name;
    expect_given_back(name);
  }
  CloseHandle(nowhere);
}

TEST(PseudoConsole, RunsTheConsoleTestsInside) { run_console_tests_in_child(); }

}  // namespace
