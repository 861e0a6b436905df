// Internal to the jami cipher: constant tables and the fused round kernels.
// The kernels do whole rounds in one pass each, in place inside the result's
// own storage; several instruction-set paths give identical bytes.
//
//   kernels_portable.cpp  round sequencing, the plain C++ steps, the decryption stream
//   kernels_drivers.inc   the SIMD paths' block loops, written once over a path's step type
//   kernels_aesni.cpp     16-byte bulk steps (SSSE3 + SSE4.1 + AES-NI)
//   kernels_avx2.cpp      32-byte bulk steps and the 32-lane encryption (AVX2 + VAES)
//   kernels_neon.cpp      16-byte bulk steps on 64-bit ARM (NEON + ARMv8 AES)
//   kernels_simd128.cpp   16-byte bulk steps for WebAssembly SIMD128 (S-box by swizzle tables)
//   kernels_dispatch.cpp  the table of paths and the choice of one
//   hex.cpp               the hex armour coders
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gongjv/jami.h"

// The instruction-set paths of the round kernels, one row each: its id, its name (for test and
// benchmark labels) and the PathKernels its file defines (whether or not the build has the
// instruction set). The rows run in order of preference: the last one this CPU runs is the one
// used. A new path is a file kernels_NAME.cpp (the library takes every such file) and a row here.
#define GONGJV_JAMI_PATHS(ROW)                                                       \
  /* plain C++ with lookup tables, any CPU */                                        \
  ROW(kPortable, "portable", kPortableKernels)                                       \
  /* SSSE3 + SSE4.1 + AES-NI, 16 bytes per step */                                   \
  ROW(kAesni, "aesni", kAesniKernels)                                                \
  /* AVX2 + VAES + VPCLMULQDQ, 32 bytes per step */                                  \
  ROW(kAvx2, "avx2_vaes", kAvx2Kernels)                                              \
  /* WebAssembly SIMD128, 16 bytes per step */                                       \
  ROW(kSimd128, "simd128", kSimd128Kernels)                                          \
  /* 64-bit ARM: NEON + the ARMv8 Cryptography Extension's AES, 16 bytes per step */ \
  ROW(kNeonAes, "neon_aes", kNeonAesKernels)

