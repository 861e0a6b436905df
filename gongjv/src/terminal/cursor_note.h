// The console toolkit's word to the terminal layer (POSIX and web pages): the program hid or
// showed the cursor. Internal to the library; a Windows console keeps the cursor's state itself.
#pragma once

namespace gongjv::term::detail {

// Records that the program hid (or showed) the cursor, so that restoring the terminal shows it
// again (unless the terminal reported it hidden before the session) and a resume after a suspend
// hides it again. Writes nothing. Cost: O(1).
void note_cursor_hidden(bool hidden);

}  // namespace gongjv::term::detail
