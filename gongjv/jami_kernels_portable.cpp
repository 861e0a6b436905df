// Fused round kernels of the jami cipher: round sequencing, the plain C++ steps
// every path finishes with, CPU dispatch and the hex coders.
//
// One round of encryption maps x[0..m) to v[0..m] with
//   v[i] = XOR over j <= i of  rol2(sbox[ror1(x[m-1-j]) ^ M1 ^ (m-1-j)]) ^ M3,   v[m] = XOR of v[0..m).
// Between rounds the data is kept rotated right by one bit; the rotation passes
// through the prefix XOR and the checksum, so a middle round needs only
// u -> sbox[u ^ M1 ^ q] -> rol1 (with the constant folded in) -> prefix XOR.
// Because of the reversal, each round reads its input from the other end; the
// data therefore alternates between forward and backward storage, and the five
// rounds run inside the result's own buffer, each shifting by at most one byte.
// Decryption has no carried chain (each byte needs only its neighbour), so two
// decryption rounds compose into one local, forward pass.
#include <cstring>

#include "gongjv/jami_kernels.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#define GONGJV_JAMI_X86 1
#include <cpuid.h>
#include <emmintrin.h>
#endif

namespace gongjv::jami_detail {
namespace {

using u8 = std::uint8_t;
constexpr u8 M1 = jami::layer1_mask;
constexpr u8 M3 = jami::layer3_mask;

struct tables {
    u8 enc_mid[256];  // rotated in  -> rotated out: rol1(sbox[z]) ^ ror1(M3)
    u8 enc_fin[256];  // rotated in  -> plain out:   rol2(sbox[z]) ^ M3
    u8 dec_rot[256];  // rotated difference -> inverse S-box value
    u8 dec_act[256];  // plain difference   -> inverse S-box value
    u8 ror1[256];
    u8 rol1[256];
};

constexpr tables make_tables() {
    tables t{};
    for (int i = 0; i < 256; ++i) {
        u8 x = static_cast<u8>(i);
        t.enc_mid[i] = static_cast<u8>(rotl8(sbox[x], 1) ^ rotr8(M3, 1));
        t.enc_fin[i] = static_cast<u8>(rotl8(sbox[x], 2) ^ M3);
        t.dec_rot[i] = inverse_sbox[static_cast<u8>(rotr8(x, 1) ^ rotr8(M3, 2))];
        t.dec_act[i] = inverse_sbox[rotr8(static_cast<u8>(x ^ M3), 2)];
        t.ror1[i] = rotr8(x, 1);
        t.rol1[i] = rotl8(x, 1);
    }
    return t;
}
constexpr tables T = make_tables();

// ---- plain steps (each continues a round from step `start`) ---------------

void enc_src_steps(const u8* src, std::size_t m, u8* out, bool final, std::size_t start, u8 carry, u8 acc) {
    const u8* tab = final ? T.enc_fin : T.enc_mid;
    for (std::size_t i = start; i < m; ++i) {
        std::size_t p = m - 1 - i;
        carry ^= tab[static_cast<u8>(T.ror1[src[p]] ^ M1 ^ static_cast<u8>(p))];
        out[i] = carry;
        acc ^= carry;
    }
    out[m] = acc;
}

void enc_desc_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start, u8 carry, u8 acc) {
    const u8* tab = final ? T.enc_fin : T.enc_mid;
    for (std::size_t i = start; i < m; ++i) {
        std::size_t pos = lo + m - 1 - i;
        carry ^= tab[static_cast<u8>(b[pos] ^ M1 ^ static_cast<u8>(pos - lo))];
        b[pos + 1] = carry;
        acc ^= carry;
    }
    b[lo] = acc;
}

void enc_asc_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start, u8 carry, u8 acc) {
    const u8* tab = final ? T.enc_fin : T.enc_mid;
    for (std::size_t i = start; i < m; ++i) {
        std::size_t pos = lo + i;
        carry ^= tab[static_cast<u8>(b[pos] ^ M1 ^ static_cast<u8>(m - 1 - i))];
        b[pos - 1] = carry;
        acc ^= carry;
    }
    b[lo + m - 1] = acc;
}

inline u8 dec_out(u8 t, std::size_t p, bool final) {
    u8 y = static_cast<u8>(t ^ M1 ^ static_cast<u8>(p));
    return final ? T.rol1[y] : y;
}

u8 dec_src_steps(const u8* src, std::size_t len, u8* out, bool final, std::size_t start, u8 acc) {
    std::size_t m = len - 1;
    for (std::size_t p = start; p < m; ++p) {
        std::size_t j = m - 1 - p;
        u8 d = static_cast<u8>(src[j] ^ (j ? src[j - 1] : 0));
        acc ^= src[j];
        out[p] = dec_out(T.dec_act[d], p, final);
    }
    return acc;
}

