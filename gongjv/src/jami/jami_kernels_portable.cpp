// Fused round kernels of the jami cipher: round sequencing, the plain C++ steps
// every path finishes with, CPU dispatch and the hex coders.
//
// One round of encryption maps x[0..m) to v[0..m] with
//   v[i] = XOR over j <= i of  rol2(sbox[ror1(x[m-1-j]) ^ M1 ^ (m-1-j)]) ^ M3,   v[m] = XOR of
//   v[0..m).
// Between rounds the data is kept rotated right by one bit; the rotation passes
// through the prefix XOR and the checksum, so a middle round needs only
// u -> sbox[u ^ M1 ^ q] -> rol1 (with the constant folded in) -> prefix XOR.
// Because of the reversal, each round reads its input from the other end; the
// data therefore alternates between forward and backward storage, and the five
// rounds run inside the result's own buffer, each shifting by at most one byte.
// Decryption has no carried chain (each byte needs only its neighbour), so all
// five decryption rounds compose into one local pass (decrypt5_stream below).
#include <cstring>
#include <string>

#include "jami_kernels.h"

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
  u8 enc_mid[256];    // rotated in  -> rotated out: rol1(sbox[z]) ^ ror1(M3)
  u8 enc_fin[256];    // rotated in  -> plain out:   rol2(sbox[z]) ^ M3
  u8 dec_act[256];    // plain difference   -> inverse S-box value
  u8 dec_plain[256];  // difference with the layer-3 mask already in -> inverse S-box value
  u8 ror1[256];
  u8 rol1[256];
};

constexpr tables make_tables() {
  tables t{};
  for (int i = 0; i < 256; ++i) {
    u8 x = static_cast<u8>(i);
    t.enc_mid[i] = static_cast<u8>(rotl8(sbox[x], 1) ^ rotr8(M3, 1));
    t.enc_fin[i] = static_cast<u8>(rotl8(sbox[x], 2) ^ M3);
    t.dec_act[i] = inverse_sbox[rotr8(static_cast<u8>(x ^ M3), 2)];
    t.dec_plain[i] = inverse_sbox[rotr8(x, 1)];
    t.ror1[i] = rotr8(x, 1);
    t.rol1[i] = rotl8(x, 1);
  }
  return t;
}
constexpr tables T = make_tables();

// ---- plain steps (each continues a round from step `start`) ---------------

// Continues carry and checksum over steps [start, m); the caller places the checksum byte (a round
// read in windows takes several calls).
void enc_src_steps(const u8* src, std::size_t m, u8* out, bool final, std::size_t start, u8& carry,
                   u8& acc) {
  const u8* tab = final ? T.enc_fin : T.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t p = m - 1 - i;
    carry ^= tab[static_cast<u8>(T.ror1[src[p]] ^ M1 ^ static_cast<u8>(p))];
    out[i] = carry;
    acc ^= carry;
  }
}

void enc_desc_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start, u8 carry,
                    u8 acc) {
  const u8* tab = final ? T.enc_fin : T.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t pos = lo + m - 1 - i;
    carry ^= tab[static_cast<u8>(b[pos] ^ M1 ^ static_cast<u8>(pos - lo))];
    b[pos + 1] = carry;
    acc ^= carry;
  }
  b[lo] = acc;
}

void enc_asc_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start, u8 carry,
                   u8 acc) {
  const u8* tab = final ? T.enc_fin : T.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t pos = lo + i;
    carry ^= tab[static_cast<u8>(b[pos] ^ M1 ^ static_cast<u8>(m - 1 - i))];
    b[pos - 1] = carry;
    acc ^= carry;
  }
  b[lo + m - 1] = acc;
}

u8 dec_src_steps(const u8* src, std::size_t len, u8* out, std::size_t start, u8 acc) {
  std::size_t m = len - 1;
  for (std::size_t p = start; p < m; ++p) {
    std::size_t j = m - 1 - p;
    u8 d = static_cast<u8>(src[j] ^ (j ? src[j - 1] : 0));
    acc ^= src[j];
    out[p] = T.rol1[static_cast<u8>(T.dec_act[d] ^ M1 ^ static_cast<u8>(p))];
  }
  return acc;
}

// ---- one round each, SIMD bulk first when the path has it -------------------

