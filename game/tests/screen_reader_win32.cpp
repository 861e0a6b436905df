// screen_reader: a test helper that reads what a console shows.
//
//   screen_reader dump NAME           the screen of the console that the running
//                                     program NAME (e.g. jichuan.exe) is attached to
//   screen_reader size NAME           "COLUMNS ROWS" of that console's window, then
//                                     "COLUMNS ROWS" of its screen buffer
//   screen_reader alive NAME          exit status 0 while a program NAME runs, 1 when none
//   screen_reader run CP OUT PROGRAM [ARGS...]
//                                     sets this console's output code page to CP,
//                                     runs PROGRAM in it, waits for it and writes
//                                     the console's screen to the file OUT
//   screen_reader session OUT PROGRAM [ARGS...]
//                                     plays a user's console before and after PROGRAM:
//                                     writes the lines "USER-LINE-1" to "USER-LINE-3" and
//                                     sets the title "USER TITLE", runs PROGRAM in this
//                                     console (Ctrl+C and Ctrl+Break end only PROGRAM),
//                                     waits for it, then writes to the file OUT the
//                                     console's screen and the lines "title: TITLE",
//                                     "typed: KEYS" (the characters of the key presses left
//                                     in the console's input buffer), "events: N" (the
//                                     input events left, presses or not) and "exit: STATUS";
//                                     PROGRAM's standard error goes to the file OUT.err
//
// A screen is written as UTF-8, one line per row of the console's window, with
// the spaces at the end of each row left off. Exit status 2 when the program is
// not found, 3 when its console cannot be read.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// The id of a running process whose program file is `name` (case ignored), 0 if none.
DWORD find_process(const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more != 0 && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

std::string to_utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
  }
  return text;
}

// The rows of the console's window (at least the first 30 rows of its buffer)
// as UTF-8 text; false when the console cannot be read.
bool read_screen(std::string& text) {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) == 0) {
    CloseHandle(console);
    return false;
  }
  const SHORT width = info.dwSize.X;
  SHORT last = info.srWindow.Bottom;
  if (last < 29) last = 29;
  if (last > info.dwSize.Y - 1) last = static_cast<SHORT>(info.dwSize.Y - 1);
  std::wstring row(static_cast<std::size_t>(width), L' ');
  for (SHORT y = 0; y <= last; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(width), COORD{0, y}, &read);
    std::wstring line = row.substr(0, read);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
    text += to_utf8(line);
    text += '\n';
  }
  CloseHandle(console);
  return true;
}

bool write_all(HANDLE to, const std::string& text) {
  DWORD written = 0;
  return WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
}

// The sizes of the console's window and screen buffer, as "COLUMNS ROWS" lines.
bool read_size(std::string& text) {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool ok = GetConsoleScreenBufferInfo(console, &info) != 0;
  CloseHandle(console);
  if (!ok) return false;
  const SMALL_RECT& w = info.srWindow;
  text = std::to_string(w.Right - w.Left + 1) + " " + std::to_string(w.Bottom - w.Top + 1) + "\n" +
         std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y) + "\n";
  return true;
}

// Runs `read` in the console of the program `name` and writes what it gives to
// standard output.
int from_console_of(const wchar_t* name, bool (*read)(std::string&)) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);  // taken before the console changes
  const DWORD id = find_process(name);
  if (id == 0) return 2;
  FreeConsole();
  if (AttachConsole(id) == 0) return 3;
  std::string text;
  const bool ok = read(text);
  FreeConsole();
  if (!ok) return 3;
  return write_all(out, text) ? 0 : 3;
}

