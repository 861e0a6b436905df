// What the console-text conversion needs from each platform
// (textout_posix.cpp, textout_win32.cpp).
#pragma once

#include <streambuf>
#include <string>
#include <string_view>

#include "textout_stream.h"

namespace gongjv::detail {

// Sets how the C standard output buffers before the console text is routed through it.
void buffer_standard_output();

// GBK bytes (whole characters only) in the console's own encoding.
std::string gbk_to_console(std::string_view gbk);

// Where the GBK text for a standard stream goes: whole characters are handed
// to `sink`, converted with `convert` first unless it is null.
struct TextRoute {
  std::streambuf* sink;
  ConsoleTextBuf::Converter convert;
};

// The route for standard output (`error` false) or standard error, whose
// stream buffer so far is `stream`.
TextRoute text_route(std::streambuf* stream, bool error);

}  // namespace gongjv::detail
