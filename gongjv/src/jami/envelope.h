// The envelope of a non-empty text, built and opened on the fastest kernel path: the pieces that
// the in-memory operations (cipher.cpp) and the file operations (files.cpp) share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gongjv/jami_io.h"
#include "kernels.h"

namespace gongjv::jami_detail {

// Writes the envelope of src[0..n) (n >= 1) to dst[0..n+6).
inline void encrypt_five_times(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
  dst[0] = jami_io::kRoundCount;
  encrypt_five_times(best_path(), src, n, dst);
}

// Whether data[0..len) can be the envelope of a non-empty text: a body of fewer than six bytes
// can only decipher to the empty text (or fail), and the round-count byte must be 5.
inline bool has_envelope_shape(const std::uint8_t* data, std::size_t len) {
  return len >= jami_io::kMinEnvelope && data[0] == jami_io::kRoundCount;
}

// Deciphers an envelope of that shape into dst, which has room for decrypt_room(len) bytes; true
// when every round's checksum held, the text being dst[0..len-6).
inline bool decrypt_five_times(const std::uint8_t* data, std::size_t len, std::uint8_t* dst) {
  return decrypt_five_times(best_path(), data + 1, len - 1, dst);
}

}  // namespace gongjv::jami_detail