// What the console's input buffer holds: the characters its key presses would type, and the
// number of events of any kind.
std::string input_left() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(in, &count);
  std::vector<INPUT_RECORD> events(count > 0 ? count : 1);
  DWORD read = 0;
  if (count > 0) PeekConsoleInputW(in, events.data(), count, &read);
  std::wstring typed;
  for (DWORD i = 0; i < read; ++i) {
    const INPUT_RECORD& e = events[i];
    if (e.EventType == KEY_EVENT && e.Event.KeyEvent.bKeyDown != 0 &&
        e.Event.KeyEvent.uChar.UnicodeChar != 0) {
      typed += e.Event.KeyEvent.uChar.UnicodeChar;
    }
  }
  return "typed: " + to_utf8(typed) + "\nevents: " + std::to_string(count) + "\n";
}

// Ctrl+C and Ctrl+Break are for the program this reader runs, not for the reader. A handler
// (rather than ignoring Ctrl+C) leaves the program's own handling as it is.
BOOL WINAPI keep_running(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

std::wstring command_line(int argc, wchar_t** argv) {
  std::wstring command;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) command += L' ';
    command += L'"';
    command += argv[i];
    command += L'"';
  }
  return command;
}

int session(const wchar_t* out_path, int argc, wchar_t** argv) {
  SetConsoleCtrlHandler(keep_running, TRUE);
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  const wchar_t lines[] = L"USER-LINE-1\r\nUSER-LINE-2\r\nUSER-LINE-3\r\n";
  DWORD written = 0;
  WriteConsoleW(console, lines, static_cast<DWORD>(std::wcslen(lines)), &written, nullptr);
  SetConsoleTitleW(L"USER TITLE");
  std::wstring command = command_line(argc, argv);
  // The program's standard input and output are this console, its standard error the file.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring error_path = std::wstring(out_path) + L".err";
  HANDLE error_file = CreateFileW(error_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                  CREATE_ALWAYS, 0, nullptr);
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  const HANDLE self = GetCurrentProcess();
  if (error_file == INVALID_HANDLE_VALUE ||
      DuplicateHandle(self, GetStdHandle(STD_INPUT_HANDLE), self, &in, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == 0 ||
      DuplicateHandle(self, console, self, &out, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
    return 3;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = error_file;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &child);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(error_file);
  if (started == 0) return 2;
  WaitForSingleObject(child.hProcess, 120000);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::string text;
  if (!read_screen(text)) return 3;
  wchar_t title[1024] = {};
  GetConsoleTitleW(title, 1024);
  text +=
      "title: " + to_utf8(title) + "\n" + input_left() + "exit: " + std::to_string(status) + "\n";
  HANDLE file = CreateFileW(out_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const bool ok = write_all(file, text);
  CloseHandle(file);
  return ok ? 0 : 3;
}

int run(const wchar_t* code_page, const wchar_t* out_path, int argc, wchar_t** argv) {
  SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(code_page, nullptr, 10)));
  std::wstring command = command_line(argc, argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &child) == 0) {
    return 2;
  }
  WaitForSingleObject(child.hProcess, 60000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::string text;
  if (!read_screen(text)) return 3;
  HANDLE file = CreateFileW(out_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const bool ok = write_all(file, text);
  CloseHandle(file);
  return ok ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"dump") == 0) return from_console_of(argv[2], read_screen);
  if (argc == 3 && std::wcscmp(argv[1], L"size") == 0) return from_console_of(argv[2], read_size);
  if (argc == 3 && std::wcscmp(argv[1], L"alive") == 0) return find_process(argv[2]) != 0 ? 0 : 1;
  if (argc >= 5 && std::wcscmp(argv[1], L"run") == 0) {
    return run(argv[2], argv[3], argc - 4, argv + 4);
  }
  if (argc >= 4 && std::wcscmp(argv[1], L"session") == 0) {
    return session(argv[2], argc - 3, argv + 3);
  }
  const char usage[] =
      "usage: screen_reader dump NAME | size NAME | alive NAME | run CODEPAGE "
      "OUTFILE PROGRAM [ARGS...] | session OUTFILE PROGRAM [ARGS...]\n";
  write_all(GetStdHandle(STD_ERROR_HANDLE), usage);
  return 64;
}
