// Fused round kernels of the jami cipher, the part in plain C++: round sequencing, the steps every
// path finishes with (and the portable path does whole), and the five-round decryption stream.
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
// five decryption rounds compose into one local pass (DecryptFiveTimesStream below).
// M1 and M3 stand for the layer masks jami::layer1_mask and jami::layer3_mask.
#include <cstring>
#include <string>

#include "kernels.h"

namespace gongjv::jami_detail {
namespace {

using u8 = std::uint8_t;
constexpr u8 kLayer1Mask = jami::layer1_mask;
constexpr u8 kLayer3Mask = jami::layer3_mask;

struct RoundTables {
  u8 enc_mid[256];    // rotated in  -> rotated out: rol1(sbox[z]) ^ ror1(M3)
  u8 enc_fin[256];    // rotated in  -> plain out:   rol2(sbox[z]) ^ M3
  u8 dec_act[256];    // plain difference   -> inverse S-box value
  u8 dec_plain[256];  // difference with the layer-3 mask already in -> inverse S-box value
  u8 ror1[256];
  u8 rol1[256];
};

constexpr RoundTables make_round_tables() {
  RoundTables t{};
  for (int i = 0; i < 256; ++i) {
    u8 x = static_cast<u8>(i);
    t.enc_mid[i] = static_cast<u8>(rotl8(kSbox[x], 1) ^ rotr8(kLayer3Mask, 1));
    t.enc_fin[i] = static_cast<u8>(rotl8(kSbox[x], 2) ^ kLayer3Mask);
    t.dec_act[i] = kInverseSbox[rotr8(static_cast<u8>(x ^ kLayer3Mask), 2)];
    t.dec_plain[i] = kInverseSbox[rotr8(x, 1)];
    t.ror1[i] = rotr8(x, 1);
    t.rol1[i] = rotl8(x, 1);
  }
  return t;
}
constexpr RoundTables kTables = make_round_tables();

// ---- plain steps (each continues a round from step `start`) ---------------

// Continues carry and checksum over steps [start, m); the caller places the checksum byte (a round
// read in windows takes several calls).
void encrypt_from_source_steps(const u8* src, std::size_t m, u8* out, bool final, std::size_t start,
                               u8& carry, u8& acc) {
  const u8* tab = final ? kTables.enc_fin : kTables.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t p = m - 1 - i;
    carry ^= tab[static_cast<u8>(kTables.ror1[src[p]] ^ kLayer1Mask ^ static_cast<u8>(p))];
    out[i] = carry;
    acc ^= carry;
  }
}

// Continue carry and checksum over steps [start, m); the caller places the checksum byte.
void encrypt_down_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start,
                        u8& carry, u8& acc) {
  const u8* tab = final ? kTables.enc_fin : kTables.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t pos = lo + m - 1 - i;
    carry ^= tab[static_cast<u8>(b[pos] ^ kLayer1Mask ^ static_cast<u8>(pos - lo))];
    b[pos + 1] = carry;
    acc ^= carry;
  }
}

void encrypt_up_steps(u8* b, std::size_t lo, std::size_t m, bool final, std::size_t start,
                      u8& carry, u8& acc) {
  const u8* tab = final ? kTables.enc_fin : kTables.enc_mid;
  for (std::size_t i = start; i < m; ++i) {
    std::size_t pos = lo + i;
    carry ^= tab[static_cast<u8>(b[pos] ^ kLayer1Mask ^ static_cast<u8>(m - 1 - i))];
    b[pos - 1] = carry;
    acc ^= carry;
  }
}

u8 decrypt_once_steps(const u8* src, std::size_t len, u8* out, std::size_t start, u8 acc) {
  std::size_t m = len - 1;
  for (std::size_t p = start; p < m; ++p) {
    std::size_t j = m - 1 - p;
    u8 d = static_cast<u8>(src[j] ^ (j ? src[j - 1] : 0));
    acc ^= src[j];
    out[p] = kTables.rol1[static_cast<u8>(kTables.dec_act[d] ^ kLayer1Mask ^ static_cast<u8>(p))];
  }
  return acc;
}

// ---- one round each, SIMD bulk first when the path has it -------------------

