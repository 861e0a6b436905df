// The console toolkit on Windows: thin calls into the console and window API.
// Every call takes the standard handles afresh; nothing is kept between calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <iostream>
#include <string>

#include "folders.h"
#include "gbk_wide_win32.h"
#include "gongjv/console.h"
#include "terminal_win32.h"

namespace gongjv {

namespace {

HANDLE output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Puts everything written to std::cout so far on the console, so that a cursor
// move, colour change or clear that follows applies only to later text.
void write_through() { std::cout.flush(); }

}  // namespace

// ---- Set-up and cursor -----------------------------------------------------

// Adds escape-sequence processing to the output mode; where the output is no
// console (a file, a pipe) the mode read fails and nothing changes.
void EnableAnsi() {
  write_through();
  HANDLE out = output_handle();
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) != 0) {
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

// True when the console's size command (mode.com) is on the search path.
bool has_size_command() {
  wchar_t found[MAX_PATH];
  return SearchPathW(nullptr, L"mode", L".com", MAX_PATH, found, nullptr) != 0;
}

// Makes the screen buffer at least `cols` x `lines` cells and its window as
// large as the console allows up to that size, for where the size command is
// missing or did not take (wine, a small window). A larger buffer is kept.
void fit_console(int cols, int lines) {
  if (cols <= 0 || lines <= 0 || cols > 0x7FFF || lines > 0x7FFF) return;
  HANDLE out = output_handle();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out, &info) == 0) return;
  const SMALL_RECT& shown = info.srWindow;
  if (shown.Right - shown.Left + 1 >= cols && shown.Bottom - shown.Top + 1 >= lines) return;
  const COORD size{std::max(info.dwSize.X, static_cast<SHORT>(cols)),
                   std::max(info.dwSize.Y, static_cast<SHORT>(lines))};
  if (size.X != info.dwSize.X || size.Y != info.dwSize.Y) SetConsoleScreenBufferSize(out, size);
  // The window keeps its top row where the buffer leaves room below it.
  const SHORT largest_x = std::min(static_cast<SHORT>(cols), size.X);
  const SHORT largest_y = std::min(static_cast<SHORT>(lines), size.Y);
  const SHORT top = std::min(shown.Top, static_cast<SHORT>(size.Y - largest_y));
  const SMALL_RECT window{0, top, static_cast<SHORT>(largest_x - 1),
                          static_cast<SHORT>(top + largest_y - 1)};
  SetConsoleWindowInfo(out, TRUE, &window);
}

namespace {

// Runs `command` with the command interpreter and waits for it. It is given
// the standard handles of this moment (a program's own screen buffer while it
// has one): through system() it would get the C runtime's, fixed at the
// start, and could clear or size the user's buffer instead.
void run_in_shell(const std::wstring& command_text) {
  wchar_t shell[MAX_PATH] = L"cmd.exe";
  const DWORD length = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) std::wcscpy(shell, L"cmd.exe");
  std::wstring command = L"\"" + std::wstring(shell) + L"\" /c " + command_text;
  // Copies the child can inherit; the program's own handles stay as they are.
  const HANDLE self = GetCurrentProcess();
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    const HANDLE original = GetStdHandle(which[i]);
    if (original == nullptr || original == INVALID_HANDLE_VALUE ||
        DuplicateHandle(self, original, self, &handles[i], 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
      handles[i] = nullptr;
    }
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &child) != 0) {
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  for (const HANDLE handle : handles) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

}  // namespace

// Resizes with the console's own size command, then sets the title. Where
// that command is missing, or the console stays smaller after it, the screen
// buffer and window are sized through the console API. The title
// is GBK: it goes to the console byte for byte where both the ANSI and the
// console code page are 936 (GBK). Anywhere else the console would read the
// bytes in another code page, so the title is converted from GBK to UTF-16
// and set through the wide title call, which shows the Chinese everywhere
// (and a byte that is no GBK as U+FFFD). The title ends at its first zero byte.
void biaoti(int cols, int lines, std::string title) {
  write_through();
  if (has_size_command()) {
    run_in_shell(L"mode con cols=" + std::to_wstring(cols) + L" lines=" + std::to_wstring(lines));
  }
  fit_console(cols, lines);

  if (GetACP() == 936 && GetConsoleCP() == 936) {
    SetConsoleTitleA(title.c_str());
  } else {
    SetConsoleTitleW(gongjv::detail::gbk_to_wide(title.c_str()).c_str());
  }
  gongjv::term::detail::title_changed();
}

