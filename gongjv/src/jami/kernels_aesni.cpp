// The 16-byte bulk steps of the jami round kernels (SSSE3 + SSE4.1 + AES-NI). Every function is
// compiled for that instruction set with a function-level target attribute, so the library still
// runs on any x86 CPU; the dispatch (kernels_dispatch.cpp) hands these steps out only when the CPU
// has them. The prefix XOR of layer 4 runs inside the register (log-step shift-and-XOR) plus a
// carried byte. Decryption runs as five stages over a cached chunk (see DecryptFiveTimesStream),
// the position masks riding in AESDECLAST's round key.
#include "kernels.h"

#ifdef GONGJV_JAMI_X86

#include <immintrin.h>

#include "kernels_simd.h"

namespace gongjv::jami_detail {
namespace {

using namespace simd;

#define TARGET_AESNI __attribute__((target("ssse3,sse4.1,aes")))

TARGET_AESNI inline __m128i ld(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
TARGET_AESNI inline void st(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
TARGET_AESNI inline __m128i bc(u8 v) { return _mm_set1_epi8(static_cast<char>(v)); }
TARGET_AESNI inline __m128i rol1(__m128i x) {
  return _mm_sub_epi8(_mm_add_epi8(x, x), _mm_cmpgt_epi8(_mm_setzero_si128(), x));
}
// rotr(x, 1) = avg(x, x odd ? 254 : 0): the 9-bit sum of the average carries bit 0 into bit 7.
TARGET_AESNI inline __m128i ror1(__m128i x) {
  __m128i odd =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kPositions.odd254)),
                       _mm_and_si128(x, bc(0x0F)));
  return _mm_avg_epu8(x, odd);
}
TARGET_AESNI inline __m128i rol2(__m128i x) {
  return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, 2), bc(0xFC)),
                      _mm_and_si128(_mm_srli_epi16(x, 6), bc(0x03)));
}
TARGET_AESNI inline __m128i ror2(__m128i x) {
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), bc(0x3F)),
                      _mm_and_si128(_mm_slli_epi16(x, 6), bc(0xC0)));
}
// Prefix XOR from lane 0 upwards, continuing from the broadcast byte in carry.
TARGET_AESNI inline __m128i scan_up(__m128i w, __m128i& carry) {
  w = _mm_xor_si128(w, _mm_slli_si128(w, 1));
  w = _mm_xor_si128(w, _mm_slli_si128(w, 2));
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  w = _mm_xor_si128(w, _mm_slli_si128(w, 8));
  __m128i total = _mm_shuffle_epi8(w, bc(15));  // off the carried dependency chain
  w = _mm_xor_si128(w, carry);
  carry = _mm_xor_si128(carry, total);
  return w;
}
// Prefix XOR from lane 15 downwards.
TARGET_AESNI inline __m128i scan_down(__m128i w, __m128i& carry) {
  w = _mm_xor_si128(w, _mm_srli_si128(w, 1));
  w = _mm_xor_si128(w, _mm_srli_si128(w, 2));
  w = _mm_xor_si128(w, _mm_srli_si128(w, 4));
  w = _mm_xor_si128(w, _mm_srli_si128(w, 8));
  __m128i total = _mm_shuffle_epi8(w, _mm_setzero_si128());
  w = _mm_xor_si128(w, carry);
  carry = _mm_xor_si128(carry, total);
  return w;
}
TARGET_AESNI inline u8 xor_all(__m128i x) {
  x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 1));
  return static_cast<u8>(_mm_cvtsi128_si32(x));
}
TARGET_AESNI inline __m128i enc_sbox(__m128i z, __m128i shuf, bool final) {
  __m128i s = _mm_aesenclast_si128(_mm_shuffle_epi8(z, shuf), bc(kSboxKey));
  return final ? rol2(s) : rol1(s);
}
// The inverse S-box of z (pre-shuffled by shuf), XOR k, rotated left by one: a plain decrypt value.
TARGET_AESNI inline __m128i dec_sbox(__m128i z, __m128i shuf, __m128i k) {
  return rol1(_mm_aesdeclast_si128(_mm_shuffle_epi8(z, shuf), k));
}