void encrypt_part_down(const BulkOps* ops, u8* b, std::size_t lo, std::size_t m, bool final,
                       u8& carry, u8& acc) {
  std::size_t k = ops ? ops->encrypt_round_down(b, lo, m, final, carry, acc) : 0;
  encrypt_down_steps(b, lo, m, final, k, carry, acc);
}
void encrypt_part_up(const BulkOps* ops, u8* b, std::size_t lo, std::size_t m, bool final,
                     u8& carry, u8& acc) {
  std::size_t k = ops ? ops->encrypt_round_up(b, lo, m, final, carry, acc) : 0;
  encrypt_up_steps(b, lo, m, final, k, carry, acc);
}
void encrypt_part_from_source(const BulkOps* ops, const u8* src, std::size_t m, u8* out, bool final,
                              u8& carry, u8& acc) {
  std::size_t k = ops ? ops->encrypt_round_from_source(src, m, out, final, carry, acc) : 0;
  encrypt_from_source_steps(src, m, out, final, k, carry, acc);
}
void encrypt_round_from_source(const BulkOps* ops, const u8* src, std::size_t m, u8* out,
                               bool final) {
  u8 carry = 0, acc = 0;
  encrypt_part_from_source(ops, src, m, out, final, carry, acc);
  out[m] = acc;
}
void encrypt_round_down(const BulkOps* ops, u8* b, std::size_t lo, std::size_t m, bool final) {
  u8 carry = 0, acc = 0;
  encrypt_part_down(ops, b, lo, m, final, carry, acc);
  b[lo] = acc;
}
void encrypt_round_up(const BulkOps* ops, u8* b, std::size_t lo, std::size_t m, bool final) {
  u8 carry = 0, acc = 0;
  encrypt_part_up(ops, b, lo, m, final, carry, acc);
  b[lo + m - 1] = acc;
}
// One decryption round with its plain result.
bool decrypt_round(const BulkOps* ops, const u8* src, std::size_t len, u8* out) {
  u8 acc = src[len - 1];
  std::size_t k = ops ? ops->decrypt_once(src, len, out, acc) : 0;
  return decrypt_once_steps(src, len, out, k, acc) == 0;
}

// Rounds 2 to 5 of encryption, in place (round 1 left its output at dst[3..n+4)).
void encrypt_rounds_2_to_5(const BulkOps* ops, u8* dst, std::size_t n) {
  encrypt_round_down(ops, dst, 3, n + 1, false);
  encrypt_round_up(ops, dst, 3, n + 2, false);
  encrypt_round_down(ops, dst, 2, n + 3, false);
  encrypt_round_up(ops, dst, 2, n + 4, true);
}
}  // namespace

// Buffer layout of encryption (N = n + 6 bytes, dst[0] is the round-count byte):
//   round 1  src          -> [3, n+4) forwards
//   round 2  [3, n+4)     -> [3, n+5) backwards
//   round 3  [3, n+5)     -> [2, n+5) forwards
//   round 4  [2, n+5)     -> [2, n+6) backwards
//   round 5  [2, n+6)     -> [1, n+6) forwards, plain form
void encrypt_five_times(Path p, const u8* src, std::size_t n, u8* dst) {
  const BulkOps* ops = bulk_ops_for(p);
  if (ops && ops->encrypt_five_times && ops->encrypt_five_times(src, n, dst)) return;
  encrypt_round_from_source(ops, src, n, dst + 3, false);
  encrypt_rounds_2_to_5(ops, dst, n);
}

namespace {

// Round 1 of a text read window by window from its end down (false when a read failed).
bool encrypt_round_1_windowed(const BulkOps* ops, std::size_t n, u8* dst, std::size_t window,
                              SourceReader read, void* ctx, u8* buf) {
  u8* out = dst + 3;
  u8 carry = 0, acc = 0;
  for (std::size_t hi = n; hi > 0;) {
    const std::size_t lo = (hi - 1) / window * window, w = hi - lo;
    const u8* text = read(ctx, lo, hi, buf);
    if (text == nullptr) return false;
    encrypt_part_from_source(ops, text, w, out + (n - hi), false, carry, acc);
    hi = lo;
  }
  out[n] = acc;
  return true;
}

}  // namespace

// Round 1 reads the text from its end down, so it can take the text window by window (each
// starting at a multiple of 256, where the position masks repeat); the later rounds run in place.
bool encrypt_five_times_windowed(Path p, std::size_t n, u8* dst, std::size_t window,
                                 SourceReader read, void* ctx, u8* buf) {
  const BulkOps* ops = bulk_ops_for(p);
  if (!encrypt_round_1_windowed(ops, n, dst, window, read, ctx, buf)) return false;
  encrypt_rounds_2_to_5(ops, dst, n);
  return true;
}