namespace gongjv::jami_detail {

// The AES S-box of FIPS-197.
inline constexpr std::array<std::uint8_t, 256> kSbox = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// The inverse AES S-box of FIPS-197: kInverseSbox[kSbox[x]] == x.
inline constexpr std::array<std::uint8_t, 256> kInverseSbox = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

// Rotates a byte left by k bits (0 < k < 8).
constexpr std::uint8_t rotl8(std::uint8_t x, int k) {
  return static_cast<std::uint8_t>((x << k) | (x >> (8 - k)));
}
// Rotates a byte right by k bits (0 < k < 8).
constexpr std::uint8_t rotr8(std::uint8_t x, int k) {
  return static_cast<std::uint8_t>((x >> k) | (x << (8 - k)));
}

// The instruction-set paths of the round kernels (GONGJV_JAMI_PATHS), numbered 0 to kPathCount-1.
enum class Path : int {
#define GONGJV_JAMI_PATH_ID(id, name, kernels) id,
  GONGJV_JAMI_PATHS(GONGJV_JAMI_PATH_ID)
#undef GONGJV_JAMI_PATH_ID
};
inline constexpr Path kAllPaths[] = {
#define GONGJV_JAMI_PATH_ENUMERATOR(id, name, kernels) Path::id,
    GONGJV_JAMI_PATHS(GONGJV_JAMI_PATH_ENUMERATOR)
#undef GONGJV_JAMI_PATH_ENUMERATOR
};
inline constexpr int kPathCount = static_cast<int>(std::size(kAllPaths));

// Returns a short name of a path (for test and benchmark labels).
const char* path_name(Path p);
// Tells whether this CPU (and OS) can run a path and the environment variable JAMI_KERNELS does
// not turn it off (JAMI_KERNELS=portable leaves the portable path only).
bool is_path_supported(Path p);
// Returns the fastest path this CPU can run (chosen once).
Path best_path();

// Five encryption rounds of src[0..n) (n >= 1) into dst[1..n+6); dst has n+6 bytes, dst[0] is not
// touched.
void encrypt_five_times(Path p, const std::uint8_t* src, std::size_t n, std::uint8_t* dst);
// Text bytes [lo, hi): where they are, read into buf or held in the reader's own memory (valid
// until the next call); nullptr when they cannot be read.
using SourceReader = const std::uint8_t* (*)(void* ctx, std::size_t lo, std::size_t hi,
                                             std::uint8_t* buf);
// encrypt_five_times by the round-by-round steps with the text read through `read` a window at a
// time from its end (a file, block by block); window is a multiple of 256 and buf holds that many
// bytes. False when a read failed (dst is then incomplete).
bool encrypt_five_times_windowed(Path p, std::size_t n, std::uint8_t* dst, std::size_t window,
                                 SourceReader read, void* ctx, std::uint8_t* buf);
// Told that n more bytes of the rounds' work are done.
using PartDone = void (*)(void* ctx, std::size_t n);
// encrypt_five_times by the round-by-round steps, each round `window` bytes (a multiple of 256) at
// a time, `done` told after each part (five times the text's size in all).
void encrypt_five_times_in_parts(Path p, const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                 std::size_t window, PartDone done, void* ctx);
// Told that dst[0, end) of an envelope being made holds its final bytes.
using FinalReady = void (*)(void* ctx, std::size_t end);
// encrypt_five_times_windowed whose fifth round goes `part` bytes (a multiple of 256) at a time
// from the envelope's front, `ready` told after each part how far the envelope is final (dst[0]
// included: the caller sets it first) and last at n+6, so that its front can be written out while
// the rest is made.
bool encrypt_five_times_windowed_ready(Path p, std::size_t n, std::uint8_t* dst, std::size_t window,
                                       SourceReader read, void* ctx, std::uint8_t* buf,
                                       std::size_t part, FinalReady ready, void* ready_ctx);
// How a part of an encryption round reads and writes its bytes.
enum class RoundPart {
  kFromSource,  // reads src[0..m) backwards, writes b[lo..lo+m) forwards
  kDown,        // in place: input forwards at b[lo..lo+m), output backwards at b[lo+1..lo+m+1)
  kUp,          // in place: input backwards at b[lo..lo+m), output forwards at b[lo-1..lo+m-1)
};
// Steps of one encryption round over m of its input bytes, continuing the round's prefix-XOR byte
// and checksum (carry, acc; both 0 at the round's start) from the part before; the checksum byte
// is left to the caller. The position masks repeat every 256 bytes: a part of a kFromSource or
// kDown round must start a multiple of 256 bytes after the round's input starts, a part of a kUp
// round must end a multiple of 256 bytes before the round's input ends.
void encrypt_part(Path p, RoundPart part, const std::uint8_t* src, std::uint8_t* b, std::size_t lo,
                  std::size_t m, bool final, std::uint8_t& carry, std::uint8_t& acc);
// Five decryption rounds of an envelope body src[0..len) (len >= 6) into dst, which has room for
// len-1 bytes; the plain text ends up in dst[0..len-5). True when every round's checksum held.
bool decrypt_five_times(Path p, const std::uint8_t* src, std::size_t len, std::uint8_t* dst);
// Five decryption rounds as decrypt_five_times, the plain text (len-5 bytes) appended to out,
// without a zero-filled buffer first. True when every round's checksum held.
bool decrypt_five_times_append(Path p, const std::uint8_t* src, std::size_t len, std::string& out);

// One encryption round: src[0..m) (m >= 1) into dst[0..m+1). src and dst must not overlap.
void encrypt_once(Path p, const std::uint8_t* src, std::size_t m, std::uint8_t* dst);
// One decryption round: src[0..len) (len >= 1) into dst[0..len-1); true when the checksum held.
bool decrypt_once(Path p, const std::uint8_t* src, std::size_t len, std::uint8_t* dst);

// Bulk steps of one round, done with SIMD by a path: each does the first k steps of the round's
// processing order (k a multiple of its vector width, chosen so every access stays in range),
// carries the prefix-XOR byte and the checksum accumulator, and returns k. The plain C++ loop of
// the portable path does the remaining steps. Between rounds the data is kept rotated right by one
// bit; `final` asks for the plain form on output.
struct BulkOps {
  // Encrypt round reading plain src[0..m) backwards, writing out[0..m) forwards.
  std::size_t (*encrypt_round_from_source)(const std::uint8_t* src, std::size_t m,
                                           std::uint8_t* out, bool final, std::uint8_t& carry,
                                           std::uint8_t& acc);
  // Encrypt round in place: input forwards at b[lo..lo+m), output backwards at b[lo+1..lo+m+1).
  std::size_t (*encrypt_round_down)(std::uint8_t* b, std::size_t lo, std::size_t m, bool final,
                                    std::uint8_t& carry, std::uint8_t& acc);
  // Encrypt round in place: input backwards at b[lo..lo+m), output forwards at b[lo-1..lo+m-1).
  std::size_t (*encrypt_round_up)(std::uint8_t* b, std::size_t lo, std::size_t m, bool final,
                                  std::uint8_t& carry, std::uint8_t& acc);
  // One decrypt round reading src[0..len), writing its plain result out[0..len-1) forwards.
  std::size_t (*decrypt_once)(const std::uint8_t* src, std::size_t len, std::uint8_t* out,
                              std::uint8_t& acc);
  // All five encryption rounds at once, as encrypt_five_times (nullptr, or false returned, when
  // the path leaves this length to the round-by-round steps).
  bool (*encrypt_five_times)(const std::uint8_t* src, std::size_t n, std::uint8_t* dst);

