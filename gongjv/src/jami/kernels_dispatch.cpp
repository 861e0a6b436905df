// The choice of a kernel path: what this CPU can run, and the bulk steps of each path.
#include "kernels.h"

#ifdef GONGJV_JAMI_X86
#include <cpuid.h>
#endif

namespace gongjv::jami_detail {
namespace {

#ifdef GONGJV_JAMI_X86
struct CpuFeatures {
  bool has_aesni = false;  // SSSE3, SSE4.1 and AES-NI
  bool has_avx2 = false;   // AVX2, VAES and VPCLMULQDQ, with the YMM registers saved by the OS
};

CpuFeatures detect_cpu_features() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), aes = c & (1u << 25);
  const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
  f.has_aesni = ssse3 && sse41 && aes;
  if (!(f.has_aesni && osxsave && avx)) return f;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u) return f;  // the OS must save the YMM registers
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = b & (1u << 5), vaes = c & (1u << 9), vpclmul = c & (1u << 10);
  f.has_avx2 = avx2 && vaes && vpclmul;
  return f;
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures f = detect_cpu_features();
  return f;
}
#endif

}  // namespace

const char* path_name(Path p) {
  switch (p) {
    case Path::kPortable: return "portable";
    case Path::kAesni: return "aesni";
    case Path::kAvx2: return "avx2_vaes";
    case Path::kSimd128: return "simd128";
  }
  return "?";
}

bool is_path_supported(Path p) {
  switch (p) {
    case Path::kPortable: return true;
#ifdef GONGJV_JAMI_X86
    case Path::kAesni: return cpu_features().has_aesni;
    case Path::kAvx2: return cpu_features().has_avx2;
#endif
#ifdef GONGJV_JAMI_SIMD128
    case Path::kSimd128: return true;  // a module with SIMD runs only where SIMD is
#endif
    default: return false;
  }
  return false;
}

Path best_path() {
  static const Path best = is_path_supported(Path::kAvx2)      ? Path::kAvx2
                           : is_path_supported(Path::kAesni)   ? Path::kAesni
                           : is_path_supported(Path::kSimd128) ? Path::kSimd128
                                                               : Path::kPortable;
  return best;
}

const BulkOps* bulk_ops_for(Path p) {
  (void)p;  // where no SIMD path is built
#ifdef GONGJV_JAMI_X86
  if (p == Path::kAesni && is_path_supported(p)) return &kAesniOps;
  if (p == Path::kAvx2 && is_path_supported(p)) return &kAvx2Ops;
#endif
#ifdef GONGJV_JAMI_SIMD128
  if (p == Path::kSimd128) return &kSimd128Ops;
#endif
  return nullptr;
}

}  // namespace gongjv::jami_detail