namespace {

// A round as encrypt_round_down / encrypt_round_up, a window at a time from where its steps start
// (the top of a down round, the bottom of an up round), so that each part keeps the position
// masks of the whole round.
void encrypt_round_in_parts(const BulkOps* ops, bool down, u8* b, std::size_t lo, std::size_t m,
                            bool final, std::size_t window, PartDone done, void* ctx) {
  u8 carry = 0, acc = 0;
  for (std::size_t left = m; left > 0;) {
    const std::size_t w = (left - 1) % window + 1;
    if (down)
      encrypt_part_down(ops, b, lo + left - w, w, final, carry, acc);
    else
      encrypt_part_up(ops, b, lo + m - left, w, final, carry, acc);
    done(ctx, w);
    left -= w;
  }
  b[down ? lo : lo + m - 1] = acc;
}

}  // namespace

void encrypt_five_times_in_parts(Path p, const u8* src, std::size_t n, u8* dst, std::size_t window,
                                 PartDone done, void* ctx) {
  const BulkOps* ops = bulk_ops_for(p);
  u8* out = dst + 3;
  u8 carry = 0, acc = 0;
  for (std::size_t hi = n; hi > 0;) {
    const std::size_t lo = (hi - 1) / window * window, w = hi - lo;
    encrypt_part_from_source(ops, src + lo, w, out + (n - hi), false, carry, acc);
    done(ctx, w);
    hi = lo;
  }
  out[n] = acc;
  // The layout of encrypt_rounds_2_to_5.
  encrypt_round_in_parts(ops, true, dst, 3, n + 1, false, window, done, ctx);
  encrypt_round_in_parts(ops, false, dst, 3, n + 2, false, window, done, ctx);
  encrypt_round_in_parts(ops, true, dst, 2, n + 3, false, window, done, ctx);
  encrypt_round_in_parts(ops, false, dst, 2, n + 4, true, window, done, ctx);
}

