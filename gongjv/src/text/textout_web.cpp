// Console text in a web page: the page's terminal shows UTF-8, and the browser's own decoder
// (TextDecoder's "gbk") converts the GBK text, so the module carries no conversion tables.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "gongjv/textout.h"
#include "textout_platform.h"

// Decodes gbk[0..size) into out[0..capacity) as UTF-8 (bytes that are no GBK become U+FFFD);
// answers the bytes written.
EM_JS(int, gongjv_page_gbk_to_utf8, (const char* gbk, int size, char* out, int capacity), {
  if (!globalThis.gongjvGbkDecoder) globalThis.gongjvGbkDecoder = new TextDecoder('gbk');
  const text = globalThis.gongjvGbkDecoder.decode(HEAPU8.subarray(gbk, gbk + size));
  return new TextEncoder().encodeInto(text, HEAPU8.subarray(out, out + capacity)).written;
});

namespace gongjv {

bool console_is_gbk() { return false; }

std::string gbk_to_utf8(std::string_view gbk) {
  // Each byte becomes at most three: a two-byte character is at most three bytes of UTF-8, a
  // four-byte one four, and a byte that is no GBK one replacement character (three).
  std::string out(gbk.size() * 3, '\0');
  if (gbk.empty()) return out;
  const int n = gongjv_page_gbk_to_utf8(gbk.data(), static_cast<int>(gbk.size()), out.data(),
                                        static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace detail {

// A frame goes out in one write when stdout is flushed, not line by line.
void buffer_standard_output() { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16); }

std::string gbk_to_console(std::string_view gbk) { return gbk_to_utf8(gbk); }

TextRoute text_route(std::streambuf* stream, bool /*error*/) { return {stream, &gbk_to_console}; }

}  // namespace detail
}  // namespace gongjv
