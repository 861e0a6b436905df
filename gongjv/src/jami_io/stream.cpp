// Enciphering and deciphering the cipher's file inputs a window at a time (stream.h).
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>

#include "background.h"
#include "envelope.h"
#include "kernels.h"
#include "progress.h"

namespace gongjv::jami_detail {

using u8 = std::uint8_t;

constexpr const char* kChanged = kInputChanged;

void MemorySink::put(const u8* data, std::size_t n) { std::memcpy(room(n), data, n); }

u8* MemorySink::room(std::size_t n) {
  if (n > buf_.capacity() - buf_.size()) throw ReadError(kChanged);
  buf_.set_size(buf_.size() + n);
  ahead_.reach(buf_.size());
  return buf_.data() + buf_.size() - n;
}

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u, kPrime2 = 0xC2B2AE3D27D4EB4Fu;

constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// One step of a lane: the word is mixed in with a multiplication and a rotation.
constexpr std::uint64_t lane_step(std::uint64_t acc, std::uint64_t word) {
  return rotl(acc + word * kPrime2, 31) * kPrime1;
}

constexpr std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  return h ^ (h >> 32);
}

}  // namespace

WindowPrints::WindowPrints() {
  std::random_device seed;
  for (std::uint64_t& k : key_) k = (std::uint64_t{seed()} << 32) ^ seed();
}

void WindowPrints::start(bool recording) {
  recording_ = recording;
  next_ = 0;
  if (recording) prints_.clear();
}

bool WindowPrints::take(const u8* data, std::size_t n) {
  // Four keyed lanes over 32-byte blocks, then the tail word by word, then the length.
  std::uint64_t lane[4] = {key_[0], key_[1], key_[2], key_[3]};
  std::size_t at = 0;
  for (; at + 32 <= n; at += 32) {
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint64_t w;
      std::memcpy(&w, data + at + 8 * i, 8);
      lane[i] = lane_step(lane[i], w);
    }
  }
  std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  for (; at < n; at += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, data + at, n - at < 8 ? n - at : 8);
    h = lane_step(h ^ key_[0], w);
  }
  const std::uint64_t print = avalanche(h ^ (std::uint64_t{n} * kPrime1));
  if (recording_) {
    prints_.push_back(print);
    return true;
  }
  return next_ < prints_.size() && prints_[next_++] == print;
}

// The body is read from its end backwards a window at a time. The windows stay small, so that the
// system's copies into and out of them stay in the cache: with megabyte windows they ran several
// times slower here.
StreamResult decipher_stream(Source& src, Sink* sink, bool release, WindowPrints* prints) {
  const std::uint64_t size = src.size();
  const std::size_t len = static_cast<std::size_t>(size - 1);  // the body: bytes 1 .. size-1
  u8 last = 0;
  if (!src.read(size - 1, &last, 1)) return StreamResult::kShrank;
  if (prints && !prints->take(&last, 1)) throw ReadError(kChanged);
  DecryptFiveTimesStream d(best_path(), len, last);
  constexpr std::size_t window_max = std::size_t{64} << 10;
  const std::size_t window = len < window_max ? len : window_max;
  ByteBuffer body(window),
      text(window > DecryptFiveTimesStream::kChunk ? window : DecryptFiveTimesStream::kChunk);
  // The text collects in `text` and goes out whenever the next piece would not fit; without a
  // sink one chunk's room is used over and over.
  struct Room {
    Sink* sink;
    ByteBuffer* text;
    bool sent = false;
    static u8* next(void* ctx, std::size_t n) {
      auto* k = static_cast<Room*>(ctx);
      if (k->sink != nullptr) {
        if (u8* direct = k->sink->room(n)) {
          k->sent = true;
          return direct;
        }
      }
      ByteBuffer& t = *k->text;
      if (t.size() + n > t.capacity()) {
        if (k->sink) {
          k->sink->put(t.data(), t.size());
          k->sent = true;
        }
        t.set_size(0);
      }
      t.set_size(t.size() + n);
      return t.data() + t.size() - n;
    }
  } room{sink, &text};
  while (!d.is_done()) {
    const std::size_t hi = d.needed_high(), lo = hi > window ? hi - window : 0;
    // Bytes held in memory are read where they lie.
    const u8* bytes = src.bytes(lo + 1, hi - lo, body.data());
    if (bytes == nullptr) {
      if (room.sent) throw ReadError(kChanged);
      return StreamResult::kShrank;
    }
    if (prints && !prints->take(bytes, hi - lo)) throw ReadError(kChanged);
    if (lo > 0) src.will_read(lo > window ? lo + 1 - window : 1, lo > window ? window : lo);
    d.run(bytes, lo, hi, Room::next, &room);
    if (release) src.release_from(d.needed_high() + 1);
    progress_add(hi - lo);
  }
  if (!d.checksums_hold()) return StreamResult::kBad;
  if (sink && text.size() > 0) sink->put(text.data(), text.size());
  return StreamResult::kOk;
}

