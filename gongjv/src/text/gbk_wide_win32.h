// Internal to the library on Windows: GBK text as UTF-16, for the console text (textout_win32.cpp)
// and the console title (console_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace gongjv::detail {

// GBK as UTF-16; each byte or pair that is not a GBK character becomes U+FFFD.
std::wstring gbk_to_wide(std::string_view gbk);

}  // namespace gongjv::detail
