// The jami cipher built straight from its five layers, every layer returning
// a new string: the definition the fused kernels are tested and fuzzed
// against, and the baseline the benchmarks measure them by.
#pragma once

#include <stdexcept>
#include <string>

#include "gongjv/jami.h"

namespace jami_layered {

// One encryption round built from the five layers.
inline std::string encrypt_once(const std::string& s) {
  if (s.empty()) return s;
  std::string t = jami::layer1_bitwise(s, true);
  t = jami::layer2_permutation(t, true);
  t = jami::layer3_sbox(t, true);
  t = jami::layer4_diffusion(t, true);
  return jami::layer5_checksum(t, true);
}

// One decryption round built from the five layers (throws on a checksum mismatch).
inline std::string decrypt_once(const std::string& s) {
  if (s.empty()) return s;
  std::string t = jami::layer5_checksum(s, false);
  t = jami::layer4_diffusion(t, false);
  t = jami::layer3_sbox(t, false);
  t = jami::layer2_permutation(t, false);
  return jami::layer1_bitwise(t, false);
}

// The envelope: five rounds and the round-count byte in front.
inline std::string encrypt_five_times(const std::string& s) {
  std::string t = s;
  for (int k = 0; k < 5; ++k) t = encrypt_once(t);
  return std::string(1, '\x05') + t;
}

// Five decryption rounds of an envelope body into `out`; false when a round's
// checksum fails (so an empty text and a failure can be told apart).
inline bool open_body(const std::string& body, std::string& out) {
  try {
    std::string t = body;
    for (int k = 0; k < 5; ++k) t = decrypt_once(t);
    out = t;
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The plain text of an envelope, empty on any failure.
inline std::string decrypt_five_times(const std::string& env) {
  std::string plain;
  if (env.size() < 2 || env[0] != '\x05' || !open_body(env.substr(1), plain)) return std::string();
  return plain;
}

}  // namespace jami_layered
