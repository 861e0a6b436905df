// The cipher's module for jami.html: the text operations and whole-file
// envelopes over bytes the page hands in, refused with the file operations' messages.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "envelope.h"
#include "files.h"
#include "gongjv/jami.h"
#include "gongjv/textout.h"
#include "kernels.h"

namespace {

// The result of the last file operation: its bytes, or the message of its refusal.
std::uint8_t* result = nullptr;
std::size_t result_size = 0;
std::string refusal;

void clear_result() {
  std::free(result);
  result = nullptr;
  result_size = 0;
  refusal.clear();
}

bool refuse(const char* gbk) {
  refusal = gongjv::gbk_to_utf8(gbk);
  return false;
}

// A copy of text in memory the page frees with free(), NUL-terminated.
char* to_heap(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

extern "C" {

// The hex armour of text[0..n); free() the result.
EMSCRIPTEN_KEEPALIVE char* jami_encrypt_to_hex(const char* text, std::size_t n) {
  return to_heap(jami::encryptToHex(std::string(text, n)));
}

// The plain text of hex armour, in *n bytes, or null when it does not decipher; free() it.
EMSCRIPTEN_KEEPALIVE char* jami_decrypt_from_hex(const char* hex, std::size_t size,
                                                 std::size_t* n) {
  const std::string text = jami::decryptFromHex(std::string(hex, size));
  *n = text.size();
  return text.empty() ? nullptr : to_heap(text);
}

// The envelope of src[0..n), as `jami encrypt` writes it; false on a refusal.
EMSCRIPTEN_KEEPALIVE bool jami_encrypt_bytes(const std::uint8_t* src, std::size_t n) {
  clear_result();
  if (n == 0) return refuse(gongjv::jami_detail::kMsgEmptyInput);
  result = static_cast<std::uint8_t*>(std::malloc(n + 6));
  if (result == nullptr) return refuse(gongjv::jami_detail::kMsgOutOfMemory);
  gongjv::jami_detail::encrypt_five_times(src, n, result);
  result_size = n + 6;
  return true;
}

// The plain text of the envelope data[0..len), as `jami decrypt` writes it; false on a refusal.
EMSCRIPTEN_KEEPALIVE bool jami_decrypt_bytes(const std::uint8_t* data, std::size_t len) {
  clear_result();
  if (len == 0) return refuse(gongjv::jami_detail::kMsgEmptyInput);
  if (!gongjv::jami_detail::has_envelope_shape(data, len))
    return refuse(gongjv::jami_detail::kMsgNotEnvelope);
  result = static_cast<std::uint8_t*>(std::malloc(len - 2));
  if (result == nullptr) return refuse(gongjv::jami_detail::kMsgOutOfMemory);
  if (!gongjv::jami_detail::decrypt_five_times(data, len, result)) {
    clear_result();
    return refuse(gongjv::jami_detail::kMsgNotEnvelope);
  }
  result_size = len - 6;
  return true;
}

// The bytes of the last file operation (valid until the next one) and their number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* jami_result() { return result; }
EMSCRIPTEN_KEEPALIVE std::size_t jami_result_size() { return result_size; }
// The message of the last refusal (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* jami_refusal() { return refusal.c_str(); }
// Frees the last result.
EMSCRIPTEN_KEEPALIVE void jami_clear_result() { clear_result(); }
// The name of the kernel path the cipher runs ("simd128" or "portable").
EMSCRIPTEN_KEEPALIVE const char* jami_kernel_path() {
  return gongjv::jami_detail::path_name(gongjv::jami_detail::best_path());
}
}
