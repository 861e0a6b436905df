// The 32-byte bulk steps of the jami round kernels (AVX2 + VAES + VPCLMULQDQ): the step type of
// the shared block loops (kernels_drivers.inc), and the whole-text steps only this path has.
// Everything here is compiled for that instruction set by a target region, so the library still
// runs on any x86 CPU; the dispatch (kernels_dispatch.cpp) hands these steps out only when the CPU
// has them. The prefix XOR of layer 4 runs inside the register (a carry-less multiply) plus a
// carried byte. For longer texts all five encryption rounds run over 32 lanes instead (see
// enc_five_256), where the prefix XOR needs no work inside the register at all. Decryption runs as
// five stages over a cached chunk (see DecryptFiveTimesStream), the position masks riding in
// AESDECLAST's round key.
#include "kernels.h"

// Built on x86 targets (GCC and Clang, any operating system).
#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <memory>
#include <new>

#include "kernels_simd.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,vaes,aes,vpclmulqdq,pclmul"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,vaes,aes,vpclmulqdq,pclmul")
#endif

namespace gongjv::jami_detail::avx2 {
namespace {  // internal to this file, each instruction set's own

using namespace simd;

// Lambdas take the target of the region by an attribute of their own.
#define TARGET_AVX2_LAMBDA __attribute__((target("avx2,vaes,aes,vpclmulqdq,pclmul")))

inline __m256i ld2(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline __m128i ld(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void st2(void* p, __m256i x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
inline __m256i bc2(u8 v) { return _mm256_set1_epi8(static_cast<char>(v)); }
// A 16-byte table in both halves.
inline __m256i shuf16(const u8* m) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}
inline __m256i rol1(__m256i x) {
  return _mm256_sub_epi8(_mm256_add_epi8(x, x), _mm256_cmpgt_epi8(_mm256_setzero_si256(), x));
}
inline __m256i ror1(__m256i x) {
  const __m256i one = bc2(1);
  return _mm256_avg_epu8(x, _mm256_cmpeq_epi8(_mm256_and_si256(x, one), one));
}
inline __m256i rol2(__m256i x) {
  return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(x, 2), bc2(0xFC)),
                         _mm256_and_si256(_mm256_srli_epi16(x, 6), bc2(0x03)));
}
inline __m256i ror2(__m256i x) {
  return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(x, 2), bc2(0x3F)),
                         _mm256_and_si256(_mm256_slli_epi16(x, 6), bc2(0xC0)));
}
// Prefix XOR of the bytes inside each 16-byte half: a carry-less product with 0x0101..01
// accumulates every byte into the higher ones of its 8-byte word; the upper word then takes
// the lower word's total, which the product's upper half XOR the lower prefix give.
inline __m256i half_prefix(__m256i x) {
  const __m256i c = _mm256_set1_epi64x(0x0101010101010101LL);
  __m256i pa = _mm256_clmulepi64_epi128(x, c, 0x00);
  __m256i pb = _mm256_clmulepi64_epi128(x, c, 0x01);
  return _mm256_xor_si256(pa, _mm256_slli_si256(_mm256_xor_si256(pa, pb), 8));
}
inline u8 xor_all(__m256i x) {
  __m128i h = _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  h = _mm_xor_si128(h, _mm_srli_si128(h, 8));
  h = _mm_xor_si128(h, _mm_srli_si128(h, 4));
  h = _mm_xor_si128(h, _mm_srli_si128(h, 2));
  h = _mm_xor_si128(h, _mm_srli_si128(h, 1));
  return static_cast<u8>(_mm_cvtsi128_si32(h));
}
inline __m256i swap_halves(__m256i x) { return _mm256_permute4x64_epi64(x, 0x4E); }

// The step type of the shared block loops: AESENCLAST and AESDECLAST work on each 16-byte half,
// so a block reversed is its halves swapped and each half reversed by the S-box's shuffle.
struct Step {
  using reg = __m256i;
  static constexpr std::size_t kWidth = 32;

