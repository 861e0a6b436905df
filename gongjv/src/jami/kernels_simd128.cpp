// The 16-byte bulk steps of the jami round kernels for WebAssembly SIMD128, the counterpart of
// the SSE path (kernels_aesni.cpp). WebAssembly has no AES instructions: the S-box and its
// inverse are sixteen 16-byte tables looked up with i8x16.swizzle, which gives 0 for an index
// past 15, so table j answers only the bytes whose high nibble is j. The byte rotations are
// lane-wise shifts; the prefix XOR of layer 4 runs inside the register plus a carried byte.
#include "kernels.h"

#ifdef GONGJV_JAMI_SIMD128

#include <wasm_simd128.h>

#include "kernels_x86.h"

namespace gongjv::jami_detail {
namespace {

using namespace x86;  // the position tables and constants the x86 paths share

inline v128_t ld(const void* p) { return wasm_v128_load(p); }
inline void st(void* p, v128_t x) { wasm_v128_store(p, x); }
inline v128_t bc(u8 v) { return wasm_i8x16_splat(static_cast<int8_t>(v)); }
inline v128_t rol1(v128_t x) { return wasm_v128_or(wasm_i8x16_shl(x, 1), wasm_u8x16_shr(x, 7)); }
inline v128_t ror1(v128_t x) { return wasm_v128_or(wasm_u8x16_shr(x, 1), wasm_i8x16_shl(x, 7)); }
inline v128_t rol2(v128_t x) { return wasm_v128_or(wasm_i8x16_shl(x, 2), wasm_u8x16_shr(x, 6)); }
inline v128_t ror2(v128_t x) { return wasm_v128_or(wasm_u8x16_shr(x, 2), wasm_i8x16_shl(x, 6)); }
inline v128_t reverse(v128_t x) {
  return wasm_i8x16_shuffle(x, x, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// A 256-byte table as sixteen vectors of sixteen entries.
struct SwizzleTable {
  alignas(16) u8 part[16][16];
};
constexpr SwizzleTable split(const std::array<u8, 256>& table) {
  SwizzleTable t{};
  for (int k = 0; k < 256; ++k) t.part[k >> 4][k & 15] = table[static_cast<std::size_t>(k)];
  return t;
}
constexpr SwizzleTable kSboxParts = split(kSbox);
constexpr SwizzleTable kInverseSboxParts = split(kInverseSbox);

// table[x] for every byte of x.
inline v128_t lookup(const SwizzleTable& table, v128_t x) {
  v128_t r = wasm_i8x16_swizzle(ld(table.part[0]), x);
  const v128_t step = bc(16);
  for (int j = 1; j < 16; ++j) {
    x = wasm_i8x16_sub(x, step);  // the bytes of high nibble j become 0..15
    r = wasm_v128_or(r, wasm_i8x16_swizzle(ld(table.part[j]), x));
  }
  return r;
}

// Prefix XOR from lane 0 upwards, continuing from the broadcast byte in carry.
inline v128_t scan_up(v128_t w, v128_t& carry) {
  const v128_t z = wasm_i64x2_splat(0);
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(z, w, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(z, w, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(z, w, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(z, w, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23));
  const v128_t total =
      wasm_i8x16_shuffle(w, w, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
  w = wasm_v128_xor(w, carry);
  carry = wasm_v128_xor(carry, total);
  return w;
}
// Prefix XOR from lane 15 downwards.
inline v128_t scan_down(v128_t w, v128_t& carry) {
  const v128_t z = wasm_i64x2_splat(0);
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(w, z, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(w, z, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(w, z, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19));
  w = wasm_v128_xor(
      w, wasm_i8x16_shuffle(w, z, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23));
  const v128_t total = wasm_i8x16_shuffle(w, w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  w = wasm_v128_xor(w, carry);
  carry = wasm_v128_xor(carry, total);
  return w;
}
inline u8 xor_all(v128_t x) {
  x = wasm_v128_xor(x,
                    wasm_i8x16_shuffle(x, x, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0));
  x = wasm_v128_xor(x, wasm_i8x16_shuffle(x, x, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  x = wasm_v128_xor(x, wasm_i8x16_shuffle(x, x, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  x = wasm_v128_xor(x, wasm_i8x16_shuffle(x, x, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  return static_cast<u8>(wasm_u8x16_extract_lane(x, 0));
}
inline u8 lane0(v128_t x) { return static_cast<u8>(wasm_u8x16_extract_lane(x, 0)); }

// The S-box of z with M3 folded in, rotated as the round's data is kept (see kernels_x86.h).
inline v128_t enc_sbox(v128_t z, bool final) {
  const v128_t s = wasm_v128_xor(lookup(kSboxParts, z), bc(kSboxKey));
  return final ? rol2(s) : rol1(s);
}
// The inverse S-box of z, XOR k: a decrypt value before its last rotation.
inline v128_t dec_sbox(v128_t z, v128_t k) {
  return wasm_v128_xor(lookup(kInverseSboxParts, z), k);
}

template <bool final>
std::size_t enc_src_t(const u8* src, std::size_t m, u8* out, u8& carry, u8& acc) {
  v128_t cv = bc(carry), av = wasm_i64x2_splat(0);
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    const std::size_t b = m - 16 - i;
    const v128_t z = wasm_v128_xor(ror1(ld(src + b)), ld(kPositions.ascending + (b & 255)));
    const v128_t w = scan_up(enc_sbox(reverse(z), final), cv);
    st(out + i, w);
    av = wasm_v128_xor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
std::size_t enc_src(const u8* src, std::size_t m, u8* out, bool final, u8& carry, u8& acc) {
  return final ? enc_src_t<true>(src, m, out, carry, acc)
               : enc_src_t<false>(src, m, out, carry, acc);
}

template <bool final>
std::size_t enc_desc_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  v128_t cv = bc(carry), av = wasm_i64x2_splat(0);
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    const std::size_t a = lo + m - 16 - i;
    const v128_t z = wasm_v128_xor(ld(b + a), ld(kPositions.ascending + ((a - lo) & 255)));
    const v128_t w = scan_down(enc_sbox(z, final), cv);
    st(b + a + 1, w);
    av = wasm_v128_xor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
std::size_t enc_desc(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry, u8& acc) {
  return final ? enc_desc_t<true>(b, lo, m, carry, acc) : enc_desc_t<false>(b, lo, m, carry, acc);
}

template <bool final>
std::size_t enc_asc_t(u8* b, std::size_t lo, std::size_t m, u8& carry, u8& acc) {
  v128_t cv = bc(carry), av = wasm_i64x2_splat(0);
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    const std::size_t a = lo + i;
    const v128_t z =
        wasm_v128_xor(ld(b + a), ld(kPositions.descending + (255 - ((m - 1 - i) & 255))));
    const v128_t w = scan_up(enc_sbox(z, final), cv);
    st(b + a - 1, w);
    av = wasm_v128_xor(av, w);
  }
  carry = lane0(cv);
  acc ^= xor_all(av);
  return i;
}
std::size_t enc_asc(u8* b, std::size_t lo, std::size_t m, bool final, u8& carry, u8& acc) {
  return final ? enc_asc_t<true>(b, lo, m, carry, acc) : enc_asc_t<false>(b, lo, m, carry, acc);
}

std::size_t dec_src(const u8* src, std::size_t len, u8* out, u8& acc) {
  const std::size_t m = len - 1;
  const v128_t m3 = bc(kLayer3Mask);
  v128_t av = wasm_i64x2_splat(0);
  const std::size_t k = blocks_with_neighbour(m, 16);
  for (std::size_t p = 0; p < k; p += 16) {
    const v128_t a = ld(src + m - 16 - p), n = ld(src + m - 17 - p);
    av = wasm_v128_xor(av, a);
    const v128_t z = ror2(wasm_v128_xor(wasm_v128_xor(a, n), m3));
    st(out + p, rol1(dec_sbox(reverse(z), ld(kPositions.ascending + (p & 255)))));
  }
  acc ^= xor_all(av);
  return k;
}

// ---- one-pass five-round decryption: the stages of DecryptFiveTimesStream, 16 values at a time
std::size_t dec_first(const u8* top, std::size_t avail, std::size_t cnt, std::size_t own, u8* out,
                      const u8* key, u8& acc_src, u8& acc) {
  const v128_t m3 = bc(kLayer3Mask);
  v128_t as = wasm_i64x2_splat(0), av = wasm_i64x2_splat(0);
  // Steps that stay inside the source: step i reads down to top[-17-i].
  std::size_t n = avail >= 17 ? (avail - 17) / 16 * 16 + 16 : 0;
  if (n > cnt) n = cnt / 16 * 16;
  const std::size_t k = own < n ? own : n;
  for (std::size_t i = 0; i < n; i += 16) {
    const u8* s = top - 16 - i;
    const v128_t a = ld(s);
    const v128_t z = ror2(wasm_v128_xor(wasm_v128_xor(a, ld(s - 1)), m3));
    const v128_t r = dec_sbox(reverse(z), ld(key + (i & 255)));
    if (i + 16 <= k) {
      as = wasm_v128_xor(as, a);
      av = wasm_v128_xor(av, r);
    }
    st(out + i, r);
  }
  acc_src ^= xor_all(as);
  acc ^= xor_all(av);
  return n;
}

template <bool last>
std::size_t dec_next(const u8* in, std::size_t cnt, std::size_t own, u8* out, const u8* key,
                     u8& acc) {
  v128_t av = wasm_i64x2_splat(0);
  const std::size_t k = last ? 0 : (own < cnt ? own : cnt);
  std::size_t i = 0;
  for (; i + 16 <= cnt; i += 16) {
    const v128_t d = wasm_v128_xor(ld(in + i), ld(in + i + 1));
    v128_t r = dec_sbox(ror1(d), ld(key + (i & 255)));
    if (last) r = rol1(r);
    if (i + 16 <= k) av = wasm_v128_xor(av, r);
    st(out + i, r);
  }
  acc ^= xor_all(av);
  return i;
}
std::size_t dec_mid(const u8* in, std::size_t cnt, std::size_t own, u8* out, const u8* key,
                    u8& acc) {
  return dec_next<false>(in, cnt, own, out, key, acc);
}
std::size_t dec_last(const u8* in, std::size_t cnt, u8* out, const u8* key) {
  u8 unused = 0;
  return dec_next<true>(in, cnt, 0, out, key, unused);
}

}  // namespace

const BulkOps kSimd128Ops = {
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

#endif  // GONGJV_JAMI_SIMD128
