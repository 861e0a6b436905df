// Test support for the Windows console tests of the text and console modules: a child copy of
// the test program that runs in a pseudo console of its own, and the fixture that points the
// standard handles at that console and reads back what was done to it.
//
// The checks that need a console run in the child (run_console_tests_in_child): they need neither
// a terminal nor a display (wine in CI has neither) and never disturb the console of whoever runs
// the tests. The child runs every suite whose name starts with InConsole.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace in_console {

inline constexpr wchar_t kChildVariable[] = L"JICHUAN_CONSOLE_TEST_CHILD";
inline constexpr SHORT kConsoleCols = 80;
inline constexpr SHORT kConsoleRows = 25;

// The suites the child runs: every suite whose name starts with InConsole.
inline constexpr wchar_t kChildSuites[] = L"InConsole*";

inline bool in_console_child() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

// The game's title: 霁川群屿大地图探索(测试), 24 bytes of GBK.
inline const std::string kGbkTitle =
    "\xF6\xAB\xB4\xA8\xC8\xBA\xD3\xEC\xB4\xF3\xB5\xD8\xCD\xBC\xCC\xBD\xCB\xF7\x28\xB2\xE2\xCA\xD4"
    "\x29";  // 霁川群屿大地图探索(测试)
inline const std::wstring kWideTitle =
    L"\x9701\x5DDD\x7FA4\x5C7F\x5927\x5730\x56FE\x63A2\x7D22(\x6D4B\x8BD5)";
// 你赢了 in GBK and in UTF-8.
inline const std::string kGbkWin = "\xC4\xE3\xD3\xAE\xC1\xCB";               // 你赢了
inline const std::string kUtf8Win = "\xE4\xBD\xA0\xE8\xB5\xA2\xE4\xBA\x86";  // 你赢了

// An empty temporary file, deleted when closed.
inline HANDLE temporary_file() {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"jct", 0, path) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The fixture of the tests that run in the child. Each starts on a blank light-grey screen with
// the cursor at the top-left cell; the console's modes, cursor and code page are put back after.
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
    clear();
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

using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleFn = void(WINAPI*)(void*);
inline constexpr DWORD_PTR kPseudoConsoleAttribute =
    0x00020016;  // the pseudo-console process attribute

template <typename Fn>
inline Fn kernel_function(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(found));
}

inline DWORD WINAPI drain_pipe(void* pipe) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &read, nullptr) != 0 &&
         read != 0) {
  }
  return 0;
}

inline std::string read_whole(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) != 0 && read != 0) {
    text.append(buffer, read);
  }
  return text;
}

// Runs this test program's InConsole… suites in a child that has a pseudo console of its own and
// shows their report; the body of each test program's PseudoConsole.RunsTheConsoleTestsInside.
inline void run_console_tests_in_child() {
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

}  // namespace in_console