  static reg ld(const void* p) { return ld2(p); }
  static void st(void* p, reg x) { st2(p, x); }
  static reg bc(u8 v) { return bc2(v); }
  static reg zero() { return _mm256_setzero_si256(); }
  static reg eor(reg a, reg b) { return _mm256_xor_si256(a, b); }
  static reg rol1(reg x) { return avx2::rol1(x); }
  static reg ror1(reg x) { return avx2::ror1(x); }
  static reg rol2(reg x) { return avx2::rol2(x); }
  static reg ror2(reg x) { return avx2::ror2(x); }
  // Prefix XOR over all 32 bytes from byte 0 upwards, continuing from the broadcast byte in
  // carry. t holds each half's total; swapping the halves of t gives the low total for the high
  // half and, XORed with t, the block's total for the carry (kept off the carried dependency
  // chain).
  static reg scan_up(reg w, reg& carry) {
    w = half_prefix(w);
    reg t = _mm256_shuffle_epi8(w, bc2(15));
    reg sw = _mm256_permute2x128_si256(t, t, 0x01);
    w = _mm256_xor_si256(w, _mm256_blend_epi32(_mm256_setzero_si256(), sw, 0xF0));
    w = _mm256_xor_si256(w, carry);
    carry = _mm256_xor_si256(carry, _mm256_xor_si256(t, sw));
    return w;
  }
  // The descending round keeps each half reversed (by the S-box's shuffle): the prefix XOR then
  // runs with the high half first and each half upwards, and the halves are turned back on
  // storing.
  static reg scan_down(reg w, reg& carry) {
    w = half_prefix(w);
    reg t = _mm256_shuffle_epi8(w, bc2(15));
    reg sw = _mm256_permute2x128_si256(t, t, 0x01);
    w = _mm256_xor_si256(w, _mm256_blend_epi32(sw, _mm256_setzero_si256(), 0xF0));
    w = _mm256_xor_si256(w, carry);
    carry = _mm256_xor_si256(carry, _mm256_xor_si256(t, sw));
    return w;
  }
  static u8 xor_all(reg x) { return avx2::xor_all(x); }
  static u8 lane0(reg x) { return static_cast<u8>(_mm256_cvtsi256_si32(x)); }

  reg sub(reg z) const {
    return _mm256_aesenclast_epi128(_mm256_shuffle_epi8(z, inv_shift_rows), key);
  }
  reg sub_down(reg z) const {
    return _mm256_aesenclast_epi128(_mm256_shuffle_epi8(z, reversed_inv_shift_rows), key);
  }
  reg sub_reversed(reg z) const { return sub_down(swap_halves(z)); }
  reg store_down(reg w) const { return _mm256_shuffle_epi8(w, reverse); }
  reg inv_sub(reg z, reg k) const {
    return _mm256_aesdeclast_epi128(_mm256_shuffle_epi8(z, shift_rows), k);
  }
  reg inv_sub_reversed(reg z, reg k) const {
    return _mm256_aesdeclast_epi128(_mm256_shuffle_epi8(swap_halves(z), reversed_shift_rows), k);
  }

  // Its constant registers, loaded once per call (a constructor of its own takes the target).
  Step()
      : key(bc2(kSboxKey)),
        inv_shift_rows(shuf16(kPositions.inv_shift_rows)),
        reversed_inv_shift_rows(shuf16(kPositions.reversed_inv_shift_rows)),
        shift_rows(shuf16(kPositions.shift_rows)),
        reversed_shift_rows(shuf16(kPositions.reversed_shift_rows)),
        reverse(shuf16(kPositions.reverse)) {}

  reg key;
  reg inv_shift_rows;
  reg reversed_inv_shift_rows;
  reg shift_rows;
  reg reversed_shift_rows;
  reg reverse;
};

#include "kernels_drivers.inc"

