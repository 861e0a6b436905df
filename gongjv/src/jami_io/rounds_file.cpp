// The five encryption rounds as passes over a file, a window at a time (rounds_file.h).
//
// The passes use the in-place layouts of the round kernels (kernels_portable.cpp): a round that
// reads its input forwards from the top writes its output one byte higher, backwards (down); a
// round that reads backwards-stored input from the bottom writes it one byte lower, forwards (up).
// Parts are aligned so that the position masks, which repeat every 256 bytes, line up with the
// round's own: down parts from the round's start, up parts from its end.
#include "rounds_file.h"

#include <algorithm>
#include <string>

#include "os.h"

namespace gongjv::jami_detail {

void DescriptorRoundFile::read(std::uint64_t off, std::uint8_t* buf, std::size_t n) {
  if (!read_at(fd_, buf, off, n)) throw ReadError("the temporary file is shorter than written");
}

void DescriptorRoundFile::write(std::uint64_t off, const std::uint8_t* buf, std::size_t n) {
  write_at(fd_, buf, off, n);
}

std::uint8_t* DescriptorRoundFile::view(std::uint64_t off, std::size_t n) {
  release_view();
  return map_view(fd_, off, n, &view_base_, &view_length_);
}

void DescriptorRoundFile::release_view() {
  if (view_base_ != nullptr) unmap_view(view_base_, view_length_);
  view_base_ = nullptr;
}

void DescriptorRoundFile::write_final(std::uint64_t off, const std::uint8_t* buf, std::size_t n) {
  write_at(fd_, buf, off, n);
  start_write_back(fd_, off, n);
}

FileRounds::FileRounds(RoundFile& f, std::size_t window, Path path)
    : f_(f),
      window_(std::max<std::size_t>(window / 256 * 256, 256)),
      path_(path),
      buffers_(2 * (window_ + 2)) {
  a_ = buffers_.data();
  b_ = a_ + window_ + 2;
}

// Layout of the text read from its end (N = n + 6; as the in-memory rounds):
//   round 1  text      -> [3, n+4) forwards
//   round 2  down lo 3 -> [3, n+5) backwards
//   round 3  up   lo 3 -> [2, n+5) forwards
//   round 4  down lo 2 -> [2, n+6) backwards
//   round 5  up   lo 2 -> [1, n+6) forwards, plain form
bool FileRounds::encrypt_from(std::uint64_t n, TextReader read, void* ctx) {
  n_ = n;
  reversed_ = written_ = false;
  const std::uint8_t head[3] = {5, 0, 0};
  f_.write_final(0, head, 1);
  f_.write(1, head + 1, 2);
  std::uint8_t carry = 0, acc = 0;
  for (std::uint64_t hi = n; hi > 0;) {
    const std::uint64_t lo = (hi - 1) / window_ * window_;
    const auto w = static_cast<std::size_t>(hi - lo);
    if (!read(ctx, lo, a_, w)) return false;
    encrypt_part(path_, RoundPart::kFromSource, a_, b_, 0, w, false, carry, acc);
    f_.write(3 + (n - hi), b_, w);
    hi = lo;
  }
  const std::uint8_t tail[3] = {acc, 0, 0};
  f_.write(3 + n, tail, 3);
  written_ = true;
  round(true, 3, n + 1, false);
  round(false, 3, n + 2, false);
  round(true, 2, n + 3, false);
  round(false, 2, n + 4, true);
  return true;
}

// Layout of the text in place (its first round reads it forwards, so the body ends reversed):
//   round 1  down lo 3 -> [3, n+4) backwards
//   round 2  up   lo 3 -> [2, n+4) forwards
//   round 3  down lo 2 -> [2, n+5) backwards
//   round 4  up   lo 2 -> [1, n+5) forwards
//   round 5  down lo 1 -> [1, n+6) backwards, plain form
void FileRounds::encrypt_in_place(std::uint64_t n) {
  static_assert(kTextAt == 3);
  n_ = n;
  const std::uint8_t zeros[3] = {};
  f_.write(0, zeros, 3);
  f_.write(n + 3, zeros, 3);
  written_ = true;
  round(true, 3, n, false, true);
  round(false, 3, n + 1, false);
  round(true, 2, n + 2, false);
  round(false, 2, n + 3, false);
  round(true, 1, n + 4, true);
  reversed_ = true;
}

void FileRounds::make_ordered() {
  if (!reversed_) return;
  reverse(1, envelope_size());
  const std::uint8_t five = jami_io::kRoundCount;
  f_.write_final(0, &five, 1);
  reversed_ = false;
}

void FileRounds::copy_out(EnvelopePut put, void* ctx) {
  const std::uint64_t end = envelope_size();
  if (!reversed_) {
    for (std::uint64_t at = 0; at < end;) {
      const auto w = static_cast<std::size_t>(std::min<std::uint64_t>(window_, end - at));
      f_.read(at, a_, w);
      put(ctx, a_, w);
      at += w;
    }
    return;
  }
  const std::uint8_t five = 5;
  put(ctx, &five, 1);
  for (std::uint64_t hi = end; hi > 1;) {
    const auto w = static_cast<std::size_t>(std::min<std::uint64_t>(window_, hi - 1));
    f_.read(hi - w, a_, w);
    std::reverse(a_, a_ + w);
    put(ctx, a_, w);
    hi -= w;
  }
}

// One round over the input at f[lo, lo+m): down parts end at lo + k*window from the top down, up
// parts end at lo + m - k*window from the bottom up. Each part's output goes one byte higher (down)
// or lower (up), where only bytes already read lie; the checksum byte is written last. Between
// rounds the bytes are kept rotated right by one bit (kernels_portable.cpp): `plain` rotates a
// plain text's bytes first.
void FileRounds::round(bool down, std::uint64_t lo, std::uint64_t m, bool final, bool plain) {
  // The last round of encrypt_from (up) writes the envelope's bytes where they stay, read and
  // written (write_final), not in a view; that of encrypt_in_place (down) leaves them reversed for
  // make_ordered.
  const bool settles = final && !down;
  std::uint8_t carry = 0, acc = 0;
  const std::uint64_t top = lo + m;
  if (down) {
    for (std::uint64_t hi = top; hi > lo;) {
      const auto w = static_cast<std::size_t>((hi - lo - 1) % window_ + 1);
      const std::uint64_t at = hi - w;
      std::uint8_t* v = view(at, w + 1);  // the part and the byte its output reaches
      std::uint8_t* p = v ? v : a_;
      if (!v) f_.read(at, a_, w);
      if (plain)
        for (std::size_t i = 0; i < w; ++i) p[i] = rotr8(p[i], 1);
      encrypt_part(path_, RoundPart::kDown, nullptr, p, 0, w, final, carry, acc);
      if (v)
        f_.release_view();
      else
        f_.write(at + 1, a_ + 1, w);
      hi = at;
    }
    f_.write(lo, &acc, 1);
    return;
  }
  for (std::uint64_t at = lo; at < top;) {
    const auto w = static_cast<std::size_t>((top - at - 1) % window_ + 1);
    std::uint8_t* v =
        settles ? nullptr : view(at - 1, w + 1);  // the byte its output reaches and the part
    if (v) {
      encrypt_part(path_, RoundPart::kUp, nullptr, v, 1, w, final, carry, acc);
      f_.release_view();
    } else {
      f_.read(at, a_ + 1, w);
      encrypt_part(path_, RoundPart::kUp, nullptr, a_, 1, w, final, carry, acc);
      if (settles)
        f_.write_final(at - 1, a_, w);
      else
        f_.write(at - 1, a_, w);
    }
    at += w;
  }
  if (settles)
    f_.write_final(top - 1, &acc, 1);
  else
    f_.write(top - 1, &acc, 1);
}

// Reverses f[lo, hi): a window from each end swapped at a time, the middle on its own.
void FileRounds::reverse(std::uint64_t lo, std::uint64_t hi) {
  while (hi - lo >= 2 * static_cast<std::uint64_t>(window_)) {
    f_.read(lo, a_, window_);
    f_.read(hi - window_, b_, window_);
    std::reverse(a_, a_ + window_);
    std::reverse(b_, b_ + window_);
    f_.write_final(lo, b_, window_);
    f_.write_final(hi - window_, a_, window_);
    lo += window_;
    hi -= window_;
  }
  const auto w = static_cast<std::size_t>(hi - lo);
  if (w == 0) return;
  // At most two windows: in both buffers, which lie one after the other.
  f_.read(lo, a_, w);
  std::reverse(a_, a_ + w);
  f_.write_final(lo, a_, w);
}

}  // namespace gongjv::jami_detail
