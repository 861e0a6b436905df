// Console text on Windows: the console's code page decides, and the
// platform's own code-page conversions turn GBK into it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <string_view>

#include "gongjv/textout.h"
#include "textout_platform.h"

namespace gongjv {

namespace {

constexpr UINT kGbk = 936;

// The bytes of one GBK character starting at `i`: a lead byte (0x81..0xFE)
// with a second byte in 0x40..0xFE other than 0x7F, else the single byte.
std::size_t gbk_unit_length(std::string_view gbk, std::size_t i) {
  const auto lead = static_cast<unsigned char>(gbk[i]);
  if (lead < 0x81 || lead > 0xFE || i + 1 >= gbk.size()) return 1;
  const auto trail = static_cast<unsigned char>(gbk[i + 1]);
  return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// Appends the UTF-16 of `bytes` in code page 936; false (nothing appended)
// when they are not valid there.
bool append_wide(std::string_view bytes, std::wstring& wide) {
  const int size = static_cast<int>(bytes.size());
  const int needed =
      MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(needed));
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data() + at, needed);
  return true;
}

// GBK as UTF-16; each byte or pair that is not a GBK character becomes U+FFFD.
std::wstring gbk_to_wide(std::string_view gbk) {
  std::wstring wide;
  if (gbk.empty() || append_wide(gbk, wide)) return wide;
  // Something in it is not GBK: convert one character at a time.
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t length = gbk_unit_length(gbk, i);
    if (!append_wide(gbk.substr(i, length), wide)) wide.push_back(L'\xFFFD');
    i += length;
  }
  return wide;
}

// UTF-16 in `code_page`; characters it lacks become the code page's default.
std::string wide_to(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), size, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

}  // namespace

bool console_is_gbk() { return GetConsoleOutputCP() == kGbk; }

std::string gbk_to_utf8(std::string_view gbk) { return wide_to(CP_UTF8, gbk_to_wide(gbk)); }

namespace detail {

// Without a console (output to a file or a pipe) there is no console code
// page: the text stays GBK where the ANSI code page is GBK and becomes UTF-8
// anywhere else, so that no Chinese character is lost to a '?'.
std::string gbk_to_console(std::string_view gbk) {
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) {
    if (GetACP() == kGbk) return std::string(gbk);
    code_page = CP_UTF8;
  }
  return wide_to(code_page, gbk_to_wide(gbk));
}

}  // namespace detail

}  // namespace gongjv