// A whole chunk away from the body's start: the five stages in one call, the checksum lanes kept
// in acc (5 x 32 bytes: the source, then the four middle stages) from chunk to chunk.
template <bool last>
inline void dec_chunk_next(const Step& v, const u8* in, u8* out, const u8* key, __m256i& av) {
  constexpr std::size_t C = DecryptFiveTimesStream::kChunk;
  for (std::size_t i = 0; i < C; i += 256) {
#pragma GCC unroll 8
    for (std::size_t u = 0; u < 256; u += 32)
      dec_next_step<Step, last, !last>(v, in + i + u, out + i + u, key + u, av);
  }
  if (!last) dec_next_step<Step, false, false>(v, in + C, out + C, key + (C & 255), av);
}
void dec_chunk_256(const u8* top, u8* const* b, u8* out, const u8* const* keys, u8* const* lanes) {
  constexpr std::size_t C = DecryptFiveTimesStream::kChunk;
  const Step v;
  const __m256i m3 = bc2(kLayer3Mask);
  __m256i as = ld2(lanes[0]), a1 = ld2(lanes[1]), a2 = ld2(lanes[2]), a3 = ld2(lanes[3]),
          a4 = ld2(lanes[4]);
  for (std::size_t i = 0; i < C; i += 256) {
#pragma GCC unroll 8
    for (std::size_t u = 0; u < 256; u += 32)
      dec_first_step<Step, true>(v, top - 32 - i - u, b[0] + i + u, keys[0] + u, m3, as, a1);
  }
  dec_first_step<Step, false>(v, top - 32 - C, b[0] + C, keys[0] + (C & 255), m3, as, a1);
  dec_chunk_next<false>(v, b[0], b[1], keys[1], a2);
  dec_chunk_next<false>(v, b[1], b[2], keys[2], a3);
  dec_chunk_next<false>(v, b[2], b[3], keys[3], a4);
  __m256i unused = _mm256_setzero_si256();
  dec_chunk_next<true>(v, b[3], out, keys[4], unused);
  st2(lanes[0], as);
  st2(lanes[1], a1);
  st2(lanes[2], a2);
  st2(lanes[3], a3);
  st2(lanes[4], a4);
}

// ---- five encryption rounds over 32 lanes ----------------------------------------------------
// The text is spread over 32 lanes: lane segment s holds S consecutive steps of a round, and
// register t (32 bytes) holds step s*S + t of every segment. The prefix XOR then runs down the
// registers with one XOR each, and no byte ever moves inside a register: the position masks are
// per-lane tables, and the ShiftRows of AESENCLAST only renames which lane holds which segment.
// Each lane's chain starts from 0, so a segment's bytes are off by the XOR of everything before
// it (one byte per segment, C below); the next round folds that byte into its mask, and the last
// round applies it on the way out. Each round reverses the order: step i of round r+1 reads the
// element that round r wrote at virtual index P-1-v (P = 32*S), so it reads register S-1-t of the
// previous round, from the same lane, and writes its result back into the same slot.
struct LaneRound {
  std::size_t off;  // virtual index of step 0
  std::size_t m;    // steps (input length of the round)
};

// 16x16 byte transposes inside each 128-bit half, in two phases that each keep only a few
// registers busy (one pass of four stages over all 16 rows spills half of them): rows 4g..4g+3
// interleave into G[4g..4g+3] (bytes, then 16-bit words), and output c = 4p+q then comes from
// G[p], G[4+p], G[8+p], G[12+p] (32-bit, then 64-bit words). Output c holds byte c of every row.
inline void transpose_group(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i* g) {
  const __m256i a0 = _mm256_unpacklo_epi8(r0, r1), a1 = _mm256_unpackhi_epi8(r0, r1);
  const __m256i a2 = _mm256_unpacklo_epi8(r2, r3), a3 = _mm256_unpackhi_epi8(r2, r3);
  g[0] = _mm256_unpacklo_epi16(a0, a2);
  g[1] = _mm256_unpackhi_epi16(a0, a2);
  g[2] = _mm256_unpacklo_epi16(a1, a3);
  g[3] = _mm256_unpackhi_epi16(a1, a3);
}
inline void transpose_outputs(const __m256i* G, int p, __m256i* o) {
  const __m256i c0 = _mm256_unpacklo_epi32(G[p], G[4 + p]),
                c1 = _mm256_unpackhi_epi32(G[p], G[4 + p]);
  const __m256i c2 = _mm256_unpacklo_epi32(G[8 + p], G[12 + p]),
                c3 = _mm256_unpackhi_epi32(G[8 + p], G[12 + p]);
  o[0] = _mm256_unpacklo_epi64(c0, c2);
  o[1] = _mm256_unpackhi_epi64(c0, c2);
  o[2] = _mm256_unpacklo_epi64(c1, c3);
  o[3] = _mm256_unpackhi_epi64(c1, c3);
}