void enc_src(const bulk_ops* ops, const u8* src, std::size_t m, u8* out, bool final) {
  u8 carry = 0, acc = 0;
  std::size_t k = ops ? ops->enc_src(src, m, out, final, carry, acc) : 0;
  enc_src_steps(src, m, out, final, k, carry, acc);
  out[m] = acc;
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
// One decryption round with its plain result.
bool dec_src(const bulk_ops* ops, const u8* src, std::size_t len, u8* out) {
  u8 acc = src[len - 1];
  std::size_t k = ops ? ops->dec_src(src, len, out, acc) : 0;
  return dec_src_steps(src, len, out, k, acc) == 0;
}

// Rounds 2 to 5 of encryption, in place (round 1 left its output at dst[3..n+4)).
void enc_rounds_2_to_5(const bulk_ops* ops, u8* dst, std::size_t n) {
  enc_desc(ops, dst, 3, n + 1, false);
  enc_asc(ops, dst, 3, n + 2, false);
  enc_desc(ops, dst, 2, n + 3, false);
  enc_asc(ops, dst, 2, n + 4, true);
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
  enc_rounds_2_to_5(ops, dst, n);
}

// Round 1 reads the text from its end down, so it can take the text window by window (each
// starting at a multiple of 256, where the position masks repeat); the later rounds run in place.
bool encrypt5_windowed(path p, std::size_t n, u8* dst, std::size_t window, source_reader read,
                       void* ctx, u8* buf) {
  const bulk_ops* ops = path_ops(p);
  u8* out = dst + 3;
  u8 carry = 0, acc = 0;
  for (std::size_t hi = n; hi > 0;) {
    const std::size_t lo = (hi - 1) / window * window, w = hi - lo;
    if (!read(ctx, lo, hi, buf)) return false;
    u8* o = out + (n - hi);
    std::size_t i = ops ? ops->enc_src(buf, w, o, false, carry, acc) : 0;
    enc_src_steps(buf, w, o, false, i, carry, acc);
    hi = lo;
  }
  out[n] = acc;
  enc_rounds_2_to_5(ops, dst, n);
  return true;
}

// ---- five decryption rounds in one pass --------------------------------------
// Decryption is local: every output byte depends on six neighbouring input bytes. Indexed so
// that no round moves data (the first round reads the envelope backwards, and each later pair
// of reversals cancels), with m_k = len - k and R[-1] = G(m) = 0:
//   R1(q) = f1(src[m1-1-q] ^ src[m1-2-q]) ^ M1 ^ q          q < m1   (round 1, forwards)
//   G2(q) = f(R1(q) ^ R1(q-1)) ^ M1 ^ (m2-1-q)              q < m2   (round 2, backwards)
//   R3(q) = f(G2(q+1) ^ G2(q+2)) ^ M1 ^ q                   q < m3
//   G4(q) = f(R3(q) ^ R3(q-1)) ^ M1 ^ (m4-1-q)              q < m4
//   R5(q) = f(G4(q+1) ^ G4(q+2)) ^ M1 ^ q, text[q] = rol1(R5(q))   q < m5
// where f1(d) = inverse_sbox[ror2(d ^ M3)] and f(d) = inverse_sbox[ror1(d) ^ ror2(M3)]. Each
// round's checksum is the XOR of the previous one's values. The stored values carry the
// constant D = ror1(M3) at even q: two neighbours always differ in parity, so their XOR brings
// exactly the ror2(M3) of f, and every middle round becomes in -> inverse_sbox[ror1(in[i] ^
// in[i+1])] ^ key[i], the key being one AES round key. The text is done in chunks of C bytes
// whose stages stay in the first-level cache; a chunk recomputes the 32 values of each stage
// that the next chunk also needs. A chunk reads the body only below its own top, so the body can
// arrive in windows from its end (a file read block by block).
namespace {

constexpr u8 dec_d = rotr8(M3, 1);

std::size_t first_steps(const u8* top, std::size_t avail, std::size_t i0, std::size_t cnt,
                        std::size_t own, u8* out, const u8* key, u8& acc_src, u8& acc) {
  std::size_t i = i0;
  // Values whose two source bytes both lie in the body, counted ones first.
  const std::size_t inside = avail > 0 ? (avail - 1 < cnt ? avail - 1 : cnt) : 0;
  u8 as = 0, av = 0;
  for (const std::size_t k = own < inside ? own : inside; i < k; ++i) {
    const u8 s = top[-1 - static_cast<std::ptrdiff_t>(i)],
             n = top[-2 - static_cast<std::ptrdiff_t>(i)];
    const u8 r = static_cast<u8>(T.dec_act[static_cast<u8>(s ^ n)] ^ key[i & 255]);
    as ^= s;
    av ^= r;
    out[i] = r;
  }
  for (; i < inside; ++i)
    out[i] = static_cast<u8>(T.dec_act[static_cast<u8>(top[-1 - static_cast<std::ptrdiff_t>(i)] ^
                                                       top[-2 - static_cast<std::ptrdiff_t>(i)])] ^
                             key[i & 255]);
  // The body's first byte (its neighbour is 0), then the zeros past the body's start.
  for (; i < cnt; ++i) {
    u8 r = 0;
    if (i < avail) {
      const u8 s = top[-1 - static_cast<std::ptrdiff_t>(i)];
      r = static_cast<u8>(T.dec_act[s] ^ key[i & 255]);
      if (i < own) as ^= s;
    }
    out[i] = r;
    if (i < own) av ^= r;
  }
  acc_src ^= as;
  acc ^= av;
  return cnt;
}

template <bool last>
void next_steps_t(const u8* in, std::size_t i0, std::size_t cnt, std::size_t own, u8* out,
                  const u8* key, u8& acc) {
  std::size_t i = i0;
  u8 av = 0;
  for (const std::size_t k = own < cnt ? own : cnt; i < k; ++i) {
    const u8 r = static_cast<u8>(T.dec_plain[static_cast<u8>(in[i] ^ in[i + 1])] ^ key[i & 255]);
    av ^= r;
    out[i] = last ? T.rol1[r] : r;
  }
  for (; i < cnt; ++i) {
    const u8 r = static_cast<u8>(T.dec_plain[static_cast<u8>(in[i] ^ in[i + 1])] ^ key[i & 255]);
    out[i] = last ? T.rol1[r] : r;
  }
  acc ^= av;
}
void next_steps(const u8* in, std::size_t i0, std::size_t cnt, std::size_t own, u8* out,
                const u8* key, bool last, u8& acc) {
  if (last)
    next_steps_t<true>(in, i0, cnt, 0, out, key, acc);
  else
    next_steps_t<false>(in, i0, cnt, own, out, key, acc);
}

u8 xor_bytes(const u8* p, std::size_t n) {
  std::uint64_t w = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    w ^= x;
  }
  w ^= w >> 32;
  w ^= w >> 16;
  w ^= w >> 8;
  u8 r = static_cast<u8>(w);
  for (; i < n; ++i) r ^= p[i];
  return r;
}

// The constant D once for every even q below m (what the stored values of a stage add up to).
constexpr u8 even_share(std::size_t m) { return ((m + 1) / 2) & 1 ? dec_d : 0; }

// Room in a reserved string: it grows by n bytes (zeroed, in the cache right before being written).
u8* string_room(void* ctx, std::size_t n) {
  auto& s = *static_cast<std::string*>(ctx);
  s.resize(s.size() + n);
  return reinterpret_cast<u8*>(s.data()) + s.size() - n;
}
// Room in a buffer large enough for the whole text.
u8* buffer_room(void* ctx, std::size_t n) {
  auto& at = *static_cast<u8**>(ctx);
  u8* p = at;
  at += n;
  return p;
}

}  // namespace