// Two decryption rounds in one forward pass. With the input v[0..m] forwards (checksum on top),
// the first round's output read backwards is h(j) = x[m-1-j] = f(v[j] ^ v[j-1], m-1-j), and the
// second round's output is y[p] = f(h(p+1) ^ h(p+2), p), with v[-1] = h(m) = 0. Step p reads
// v[p+2] and writes y[p] in place; h carries h(p+1) into the step.
void dec_pair_steps(u8* b, std::size_t lo, std::size_t len, bool final, std::size_t start, u8 h, u8& acc1,
                    u8& acc2) {
    const std::size_t m = len - 1;
    for (std::size_t p = start; p + 1 < m; ++p) {
        u8 v2 = b[lo + p + 2];
        acc1 ^= v2;
        u8 hn = 0;
        if (p + 2 < m) {
            hn = static_cast<u8>(T.dec_rot[static_cast<u8>(v2 ^ b[lo + p + 1])] ^ M1 ^ static_cast<u8>(m - 3 - p));
            acc2 ^= hn;
        }
        b[lo + p] = dec_out(T.dec_rot[static_cast<u8>(h ^ hn)], p, final);
        h = hn;
    }
}

// ---- one round each, SIMD bulk first when the path has it -------------------

void enc_src(const bulk_ops* ops, const u8* src, std::size_t m, u8* out, bool final) {
    u8 carry = 0, acc = 0;
    std::size_t k = ops ? ops->enc_src(src, m, out, final, carry, acc) : 0;
    enc_src_steps(src, m, out, final, k, carry, acc);
}
void enc_desc(const bulk_ops* ops, u8* b, std::size_t lo, std::size_t m, bool final) {
    u8 carry = 0, acc = 0;
    std::size_t k = ops ? ops->enc_desc(b, lo, m, final, carry, acc) : 0;
    enc_desc_steps(b, lo, m, final, k, carry, acc);
}
void enc_asc(const bulk_ops* ops, u8* b, std::size_t lo, std::size_t m, bool final) {
    u8 carry = 0, acc = 0;
    std::size_t k = ops ? ops->enc_asc(b, lo, m, final, carry, acc) : 0;
    enc_asc_steps(b, lo, m, final, k, carry, acc);
}
bool dec_src(const bulk_ops* ops, const u8* src, std::size_t len, u8* out, bool final) {
    u8 acc = src[len - 1];
    std::size_t k = ops ? ops->dec_src(src, len, out, final, acc) : 0;
    return dec_src_steps(src, len, out, final, k, acc) == 0;
}
// Two rounds; the input has len >= 3 bytes.
bool dec_pair(const bulk_ops* ops, u8* b, std::size_t lo, std::size_t len, bool final) {
    const std::size_t m = len - 1;
    u8 h0 = static_cast<u8>(T.dec_rot[b[lo]] ^ M1 ^ static_cast<u8>(m - 1));
    u8 h1 = static_cast<u8>(T.dec_rot[static_cast<u8>(b[lo + 1] ^ b[lo])] ^ M1 ^ static_cast<u8>(m - 2));
    u8 acc1 = static_cast<u8>(b[lo] ^ b[lo + 1]), acc2 = static_cast<u8>(h0 ^ h1), h = h1;
    std::size_t k = ops ? ops->dec_pair(b, lo, len, final, h, acc1, acc2) : 0;
    dec_pair_steps(b, lo, len, final, k, h, acc1, acc2);
    return acc1 == 0 && acc2 == 0;
}

#ifdef GONGJV_JAMI_X86
struct cpu_features {
    bool aesni = false;
    bool avx2 = false;
};

cpu_features detect() {
    cpu_features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), aes = c & (1u << 25);
    bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    f.aesni = ssse3 && sse41 && aes;
    if (!(f.aesni && osxsave && avx)) return f;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) return f;  // the OS must save the YMM registers
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    bool avx2 = b & (1u << 5), vaes = c & (1u << 9), vpclmul = c & (1u << 10);
    f.avx2 = avx2 && vaes && vpclmul;
    return f;
}

const cpu_features& features() {
    static const cpu_features f = detect();
    return f;
}
#endif

}  // namespace

const char* path_name(path p) {
    switch (p) {
        case path::portable: return "portable";
        case path::aesni: return "aesni";
        case path::avx2: return "avx2_vaes";
    }
    return "?";
}

