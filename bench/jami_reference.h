// A straightforward layer-by-layer jami cipher, kept as the benchmarks'
// baseline: every layer returns a new string, every round chains them.
#pragma once

#include <stdexcept>
#include <string>

#include "gongjv/jami.h"

namespace jami_reference {

// One encryption round built from the five layers.
inline std::string encrypt_round(const std::string& s) {
    if (s.empty()) return s;
    std::string t = jami::layer1_bitwise(s, true);
    t = jami::layer2_permutation(t, true);
    t = jami::layer3_sbox(t, true);
    t = jami::layer4_diffusion(t, true);
    return jami::layer5_checksum(t, true);
}

// One decryption round built from the five layers (throws on a checksum mismatch).
inline std::string decrypt_round(const std::string& s) {
    if (s.empty()) return s;
    std::string t = jami::layer5_checksum(s, false);
    t = jami::layer4_diffusion(t, false);
    t = jami::layer3_sbox(t, false);
    t = jami::layer2_permutation(t, false);
    return jami::layer1_bitwise(t, false);
}

// The envelope: five rounds and the round-count byte in front.
inline std::string encrypt_five(const std::string& s) {
    std::string t = s;
    for (int k = 0; k < 5; ++k) t = encrypt_round(t);
    return std::string(1, '\x05') + t;
}

// The plain text of an envelope, empty on any failure.
inline std::string decrypt_five(const std::string& env) {
    if (env.size() < 2 || env[0] != '\x05') return std::string();
    try {
        std::string t = env.substr(1);
        for (int k = 0; k < 5; ++k) t = decrypt_round(t);
        return t;
    } catch (...) {
        return std::string();
    }
}

}  // namespace jami_reference