// Cursor of 8 percent of the cell, not visible.
void ycgb() {
  write_through();
  CONSOLE_CURSOR_INFO cursor{};
  cursor.dwSize = 8;
  cursor.bVisible = FALSE;
  SetConsoleCursorInfo(output_handle(), &cursor);
}

// Takes the sizing border, minimise and maximise boxes off the console window
// and lets the new frame take effect (which also brings the window to the top).
// A console may fit the shown buffer's window to the new frame (wine's gives a
// buffer the program made its default window again): the window it had is put
// back, so that a console sized for the frame stays so.
void ggb() {
  HANDLE out = output_handle();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  const bool known = GetConsoleScreenBufferInfo(out, &before) != 0;
  HWND window = GetConsoleWindow();
  const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style & 0xFFF8FFFFu));
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (known && GetConsoleScreenBufferInfo(out, &after) != 0) {
    const SMALL_RECT& was = before.srWindow;
    const SMALL_RECT& now = after.srWindow;
    if (now.Left != was.Left || now.Top != was.Top || now.Right != was.Right ||
        now.Bottom != was.Bottom) {
      SetConsoleWindowInfo(out, TRUE, &was);
    }
  }
}

// The console coordinate holds two signed 16-bit values: X = col - 1 and
// Y = row - 1 keep their low 16 bits. A cell outside the screen buffer is
// refused by the console and the cursor stays where it was.
void ydgb(long long row, long long col) {
  write_through();
  COORD at{};
  at.X = static_cast<SHORT>(static_cast<unsigned long long>(col) - 1u);
  at.Y = static_cast<SHORT>(static_cast<unsigned long long>(row) - 1u);
  SetConsoleCursorPosition(output_handle(), at);
}

// A negative time waits not at all (instead of the almost 50 days that the
// wait call would make of it).
void cd(int ms) {
  write_through();
  std::fflush(stdout);
  Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0);
  run_in_shell(L"cls");
}

// ---- Text colours ----------------------------------------------------------

// Only the low 16 bits reach the console.
void de(int attribute) {
  write_through();
  SetConsoleTextAttribute(output_handle(), static_cast<WORD>(attribute & 0xFFFF));
}

// ---- Pointer, keys and window metrics --------------------------------------

bool axj(long long code) { return gongjv::term::detail::key_down(code); }

bool ax(long long code) { return axj(code); }

// The pointer as terminal_win32.h describes it.
std::pair<long long, long long> wz(bool client, bool cells) {
  return gongjv::term::detail::pointer_position(client, cells);
}

// Cells of a fixed 8 x 16 pixels, whatever font the console uses.
std::pair<long long, long long> GetActiveWindowSize() {
  HWND front = GetForegroundWindow();
  RECT area{};
  if (GetClientRect(front, &area) == 0) return {0, 0};
  const LONG rows = (area.bottom - area.top) / 16;
  const LONG cols = (area.right - area.left) / 8;
  return {static_cast<long long>(rows), static_cast<long long>(cols)};
}

// Only the band changes; position and size stay.
bool SetWindowTopMost(HWND window, bool topmost, bool noActivate) {
  if (IsWindow(window) == 0) return false;
  UINT flags = SWP_NOMOVE | SWP_NOSIZE;
  if (noActivate) flags |= SWP_NOACTIVATE;
  return SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags) != 0;
}

// Clears only the quick-edit bit of the input mode; an input that is no
// console is left alone.
void ycbj() { gongjv::term::detail::quick_edit_off(); }

}  // namespace gongjv

// ---- Folder paths ------------------------------------------------------------

const char gongjv::detail::kPathSeparator = '\\';

// The bytes are a name in the ANSI code page, as every ANSI file call reads
// them; they become UTF-16 here so that no C-locale conversion touches them.
// Bytes that are not text in that code page make no folder.
void gongjv::detail::make_folders(const std::string& folder) {
  const int size = static_cast<int>(folder.size());
  const int wide_size =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder.data(), size, nullptr, 0);
  if (wide_size <= 0) return;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder.data(), size, wide.data(), wide_size);
  try {
    const std::filesystem::path dir(wide);
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
  } catch (...) {
    // a path the library cannot represent: no folder, as for any failure
  }
}
