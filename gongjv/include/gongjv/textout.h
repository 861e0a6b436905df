/// @file textout.h
/// @brief Chinese text on the console. The program's texts are GBK bytes; this shows
/// them as Chinese wherever the console does not itself use GBK.
///
/// Glossary: gongjv (工具, gōngjù) "tools"; textout (文本输出, wénběn shūchū)
/// "text output"; GBK (国标扩展, guóbiāo kuòzhǎn) "national standard, extended",
/// the encoding of simplified Chinese text the programs are written in.
#pragma once

#include <string>
#include <string_view>

namespace gongjv {

/// Makes std::cout and std::cerr show GBK text as Chinese: bytes pass through
/// unchanged where the console's encoding is GBK (code page 936, a GBK or
/// GB18030 locale) and are converted to the console's encoding otherwise.
/// Idempotent. Output stays written through in order: flushing std::cout puts
/// everything written so far on the console. Errors: none reported. Cost: once,
/// a look at the console's encoding; then each write converts its text, O(n).
void install_console_text();

/// True when the console (or locale) shows GBK bytes as they are. Errors: none.
/// Cost: one look at the console's code page or the locale.
bool console_is_gbk();

/// GBK bytes as UTF-8. Errors: bytes that are not valid GBK become U+FFFD (all
/// bytes above 0x7F where the system has no GBK converter); never throws but for
/// std::bad_alloc. Cost: O(n), a result of at most 3n bytes; calls from several
/// threads take turns (one lock).
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace gongjv
