// The jami cipher: layers, rounds, envelope, hex armour and the text holder. The layer functions
// are the plain definition of the cipher; the round operations run the fused kernels (kernels.h).
#include "gongjv/jami.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "envelope.h"
#include "huge_pages.h"
#include "kernels.h"

namespace jd = gongjv::jami_detail;
using gongjv::jami;

namespace {

using u8 = std::uint8_t;

// The kernels take unsigned byte pointers; these views alias the string's own storage and hold
// only until it reallocates.
const u8* bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }
u8* bytes(std::string& s) { return reinterpret_cast<u8*>(s.data()); }

// Reserves room for n bytes in an empty result string; a large one is advised before its storage
// is first touched.
void reserve_result(std::string& s, std::size_t n) {
  s.reserve(n);
  // The advice must cover the whole reserved block, so it comes after reserve() has fixed the
  // address and before anything is written.
  if (n >= jd::kHugeFrom) jd::advise_huge(s.data(), s.capacity());
}

// Sizes an empty result string to n zero bytes (reserved and advised first).
void size_result(std::string& s, std::size_t n) {
  reserve_result(s, n);
  // With the room already reserved, resize() does not reallocate, and its zero fill is the first
  // touch of the advised storage.
  s.resize(n);
}

}  // namespace

// ---- layers ---------------------------------------------------------------------

std::string jami::layer1_bitwise(const std::string& data, bool encrypt) {
  std::string result = data;
  for (std::size_t i = 0; i < result.size(); ++i) {
    u8 x = static_cast<u8>(result[i]);
    // The position byte wraps, so positions 0, 256 and 512 share the same value.
    u8 q = static_cast<u8>(i & 0xFF);
    if (encrypt) {
      x = static_cast<u8>(jd::rotr8(x, 1) ^ layer1_mask ^ q);
    } else {
      // Undoes the steps in reverse: both XORs come off first, then the rotation. Rotating first
      // would shift the mask and position bits too.
      x = jd::rotl8(static_cast<u8>(x ^ q ^ layer1_mask), 1);
    }
    result[i] = static_cast<char>(x);
  }
  return result;
}

// Reversal is its own inverse, so the direction makes no difference.
std::string jami::layer2_permutation(const std::string& data, bool /*encrypt*/) {
  return std::string(data.rbegin(), data.rend());
}

std::string jami::layer3_sbox(const std::string& data, bool encrypt) {
  const auto& sbox = jd::kSbox;
  const auto& inverse_sbox = jd::kInverseSbox;
  std::string result = data;
  for (char& c : result) {
    u8 x = static_cast<u8>(c);
    if (encrypt) {
      x = static_cast<u8>(jd::rotl8(sbox[x], 2) ^ layer3_mask);
    } else {
      // The inverse table has to come last, as the S-box came first: B1 ^ 3C = 8D, rotated right
      // by 2 gives 63, which maps back to 00.
      x = inverse_sbox[jd::rotr8(static_cast<u8>(x ^ layer3_mask), 2)];
    }
    c = static_cast<char>(x);
  }
  return result;
}

std::string jami::layer4_diffusion(const std::string& data, bool encrypt) {
  std::string result = data;
  // An empty text must leave here: size() - 1 below would wrap round to a huge index.
  if (result.size() < 2) return result;
  if (encrypt) {
    // Going upwards, each byte is XORed with its already enciphered neighbour, so a change carries
    // on to the end: 1 2 3 4 becomes 1 3 0 4.
    for (std::size_t i = 1; i < result.size(); ++i)
      result[i] = static_cast<char>(result[i] ^ result[i - 1]);
  } else {
    // Going downwards keeps result[i - 1] enciphered until it has been used; an upward loop would
    // XOR with restored bytes and give a wrong text.
    for (std::size_t i = result.size() - 1; i >= 1; --i)
      result[i] = static_cast<char>(result[i] ^ result[i - 1]);
  }
  return result;
}

std::string jami::layer5_checksum(const std::string& data, bool encrypt) {
  if (encrypt) {
    u8 c = 0;
    for (char b : data) c ^= static_cast<u8>(b);
    std::string result = data;
    // The checksum is the XOR of the bytes, 61 ^ 62 ^ 63 = 60 for "abc"; an empty text gets a
    // single zero byte.
    result.push_back(static_cast<char>(c));
    return result;
  }
  // back() needs at least one byte.
  if (data.empty()) return std::string();
  u8 c = 0;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) c ^= static_cast<u8>(data[i]);
  if (c != static_cast<u8>(data.back())) throw std::runtime_error("Checksum verification failed");
  return data.substr(0, data.size() - 1);
}

