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

}  // namespace jami_tool
