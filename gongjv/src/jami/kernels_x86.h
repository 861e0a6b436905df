// Internal to the SIMD kernel files (kernels_aesni.cpp, kernels_avx2.cpp, and kernels_simd128.cpp
// for WebAssembly): the constants and position tables the instruction sets share.
//
// The S-box comes from the AES round instructions: AESENCLAST with a constant round key computes
// SubBytes(ShiftRows(x)) ^ key, so shuffling x by the inverse of ShiftRows first leaves a plain
// byte-wise S-box lookup (and AESDECLAST likewise gives the inverse S-box). M1 and M3 stand for
// the layer masks jami::layer1_mask and jami::layer3_mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.h"

namespace gongjv::jami_detail::x86 {

using u8 = std::uint8_t;
inline constexpr u8 kLayer1Mask = jami::layer1_mask;
inline constexpr u8 kLayer3Mask = jami::layer3_mask;
// The round key of AESENCLAST: rotl(sbox ^ kSboxKey, 1 or 2) folds M3 in.
inline constexpr u8 kSboxKey = rotr8(kLayer3Mask, 2);

// Position masks: ascending[k] = M1 ^ k, descending[k] = M1 ^ (255 - k), both 256-periodic and
// long enough for a 32-byte load at any offset 0..255; and the byte shuffles of the S-box steps.
struct PositionTables {
  alignas(64) u8 ascending[256 + 32];
  alignas(64) u8 descending[256 + 32];
  alignas(16) u8 inv_shift_rows[16];           // undoes ShiftRows (before AESENCLAST)
  alignas(16) u8 shift_rows[16];               // undoes InvShiftRows (before AESDECLAST)
  alignas(16) u8 reversed_inv_shift_rows[16];  // reverses 16 bytes, then undoes ShiftRows
  alignas(16) u8 reversed_shift_rows[16];      // reverses 16 bytes, then undoes InvShiftRows
  alignas(16) u8 reverse[16];                  // reverses 16 bytes
  alignas(16) u8 odd254[16];                   // 254 for an odd index, 0 for an even one
};
constexpr PositionTables make_position_tables() {
  PositionTables t{};
  for (int k = 0; k < 256 + 32; ++k) {
    t.ascending[k] = static_cast<u8>(kLayer1Mask ^ (k & 255));
    t.descending[k] = static_cast<u8>(kLayer1Mask ^ ((255 - k) & 255));
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      t.inv_shift_rows[r + 4 * c] = static_cast<u8>(r + 4 * ((c - r + 4) % 4));
      t.shift_rows[r + 4 * c] = static_cast<u8>(r + 4 * ((c + r) % 4));
    }
  }
  for (int k = 0; k < 16; ++k) {
    t.reversed_inv_shift_rows[k] = static_cast<u8>(15 - t.inv_shift_rows[k]);
    t.reversed_shift_rows[k] = static_cast<u8>(15 - t.shift_rows[k]);
    t.reverse[k] = static_cast<u8>(15 - k);
    t.odd254[k] = (k & 1) ? 254 : 0;
  }
  return t;
}
inline constexpr PositionTables kPositions = make_position_tables();

// Number of leading steps a block loop of width w can do when each block also reads one byte
// beyond.
inline std::size_t blocks_with_neighbour(std::size_t m, std::size_t w) {
  return m >= w + 1 ? ((m - w - 1) / w + 1) * w : 0;
}

}  // namespace gongjv::jami_detail::x86