// One round down the registers (upwards or downwards in memory), in place. The carry is each
// lane's running prefix; acc_out gets each lane's XOR over t of the prefix, which (S even) is the
// XOR of the odd steps' terms.
template <bool final>
void lane_chain(u8* buf, std::size_t S, bool up, const u8* ktab, u8* acc_out) {
  const __m256i key = bc2(kSboxKey);
  __m256i carry = _mm256_setzero_si256(), acc = _mm256_setzero_si256();
  u8* const base = up ? buf : buf + 32 * (S - 1);
  const std::ptrdiff_t step = up ? 32 : -32;
  for (std::size_t t0 = 0; t0 < S; t0 += 256) {
    const std::size_t cnt = S - t0 < 256 ? S - t0 : 256;  // even: S is a multiple of 16
    u8* p = base + step * static_cast<std::ptrdiff_t>(t0);
#pragma GCC unroll 2
    for (std::size_t t = 0; t < cnt; t += 2) {
      u8* p0 = p + step * static_cast<std::ptrdiff_t>(t);
      u8* p1 = p0 + step;
      __m256i s0 = _mm256_aesenclast_epi128(_mm256_xor_si256(ld2(p0), ld2(ktab + 32 * t)), key);
      __m256i s1 =
          _mm256_aesenclast_epi128(_mm256_xor_si256(ld2(p1), ld2(ktab + 32 * t + 32)), key);
      s0 = final ? rol2(s0) : rol1(s0);
      s1 = final ? rol2(s1) : rol1(s1);
      carry = _mm256_xor_si256(carry, s0);
      st2(p0, carry);
      carry = _mm256_xor_si256(carry, s1);
      st2(p1, carry);
      acc = _mm256_xor_si256(acc, s1);
    }
  }
  st2(acc_out, acc);
}

// XOR of lane j over steps [a, b) of a round stored upwards or downwards.
inline u8 pad_xor(const u8* buf, std::size_t S, bool up, std::size_t a, std::size_t b, int j) {
  __m256i v = _mm256_setzero_si256();
  for (std::size_t t = a; t < b; ++t) v = _mm256_xor_si256(v, ld2(buf + 32 * (up ? t : S - 1 - t)));
  alignas(32) u8 lanes[32];
  st2(lanes, v);
  return lanes[j];
}

// Round 1 straight from the text: step i = v - 3 reads src[n-1-i] (rotated right by one; zero
// outside the text). Lane j's steps t0..t0+15 are the bytes src[n+2-v0-15 .. n+2-v0]
// (v0 = j*S + t0) read backwards, so after the transpose register e holds step t0+15-e.
void lane_first_round(const u8* src, std::size_t n, u8* buf, std::size_t S, const u8* ktab,
                      u8* acc_out) {
  const __m256i key = bc2(kSboxKey);
  __m256i carry = _mm256_setzero_si256(), acc = _mm256_setzero_si256();
  for (std::size_t t0 = 0; t0 < S; t0 += 16) {
    alignas(32) __m256i G[16];
    if (t0 >= 3 && 31 * S + t0 + 15 <= n + 2) {  // every lane inside the text
      const u8* a = src + (n + 2 - t0 - 15);
      auto row = [a, S](int k) TARGET_AVX2_LAMBDA {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(ld(a - static_cast<std::size_t>(k) * S)),
            ld(a - static_cast<std::size_t>(k + 16) * S), 1);
      };
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g)
        transpose_group(row(4 * g), row(4 * g + 1), row(4 * g + 2), row(4 * g + 3), G + 4 * g);
    } else {
      __m256i x[16];
      for (int k = 0; k < 16; ++k) {
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
          const std::size_t v0 = static_cast<std::size_t>(k + 16 * h) * S + t0;
          if (v0 >= 3 && v0 + 15 <= n + 2) {
            half[h] = ld(src + (n + 2 - v0 - 15));
          } else {  // the row leaves the text
            alignas(16) u8 row[16];
            for (int e = 0; e < 16; ++e) {
              const std::size_t v = v0 + 15 - static_cast<std::size_t>(e);
              row[e] = (v >= 3 && v - 3 < n) ? src[n + 2 - v] : 0;
            }
            half[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
          }
        }
        x[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
      }
      for (int g = 0; g < 4; ++g)
        transpose_group(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3], G + 4 * g);
    }
    // Output c of the transpose is step t0+15-c: steps upwards take the outputs downwards.
    const u8* kt = ktab + 32 * (t0 & 255);