  // Stages of the one-pass five-round decryption (see DecryptFiveTimesStream). Each fills
  // out[0..k) for the first k of cnt values (k a multiple of its vector width), XORs the first
  // `own` outputs into acc (own a multiple of 32) and returns k. key is a 256-byte table read at
  // i & 255. First round: value i reads the body bytes s = top[-1-i] and n = top[-2-i] and gives
  // kInverseSbox[ror2(s ^ n ^ M3)] ^ key[i]; `avail` bytes below top are readable. The bytes s of
  // the first `own` values go into acc_src.
  std::size_t (*decrypt_first_stage)(const std::uint8_t* top, std::size_t avail, std::size_t cnt,
                                     std::size_t own, std::uint8_t* out, const std::uint8_t* key,
                                     std::uint8_t& acc_src, std::uint8_t& acc);
  // Middle rounds: out[i] = kInverseSbox[ror1(in[i] ^ in[i+1])] ^ key[i].
  std::size_t (*decrypt_middle_stage)(const std::uint8_t* in, std::size_t cnt, std::size_t own,
                                      std::uint8_t* out, const std::uint8_t* key,
                                      std::uint8_t& acc);
  // Last round, plain form: out[i] = rol1(kInverseSbox[ror1(in[i] ^ in[i+1])] ^ key[i]).
  std::size_t (*decrypt_last_stage)(const std::uint8_t* in, std::size_t cnt, std::uint8_t* out,
                                    const std::uint8_t* key);
  // All five stages of a chunk that is neither the last nor reaches the body's start (nullptr when
  // the path has no such step): values are the four stage buffers, keys the five key tables,
  // lanes the checksum lanes (32 bytes each: source, then the four middle stages) carried between
  // chunks.
  void (*decrypt_whole_chunk)(const std::uint8_t* top, std::uint8_t* const* values,
                              std::uint8_t* out, const std::uint8_t* const* keys,
                              std::uint8_t* const* lanes);
};

// The SIMD bulk steps of a path (nullptr for the portable path, a CPU without the path, or a
// build without it).
const BulkOps* bulk_ops_for(Path p);

// What a path's file gives its row of GONGJV_JAMI_PATHS; both nullptr in a build without the
// path's instruction set.
struct PathKernels {
  bool (*cpu_runs)();  // whether this CPU (and OS) has the instruction set (asked once)
  const BulkOps* ops;  // its bulk steps (nullptr for the portable path)
};
#define GONGJV_JAMI_PATH_KERNELS(id, name, kernels) extern const PathKernels kernels;
GONGJV_JAMI_PATHS(GONGJV_JAMI_PATH_KERNELS)
#undef GONGJV_JAMI_PATH_KERNELS

// Five decryption rounds over an envelope body that is read in windows from its end backwards (a
// file, block by block); the text comes out forwards, a chunk at a time. decrypt_five_times runs
// it over the whole body at once.
class DecryptFiveTimesStream {
 public:
  // Gives room for the next n bytes of the text (written there before the next call).
  using Sink = std::uint8_t* (*)(void* ctx, std::size_t n);
  static constexpr std::size_t kChunk = 2048;  // text bytes per chunk (a multiple of 256)