// ---- rounds and envelope --------------------------------------------------------

std::string jami::encryptOnce(const std::string& data) {
  // Empty stays empty here, whereas layer5_checksum alone would add a byte.
  if (data.empty()) return std::string();
  std::string result;
  size_result(result, data.size() + 1);
  jd::encrypt_once(jd::best_path(), bytes(data), data.size(), bytes(result));
  return result;
}

std::string jami::decryptOnce(const std::string& data) {
  if (data.empty()) return std::string();
  std::string result;
  // One round adds one checksum byte, so the text is one byte shorter; the check above keeps the
  // subtraction from wrapping.
  size_result(result, data.size() - 1);
  if (!jd::decrypt_once(jd::best_path(), bytes(data), data.size(), bytes(result)))
    throw std::runtime_error("Checksum verification failed");
  return result;
}

std::string jami::encryptFiveTimes(const std::string& data) {
  // The kernels need at least one byte, so the empty text is just the round-count byte.
  if (data.empty()) return std::string(1, '\x05');
  std::string result;
  size_result(result, data.size() + gongjv::jami_io::kEnvelopeOverhead);
  jd::encrypt_five_times(bytes(data), data.size(), bytes(result));
  return result;
}

std::string jami::decryptFiveTimes(const std::string& data) {
  // The shape test also guarantees that the subtraction below cannot wrap.
  if (!jd::has_envelope_shape(bytes(data), data.size())) return std::string();
  try {
    std::string result;
    // Only reserved, not sized, because the kernel appends the text to the string.
    reserve_result(result, data.size() - gongjv::jami_io::kEnvelopeOverhead);
    if (!jd::decrypt_five_times_append(jd::best_path(), bytes(data) + 1, data.size() - 1, result))
      return std::string();
    return result;
  } catch (...) {
    // Running out of memory is answered like a failed checksum: with an empty string.
    return std::string();
  }
}

// ---- hex armour -------------------------------------------------------------------

std::string jami::toHex(const std::string& data) {
  std::string result;
  size_result(result, 2 * data.size());
  jd::hex_encode(bytes(data), data.size(), result.data());
  return result;
}

std::string jami::fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::string();
  std::string result;
  size_result(result, hex.size() / 2);
  // A bad digit may turn up after part of the result was written, so that part is dropped. Empty
  // input gives an empty result too.
  if (!jd::hex_decode(hex.data(), hex.size(), bytes(result))) return std::string();
  return result;
}

namespace {

// The text of hex armour, decoded and deciphered once into `text`; false when the armour is not
// decryptable (odd length, not hex, not an envelope, a checksum that fails, no memory).
bool decrypt_armour(const std::string& hex, std::string& text) {
  try {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    const std::string raw = jami::fromHex(hex);
    if (raw.empty()) return false;
    text = jami::decryptFiveTimes(raw);
    // An empty text counts as failure, so "05", the armour of the empty text, is not decryptable.
    return !text.empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool jami::canDecryptHex(const std::string& hex) {
  std::string text;
  return decrypt_armour(hex, text);
}

std::string jami::encryptToHex(const std::string& data) { return toHex(encryptFiveTimes(data)); }

std::string jami::decryptFromHex(const std::string& hex) {
  std::string text;
  return decrypt_armour(hex, text) ? text : std::string();
}

// ---- the text holder --------------------------------------------------------------

std::string jami::jiami() const { return encryptToHex(text_); }

std::string jami::jiami(std::string text) const { return encryptToHex(text); }

// Replaces the held text by its armour. The armour is complete before text_ is touched, so an
// exception leaves the text as it was. Repeated calls wrap again.
void jami::jiami_zj() {
  std::string armour = encryptToHex(text_);
  text_ = std::move(armour);
}

bool jami::pdjiemi() const { return canDecryptHex(text_); }

bool jami::pdjiemi(std::string text) const { return canDecryptHex(text); }

std::string jami::jiemi() const { return jiemi(text_); }

std::string jami::jiemi(std::string text) const {
  std::string plain;
  // Does not return on failure: the process ends with EXIT_FAILURE. Callers that must go on should
  // ask pdjiemi() first.
  if (!decrypt_armour(text, plain)) std::exit(EXIT_FAILURE);
  return plain;
}

// text_ is assigned only once jiemi() has returned, that is, after a successful decryption.
void jami::jiemi_zj() { text_ = jiemi(text_); }