bool path_supported(path p) {
    switch (p) {
        case path::portable: return true;
#ifdef GONGJV_JAMI_X86
        case path::aesni: return features().aesni;
        case path::avx2: return features().avx2;
#else
        default: return false;
#endif
    }
    return false;
}

path best_path() {
    static const path best = path_supported(path::avx2)    ? path::avx2
                             : path_supported(path::aesni) ? path::aesni
                                                           : path::portable;
    return best;
}

const bulk_ops* path_ops(path p) {
#ifdef GONGJV_JAMI_X86
    if (p == path::aesni && path_supported(p)) return &aesni_ops;
    if (p == path::avx2 && path_supported(p)) return &avx2_ops;
#else
    (void)p;
#endif
    return nullptr;
}

// Buffer layout of encryption (N = n + 6 bytes, dst[0] is the round-count byte):
//   round 1  src          -> [3, n+4) forwards
//   round 2  [3, n+4)     -> [3, n+5) backwards
//   round 3  [3, n+5)     -> [2, n+5) forwards
//   round 4  [2, n+5)     -> [2, n+6) backwards
//   round 5  [2, n+6)     -> [1, n+6) forwards, plain form
void encrypt5(path p, const u8* src, std::size_t n, u8* dst) {
    const bulk_ops* ops = path_ops(p);
    if (ops && ops->enc_five && ops->enc_five(src, n, dst)) return;
    enc_src(ops, src, n, dst + 3, false);
    enc_desc(ops, dst, 3, n + 1, false);
    enc_asc(ops, dst, 3, n + 2, false);
    enc_desc(ops, dst, 2, n + 3, false);
    enc_asc(ops, dst, 2, n + 4, true);
}

// Decryption shrinks by one byte per round, all inside dst[0..len-1):
//   round 1       src[0..len)  -> [0, len-1) forwards
//   rounds 2, 3   in place     -> [0, len-3) forwards (one pass; the two reversals cancel)
//   rounds 4, 5   in place     -> [0, len-5) forwards, plain form
bool decrypt5(path p, const u8* src, std::size_t len, u8* dst) {
    const bulk_ops* ops = path_ops(p);
    bool ok = dec_src(ops, src, len, dst, false);
    ok &= dec_pair(ops, dst, 0, len - 1, false);
    ok &= dec_pair(ops, dst, 0, len - 3, true);
    return ok;
}

void encrypt1(path p, const u8* src, std::size_t m, u8* dst) { enc_src(path_ops(p), src, m, dst, true); }

bool decrypt1(path p, const u8* src, std::size_t len, u8* dst) {
    return dec_src(path_ops(p), src, len, dst, true);
}

// ---- hex ----------------------------------------------------------------------

namespace {
constexpr char hex_chars[] = "0123456789ABCDEF";

struct hex_tables {
    char pair[256][2];
    signed char value[256];  // -1 for a character that is not a hex digit
};
constexpr hex_tables make_hex_tables() {
    hex_tables h{};
    for (int i = 0; i < 256; ++i) {
        h.pair[i][0] = hex_chars[i >> 4];
        h.pair[i][1] = hex_chars[i & 15];
        h.value[i] = -1;
    }
    for (int i = 0; i < 10; ++i) h.value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        h.value['A' + i] = static_cast<signed char>(10 + i);
        h.value['a' + i] = static_cast<signed char>(10 + i);
    }
    return h;
}
constexpr hex_tables H = make_hex_tables();
}  // namespace

void hex_encode(const u8* src, std::size_t n, char* dst) {
    std::size_t i = 0;
#ifdef GONGJV_JAMI_X86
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
    for (; i < n; ++i) std::memcpy(dst + 2 * i, H.pair[src[i]], 2);
}

bool hex_decode(const char* src, std::size_t n, u8* dst) {
    std::size_t i = 0;
#ifdef GONGJV_JAMI_X86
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
            __m128i val = _mm_or_si128(_mm_and_si128(isd, dv), _mm_andnot_si128(isd, _mm_add_epi8(lv, ten)));
            // Each 16-bit word holds (high digit, low digit); make it high*16 + low in its low byte.
            __m128i w = _mm_or_si128(_mm_slli_epi16(val, 4), _mm_srli_epi16(val, 8));
            r[h] = _mm_and_si128(w, lowbyte);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i / 2), _mm_packus_epi16(r[0], r[1]));
    }
#endif
    for (; i < n; i += 2) {
        int hi = H.value[static_cast<u8>(src[i])], lo = H.value[static_cast<u8>(src[i + 1])];
        if ((hi | lo) < 0) return false;
        dst[i / 2] = static_cast<u8>(hi << 4 | lo);
    }
    return true;
}

}  // namespace gongjv::jami_detail
