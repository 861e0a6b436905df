// Fuzzes decryptFiveTimes on arbitrary bytes: it must never fail loudly, must
// agree with the layer-by-layer definition, and whatever it accepts must be
// exactly the envelope of what it returns.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gongjv/jami.h"
#include "jami_layered.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string env(reinterpret_cast<const char*>(data), size);
  const std::string plain = jami::decryptFiveTimes(env);
  if (plain != jami_layered::decrypt_five_times(env)) std::abort();
  if (!plain.empty() && jami::encryptFiveTimes(plain) != env) std::abort();
  // Make accepted envelopes reachable: also try the input as a text to encrypt and read back.
  if (!env.empty() && jami::decryptFiveTimes(jami::encryptFiveTimes(env)) != env) std::abort();
  return 0;
}
