// Fuzzes the fused round kernels against the plain composition of the layers,
// on every kernel path this CPU can run, in both directions.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gongjv/jami.h"
#include "jami_layered.h"
#include "kernels.h"

namespace jd = gongjv::jami_detail;

namespace {
// Gives the kernels a writable byte view of the string, valid until the string is resized.
std::uint8_t* u(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;

  // Reference: five rounds forward; five rounds backward on the raw input (as an envelope body).
  std::string expected = in;
  for (int k = 0; k < 5; ++k) expected = jami_layered::encrypt_once(expected);
  std::string opened = in;
  // Each layered round takes one byte off, so five rounds need at least six bytes to leave any
  // text.
  bool opened_ok = in.size() >= 6;
  try {
    for (int k = 0; k < 5 && opened_ok; ++k) opened = jami_layered::decrypt_once(opened);
  } catch (const std::runtime_error&) {
    opened_ok = false;
  }
  std::string one_back;
  // Kept apart from opened_ok, since an input can pass one round and fail a later one.
  bool one_ok = true;
  try {
    one_back = jami_layered::decrypt_once(in);
  } catch (const std::runtime_error&) {
    one_ok = false;
  }

  for (int p = 0; p < jd::kPathCount; ++p) {
    const auto path = static_cast<jd::Path>(p);
    if (!jd::is_path_supported(path)) continue;
    std::string env(in.size() + 6, '\x05');
    jd::encrypt_five_times(path, u(in), in.size(), u(env));
    // Five rounds add five bytes and env has one more in front, so the body starts at offset 1;
    // byte 0 is not compared.
    if (env.substr(1) != expected) std::abort();

    // For 10 bytes of input, expected has 15 and back 14; only the first 10 are the text, and the
    // other four are not compared.
    std::string back(expected.size() - 1, '\0');
    if (!jd::decrypt_five_times(path, u(expected), expected.size(), u(back))) std::abort();
    if (back.substr(0, in.size()) != in) std::abort();

    if (in.size() >= 6) {
      std::string out(in.size() - 1, '\0');
      bool ok = jd::decrypt_five_times(path, u(in), in.size(), u(out));
      if (ok != opened_ok) std::abort();
      // What a refused input leaves in out is not compared.
      if (ok && out.substr(0, in.size() - 5) != opened) std::abort();
    }

    std::string r1(in.size() + 1, '\0');
    jd::encrypt_once(path, u(in), in.size(), u(r1));
    if (r1 != jami_layered::encrypt_once(in)) std::abort();
    std::string d1(in.size() - 1, '\0');
    bool ok1 = jd::decrypt_once(path, u(in), in.size(), u(d1));
    if (ok1 != one_ok || (ok1 && d1 != one_back)) std::abort();
  }
  return 0;
}
