// The 16-byte bulk steps of the jami round kernels on 64-bit ARM (NEON + the ARMv8 Cryptography
// Extension): the step type of the shared block loops (kernels_drivers.inc). The byte arithmetic
// is NEON (Advanced SIMD, part of every ARMv8-A profile Linux runs on); the S-box is one AESE
// (AESD for the inverse) with a zero round key, after a TBL that undoes its ShiftRows
// (InvShiftRows). Everything here is compiled for the extension by a target region, so the
// library still runs on a CPU without it; the dispatch (kernels_dispatch.cpp) hands these steps
// out only when getauxval(AT_HWCAP) reports both ASIMD and AES. The prefix XOR of layer 4 runs
// inside the register (log-step shift-and-XOR) plus a carried byte.
#include "kernels.h"

// Built for 64-bit ARM Linux, where getauxval reports the CPU's extensions.
#if defined(__aarch64__) && defined(__linux__)

#include <arm_neon.h>
#include <sys/auxv.h>

#include "kernels_simd.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("neon,aes"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("+simd+crypto")
#endif

namespace gongjv::jami_detail::neon {
namespace {  // internal to this file, each instruction set's own

using namespace simd;

struct Step {
  using reg = uint8x16_t;
  static constexpr std::size_t kWidth = 16;

  static reg ld(const u8* p) { return vld1q_u8(p); }
  static void st(u8* p, reg x) { vst1q_u8(p, x); }
  static reg bc(u8 v) { return vdupq_n_u8(v); }
  static reg zero() { return vdupq_n_u8(0); }
  static reg eor(reg a, reg b) { return veorq_u8(a, b); }
  // Rotations by shift and insert: (x << k) with the top k bits of x shifted in below, and back.
  static reg rol1(reg x) { return vsriq_n_u8(vshlq_n_u8(x, 1), x, 7); }
  static reg ror1(reg x) { return vsliq_n_u8(vshrq_n_u8(x, 1), x, 7); }
  static reg rol2(reg x) { return vsriq_n_u8(vshlq_n_u8(x, 2), x, 6); }
  static reg ror2(reg x) { return vsliq_n_u8(vshrq_n_u8(x, 2), x, 6); }
  static reg scan_up(reg w, reg& carry) {
    w = eor(w, vextq_u8(zero(), w, 15));  // each lane XOR the one below it
    w = eor(w, vextq_u8(zero(), w, 14));
    w = eor(w, vextq_u8(zero(), w, 12));
    w = eor(w, vextq_u8(zero(), w, 8));
    reg total = vdupq_laneq_u8(w, 15);  // off the carried dependency chain
    w = eor(w, carry);
    carry = eor(carry, total);
    return w;
  }
  static reg scan_down(reg w, reg& carry) {
    w = eor(w, vextq_u8(w, zero(), 1));  // each lane XOR the one above it
    w = eor(w, vextq_u8(w, zero(), 2));
    w = eor(w, vextq_u8(w, zero(), 4));
    w = eor(w, vextq_u8(w, zero(), 8));
    reg total = vdupq_laneq_u8(w, 0);
    w = eor(w, carry);
    carry = eor(carry, total);
    return w;
  }
  static u8 xor_all(reg x) {
    uint64x2_t q = vreinterpretq_u64_u8(x);
    std::uint64_t w = vgetq_lane_u64(q, 0) ^ vgetq_lane_u64(q, 1);
    w ^= w >> 32;
    w ^= w >> 16;
    w ^= w >> 8;
    return static_cast<u8>(w);
  }
  static u8 lane0(reg x) { return vgetq_lane_u8(x, 0); }

  // SubBytes of z shuffled by shuf (which undoes AESE's ShiftRows), XOR k: AES-NI's AESENCLAST.
  static reg sub_bytes(reg z, reg shuf, reg k) {
    return eor(vaeseq_u8(vqtbl1q_u8(z, shuf), zero()), k);
  }
  // InvSubBytes of z shuffled by shuf (which undoes AESD's InvShiftRows), XOR k: AESDECLAST.
  static reg inv_sub_bytes(reg z, reg shuf, reg k) {
    return eor(vaesdq_u8(vqtbl1q_u8(z, shuf), zero()), k);
  }
  reg sub(reg z) const { return sub_bytes(z, inv_shift_rows, key); }
  reg sub_reversed(reg z) const { return sub_bytes(z, reversed_inv_shift_rows, key); }
  reg sub_down(reg z) const { return sub(z); }
  static reg store_down(reg w) { return w; }
  reg inv_sub(reg z, reg k) const { return inv_sub_bytes(z, shift_rows, k); }
  reg inv_sub_reversed(reg z, reg k) const { return inv_sub_bytes(z, reversed_shift_rows, k); }

  // Its constant registers, loaded once per call (a constructor of its own takes the target).
  Step()
      : key(bc(kSboxKey)),
        inv_shift_rows(ld(kPositions.inv_shift_rows)),
        reversed_inv_shift_rows(ld(kPositions.reversed_inv_shift_rows)),
        shift_rows(ld(kPositions.shift_rows)),
        reversed_shift_rows(ld(kPositions.reversed_shift_rows)) {}

  reg key;
  reg inv_shift_rows;
  reg reversed_inv_shift_rows;
  reg shift_rows;
  reg reversed_shift_rows;
};

#include "kernels_drivers.inc"

}  // namespace
}  // namespace gongjv::jami_detail::neon

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace gongjv::jami_detail {
namespace {
// The round-by-round steps at every length.
constinit const BulkOps kNeonAesOps = neon::bulk_ops<neon::Step>(nullptr, nullptr);

// NEON (ASIMD) and the AES instructions, as the kernel reports them.
bool cpu_runs_neon_aes() {
  static const bool has = [] {
    const unsigned long hwcap = getauxval(AT_HWCAP);
    return (hwcap & HWCAP_ASIMD) != 0 && (hwcap & HWCAP_AES) != 0;
  }();
  return has;
}
}  // namespace

constinit const PathKernels kNeonAesKernels = {cpu_runs_neon_aes, &kNeonAesOps};
}  // namespace gongjv::jami_detail

#else
constinit const gongjv::jami_detail::PathKernels gongjv::jami_detail::kNeonAesKernels = {};
#endif
