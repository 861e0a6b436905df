// Fuzzes decryptFiveTimes on arbitrary bytes: it must never fail loudly, must
// agree with the layer-by-layer definition, and whatever it accepts must be
// exactly the envelope of what it returns.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gongjv/jami.h"

namespace {
std::string layered_open(const std::string& env) {
    if (env.size() < 2 || env[0] != 5) return std::string();
    try {
        std::string t = env.substr(1);
        for (int k = 0; k < 5; ++k) {
            if (t.empty()) break;
            t = jami::layer5_checksum(t, false);
            t = jami::layer4_diffusion(t, false);
            t = jami::layer3_sbox(t, false);
            t = jami::layer2_permutation(t, false);
            t = jami::layer1_bitwise(t, false);
        }
        return t;
    } catch (const std::runtime_error&) {
        return std::string();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string env(reinterpret_cast<const char*>(data), size);
    const std::string plain = jami::decryptFiveTimes(env);
    if (plain != layered_open(env)) std::abort();
    if (!plain.empty() && jami::encryptFiveTimes(plain) != env) std::abort();
    // Make accepted envelopes reachable: also try the input as a text to encrypt and read back.
    if (!env.empty() && jami::decryptFiveTimes(jami::encryptFiveTimes(env)) != env) std::abort();
    return 0;
}
