// The cipher's module for jami.html: the text operations and whole-file
// envelopes over bytes the page hands in, refused with the file operations' messages
// (the library's public API only: gongjv/jami.h and gongjv/jami_io.h).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gongjv/jami.h"
#include "gongjv/jami_io.h"

// Tells the worker how far a file operation got (Module.jamiProgress, when set); its answer says
// whether to go on.
EM_JS(bool, tell_worker, (double done, double total),
      { return Module.jamiProgress ? !!Module.jamiProgress(done, total) : true; });

namespace {

namespace io = gongjv::jami_io;

// The result of the last file operation: its bytes, or the message of its refusal.
std::uint8_t* result = nullptr;
std::size_t result_size = 0;
std::string refusal;
io::errc refusal_code = io::errc::ok;

void clear_result() {
  std::free(result);
  result = nullptr;
  result_size = 0;
  refusal.clear();
  refusal_code = io::errc::ok;
}

// Ends an operation that did not give its result.
bool refused(const io::status& s) {
  clear_result();
  refusal = s.message_utf8();
  refusal_code = s.code;
  return false;
}

bool refuse(io::errc code) { return refused(io::refusal(code)); }

// The options of the file operations: their progress goes to the worker, which moves the page's
// bar.
io::options to_worker() {
  io::options opt;
  opt.progress = [](std::uint64_t done, std::uint64_t total) {
    return tell_worker(static_cast<double>(done), static_cast<double>(total));
  };
  return opt;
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

// The plain text of hex armour, in *n bytes, or null when it does not decipher; free() it. The
// empty text's armour ("05": its envelope is the round count alone) gives the empty text.
EMSCRIPTEN_KEEPALIVE char* jami_decrypt_from_hex(const char* hex, std::size_t size,
                                                 std::size_t* n) {
  const std::string armour(hex, size);
  const std::string text = jami::decryptFromHex(armour);
  *n = text.size();
  if (!text.empty()) return to_heap(text);
  const bool empty_text =
      jami::fromHex(armour) == std::string(1, static_cast<char>(io::kRoundCount));
  return empty_text ? to_heap(text) : nullptr;
}

// The envelope of src[0..n), as `jami encrypt` writes it, its progress told to the worker; false
// on a refusal.
EMSCRIPTEN_KEEPALIVE bool jami_encrypt_bytes(const std::uint8_t* src, std::size_t n) {
  clear_result();
  const std::size_t size = static_cast<std::size_t>(io::envelope_size(n));
  result = static_cast<std::uint8_t*>(std::malloc(size));
  if (result == nullptr) return refuse(io::errc::out_of_memory);
  if (const io::status s = io::encrypt_bytes(src, n, result, to_worker()); !s) return refused(s);
  result_size = size;
  return true;
}

// The plain text of the envelope data[0..len), as `jami decrypt` writes it, its progress told to
// the worker; false on a refusal.
EMSCRIPTEN_KEEPALIVE bool jami_decrypt_bytes(const std::uint8_t* data, std::size_t len) {
  clear_result();
  // At least a byte: decrypt_bytes refuses what is too short to be an envelope.
  const std::size_t room = io::decrypt_room(len);
  result = static_cast<std::uint8_t*>(std::malloc(room > 0 ? room : 1));
  if (result == nullptr) return refuse(io::errc::out_of_memory);
  if (const io::status s = io::decrypt_bytes(data, len, result, to_worker()); !s) return refused(s);
  result_size = static_cast<std::size_t>(io::text_size(len));
  return true;
}

// The bytes of the last file operation (valid until the next one) and their number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* jami_result() { return result; }
EMSCRIPTEN_KEEPALIVE std::size_t jami_result_size() { return result_size; }
// The message of the last refusal (UTF-8) and its code (gongjv::jami_io::errc).
EMSCRIPTEN_KEEPALIVE const char* jami_refusal() { return refusal.c_str(); }
EMSCRIPTEN_KEEPALIVE int jami_refusal_code() { return static_cast<int>(refusal_code); }
// Frees the last result.
EMSCRIPTEN_KEEPALIVE void jami_clear_result() { clear_result(); }
// The name of the kernel path the cipher runs ("simd128" or "portable").
EMSCRIPTEN_KEEPALIVE const char* jami_kernel_path() { return io::kernel_path(); }
}