template <bool final>
TARGET_AESNI std::size_t enc_src_128_t(const u8* src, std::size_t m, u8* out, u8& carry, u8& acc) {
  const __m128i shuf = ld(kPositions.reversed_inv_shift_rows);
  __m128i cv = bc(carry), av = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t b = m - 16 - i;
    __m128i z = _mm_xor_si128(ror1(ld(src + b)), ld(kPositions.ascending + (b & 255)));
    __m128i w = scan_up(enc_sbox(z, shuf, final), cv);
    st(out + i, w);
    av = _mm_xor_si128(av, w);
  }
  carry = static_cast<u8>(_mm_cvtsi128_si32(cv));
  acc ^= xor_all(av);
  return i;
}
TARGET_AESNI std::size_t enc_src_128(const u8* src, std::size_t m, u8* out, bool final, u8& carry,
                                     u8& acc) {
  return final ? enc_src_128_t<true>(src, m, out, carry, acc)
               : enc_src_128_t<false>(src, m, out, carry, acc);
}

template <bool final>
TARGET_AESNI std::size_t enc_desc_128_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  const __m128i shuf = ld(kPositions.inv_shift_rows);
  __m128i cv = bc(carry), av = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t a = lo + m - 16 - i;
    __m128i z = _mm_xor_si128(ld(b + a), ld(kPositions.ascending + ((a - lo) & 255)));
    __m128i w = scan_down(enc_sbox(z, shuf, final), cv);
    st(b + a + 1, w);
    av = _mm_xor_si128(av, w);
  }
  carry = static_cast<u8>(_mm_cvtsi128_si32(cv));
  acc ^= xor_all(av);
  return i;
}
TARGET_AESNI std::size_t enc_desc_128(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry,
                                      u8& acc) {
  return final ? enc_desc_128_t<true>(b, lo, m, carry, acc)
               : enc_desc_128_t<false>(b, lo, m, carry, acc);
}

template <bool final>
TARGET_AESNI std::size_t enc_asc_128_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  const __m128i shuf = ld(kPositions.inv_shift_rows);
  __m128i cv = bc(carry), av = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t a = lo + i;
    __m128i z = _mm_xor_si128(ld(b + a), ld(kPositions.descending + (255 - ((m - 1 - i) & 255))));
    __m128i w = scan_up(enc_sbox(z, shuf, final), cv);
    st(b + a - 1, w);
    av = _mm_xor_si128(av, w);
  }
  carry = static_cast<u8>(_mm_cvtsi128_si32(cv));
  acc ^= xor_all(av);
  return i;
}
TARGET_AESNI std::size_t enc_asc_128(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry,
                                     u8& acc) {
  return final ? enc_asc_128_t<true>(b, lo, m, carry, acc)
               : enc_asc_128_t<false>(b, lo, m, carry, acc);
}

TARGET_AESNI std::size_t dec_src_128(const u8* src, std::size_t len, u8* out, u8& acc) {
  const std::size_t m = len - 1;
  const __m128i shuf = ld(kPositions.reversed_shift_rows), m3 = bc(kLayer3Mask);
  __m128i av = _mm_setzero_si128();
  const std::size_t k = blocks_with_neighbour(m, 16);
  for (std::size_t p = 0; p < k; p += 16) {
    __m128i a = ld(src + m - 16 - p), n = ld(src + m - 17 - p);
    av = _mm_xor_si128(av, a);
    __m128i z = ror2(_mm_xor_si128(_mm_xor_si128(a, n), m3));
    st(out + p, dec_sbox(z, shuf, ld(kPositions.ascending + (p & 255))));
  }
  acc ^= xor_all(av);
  return k;
}

