// What the jami tool needs of the platform beyond the library: one POSIX (tool_posix.cpp) and one
// Windows (tool_win32.cpp) source.
#pragma once

namespace jami_tool {

// Standard input, output or error that the tool was started without gets a placeholder that
// refuses every transfer, so that no file the tool opens takes its number: reading or writing
// the stream fails as it would have, and a message never lands in an output file.
void guard_standard_streams();

// On a signal that ends the process (every catchable one whose default action is to end it; on
// Windows a console event) the temporary files of outputs being written, and a file made through
// a dangling link for an unfinished output, are removed before the tool ends as the signal asks.
// The file-size limit reached by the tool's own write (SIGXFSZ from the kernel) ends nothing: the
// write fails and the operation is refused.
void remove_temporaries_on_signals();

// True when standard error is a terminal (where the progress line may be shown).
bool stderr_is_terminal();

// True when standard output is the terminal standard error is: text written there shares the
// progress line's screen line, which the line would then overwrite.
bool stdout_on_stderr_terminal();

// What the progress line needs to know of the terminal on standard error now: its width in
// columns (0 when not known) and whether this process is in its foreground process group (always
// on Windows): after Ctrl+Z and bg the shell owns the terminal again.
struct TerminalState {
  unsigned columns = 0;
  bool foreground = true;
};
TerminalState stderr_terminal();

// True, once, when the process was continued after a stop (SIGCONT) since it was last asked: the
// screen line of a progress line drawn before the stop may hold the shell's text by now. The
// first call sets up the watch (POSIX; never true on Windows).
bool continued_since();

}  // namespace jami_tool