decrypt5_stream::decrypt5_stream(path p, std::size_t len, std::uint8_t last)
    : ops_(path_ops(p)), m1_(len - 1), m5_(len - 5), acc_src_(last) {
  b1_[W] = b2_[W] = b3_[W] = b4_[W] = 0;
  const std::size_t m2 = len - 2, m4 = len - 4;
  for (std::size_t i = 0; i < 256; ++i) {
    const u8 odd = (i & 1) ? dec_d : 0, even = (i & 1) ? 0 : dec_d;
    kr_[i] = static_cast<u8>(M1 ^ i ^ even);                     // R stages: q = b + i
    kg2_[i] = static_cast<u8>(M1 ^ ((m2 - 2 - i) & 255) ^ odd);  // G stages: q = b + 1 + i
    kg4_[i] = static_cast<u8>(M1 ^ ((m4 - 2 - i) & 255) ^ odd);
    k5_[i] = static_cast<u8>(M1 ^ i);
  }
}

void decrypt5_stream::run(const u8* window, std::size_t lo, std::size_t hi, sink room, void* ctx) {
  while (!done() && needed_low() >= lo && needed_high() <= hi) {
    const std::size_t top = needed_high();
    run_chunk(window + (top - lo), top - lo, room, ctx);
  }
}

// G2(0) and G4(0), which no chunk computes (no later value needs them), count towards the
// checksums; the first chunk's R1(0) and R3(0) give them.
void decrypt5_stream::take_position_zero() {
  const std::size_t m2 = m1_ - 1, m4 = m1_ - 3;
  g2_0_ = static_cast<u8>(T.dec_plain[b1_[0]] ^ M1 ^ ((m2 - 1) & 255) ^ dec_d);
  g4_0_ = static_cast<u8>(T.dec_plain[b3_[0]] ^ M1 ^ ((m4 - 1) & 255) ^ dec_d);
}

