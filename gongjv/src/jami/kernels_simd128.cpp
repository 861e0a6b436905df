// The 16-byte bulk steps of the jami round kernels for WebAssembly SIMD128: the step type of the
// shared block loops (kernels_drivers.inc), the whole file compiled with -msimd128. WebAssembly
// has no AES instructions: the S-box and its
// inverse are computed with nine 16-entry tables looked up by i8x16.swizzle, the inversion in
// GF(2^8) done as arithmetic over GF(16) (see NibbleSbox). The byte rotations are lane-wise
// shifts; the prefix XOR of layer 4 runs inside the register plus a carried byte.
#include "kernels.h"

// Built for WebAssembly compiled with SIMD (-msimd128).
#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include "kernels_simd.h"

namespace gongjv::jami_detail::simd128 {
namespace {  // internal to this file, each instruction set's own

using namespace simd;  // the position tables and constants the SIMD paths share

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

// ---- The S-box by nibble tables --------------------------------------------------------------
// GF(2^8) (AES: x^8 + x^4 + x^3 + x + 1) is taken to the tower GF(16)[y] / (y^2 + y + L), with
// GF(16) = GF(2)[z] / (z^4 + z + 1), by the linear map sending x to B (a root of the AES
// polynomial in the tower). There an element h y + l has the inverse (h y + h + l) / D with
// D = L h^2 + h l + l^2. With i = h L, k = l, j = i + k and A = 1 / L, the values
//   io = 1 / (1/i + A/k) + j  =  D / (h + l)          (1 / the inverse's low half)
//   jo = 1 / (1/j + A/k) + i                          (1 / a mix of its two halves)
// take only 16-entry tables and XORs, and the S-box's output is a linear function of 1/io and
// 1/jo: out_io[io] ^ out_jo[jo]. A division by 0 stands as 0x80, which swizzle (like any index
// past 15) turns into 0, i.e. 1/infinity; the XORs keep such a byte past 15. Every one of the
// 256 inputs is checked against the tables below at compile time.
namespace nibble {

constexpr u8 kL = 8;     // y^2 + y + 8 is irreducible over GF(16)
constexpr u8 kB = 0x20;  // 2 y + 0 is a root of the AES polynomial in the tower
constexpr u8 kInfinity = 0x80;

constexpr u8 mul16(u8 a, u8 b) {
  unsigned r = 0;
  for (int i = 0; i < 4; ++i)
    if ((b >> i) & 1) r ^= static_cast<unsigned>(a) << i;
  for (int i = 7; i >= 4; --i)
    if ((r >> i) & 1) r ^= 0x13u << (i - 4);
  return static_cast<u8>(r);
}
constexpr u8 inv16(u8 a) {
  for (u8 b = 1; b < 16; ++b)
    if (mul16(a, b) == 1) return b;
  return 0;
}
// The product in the tower of h1 y + l1 and h2 y + l2 (high nibble h, low nibble l).
constexpr u8 tower_mul(u8 x, u8 w) {
  const u8 h1 = x >> 4, l1 = x & 15, h2 = w >> 4, l2 = w & 15;
  const u8 hh = mul16(h1, h2);
  return static_cast<u8>((hh ^ mul16(h1, l2) ^ mul16(l1, h2)) << 4 |
                         (mul16(hh, kL) ^ mul16(l1, l2)));
}
struct Maps {
  std::array<u8, 256> to_tower{}, from_tower{};
};
constexpr Maps maps() {
  Maps m;
  u8 power[8] = {1};
  for (int k = 1; k < 8; ++k) power[k] = tower_mul(power[k - 1], kB);
  for (int x = 0; x < 256; ++x) {
    u8 t = 0;
    for (int k = 0; k < 8; ++k)
      if ((x >> k) & 1) t ^= power[k];
    m.to_tower[static_cast<std::size_t>(x)] = t;
    m.from_tower[t] = static_cast<u8>(x);
  }
  return m;
}
constexpr Maps kMaps = maps();
constexpr u8 rotl(u8 x, int s) { return static_cast<u8>(x << s | x >> (8 - s)); }
// The linear parts of the S-box's affine map and of its inverse.
constexpr u8 affine(u8 b) { return b ^ rotl(b, 1) ^ rotl(b, 2) ^ rotl(b, 3) ^ rotl(b, 4); }
constexpr u8 inverse_affine(u8 b) { return rotl(b, 1) ^ rotl(b, 3) ^ rotl(b, 6); }

}  // namespace nibble

struct NibbleSbox {
  alignas(16) u8 in_lo[16];   // (i, k) of the input's low nibble, as i << 4 | k
  alignas(16) u8 in_hi[16];   // (i, k) of the input's high nibble
  alignas(16) u8 a_over[16];  // A / k
  alignas(16) u8 inv[16];     // 1 / v
  alignas(16) u8 out_io[16];  // the output's share from io
  alignas(16) u8 out_jo[16];  // the output's share from jo
};

// The tables of the S-box (forward) or of its inverse. Forward: x goes into the tower as it is,
// and the output leaves through the affine map without its constant (0x63, added by the caller).
// Inverse: x ^ 0x63 goes back through the affine map first, and the output leaves as it is.
constexpr NibbleSbox nibble_sbox(bool forward) {
  using namespace nibble;
  NibbleSbox t{};
  const auto into = [forward](u8 x) {  // x's (i, k)
    const u8 v = forward ? x : inverse_affine(x);
    const u8 tower = kMaps.to_tower[v];
    return static_cast<u8>(mul16(tower >> 4, kL) << 4 | (tower & 15));
  };
  const auto out = [forward](u8 tower) {
    const u8 v = kMaps.from_tower[tower];
    return forward ? affine(v) : v;
  };
  const u8 a = inv16(kL);
  const u8 mix = mul16(1 ^ a, inv16(a));  // (1 + A) / A
  for (u8 v = 0; v < 16; ++v) {
    // The inverse's constant (0x05 = inverse_affine(0x63)) rides on the low nibble's table.
    t.in_lo[v] = forward ? into(v) : static_cast<u8>(into(v) ^ into(0x63));
    t.in_hi[v] = into(static_cast<u8>(v << 4));
    t.a_over[v] = v == 0 ? kInfinity : mul16(a, inv16(v));
    t.inv[v] = v == 0 ? kInfinity : inv16(v);
    const u8 low = inv16(v);              // the inverse's low half, from io
    const u8 high = mul16(inv16(v), kL);  // its high half's share from jo: (1 / jo) / A
    t.out_io[v] = out(static_cast<u8>(mul16(mix, low) << 4 | low));
    t.out_jo[v] = out(static_cast<u8>(high << 4));
  }
  return t;
}
constexpr NibbleSbox kSboxNibbles = nibble_sbox(true);
constexpr NibbleSbox kInverseSboxNibbles = nibble_sbox(false);
constexpr u8 kSboxConstant = 0x63;

// One byte through the tables, as sub_bytes does it 16 at a time (swizzle: 0 past index 15).
constexpr u8 sub_byte(const NibbleSbox& t, u8 x) {
  const auto swizzle = [](const u8(&table)[16], unsigned index) -> u8 {
    return index < 16 ? table[index] : 0;
  };
  const u8 v = swizzle(t.in_lo, x & 15u) ^ swizzle(t.in_hi, x >> 4);
  const u8 i = v >> 4, k = v & 15, j = i ^ k;
  const u8 ak = swizzle(t.a_over, k);
  const u8 io = swizzle(t.inv, static_cast<u8>(swizzle(t.inv, i) ^ ak)) ^ j;
  const u8 jo = swizzle(t.inv, static_cast<u8>(swizzle(t.inv, j) ^ ak)) ^ i;
  return swizzle(t.out_io, io) ^ swizzle(t.out_jo, jo);
}
constexpr bool tables_match() {
  for (unsigned x = 0; x < 256; ++x) {
    if ((sub_byte(kSboxNibbles, static_cast<u8>(x)) ^ kSboxConstant) != kSbox[x]) return false;
    if (sub_byte(kInverseSboxNibbles, static_cast<u8>(x)) != kInverseSbox[x]) return false;
  }
  return true;
}
static_assert(tables_match(), "the nibble tables must give the S-box and its inverse");

// t's substitution of every byte of x: sub_byte, sixteen lanes at a time.
inline v128_t sub_bytes(const NibbleSbox& t, v128_t x) {
  const v128_t low = bc(0x0F);
  const v128_t v = wasm_v128_xor(wasm_i8x16_swizzle(ld(t.in_lo), wasm_v128_and(x, low)),
                                 wasm_i8x16_swizzle(ld(t.in_hi), wasm_u8x16_shr(x, 4)));
  const v128_t i = wasm_u8x16_shr(v, 4), k = wasm_v128_and(v, low), j = wasm_v128_xor(i, k);
  const v128_t inv = ld(t.inv);
  const v128_t ak = wasm_i8x16_swizzle(ld(t.a_over), k);
  const v128_t io =
      wasm_v128_xor(wasm_i8x16_swizzle(inv, wasm_v128_xor(wasm_i8x16_swizzle(inv, i), ak)), j);
  const v128_t jo =
      wasm_v128_xor(wasm_i8x16_swizzle(inv, wasm_v128_xor(wasm_i8x16_swizzle(inv, j), ak)), i);
  return wasm_v128_xor(wasm_i8x16_swizzle(ld(t.out_io), io), wasm_i8x16_swizzle(ld(t.out_jo), jo));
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

// The step type of the shared block loops. The S-box has M3 folded in (kSboxKey) and, the tables
// leaving out the affine map's constant, that constant with it.
struct Step {
  using reg = v128_t;
  static constexpr std::size_t kWidth = 16;

  static reg ld(const void* p) { return simd128::ld(p); }
  static void st(void* p, reg x) { simd128::st(p, x); }
  static reg bc(u8 v) { return simd128::bc(v); }
  static reg zero() { return wasm_i64x2_splat(0); }
  static reg eor(reg a, reg b) { return wasm_v128_xor(a, b); }
  static reg rol1(reg x) { return simd128::rol1(x); }
  static reg ror1(reg x) { return simd128::ror1(x); }
  static reg rol2(reg x) { return simd128::rol2(x); }
  static reg ror2(reg x) { return simd128::ror2(x); }
  static reg scan_up(reg w, reg& carry) { return simd128::scan_up(w, carry); }
  static u8 xor_all(reg x) { return simd128::xor_all(x); }
  static u8 lane0(reg x) { return simd128::lane0(x); }

  static reg sub(reg z) {
    return wasm_v128_xor(sub_bytes(kSboxNibbles, z), bc(kSboxConstant ^ kSboxKey));
  }
  static reg sub_reversed(reg z) { return sub(reverse(z)); }
  static reg sub_down(reg z) { return sub(z); }
  static reg scan_down(reg w, reg& carry) { return simd128::scan_down(w, carry); }
  static reg store_down(reg w) { return w; }
  static reg inv_sub(reg z, reg k) { return wasm_v128_xor(sub_bytes(kInverseSboxNibbles, z), k); }
  static reg inv_sub_reversed(reg z, reg k) { return inv_sub(reverse(z), k); }
};

#include "kernels_drivers.inc"

}  // namespace
}  // namespace gongjv::jami_detail::simd128

namespace gongjv::jami_detail {
namespace {
// The round-by-round steps at every length.
constinit const BulkOps kSimd128Ops = simd128::bulk_ops<simd128::Step>(nullptr, nullptr);
}  // namespace

// A module built with SIMD runs only where SIMD is.
constinit const PathKernels kSimd128Kernels = {[] { return true; }, &kSimd128Ops};
}  // namespace gongjv::jami_detail

#else
constinit const gongjv::jami_detail::PathKernels gongjv::jami_detail::kSimd128Kernels = {};
#endif
