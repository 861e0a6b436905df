// The hex armour coders of the jami cipher: upper-case digits out, either case in. On x86 the bulk
// of the work runs 16 bytes at a time with SSE2 (every x86-64 CPU has it); elsewhere, and for the
// tail, a table does it byte by byte.
#include <cstring>

#include "kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace gongjv::jami_detail {

namespace {

using u8 = std::uint8_t;
constexpr char kHexDigits[] = "0123456789ABCDEF";

struct HexTables {
  char pair[256][2];
  u8 value[256];  // 0xFF for a character that is not a hex digit
};
constexpr HexTables make_hex_tables() {
  HexTables h{};
  for (int i = 0; i < 256; ++i) {
    h.pair[i][0] = kHexDigits[i >> 4];
    h.pair[i][1] = kHexDigits[i & 15];
    h.value[i] = 0xFF;
  }
  for (int i = 0; i < 10; ++i) h.value['0' + i] = static_cast<u8>(i);
  for (int i = 0; i < 6; ++i) {
    h.value['A' + i] = static_cast<u8>(10 + i);
    h.value['a' + i] = static_cast<u8>(10 + i);
  }
  return h;
}
constexpr HexTables kHex = make_hex_tables();
}  // namespace

void hex_encode(const u8* src, std::size_t n, char* dst) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  const __m128i low4 = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), seven = _mm_set1_epi8(7),
                zero = _mm_set1_epi8('0');
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
    __m128i lo = _mm_and_si128(x, low4);
    hi = _mm_add_epi8(_mm_add_epi8(hi, zero), _mm_and_si128(_mm_cmpgt_epi8(hi, nine), seven));
    lo = _mm_add_epi8(_mm_add_epi8(lo, zero), _mm_and_si128(_mm_cmpgt_epi8(lo, nine), seven));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
  }
#endif
  for (; i < n; ++i) std::memcpy(dst + 2 * i, kHex.pair[src[i]], 2);
}

bool hex_decode(const char* src, std::size_t n, u8* dst) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Digits: c - '0' in 0..9. Letters: (c | 0x20) - 'a' in 0..5. Everything else is refused.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i c0 = _mm_set1_epi8('0'), ca = _mm_set1_epi8('a'), lower = _mm_set1_epi8(0x20);
  const __m128i lim10 = _mm_set1_epi8(static_cast<char>(0x80 + 10)),
                lim6 = _mm_set1_epi8(static_cast<char>(0x80 + 6)), ten = _mm_set1_epi8(10);
  const __m128i lowbyte = _mm_set1_epi16(0x00FF);
  for (; i + 32 <= n; i += 32) {
    __m128i r[2];
    for (int h = 0; h < 2; ++h) {
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * h));
      __m128i dv = _mm_sub_epi8(c, c0);
      __m128i lv = _mm_sub_epi8(_mm_or_si128(c, lower), ca);
      __m128i isd = _mm_cmplt_epi8(_mm_xor_si128(dv, bias), lim10);
      __m128i isl = _mm_cmplt_epi8(_mm_xor_si128(lv, bias), lim6);
      if (_mm_movemask_epi8(_mm_or_si128(isd, isl)) != 0xFFFF) return false;
      __m128i val =
          _mm_or_si128(_mm_and_si128(isd, dv), _mm_andnot_si128(isd, _mm_add_epi8(lv, ten)));
      // Each 16-bit word holds (high digit, low digit); make it high*16 + low in its low byte.
      __m128i w = _mm_or_si128(_mm_slli_epi16(val, 4), _mm_srli_epi16(val, 8));
      r[h] = _mm_and_si128(w, lowbyte);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i / 2), _mm_packus_epi16(r[0], r[1]));
  }
#endif
  for (; i < n; i += 2) {
    const int hi = kHex.value[static_cast<u8>(src[i])],
              lo = kHex.value[static_cast<u8>(src[i + 1])];
    if ((hi | lo) > 15) return false;
    dst[i / 2] = static_cast<u8>(hi << 4 | lo);
  }
  return true;
}

}  // namespace gongjv::jami_detail