// One chunk: text [b, b+C). Stage 1 reads the body below `top` (its byte m1-1-b is top[-1]).
void decrypt5_stream::run_chunk(const u8* top, std::size_t avail, sink room, void* ctx) {
  constexpr std::size_t C = chunk;
  const std::size_t b = b_, m2 = m1_ - 1, m3 = m1_ - 2, m4 = m1_ - 3;
  const bool last = m5_ - b <= C;
  if (!last && avail >= W + 1 && ops_ && ops_->dec_chunk) {
    u8* const bufs[4] = {b1_, b2_, b3_, b4_};
    const u8* const keys[5] = {kr_, kg2_, kr_, kg4_, k5_};
    ops_->dec_chunk(top, bufs, room(ctx, C), keys, &lanes_[0][0]);
    if (b == 0) take_position_zero();
    b_ += C;
    return;
  }
  const std::size_t own = last ? 0 : C, own1 = last ? W : C;
  // Past the body's start (the last chunk) the first round's values are 0, so it counts whole.
  if (avail > W + 1) avail = W + 1;
  std::size_t k = ops_ ? ops_->dec_first(top, avail, W, own1, b1_, kr_, acc_src_, a1_) : 0;
  first_steps(top, avail, k, W, own1, b1_, kr_, acc_src_, a1_);
  // A middle stage (its value i is at q = b + qoff + i). In the last chunk the valid values
  // count towards the checksum, and the ones past the stage's end become the stored form of
  // the zeros the next stage expects there.
  auto stage = [&](const u8* in, u8* out, const u8* key, std::size_t qoff, std::size_t valid,
                   u8& acc) {
    std::size_t done = ops_ ? ops_->dec_mid(in, W, own, out, key, acc) : 0;
    next_steps(in, done, W, own, out, key, false, acc);
    if (last) {
      acc ^= xor_bytes(out, valid);
      for (std::size_t i = valid; i < W; ++i) out[i] = ((qoff + i) & 1) ? 0 : dec_d;
    }
  };
  stage(b1_, b2_, kg2_, 1, m2 - b - 1, a2_);
  stage(b2_, b3_, kr_, 0, m3 - b, a3_);
  if (b == 0) take_position_zero();
  stage(b3_, b4_, kg4_, 1, m4 - b - 1, a4_);
  // The last chunk's text ends inside the chunk: it goes through b5 to stay within its room.
  u8* out = last ? b5_ : room(ctx, C);
  u8 unused = 0;
  next_steps(b4_, ops_ ? ops_->dec_last(b4_, C, out, k5_) : 0, C, 0, out, k5_, true, unused);
  if (last) std::memcpy(room(ctx, m5_ - b), b5_, m5_ - b);
  b_ += C;
}

bool decrypt5_stream::ok() const {
  const std::size_t m2 = m1_ - 1, m3 = m1_ - 2, m4 = m1_ - 3;
  const u8 src = static_cast<u8>(acc_src_ ^ xor_bytes(lanes_[0], 32)),
           a1 = static_cast<u8>(a1_ ^ xor_bytes(lanes_[1], 32)),
           a2 = static_cast<u8>(a2_ ^ xor_bytes(lanes_[2], 32)),
           a3 = static_cast<u8>(a3_ ^ xor_bytes(lanes_[3], 32)),
           a4 = static_cast<u8>(a4_ ^ xor_bytes(lanes_[4], 32));
  return done() && src == 0 && a1 == even_share(m1_) &&
         static_cast<u8>(a2 ^ g2_0_) == even_share(m2) && a3 == even_share(m3) &&
         static_cast<u8>(a4 ^ g4_0_) == even_share(m4);
}

// Decryption: one pass of 2 KiB chunks over the whole body (see decrypt5_stream).
bool decrypt5(path p, const u8* src, std::size_t len, u8* dst) {
  decrypt5_stream d(p, len, src[len - 1]);
  d.run(src, 0, len, buffer_room, &dst);
  return d.ok();
}

bool decrypt5_append(path p, const u8* src, std::size_t len, std::string& out) {
  decrypt5_stream d(p, len, src[len - 1]);
  d.run(src, 0, len, string_room, &out);
  return d.ok();
}

void encrypt1(path p, const u8* src, std::size_t m, u8* dst) {
  enc_src(path_ops(p), src, m, dst, true);
}

bool decrypt1(path p, const u8* src, std::size_t len, u8* dst) {
  return dec_src(path_ops(p), src, len, dst);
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
      __m128i val =
          _mm_or_si128(_mm_and_si128(isd, dv), _mm_andnot_si128(isd, _mm_add_epi8(lv, ten)));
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