#pragma GCC unroll 4
    for (int p = 3; p >= 0; --p) {
      __m256i o[4];
      transpose_outputs(G, p, o);
#pragma GCC unroll 4
      for (int q = 3; q >= 0; --q) {
        const int e = 15 - (4 * p + q);
        __m256i z = _mm256_xor_si256(ror1(o[q]), ld2(kt + 32 * e));
        __m256i g = rol1(_mm256_aesenclast_epi128(z, key));
        carry = _mm256_xor_si256(carry, g);
        st2(buf + 32 * (t0 + static_cast<std::size_t>(e)), carry);
        if (e & 1) acc = _mm256_xor_si256(acc, g);
      }
    }
  }
  st2(acc_out, acc);
}

// Steps per lane: enough for the n+6 elements of the last round, a multiple of 16, and for long
// texts such that the 32 lanes' rows of the text fall into different cache sets (a stride near a
// multiple of 4 KiB sends every lane to the same few sets of the L1 cache). The extra padding
// costs a little in every round, so shorter texts keep the shortest length.
inline std::size_t lane_length(std::size_t n) {
  const std::size_t s0 = ((n + 6 + 31) / 32 + 15) / 16 * 16;
  if (s0 < 16384) return s0;
  std::size_t best = s0, best_load = 33;
  for (std::size_t s = s0; s < s0 + 256; s += 16) {
    int sets[64] = {};
    int load = 0;
    for (std::size_t j = 0; j < 32; ++j) {
      int& c = sets[(j * s % 4096) / 64];
      load = ++c > load ? c : load;
    }
    if (load < static_cast<int>(best_load)) {
      best = s;
      best_load = static_cast<std::size_t>(load);
      if (load == 1) break;
    }
  }
  return best;
}

// The lane layout's scratch buffer (32*S bytes), kept per thread between calls: fresh memory
// costs a page fault per 4 KiB on first touch, several times the rounds' own time, and a buffer
// freed after each call goes back to the system. It only grows, up to the largest lane text.
struct LaneScratch {
  std::unique_ptr<u8[]> data;
  std::size_t size = 0;
};
u8* lane_buffer(std::size_t bytes) {
  static thread_local LaneScratch scratch;
  if (scratch.size < bytes) {
    scratch.data.reset();
    scratch.size = 0;
    scratch.data.reset(new (std::nothrow) u8[bytes]);
    if (!scratch.data) return nullptr;
    scratch.size = bytes;
  }
  return scratch.data.get();
}

// The state of the 32-lane encryption from round to round. Segment s holds steps s*S .. s*S+S-1
// of a round; each round's ShiftRows renames which lane holds which segment.
struct LaneState {
  u8* buf;                 // 32*S bytes: register t (32 lanes) at buf + 32*t
  std::size_t S;           // steps per lane
  int seg_in[32];          // the segment lane j reads in this round
  int seg_out[32];         // the segment lane j writes in this round
  int lane_of[32];         // the lane that holds segment s after this round
  u8 correction[32] = {};  // per segment: true byte = stored byte ^ correction (C)
  u8 carried[32] = {};     // per lane: the previous round's correction (F), folded into the masks
  u8 checksum = 0;         // the round's checksum byte
  alignas(32) u8 acc[32];  // per lane: XOR of the odd steps' terms of the round
  alignas(32) u8 keys[256 * 32];  // the round's position masks, register by register

  // Element t of segment s (0 <= t < S) of a round stored upwards or downwards.
  u8& at(std::size_t s, std::size_t t, bool up) const {
    return buf[32 * (up ? t : S - 1 - t) + static_cast<std::size_t>(lane_of[s])];
  }
};

