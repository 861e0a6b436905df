// The 16-byte bulk steps of the jami round kernels on 64-bit ARM (NEON + the ARMv8 Cryptography
// Extension). The byte arithmetic is NEON (Advanced SIMD, part of every ARMv8-A profile Linux
// runs on); the S-box is one AESE (AESD for the inverse) with a zero round key, after a TBL that
// undoes its ShiftRows (InvShiftRows). Every function carries a target attribute for the
// extension, so the library still runs on a CPU without it; the dispatch (kernels_dispatch.cpp)
// hands these steps out only when getauxval(AT_HWCAP) reports both ASIMD and AES. The steps
// mirror the AES-NI ones (kernels_aesni.cpp) one to one: the prefix XOR of layer 4 runs inside
// the register (log-step shift-and-XOR) plus a carried byte, decryption as five stages over a
// cached chunk (see DecryptFiveTimesStream).
#include "kernels.h"

#ifdef GONGJV_JAMI_NEON

#include <arm_neon.h>

#include "kernels_simd.h"

namespace gongjv::jami_detail {
namespace {

using namespace simd;

#if defined(__clang__)
#define TARGET_NEON_AES __attribute__((target("neon,aes")))
#else
#define TARGET_NEON_AES __attribute__((target("+simd+crypto")))
#endif

using v16 = uint8x16_t;

TARGET_NEON_AES inline v16 ld(const u8* p) { return vld1q_u8(p); }
TARGET_NEON_AES inline void st(u8* p, v16 x) { vst1q_u8(p, x); }
TARGET_NEON_AES inline v16 bc(u8 v) { return vdupq_n_u8(v); }
TARGET_NEON_AES inline v16 zero() { return vdupq_n_u8(0); }
TARGET_NEON_AES inline v16 eor(v16 a, v16 b) { return veorq_u8(a, b); }
// Rotations by shift and insert: (x << k) with the top k bits of x shifted in below, and back.
TARGET_NEON_AES inline v16 rol1(v16 x) { return vsriq_n_u8(vshlq_n_u8(x, 1), x, 7); }
TARGET_NEON_AES inline v16 ror1(v16 x) { return vsliq_n_u8(vshrq_n_u8(x, 1), x, 7); }
TARGET_NEON_AES inline v16 rol2(v16 x) { return vsriq_n_u8(vshlq_n_u8(x, 2), x, 6); }
TARGET_NEON_AES inline v16 ror2(v16 x) { return vsliq_n_u8(vshrq_n_u8(x, 2), x, 6); }
// Prefix XOR from lane 0 upwards, continuing from the broadcast byte in carry.
TARGET_NEON_AES inline v16 scan_up(v16 w, v16& carry) {
  w = eor(w, vextq_u8(zero(), w, 15));  // each lane XOR the one below it
  w = eor(w, vextq_u8(zero(), w, 14));
  w = eor(w, vextq_u8(zero(), w, 12));
  w = eor(w, vextq_u8(zero(), w, 8));
  v16 total = vdupq_laneq_u8(w, 15);  // off the carried dependency chain
  w = eor(w, carry);
  carry = eor(carry, total);
  return w;
}
// Prefix XOR from lane 15 downwards.
TARGET_NEON_AES inline v16 scan_down(v16 w, v16& carry) {
  w = eor(w, vextq_u8(w, zero(), 1));  // each lane XOR the one above it
  w = eor(w, vextq_u8(w, zero(), 2));
  w = eor(w, vextq_u8(w, zero(), 4));
  w = eor(w, vextq_u8(w, zero(), 8));
  v16 total = vdupq_laneq_u8(w, 0);
  w = eor(w, carry);
  carry = eor(carry, total);
  return w;
}
TARGET_NEON_AES inline u8 xor_all(v16 x) {
  uint64x2_t q = vreinterpretq_u64_u8(x);
  std::uint64_t w = vgetq_lane_u64(q, 0) ^ vgetq_lane_u64(q, 1);
  w ^= w >> 32;
  w ^= w >> 16;
  w ^= w >> 8;
  return static_cast<u8>(w);
}
TARGET_NEON_AES inline u8 lane0(v16 x) { return vgetq_lane_u8(x, 0); }
// SubBytes of z shuffled by shuf (which undoes AESE's ShiftRows), XOR k: AES-NI's AESENCLAST.
TARGET_NEON_AES inline v16 sub_bytes(v16 z, v16 shuf, v16 k) {
  return eor(vaeseq_u8(vqtbl1q_u8(z, shuf), zero()), k);
}
// InvSubBytes of z shuffled by shuf (which undoes AESD's InvShiftRows), XOR k: AESDECLAST.
TARGET_NEON_AES inline v16 inv_sub_bytes(v16 z, v16 shuf, v16 k) {
  return eor(vaesdq_u8(vqtbl1q_u8(z, shuf), zero()), k);
}
TARGET_NEON_AES inline v16 enc_sbox(v16 z, v16 shuf, bool final) {
  v16 s = sub_bytes(z, shuf, bc(kSboxKey));
  return final ? rol2(s) : rol1(s);
}

template <bool final>
TARGET_NEON_AES std::size_t enc_src_t(const u8* src, std::size_t m, u8* out, u8& carry, u8& acc) {
  const v16 shuf = ld(kPositions.reversed_inv_shift_rows);
  v16 cv = bc(carry), av = zero();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t b = m - 16 - i;
    v16 z = eor(ror1(ld(src + b)), ld(kPositions.ascending + (b & 255)));
    v16 w = scan_up(enc_sbox(z, shuf, final), cv);
    st(out + i, w);
    av = eor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
TARGET_NEON_AES std::size_t enc_src(const u8* src, std::size_t m, u8* out, bool final, u8& carry,
                                    u8& acc) {
  return final ? enc_src_t<true>(src, m, out, carry, acc)
               : enc_src_t<false>(src, m, out, carry, acc);
}

template <bool final>
TARGET_NEON_AES std::size_t enc_desc_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  const v16 shuf = ld(kPositions.inv_shift_rows);
  v16 cv = bc(carry), av = zero();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t a = lo + m - 16 - i;
    v16 z = eor(ld(b + a), ld(kPositions.ascending + ((a - lo) & 255)));
    v16 w = scan_down(enc_sbox(z, shuf, final), cv);
    st(b + a + 1, w);
    av = eor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
TARGET_NEON_AES std::size_t enc_desc(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry,
                                     u8& acc) {
  return final ? enc_desc_t<true>(b, lo, m, carry, acc) : enc_desc_t<false>(b, lo, m, carry, acc);
}

template <bool final>
TARGET_NEON_AES std::size_t enc_asc_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  const v16 shuf = ld(kPositions.inv_shift_rows);
  v16 cv = bc(carry), av = zero();
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    std::size_t a = lo + i;
    v16 z = eor(ld(b + a), ld(kPositions.descending + (255 - ((m - 1 - i) & 255))));
    v16 w = scan_up(enc_sbox(z, shuf, final), cv);
    st(b + a - 1, w);
    av = eor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
TARGET_NEON_AES std::size_t enc_asc(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry,
                                    u8& acc) {
  return final ? enc_asc_t<true>(b, lo, m, carry, acc) : enc_asc_t<false>(b, lo, m, carry, acc);
}

TARGET_NEON_AES std::size_t dec_src(const u8* src, std::size_t len, u8* out, u8& acc) {
  const std::size_t m = len - 1;
  const v16 shuf = ld(kPositions.reversed_shift_rows), m3 = bc(kLayer3Mask);
  v16 av = zero();
  const std::size_t k = blocks_with_neighbour(m, 16);
  for (std::size_t p = 0; p < k; p += 16) {
    v16 a = ld(src + m - 16 - p), n = ld(src + m - 17 - p);
    av = eor(av, a);
    v16 z = ror2(eor(eor(a, n), m3));
    st(out + p, rol1(inv_sub_bytes(z, shuf, ld(kPositions.ascending + (p & 255)))));
  }
  acc ^= xor_all(av);
  return k;
}

// ---- one-pass five-round decryption: the stages of DecryptFiveTimesStream, 16 values at a time
template <bool count>
TARGET_NEON_AES inline void dec_first_step(const u8* s, u8* out, const u8* key, v16 shuf, v16 m3,
                                           v16& as, v16& av) {
  v16 a = ld(s);
  v16 z = ror2(eor(eor(a, ld(s - 1)), m3));
  v16 r = inv_sub_bytes(z, shuf, ld(key));
  if (count) {
    as = eor(as, a);
    av = eor(av, r);
  }
  st(out, r);
}
TARGET_NEON_AES std::size_t dec_first(const u8* top, std::size_t avail, std::size_t cnt,
                                      std::size_t own, u8* out, const u8* key, u8& acc_src,
                                      u8& acc) {
  const v16 shuf = ld(kPositions.reversed_shift_rows), m3 = bc(kLayer3Mask);
  v16 as = zero(), av = zero();
  // Steps that stay inside the source: step i reads down to top[-17-i].
  std::size_t n = avail >= 17 ? (avail - 17) / 16 * 16 + 16 : 0;
  if (n > cnt) n = cnt / 16 * 16;
  const std::size_t k = own < n ? own : n;
  std::size_t i = 0;
  for (; i + 256 <= k; i += 256) {  // the keys at fixed offsets
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_first_step<true>(top - 16 - i - u, out + i + u, key + u, shuf, m3, as, av);
  }
  for (; i < k; i += 16)
    dec_first_step<true>(top - 16 - i, out + i, key + (i & 255), shuf, m3, as, av);
  for (; i < n; i += 16)
    dec_first_step<false>(top - 16 - i, out + i, key + (i & 255), shuf, m3, as, av);
  acc_src ^= xor_all(as);
  acc ^= xor_all(av);
  return i;
}
template <bool last, bool count>
TARGET_NEON_AES inline void dec_next_step(const u8* in, u8* out, const u8* key, v16 shuf, v16& av) {
  v16 r = inv_sub_bytes(ror1(eor(ld(in), ld(in + 1))), shuf, ld(key));
  if (last) r = rol1(r);
  if (count) av = eor(av, r);
  st(out, r);
}
template <bool last>
TARGET_NEON_AES std::size_t dec_next(const u8* in, std::size_t cnt, std::size_t own, u8* out,
                                     const u8* key, u8& acc) {
  const v16 shuf = ld(kPositions.shift_rows);
  v16 av = zero();
  const std::size_t k = last ? 0 : (own < cnt ? own : cnt);
  std::size_t i = 0;
  for (; i + 256 <= k; i += 256) {
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_next_step<last, true>(in + i + u, out + i + u, key + u, shuf, av);
  }
  for (; i + 16 <= k; i += 16)
    dec_next_step<last, true>(in + i, out + i, key + (i & 255), shuf, av);
  for (; i + 256 <= cnt; i += 256) {
#pragma GCC unroll 16
    for (std::size_t u = 0; u < 256; u += 16)
      dec_next_step<last, false>(in + i + u, out + i + u, key + u, shuf, av);
  }
  for (; i + 16 <= cnt; i += 16)
    dec_next_step<last, false>(in + i, out + i, key + (i & 255), shuf, av);
  acc ^= xor_all(av);
  return i;
}
TARGET_NEON_AES std::size_t dec_mid(const u8* in, std::size_t cnt, std::size_t own, u8* out,
                                    const u8* key, u8& acc) {
  return dec_next<false>(in, cnt, own, out, key, acc);
}
TARGET_NEON_AES std::size_t dec_last(const u8* in, std::size_t cnt, u8* out, const u8* key) {
  u8 unused = 0;
  return dec_next<true>(in, cnt, 0, out, key, unused);
}

}  // namespace

const BulkOps kNeonAesOps = {
    .encrypt_round_from_source = enc_src,
    .encrypt_round_down = enc_desc,
    .encrypt_round_up = enc_asc,
    .decrypt_once = dec_src,
    .encrypt_five_times = nullptr,  // the round-by-round steps at every length
    .decrypt_first_stage = dec_first,
    .decrypt_middle_stage = dec_mid,
    .decrypt_last_stage = dec_last,
    .decrypt_whole_chunk = nullptr,
};

}  // namespace gongjv::jami_detail

#endif  // GONGJV_JAMI_NEON
