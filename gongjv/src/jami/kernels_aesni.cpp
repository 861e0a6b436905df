// The 16-byte bulk steps of the jami round kernels (SSSE3 + SSE4.1 + AES-NI): the step type of
// the shared block loops (kernels_drivers.inc). Everything here is compiled for that instruction
// set by a target region, so the library still runs on any x86 CPU; the dispatch
// (kernels_dispatch.cpp) hands these steps out only when the CPU has them. The prefix XOR of
// layer 4 runs inside the register (log-step shift-and-XOR) plus a carried byte; the S-box is
// AESENCLAST (AESDECLAST for the inverse) after a shuffle that undoes its ShiftRows, the position
// masks of decryption riding in its round key.
#include "kernels.h"

// Built on x86 targets (GCC and Clang, any operating system).
#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include "kernels_simd.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1,aes"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1,aes")
#endif

namespace gongjv::jami_detail::aesni {
namespace {  // internal to this file, each instruction set's own

using namespace simd;

struct Step {
  using reg = __m128i;
  static constexpr std::size_t kWidth = 16;

  static reg ld(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void st(void* p, reg x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
  static reg table(const u8* t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); }
  static reg bc(u8 v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static reg zero() { return _mm_setzero_si128(); }
  static reg eor(reg a, reg b) { return _mm_xor_si128(a, b); }
  static reg rol1(reg x) {
    return _mm_sub_epi8(_mm_add_epi8(x, x), _mm_cmpgt_epi8(_mm_setzero_si128(), x));
  }
  // rotr(x, 1) = avg(x, x odd ? 254 : 0): the 9-bit sum of the average carries bit 0 into bit 7.
  static reg ror1(reg x) {
    return _mm_avg_epu8(x, _mm_shuffle_epi8(table(kPositions.odd254), _mm_and_si128(x, bc(0x0F))));
  }
  static reg rol2(reg x) {
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, 2), bc(0xFC)),
                        _mm_and_si128(_mm_srli_epi16(x, 6), bc(0x03)));
  }
  static reg ror2(reg x) {
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), bc(0x3F)),
                        _mm_and_si128(_mm_slli_epi16(x, 6), bc(0xC0)));
  }
  static reg scan_up(reg w, reg& carry) {
    w = _mm_xor_si128(w, _mm_slli_si128(w, 1));
    w = _mm_xor_si128(w, _mm_slli_si128(w, 2));
    w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
    w = _mm_xor_si128(w, _mm_slli_si128(w, 8));
    reg total = _mm_shuffle_epi8(w, bc(15));  // off the carried dependency chain
    w = _mm_xor_si128(w, carry);
    carry = _mm_xor_si128(carry, total);
    return w;
  }
  static reg scan_down(reg w, reg& carry) {
    w = _mm_xor_si128(w, _mm_srli_si128(w, 1));
    w = _mm_xor_si128(w, _mm_srli_si128(w, 2));
    w = _mm_xor_si128(w, _mm_srli_si128(w, 4));
    w = _mm_xor_si128(w, _mm_srli_si128(w, 8));
    reg total = _mm_shuffle_epi8(w, _mm_setzero_si128());
    w = _mm_xor_si128(w, carry);
    carry = _mm_xor_si128(carry, total);
    return w;
  }
  static u8 xor_all(reg x) {
    x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 1));
    return static_cast<u8>(_mm_cvtsi128_si32(x));
  }
  static u8 lane0(reg x) { return static_cast<u8>(_mm_cvtsi128_si32(x)); }

  reg sub(reg z) const { return _mm_aesenclast_si128(_mm_shuffle_epi8(z, inv_shift_rows), key); }
  reg sub_reversed(reg z) const {
    return _mm_aesenclast_si128(_mm_shuffle_epi8(z, reversed_inv_shift_rows), key);
  }
  reg sub_down(reg z) const { return sub(z); }
  static reg store_down(reg w) { return w; }
  reg inv_sub(reg z, reg k) const {
    return _mm_aesdeclast_si128(_mm_shuffle_epi8(z, shift_rows), k);
  }
  reg inv_sub_reversed(reg z, reg k) const {
    return _mm_aesdeclast_si128(_mm_shuffle_epi8(z, reversed_shift_rows), k);
  }

  // Its constant registers, loaded once per call (a constructor of its own takes the target).
  Step()
      : key(bc(kSboxKey)),
        inv_shift_rows(table(kPositions.inv_shift_rows)),
        reversed_inv_shift_rows(table(kPositions.reversed_inv_shift_rows)),
        shift_rows(table(kPositions.shift_rows)),
        reversed_shift_rows(table(kPositions.reversed_shift_rows)) {}

  reg key;
  reg inv_shift_rows;
  reg reversed_inv_shift_rows;
  reg shift_rows;
  reg reversed_shift_rows;
};

#include "kernels_drivers.inc"

}  // namespace
}  // namespace gongjv::jami_detail::aesni

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace gongjv::jami_detail {
namespace {
// The round-by-round steps at every length.
constinit const BulkOps kAesniOps = aesni::bulk_ops<aesni::Step>(nullptr, nullptr);

// SSSE3, SSE4.1 and AES-NI.
bool cpu_runs_aesni() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), aes = c & (1u << 25);
    return ssse3 && sse41 && aes;
  }();
  return has;
}
}  // namespace

constinit const PathKernels kAesniKernels = {cpu_runs_aesni, &kAesniOps};
}  // namespace gongjv::jami_detail

#else
constinit const gongjv::jami_detail::PathKernels gongjv::jami_detail::kAesniKernels = {};
#endif
