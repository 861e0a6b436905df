// Console text on POSIX systems: the locale's character set decides whether
// GBK passes through; otherwise glibc's iconv converts it to UTF-8.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "gongjv/textout.h"
#include "textout_platform.h"

namespace gongjv {
namespace {

// The character set named by the locale variables, lower-cased ("" if none).
std::string locale_charset() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != '\0') break;
  }
  if (value == nullptr) return "";
  std::string locale(value);
  const std::size_t dot = locale.find('.');
  if (dot == std::string::npos) return "";
  std::string charset = locale.substr(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  for (char& ch : charset) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return charset;
}

}  // namespace

bool console_is_gbk() {
  const std::string charset = locale_charset();
  return charset == "gbk" || charset == "gb18030" || charset == "gb2312" || charset == "cp936" ||
         charset == "euccn" || charset == "euc-cn";
}

std::string gbk_to_utf8(std::string_view gbk) {
  static std::mutex lock;
  static iconv_t cd = iconv_open("UTF-8", "GBK");
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No GBK converter installed: keep ASCII, mark everything else.
    for (char ch : gbk)
      out += static_cast<unsigned char>(ch) < 0x80 ? std::string(1, ch) : "\xEF\xBF\xBD";
    return out;
  }
  std::lock_guard<std::mutex> guard(lock);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(gbk.size() * 2 + 4);  // every GBK character becomes at most 3 bytes
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      const std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    // An invalid or cut-off sequence: one replacement character for its first byte.
    if (out_left < 3) {
      const std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() + 16);
      dst = out.data() + used;
      out_left = out.size() - used;
    }
    *dst++ = '\xEF';
    *dst++ = '\xBF';
    *dst++ = '\xBD';
    out_left -= 3;
    ++in;
    --in_left;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

namespace detail {

// A frame goes out in one write when stdout is flushed, not line by line.
void buffer_standard_output() { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16); }

std::string gbk_to_console(std::string_view gbk) { return gbk_to_utf8(gbk); }

// A terminal shows bytes in its locale's encoding: GBK passes, anything else is converted.
TextRoute text_route(std::streambuf* stream, bool /*error*/) {
  return {stream, console_is_gbk() ? nullptr : &gbk_to_console};
}

}  // namespace detail
}  // namespace gongjv
