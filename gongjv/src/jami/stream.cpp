// Enciphering and deciphering the cipher's file inputs a window at a time (stream.h).
#include "stream.h"

#include <cstring>
#include <new>

#include "envelope.h"
#include "kernels.h"

namespace gongjv::jami_detail {

using u8 = std::uint8_t;

void MemorySink::put(const u8* data, std::size_t n) {
  if (n > buf_.capacity() - buf_.size()) throw ReadError("the input changed while it was read");
  std::memcpy(buf_.data() + buf_.size(), data, n);
  buf_.set_size(buf_.size() + n);
}

// The body is read from its end backwards a window at a time. The windows stay small, so that the
// system's copies into and out of them stay in the cache: with megabyte windows they ran several
// times slower here.
StreamResult decipher_stream(Source& src, Sink* sink, bool release) {
  const std::uint64_t size = src.size();
  const std::size_t len = static_cast<std::size_t>(size - 1);  // the body: bytes 1 .. size-1
  u8 last = 0;
  if (!src.read(size - 1, &last, 1)) return StreamResult::kShrank;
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
    if (!src.read(lo + 1, body.data(), hi - lo)) {
      if (room.sent) throw ReadError("the input changed while it was read");
      return StreamResult::kShrank;
    }
    if (lo > 0) src.will_read(lo > window ? lo + 1 - window : 1, lo > window ? window : lo);
    d.run(body.data(), lo, hi, Room::next, &room);
    if (release) src.release_from(d.needed_high() + 1);
  }
  if (!d.checksums_hold()) return StreamResult::kBad;
  if (sink && text.size() > 0) sink->put(text.data(), text.size());
  return StreamResult::kOk;
}

bool looks_like_envelope(Source& src) {
  u8 first = 0;
  return src.size() >= 7 && src.read(0, &first, 1) && first == 5;
}

StreamResult decipher_input(const Input& input, std::unique_ptr<Source>& src, Sink* sink,
                            bool release) {
  StreamResult r = decipher_stream(*src, sink, release);
  if (r != StreamResult::kShrank) return r;
  src = reread(input);
  if (!looks_like_envelope(*src)) return StreamResult::kBad;
  return decipher_stream(*src, sink, release);
}

Checked check_input(const Endpoint& in, Input& input, std::unique_ptr<Source>& src, bool release) {
  if (!open_input(in, input)) return Checked::kCannotOpen;
  src = source_of(input);
  if (src->size() == 0) return Checked::kEmpty;
  if (!looks_like_envelope(*src)) return Checked::kBad;
  return decipher_input(input, src, nullptr, release) == StreamResult::kOk ? Checked::kValid
                                                                           : Checked::kBad;
}

namespace {

// Texts above this size leave the 32-lane rounds for the in-place ones, whose first round can read
// the input a window at a time instead of holding it.
constexpr std::uint64_t kWindowedFrom = std::uint64_t{16} << 20;

}  // namespace

bool encipher_source(Source& src, ByteBuffer& envelope) {
  const std::uint64_t size = src.size();
  if (size > SIZE_MAX - 6) throw std::bad_alloc();
  const std::size_t n = static_cast<std::size_t>(size);
  if (size > kWindowedFrom) {
    constexpr std::size_t window = std::size_t{64} << 10;  // a multiple of 256, kept in the cache
    ByteBuffer buf(window), env(n + 6);
    env.data()[0] = 5;
    auto reader = [](void* ctx, std::size_t lo, std::size_t hi, u8* b) {
      auto* s = static_cast<Source*>(ctx);
      s->release_from(hi);
      return s->read(lo, b, hi - lo);
    };
    if (!encrypt_five_times_windowed(best_path(), n, env.data(), window, reader, &src, buf.data()))
      return false;
    env.set_size(n + 6);
    envelope.swap(env);
    return true;
  }
  ByteBuffer content(n);
  if (!src.read(0, content.data(), n)) return false;
  src.release_from(0);
  ByteBuffer env(n + 6);
  encrypt_five_times(content.data(), n, env.data());
  env.set_size(n + 6);
  envelope.swap(env);
  return true;
}

}  // namespace gongjv::jami_detail