bool looks_like_envelope(Source& src) {
  u8 first = 0;
  return src.size() >= jami_io::kMinEnvelope && src.read(0, &first, 1) &&
         first == jami_io::kRoundCount;
}

StreamResult decipher_input(const Input& input, std::unique_ptr<Source>& src, Sink* sink,
                            bool release, WindowPrints* prints) {
  // The pass without a sink is the first one: it notes the windows; the other one checks them.
  const bool recording = sink == nullptr;
  if (prints) prints->start(recording);
  StreamResult r = decipher_stream(*src, sink, release, prints);
  if (r != StreamResult::kShrank) return r;
  src = reread(input);
  if (!looks_like_envelope(*src)) return StreamResult::kBad;
  if (prints) prints->start(recording);
  return decipher_stream(*src, sink, release, prints);
}

Checked check_input(const Endpoint& in, Input& input, std::unique_ptr<Source>& src, bool release) {
  if (!open_input(in, input)) return Checked::kCannotOpen;
  src = source_of(input);
  if (src->size() == 0) return Checked::kEmpty;
  if (!looks_like_envelope(*src)) return Checked::kBad;
  progress_plan(src->size(), 1);
  return decipher_input(input, src, nullptr, release) == StreamResult::kOk ? Checked::kValid
                                                                           : Checked::kBad;
}

namespace {

// Texts above this size leave the 32-lane rounds for the in-place ones, whose first round can read
// the input a window at a time instead of holding it.
constexpr std::uint64_t kWindowedFrom = std::uint64_t{16} << 20;

}  // namespace

bool encipher_source(Source& src, ByteBuffer& envelope, FrontPut put, void* ctx) {
  const std::uint64_t size = src.size();
  if (size > SIZE_MAX - jami_io::kEnvelopeOverhead) throw std::bad_alloc();
  const std::size_t n = static_cast<std::size_t>(size);
  if (size > kWindowedFrom) {
    constexpr std::size_t window = std::size_t{64} << 10;  // a multiple of 256, kept in the cache
    ByteBuffer buf(window), env(n + jami_io::kEnvelopeOverhead);
    env.data()[0] = jami_io::kRoundCount;
    // The first round writes the envelope from its front up while a second thread makes its pages
    // present from the top down (a fresh page costs about as much as the rounds' work on it). Not
    // over a text held in memory: the round lets the held text go from its end as it goes, and
    // pages made present ahead would hold both at once.
    const bool held = dynamic_cast<HeldInput*>(&src) != nullptr;
    struct Reading {
      Source& src;
      PagesAhead ahead;
      std::size_t n;
    } reading{src, PagesAhead(env.data(), held ? 0 : env.capacity()), n};
    auto reader = [](void* c, std::size_t lo, std::size_t hi, u8* b) -> const u8* {
      auto& r = *static_cast<Reading*>(c);
      r.ahead.reach(r.n - lo + 3);  // round 1 writes text byte j at 3 + n-1-j
      r.src.release_from(hi);
      return r.src.bytes(lo, hi - lo, b);
    };
    if (put) {
      // The front goes out in steps of at least 4 MiB as the last round makes it, written on a
      // thread of its own while the round goes on (joined before the envelope goes).
      PartWriter writer(put, ctx);
      constexpr std::size_t step = std::size_t{4} << 20;
      struct Front {
        const u8* env;
        std::size_t sent, n;
        PartWriter& writer;
      } front{env.data(), 0, n, writer};
      auto ready = [](void* c, std::size_t end) {
        auto& f = *static_cast<Front*>(c);
        f.writer.hand(f.env + f.sent, end - f.sent);
        progress_add(std::min(end, f.n) - std::min(f.sent, f.n));
        f.sent = end;
      };
      if (!encrypt_five_times_windowed_ready(best_path(), n, env.data(), window, reader, &reading,
                                             buf.data(), step, ready, &front))
        return false;
      writer.finish();
    } else if (!encrypt_five_times_windowed(best_path(), n, env.data(), window, reader, &reading,
                                            buf.data())) {
      return false;
    }
    env.set_size(n + jami_io::kEnvelopeOverhead);
    envelope.swap(env);
    return true;
  }
  ByteBuffer content(n);
  if (!src.read(0, content.data(), n)) return false;
  src.release_from(0);
  ByteBuffer env(n + jami_io::kEnvelopeOverhead);
  encrypt_five_times(content.data(), n, env.data());
  env.set_size(n + jami_io::kEnvelopeOverhead);
  if (put) {
    put(ctx, env.data(), env.size());
    progress_add(n);
  }
  envelope.swap(env);
  return true;
}

}  // namespace gongjv::jami_detail