bool encrypt_five_times_windowed_ready(Path p, std::size_t n, u8* dst, std::size_t window,
                                       SourceReader read, void* ctx, u8* buf, std::size_t part,
                                       FinalReady ready, void* ready_ctx) {
  const BulkOps* ops = bulk_ops_for(p);
  if (!encrypt_round_1_windowed(ops, n, dst, window, read, ctx, buf)) return false;
  // Rounds 2 to 4 as encrypt_rounds_2_to_5 runs them; the fifth, an up round over [2, n+6) whose
  // output goes to [1, n+5) front to back, in parts: after each, the envelope up to the top of
  // the part's output is final.
  encrypt_round_down(ops, dst, 3, n + 1, false);
  encrypt_round_up(ops, dst, 3, n + 2, false);
  encrypt_round_down(ops, dst, 2, n + 3, false);
  struct Front {
    std::size_t end;
    FinalReady ready;
    void* ctx;
  } front{1, ready, ready_ctx};
  encrypt_round_in_parts(
      ops, false, dst, 2, n + 4, true, part,
      [](void* c, std::size_t w) {
        auto& f = *static_cast<Front*>(c);
        f.end += w;
        f.ready(f.ctx, f.end);
      },
      &front);
  ready(ready_ctx, n + 6);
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
// constant D = ror1(M3) (kEvenTerm) at even q: two neighbours always differ in parity, so their XOR
// brings exactly the ror2(M3) of f, and every middle round becomes in -> inverse_sbox[ror1(in[i] ^
// in[i+1])] ^ key[i], the key being one AES round key. The text is done in chunks of C bytes
// whose stages stay in the first-level cache; a chunk recomputes the 32 values of each stage
// that the next chunk also needs. A chunk reads the body only below its own top, so the body can
// arrive in windows from its end (a file read block by block).
namespace {

constexpr u8 kEvenTerm = rotr8(kLayer3Mask, 1);

std::size_t first_steps(const u8* top, std::size_t avail, std::size_t i0, std::size_t cnt,
                        std::size_t own, u8* out, const u8* key, u8& acc_src, u8& acc) {
  std::size_t i = i0;
  // Values whose two source bytes both lie in the body, counted ones first.
  const std::size_t inside = avail > 0 ? (avail - 1 < cnt ? avail - 1 : cnt) : 0;
  u8 as = 0, av = 0;
  for (const std::size_t k = own < inside ? own : inside; i < k; ++i) {
    const u8 s = top[-1 - static_cast<std::ptrdiff_t>(i)],
             n = top[-2 - static_cast<std::ptrdiff_t>(i)];
    const u8 r = static_cast<u8>(kTables.dec_act[static_cast<u8>(s ^ n)] ^ key[i & 255]);
    as ^= s;
    av ^= r;
    out[i] = r;
  }
  for (; i < inside; ++i)
    out[i] =
        static_cast<u8>(kTables.dec_act[static_cast<u8>(top[-1 - static_cast<std::ptrdiff_t>(i)] ^
                                                        top[-2 - static_cast<std::ptrdiff_t>(i)])] ^
                        key[i & 255]);
  // The body's first byte (its neighbour is 0), then the zeros past the body's start.
  for (; i < cnt; ++i) {
    u8 r = 0;
    if (i < avail) {
      const u8 s = top[-1 - static_cast<std::ptrdiff_t>(i)];
      r = static_cast<u8>(kTables.dec_act[s] ^ key[i & 255]);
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
    const u8 r =
        static_cast<u8>(kTables.dec_plain[static_cast<u8>(in[i] ^ in[i + 1])] ^ key[i & 255]);
    av ^= r;
    out[i] = last ? kTables.rol1[r] : r;
  }
  for (; i < cnt; ++i) {
    const u8 r =
        static_cast<u8>(kTables.dec_plain[static_cast<u8>(in[i] ^ in[i + 1])] ^ key[i & 255]);
    out[i] = last ? kTables.rol1[r] : r;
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
constexpr u8 even_share(std::size_t m) { return ((m + 1) / 2) & 1 ? kEvenTerm : 0; }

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

DecryptFiveTimesStream::DecryptFiveTimesStream(Path p, std::size_t len, std::uint8_t last)
    : ops_(bulk_ops_for(p)), body_top_(len - 1), text_length_(len - 5) {
  source_.checksum = last;
  for (StageState& s : stages_) s.values[kStageWidth] = 0;
  stages_[0].key = stages_[2].key = keys_.odd_rounds;
  stages_[1].key = keys_.round2;
  stages_[3].key = keys_.round4;
  const std::size_t m2 = len - 2, m4 = len - 4;
  for (std::size_t i = 0; i < 256; ++i) {
    const u8 odd = (i & 1) ? kEvenTerm : 0, even = (i & 1) ? 0 : kEvenTerm;
    keys_.odd_rounds[i] = static_cast<u8>(kLayer1Mask ^ i ^ even);  // R stages: q = b + i
    keys_.round2[i] =
        static_cast<u8>(kLayer1Mask ^ ((m2 - 2 - i) & 255) ^ odd);  // G: q = b + 1 + i
    keys_.round4[i] = static_cast<u8>(kLayer1Mask ^ ((m4 - 2 - i) & 255) ^ odd);
    keys_.round5[i] = static_cast<u8>(kLayer1Mask ^ i);
  }
}

void DecryptFiveTimesStream::run(const u8* window, std::size_t lo, std::size_t hi, Sink room,
                                 void* ctx) {
  while (!is_done() && needed_low() >= lo && needed_high() <= hi) {
    const std::size_t top = needed_high();
    run_chunk(window + (top - lo), top - lo, room, ctx);
  }
}

// G2(0) and G4(0), which no chunk computes (no later value needs them), count towards the
// checksums; the first chunk's R1(0) and R3(0) give them.
void DecryptFiveTimesStream::take_position_zero() {
  const std::size_t m2 = body_top_ - 1, m4 = body_top_ - 3;
  stages_[1].position_zero = static_cast<u8>(kTables.dec_plain[stages_[0].values[0]] ^ kLayer1Mask ^
                                             ((m2 - 1) & 255) ^ kEvenTerm);
  stages_[3].position_zero = static_cast<u8>(kTables.dec_plain[stages_[2].values[0]] ^ kLayer1Mask ^
                                             ((m4 - 1) & 255) ^ kEvenTerm);
}

// One chunk: text [b, b+C). Stage 1 reads the body below `top` (its byte m1-1-b is top[-1]).
void DecryptFiveTimesStream::run_chunk(const u8* top, std::size_t avail, Sink room, void* ctx) {
  constexpr std::size_t C = kChunk, W = kStageWidth;
  const std::size_t b = next_;
  const bool last = text_length_ - b <= C;
  if (!last && avail >= W + 1 && ops_ && ops_->decrypt_whole_chunk) {
    u8* const values[4] = {stages_[0].values, stages_[1].values, stages_[2].values,
                           stages_[3].values};
    const u8* const keys[5] = {stages_[0].key, stages_[1].key, stages_[2].key, stages_[3].key,
                               keys_.round5};
    u8* const lanes[5] = {source_.lanes, stages_[0].lanes, stages_[1].lanes, stages_[2].lanes,
                          stages_[3].lanes};
    ops_->decrypt_whole_chunk(top, values, room(ctx, C), keys, lanes);
    if (b == 0) take_position_zero();
    next_ += C;
    return;
  }
  const std::size_t own = last ? 0 : C, own1 = last ? W : C;
  // Past the body's start (the last chunk) the first round's values are 0, so it counts whole.
  if (avail > W + 1) avail = W + 1;
  StageState& first = stages_[0];
  std::size_t k = ops_ ? ops_->decrypt_first_stage(top, avail, W, own1, first.values, first.key,
                                                   source_.checksum, first.checksum)
                       : 0;
  first_steps(top, avail, k, W, own1, first.values, first.key, source_.checksum, first.checksum);
  // A middle stage (its value i is at q = b + qoff + i) reads the one before. In the last chunk the
  // valid values count towards the checksum, and the ones past the stage's end become the stored
  // form of the zeros the next stage expects there.
  auto stage = [&](const StageState& in, StageState& out, std::size_t qoff, std::size_t valid) {
    std::size_t done =
        ops_ ? ops_->decrypt_middle_stage(in.values, W, own, out.values, out.key, out.checksum) : 0;
    next_steps(in.values, done, W, own, out.values, out.key, false, out.checksum);
    if (last) {
      out.checksum ^= xor_bytes(out.values, valid);
      for (std::size_t i = valid; i < W; ++i) out.values[i] = ((qoff + i) & 1) ? 0 : kEvenTerm;
    }
  };
  const std::size_t m2 = body_top_ - 1, m3 = body_top_ - 2, m4 = body_top_ - 3;
  stage(stages_[0], stages_[1], 1, m2 - b - 1);
  stage(stages_[1], stages_[2], 0, m3 - b);
  if (b == 0) take_position_zero();
  stage(stages_[2], stages_[3], 1, m4 - b - 1);
  // The last chunk's text ends inside the chunk: it goes through last_chunk_ to stay within its
  // room.
  const u8* in = stages_[3].values;
  u8* out = last ? last_chunk_ : room(ctx, C);
  u8 unused = 0;
  next_steps(in, ops_ ? ops_->decrypt_last_stage(in, C, out, keys_.round5) : 0, C, 0, out,
             keys_.round5, true, unused);
  if (last) std::memcpy(room(ctx, text_length_ - b), last_chunk_, text_length_ - b);
  next_ += C;
}

// Every round's values XOR to the constant their even positions carry; the first round's source
// bytes (the body with its checksum) XOR to 0.
bool DecryptFiveTimesStream::checksums_hold() const {
  if (!is_done() || static_cast<u8>(source_.checksum ^ xor_bytes(source_.lanes, 32)) != 0)
    return false;
  for (std::size_t k = 0; k < 4; ++k) {
    const StageState& s = stages_[k];
    const u8 all = static_cast<u8>(s.checksum ^ xor_bytes(s.lanes, 32) ^ s.position_zero);
    if (all != even_share(body_top_ - k)) return false;
  }
  return true;
}

// Decryption: one pass of 2 KiB chunks over the whole body (see DecryptFiveTimesStream).
bool decrypt_five_times(Path p, const u8* src, std::size_t len, u8* dst) {
  DecryptFiveTimesStream d(p, len, src[len - 1]);
  d.run(src, 0, len, buffer_room, &dst);
  return d.checksums_hold();
}

bool decrypt_five_times_append(Path p, const u8* src, std::size_t len, std::string& out) {
  DecryptFiveTimesStream d(p, len, src[len - 1]);
  d.run(src, 0, len, string_room, &out);
  return d.checksums_hold();
}

void encrypt_part(Path p, RoundPart part, const u8* src, u8* b, std::size_t lo, std::size_t m,
                  bool final, u8& carry, u8& acc) {
  const BulkOps* ops = bulk_ops_for(p);
  switch (part) {
    case RoundPart::kFromSource:
      encrypt_part_from_source(ops, src, m, b + lo, final, carry, acc);
      return;
    case RoundPart::kDown: encrypt_part_down(ops, b, lo, m, final, carry, acc); return;
    case RoundPart::kUp: encrypt_part_up(ops, b, lo, m, final, carry, acc); return;
  }
}

void encrypt_once(Path p, const u8* src, std::size_t m, u8* dst) {
  encrypt_round_from_source(bulk_ops_for(p), src, m, dst, true);
}

bool decrypt_once(Path p, const u8* src, std::size_t len, u8* dst) {
  return decrypt_round(bulk_ops_for(p), src, len, dst);
}

constinit const PathKernels kPortableKernels = {[] { return true; }, nullptr};

}  // namespace gongjv::jami_detail
