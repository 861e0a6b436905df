// Internal to the cipher's file operations: their refusals, the message texts (GBK), where an
// operation notes why it refused (Reporter) and how a refusal is written, apart from the
// operations (files.h, windowed.h, jami_io.cpp) that note and write them.
#pragma once

#include <exception>
#include <string_view>

#include "gongjv/jami_io.h"
#include "sources.h"

namespace gongjv::jami_detail {

// The operations' message texts (GBK).
// "无法打开输入文件: "
inline constexpr char kMsgOpenInput[] =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE: ";
// "输入文件为空"
inline constexpr char kMsgEmptyInput[] = "\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5";
// "文件可能已被篡改或不是有效的加密文件"
inline constexpr char kMsgNotEnvelope[] =
    "\xCE\xC4\xBC\xFE\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xB4\xDB\xB8\xC4\xBB\xF2\xB2\xBB\xCA\xC7\xD3"
    "\xD0\xD0\xA7\xB5\xC4"
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE";
// "不是有效的十六进制文本: " (hex armour with a character that is no hex digit)
inline constexpr char kMsgNotArmour[] =
    "\xB2\xBB\xCA\xC7\xD3\xD0\xD0\xA7\xB5\xC4\xCA\xAE\xC1\xF9\xBD\xF8\xD6\xC6\xCE\xC4\xB1\xBE: ";
// "无法打开输出文件: "
inline constexpr char kMsgOpenOutput[] =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE: ";
// "加密文件时出错: "
inline constexpr char kMsgEncryptError[] =
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";
// "解密文件时出错: "
inline constexpr char kMsgDecryptError[] =
    "\xBD\xE2\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";

// The one refusal for running out of memory, whichever operation and allocation it was (ASCII,
// the same in GBK). A program puts its name before it (write_refusal with a prefix).
inline constexpr char kMsgOutOfMemory[] = "out of memory";

// Writes one message line on the standard error stream: the text (shown through the console-text
// conversion where one is installed), then `name` as its own bytes with control characters
// written as \xHH, so that a file name can neither be garbled nor drive the terminal, then
// `after` (ASCII: the reason).
void report_line(std::string_view text, std::string_view name = {}, std::string_view after = {});

// Writes a name on the standard error stream as report_line does, after what std::cerr holds.
void write_name(std::string_view name);

// Where the file operations note why they refused (nothing is printed): the first refusal counts.
class Reporter {
 public:
  // Notes a refusal: its code, its text, the reason after it and the name it is about.
  void refuse(jami_io::errc code, const char* text, std::string_view name = {},
              std::string_view detail = {});
  // Notes an input that cannot be opened, with the system's reason for it (errno).
  void input_refused(const Endpoint& in);
  // Notes an output that cannot be opened, with the system's reason for it (errno), or `detail`.
  void output_refused(const Endpoint& out);
  void output_refused(const Endpoint& out, std::string_view detail);
  // Notes an exception that ended an operation (`deciphering` for decrypt and check).
  void failure(const std::exception& e, bool deciphering, const Endpoint& out);

  jami_io::status status;
};

}  // namespace gongjv::jami_detail