// ---- one-pass five-round decryption: the stages of DecryptFiveTimesStream, 16 values at a time
template <bool count>
TARGET_AESNI inline void dec_first_step128(const u8* s, u8* out, const u8* key, __m128i shuf,
                                           __m128i m3, __m128i& as, __m128i& av) {
  __m128i a = ld(s);
  __m128i z = ror2(_mm_xor_si128(_mm_xor_si128(a, ld(s - 1)), m3));
  __m128i r = _mm_aesdeclast_si128(_mm_shuffle_epi8(z, shuf), ld(key));
  if (count) {
    as = _mm_xor_si128(as, a);
    av = _mm_xor_si128(av, r);
  }
  st(out, r);
}
TARGET_AESNI std::size_t dec_first_128(const u8* top, std::size_t avail, std::size_t cnt,
                                       std::size_t own, u8* out, const u8* key, u8& acc_src,
                                       u8& acc) {
  const __m128i shuf = ld(kPositions.reversed_shift_rows), m3 = bc(kLayer3Mask);
  __m128i as = _mm_setzero_si128(), av = _mm_setzero_si128();
  // Steps that stay inside the source: step i reads down to top[-17-i].
  std::size_t n = avail >= 17 ? (avail - 17) / 16 * 16 + 16 : 0;
  if (n > cnt) n = cnt / 16 * 16;
  const std::size_t k = own < n ? own : n;
  std::size_t i = 0;
  for (; i + 256 <= k; i += 256) {  // the keys at fixed offsets
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_first_step128<true>(top - 16 - i - u, out + i + u, key + u, shuf, m3, as, av);
  }
  for (; i < k; i += 16)
    dec_first_step128<true>(top - 16 - i, out + i, key + (i & 255), shuf, m3, as, av);
  for (; i < n; i += 16)
    dec_first_step128<false>(top - 16 - i, out + i, key + (i & 255), shuf, m3, as, av);
  acc_src ^= xor_all(as);
  acc ^= xor_all(av);
  return i;
}
template <bool last, bool count>
TARGET_AESNI inline void dec_next_step128(const u8* in, u8* out, const u8* key, __m128i shuf,
                                          __m128i& av) {
  __m128i d = _mm_xor_si128(ld(in), ld(in + 1));
  __m128i r = _mm_aesdeclast_si128(_mm_shuffle_epi8(ror1(d), shuf), ld(key));
  if (last) r = rol1(r);
  if (count) av = _mm_xor_si128(av, r);
  st(out, r);
}
template <bool last>
TARGET_AESNI std::size_t dec_next_128(const u8* in, std::size_t cnt, std::size_t own, u8* out,
                                      const u8* key, u8& acc) {
  const __m128i shuf = ld(kPositions.shift_rows);
  __m128i av = _mm_setzero_si128();
  const std::size_t k = last ? 0 : (own < cnt ? own : cnt);
  std::size_t i = 0;
  for (; i + 256 <= k; i += 256) {
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_next_step128<last, true>(in + i + u, out + i + u, key + u, shuf, av);
  }
  for (; i + 16 <= k; i += 16)
    dec_next_step128<last, true>(in + i, out + i, key + (i & 255), shuf, av);
  for (; i + 256 <= cnt; i += 256) {
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_next_step128<last, false>(in + i + u, out + i + u, key + u, shuf, av);
  }
  for (; i + 16 <= cnt; i += 16)
    dec_next_step128<last, false>(in + i, out + i, key + (i & 255), shuf, av);
  acc ^= xor_all(av);
  return i;
}
TARGET_AESNI std::size_t dec_mid_128(const u8* in, std::size_t cnt, std::size_t own, u8* out,
                                     const u8* key, u8& acc) {
  return dec_next_128<false>(in, cnt, own, out, key, acc);
}
TARGET_AESNI std::size_t dec_last_128(const u8* in, std::size_t cnt, u8* out, const u8* key) {
  u8 unused = 0;
  return dec_next_128<true>(in, cnt, 0, out, key, unused);
}

}  // namespace

const BulkOps kAesniOps = {
    .encrypt_round_from_source = enc_src_128,
    .encrypt_round_down = enc_desc_128,
    .encrypt_round_up = enc_asc_128,
    .decrypt_once = dec_src_128,
    .encrypt_five_times = nullptr,  // the round-by-round steps at every length
    .decrypt_first_stage = dec_first_128,
    .decrypt_middle_stage = dec_mid_128,
    .decrypt_last_stage = dec_last_128,
    .decrypt_whole_chunk = nullptr,
};

}  // namespace gongjv::jami_detail

#endif  // GONGJV_JAMI_X86
