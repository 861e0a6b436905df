// The named temporary files that outputs are being written to, kept where a signal handler (or a
// console control handler) can find and remove them. Platform-free; os_posix.cpp and os_win32.cpp
// create and remove the files.
#pragma once

#include <cstdint>
#include <string>

namespace gongjv::jami_detail {

// A short random file name (".jm" and eight letters or digits), so that a temporary fits wherever
// the target's own name fits. `process_id` makes names of different processes differ.
std::string temporary_name(std::uint64_t process_id);

// Records a temporary before the file is made: its name in the folder open as descriptor `folder`
// (POSIX), or its whole path with `folder` -1 (Windows). Its entry, or -1 when the table is full
// or the name too long (the file then goes unrecorded).
int record_temporary(int folder, const std::string& path);

// Forgets an entry once its file is gone or renamed (-1 is ignored).
void forget_temporary(int entry);

// Calls `remove` with the folder and name of every recorded temporary. Async-signal-safe.
void for_each_temporary(void (*remove)(int folder, const char* name)) noexcept;

}  // namespace gongjv::jami_detail