// Masks of a round: lane j at step t is step seg*S + t - off, which reads input position m-1 minus
// that; the previous round's correction rides along.
void fill_lane_keys(LaneState& L, const LaneRound& round) {
  alignas(32) u8 base[32], mask[32];
  for (int j = 0; j < 32; ++j) {
    base[j] =
        static_cast<u8>(round.m - 1 + round.off - static_cast<std::size_t>(L.seg_in[j]) * L.S);
    mask[j] = static_cast<u8>(kLayer1Mask ^ L.carried[j]);
  }
  __m256i q = ld2(base);
  const __m256i mv = ld2(mask);
  const std::size_t tn = L.S < 256 ? L.S : 256;
  for (std::size_t t = 0; t < tn; ++t) {
    st2(L.keys + 32 * t, _mm256_xor_si256(q, mv));
    q = _mm256_sub_epi8(q, bc2(1));
  }
}

// After a round: where each segment went, each segment's correction (the XOR of everything before
// it in the round, which its lane's chain did not see) and the real bytes' share of the checksum.
void settle_lane_round(LaneState& L, const LaneRound& round, bool up) {
  const std::size_t S = L.S, off = round.off, m = round.m;
  for (int j = 0; j < 32; ++j) L.seg_out[j] = L.seg_in[(j & 16) + kPositions.shift_rows[j & 15]];
  for (int j = 0; j < 32; ++j) L.lane_of[L.seg_out[j]] = j;
  u8 prefix = 0, checksum = 0;
  for (std::size_t s = 0; s < 32; ++s) {
    const std::size_t lo = s * S > off ? s * S : off,
                      hi = (s + 1) * S < off + m ? (s + 1) * S : off + m;
    if (lo >= hi) {
      L.correction[s] = prefix;
      continue;
    }
    const std::size_t tlo = lo - s * S, thi = hi - s * S;
    const int lane = L.lane_of[s];
    const u8 pre = tlo > 0 ? L.at(s, tlo - 1, up) : 0;
    L.correction[s] = static_cast<u8>(prefix ^ pre);
    u8 x = static_cast<u8>(L.acc[lane] ^ pad_xor(L.buf, S, up, 0, tlo, lane) ^
                           pad_xor(L.buf, S, up, thi, S, lane));
    if ((hi - lo) & 1) x ^= L.correction[s];
    checksum ^= x;
    prefix ^= static_cast<u8>(L.at(s, thi - 1, up) ^ pre);
  }
  L.checksum = checksum;
}

// Between rounds: the round's checksum byte is stored so that the next round's correction gives it
// back, and each lane takes its segment's correction and the reversed segment order along.
void hand_over_lane_round(LaneState& L, const LaneRound& round, bool up) {
  const std::size_t end = round.off + round.m;
  L.at(end / L.S, end % L.S, up) = static_cast<u8>(L.checksum ^ L.correction[end / L.S]);
  for (int j = 0; j < 32; ++j) {
    L.carried[j] = L.correction[L.seg_out[j]];
    L.seg_in[j] = 31 - L.seg_out[j];
  }
}

