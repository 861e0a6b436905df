// The jami tool's platform needs on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include "gongjv/jami_io.h"
#include "tool_platform.h"

namespace jami_tool {

void guard_standard_streams() {}

namespace {

// Windows runs this on a thread of its own, so the removal can overlap with the main thread's
// work.
BOOL WINAPI on_console_event(DWORD) {
  gongjv::jami_io::remove_temporaries();
  return FALSE;  // the default handling ends the process
}

}  // namespace

void remove_temporaries_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stderr_is_terminal() { return _isatty(2) != 0; }

bool stdout_on_stderr_terminal() { return _isatty(1) != 0 && _isatty(2) != 0; }

TerminalState stderr_terminal() {
  TerminalState t;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Both window edges are inclusive, hence the 1 added: Left 0 and Right 79 give 80 columns. If
  // the query fails, as for a redirected stream, columns stays 0.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    t.columns = static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
  return t;
}

bool continued_since() { return false; }

}  // namespace jami_tool
