// Fuzzes the hex armour readers: fromHex, canDecryptHex and decryptFromHex on
// arbitrary text, checking that their answers agree with each other.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gongjv/jami.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const std::string raw = jami::fromHex(text);
  if (!raw.empty() && jami::toHex(raw) != upper)
    std::abort();  // what was read writes back the same
  if (raw.empty() && !text.empty() && text.size() % 2 == 0) {
    // Refused even-length text must hold a character that is not a hex digit.
    if (text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) std::abort();
  }

  const bool can = jami::canDecryptHex(text);
  const std::string plain = jami::decryptFromHex(text);
  if (can != !plain.empty()) std::abort();
  if (can && jami::encryptToHex(plain) != upper)
    std::abort();  // the cipher is keyless and deterministic
  return 0;
}