  // A body of len >= 6 bytes whose last byte is `last`.
  DecryptFiveTimesStream(Path p, std::size_t len, std::uint8_t last);
  // True once the whole text has come out.
  bool is_done() const { return next_ >= text_length_; }
  // The body bytes [needed_low(), needed_high()) that the next chunk reads.
  std::size_t needed_low() const {
    return body_top_ - next_ > kStageWidth + 1 ? body_top_ - next_ - kStageWidth - 1 : 0;
  }
  std::size_t needed_high() const { return body_top_ - next_; }
  // Runs every next chunk whose bytes lie in body[lo, hi), held at window[0..hi-lo); the text
  // goes where `room` says.
  void run(const std::uint8_t* window, std::size_t lo, std::size_t hi, Sink room, void* ctx);
  // True when every round's checksum held (once done).
  bool checksums_hold() const;

 private:
  static constexpr std::size_t kStageWidth = kChunk + 32;  // values a stage computes per chunk

  // The body bytes the first stage reads: their XOR (the first round's checksum).
  struct SourceState {
    std::uint8_t checksum;
    alignas(32) std::uint8_t lanes[32] = {};  // the whole-chunk step's share, lane by lane
  };
  // One of the four stages whose values feed the next (rounds 1 to 4).
  struct StageState {
    const std::uint8_t* key = nullptr;  // its 256-byte key table
    std::uint8_t checksum = 0;          // XOR of the values the stage-by-stage steps counted
    std::uint8_t position_zero = 0;     // the value at q = 0 that no chunk computes (rounds 2, 4)
    alignas(32) std::uint8_t lanes[32] = {};  // the whole-chunk step's share, lane by lane
    // Values 0..kStageWidth-1 of this chunk; value kStageWidth stays 0 (the next stage reads it).
    alignas(64) std::uint8_t values[kStageWidth + 32];
  };
  // The key tables: rounds 1 and 3 share one.
  struct KeyTables {
    alignas(64) std::uint8_t odd_rounds[256];
    alignas(64) std::uint8_t round2[256];
    alignas(64) std::uint8_t round4[256];
    alignas(64) std::uint8_t round5[256];
  };

  void run_chunk(const std::uint8_t* top, std::size_t avail, Sink room, void* ctx);
  void take_position_zero();

  const BulkOps* ops_;
  std::size_t body_top_;     // m1: the values of the first round
  std::size_t text_length_;  // m5: the values of the last round
  std::size_t next_ = 0;     // the text offset of the next chunk
  SourceState source_;
  StageState stages_[4];  // rounds 1 to 4
  KeyTables keys_;
  alignas(64) std::uint8_t last_chunk_[kChunk];  // the last chunk's text, before it is copied out
};

// Writes 2n upper-case hex digits of src[0..n) to dst.
void hex_encode(const std::uint8_t* src, std::size_t n, char* dst);
// Reads n/2 bytes from n hex digits (n even); false when any character is not a hex digit.
bool hex_decode(const char* src, std::size_t n, std::uint8_t* dst);

}  // namespace gongjv::jami_detail
