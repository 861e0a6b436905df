// Internal to safefile's Windows sources (os_win32.cpp, output_win32.cpp): what reading and
// writing share.
#pragma once

#include <cstddef>

namespace gongjv::jami_detail {

// True when descriptor fd stands for a usable stream: not closed, not a standard stream that the
// process was started without (the C runtime then answers -2), and not a folder (wine gives a
// closed standard input a folder's handle).
bool usable(int fd);

// A byte count the C runtime's read and write take at once (at most 1 GiB).
unsigned clamp_count(std::size_t n);

}  // namespace gongjv::jami_detail
