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

BOOL WINAPI on_console_event(DWORD) {
  gongjv::jami_io::remove_temporaries();
  return FALSE;  // the default handling ends the process
}

}  // namespace

void remove_temporaries_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stderr_is_terminal() { return _isatty(2) != 0; }

}  // namespace jami_tool