// Round 5 wrote the plain form forwards: element v is dst[v] for 1 <= v <= n+4, then the checksum
// (element 0 is padding: dst[0] is the caller's). Each lane's correction is applied on the way out.
void store_lane_envelope(const LaneState& L, std::size_t n, u8* dst) {
  const u8* const buf = L.buf;
  const std::size_t S = L.S;
  const int* const seg_out = L.seg_out;
  alignas(32) u8 lane_correction[32];
  for (int j = 0; j < 32; ++j) lane_correction[j] = L.correction[seg_out[j]];
  const __m256i cv = ld2(lane_correction);
  for (std::size_t t0 = S; t0 > 0;) {  // downwards: the last round's latest rows are still in cache
    t0 -= 16;
    alignas(32) __m256i G[16];
    auto row = [buf, t0, cv](int e) TARGET_AVX2_LAMBDA {
      return _mm256_xor_si256(ld2(buf + 32 * (t0 + static_cast<std::size_t>(e))), cv);
    };
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g)
      transpose_group(row(4 * g), row(4 * g + 1), row(4 * g + 2), row(4 * g + 3), G + 4 * g);
    if (t0 > 0 && 31 * S + t0 + 15 <= n + 4) {  // every lane inside the envelope
#pragma GCC unroll 4
      for (int p = 0; p < 4; ++p) {
        __m256i o[4];
        transpose_outputs(G, p, o);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
          const int k = 4 * p + q;
          u8* lo = dst + static_cast<std::size_t>(seg_out[k]) * S + t0;
          u8* hi = dst + static_cast<std::size_t>(seg_out[k + 16]) * S + t0;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(o[q]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(o[q], 1));
        }
      }
      continue;
    }
    __m256i x[16];
    for (int p = 0; p < 4; ++p) transpose_outputs(G, p, x + 4 * p);
    for (int k = 0; k < 16; ++k) {
      for (int h = 0; h < 2; ++h) {
        const std::size_t v0 = static_cast<std::size_t>(seg_out[k + 16 * h]) * S + t0;
        const __m128i out_row =
            h ? _mm256_extracti128_si256(x[k], 1) : _mm256_castsi256_si128(x[k]);
        if (v0 >= 1 && v0 + 15 <= n + 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + v0), out_row);
        } else {  // the row leaves the envelope
          alignas(16) u8 tmp[16];
          _mm_store_si128(reinterpret_cast<__m128i*>(tmp), out_row);
          for (std::size_t e = 0; e < 16; ++e)
            if (v0 + e >= 1 && v0 + e <= n + 4) dst[v0 + e] = tmp[e];
        }
      }
    }
  }
  dst[n + 5] = L.checksum;
}

// The lane layout pays from 32 KiB on; above 16 MiB the in-place rounds are left to run at memory
// speed without the scratch buffer.
bool enc_five_256(const u8* src, std::size_t n, u8* dst) {
  if (n < 32768 || n > (std::size_t{1} << 24)) return false;
  const std::size_t S = lane_length(n), PV = 32 * S;
  u8* buf = lane_buffer(PV);
  if (!buf) return false;  // the in-place rounds need no extra memory
  // The last round starts at element 1, so its element v is envelope byte v and the rows of the
  // final transpose are stored 16-byte aligned when the envelope is.
  const LaneRound rounds[5] = {
      {3, n}, {PV - n - 4, n + 1}, {2, n + 2}, {PV - n - 5, n + 3}, {1, n + 4}};
  LaneState L;
  L.buf = buf;
  L.S = S;
  for (int j = 0; j < 32; ++j) L.seg_in[j] = j;
  for (int r = 0; r < 5; ++r) {
    const bool up = (r % 2) == 0, final = r == 4;
    fill_lane_keys(L, rounds[r]);
    if (r == 0)
      lane_first_round(src, n, buf, S, L.keys, L.acc);
    else if (final)
      lane_chain<true>(buf, S, up, L.keys, L.acc);
    else
      lane_chain<false>(buf, S, up, L.keys, L.acc);
    settle_lane_round(L, rounds[r], up);
    if (!final) hand_over_lane_round(L, rounds[r], up);
  }
  store_lane_envelope(L, n, dst);
  return true;
}

#undef TARGET_AVX2_LAMBDA

}  // namespace
}  // namespace gongjv::jami_detail::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace gongjv::jami_detail {
namespace {
constinit const BulkOps kAvx2Ops =
    avx2::bulk_ops<avx2::Step>(avx2::enc_five_256, avx2::dec_chunk_256);

// AVX2, VAES and VPCLMULQDQ (besides SSSE3, SSE4.1 and AES-NI), with the YMM registers saved by
// the OS.
bool cpu_runs_avx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), aes = c & (1u << 25);
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!(ssse3 && sse41 && aes && osxsave && avx)) return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) return false;  // the OS must save the YMM registers
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = b & (1u << 5), vaes = c & (1u << 9), vpclmul = c & (1u << 10);
    return avx2 && vaes && vpclmul;
  }();
  return has;
}
}  // namespace

constinit const PathKernels kAvx2Kernels = {cpu_runs_avx2, &kAvx2Ops};
}  // namespace gongjv::jami_detail

#else
constinit const gongjv::jami_detail::PathKernels gongjv::jami_detail::kAvx2Kernels = {};
#endif
