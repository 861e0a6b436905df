// What the console-text conversion needs from each platform
// (textout_posix.cpp, textout_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace gongjv::detail {

// GBK bytes (whole characters only) in the console's own encoding.
std::string gbk_to_console(std::string_view gbk);

}  // namespace gongjv::detail
