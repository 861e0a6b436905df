// Chinese text on the console. The program's texts are GBK bytes; this shows
// them as Chinese wherever the console does not itself use GBK.
#pragma once

#include <string>
#include <string_view>

namespace gongjv {

// Makes std::cout and std::cerr show GBK text as Chinese: bytes pass through
// unchanged where the console's encoding is GBK (code page 936, a GBK or
// GB18030 locale) and are converted to the console's encoding otherwise.
// Idempotent. Output stays written through in order: flushing std::cout puts
// everything written so far on the console.
void install_console_text();

// True when the console (or locale) shows GBK bytes as they are.
bool console_is_gbk();

// GBK bytes as UTF-8. Bytes that are not valid GBK become U+FFFD.
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace gongjv
