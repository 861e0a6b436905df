// Encryption of texts of any size in a fixed window: the five rounds run as sequential passes over
// a file (the output's temporary), a part at a time, each round's prefix-XOR byte and checksum
// carried from part to part. Platform-free: the file is reached through RoundFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "gongjv/jami_io.h"
#include "kernels.h"

namespace gongjv::jami_detail {

// A file the rounds run over, read and written at byte offsets.
class RoundFile {
 public:
  virtual ~RoundFile() = default;
  // Reads n bytes at off, all written before; throws when they cannot be read.
  virtual void read(std::uint64_t off, std::uint8_t* buf, std::size_t n) = 0;
  // Writes n bytes at off; throws WriteError when the system refuses them.
  virtual void write(std::uint64_t off, const std::uint8_t* buf, std::size_t n) = 0;
  // Bytes [off, off+n), all written before, where they can be enciphered in place, shared with
  // the file, or nullptr (then they are read and written); valid until release_view().
  virtual std::uint8_t* view(std::uint64_t off, std::size_t n) {
    (void)off;
    (void)n;
    return nullptr;
  }
  // Lets the last view go.
  virtual void release_view() {}
  // Writes n bytes at off that are final: the rounds neither read nor write them again. Each byte
  // of the envelope is written so once, in the last pass of encrypt_from or in make_ordered (and
  // byte 0 on its own), so that a file may start writing them to the disk, or hand them on, while
  // the rest is being worked on.
  virtual void write_final(std::uint64_t off, const std::uint8_t* buf, std::size_t n) {
    write(off, buf, n);
  }
};

// A descriptor open for reading and writing as a RoundFile, with views (a shared mapping where the
// platform has one), so that the rounds touch the file's pages without copying them in and out.
class DescriptorRoundFile : public RoundFile {
 public:
  explicit DescriptorRoundFile(int fd) : fd_(fd) {}
  DescriptorRoundFile(const DescriptorRoundFile&) = delete;
  DescriptorRoundFile& operator=(const DescriptorRoundFile&) = delete;
  ~DescriptorRoundFile() override { release_view(); }

  void read(std::uint64_t off, std::uint8_t* buf, std::size_t n) override;
  void write(std::uint64_t off, const std::uint8_t* buf, std::size_t n) override;
  std::uint8_t* view(std::uint64_t off, std::size_t n) override;
  void release_view() override;
  // Writes them and starts writing them to the disk (start_write_back): a file that is flushed
  // when complete finds most of them written by then.
  void write_final(std::uint64_t off, const std::uint8_t* buf, std::size_t n) override;

 private:
  int fd_;
  void* view_base_ = nullptr;
  std::size_t view_length_ = 0;
};

// Reads text bytes [off, off+n) into buf; false when fewer are there.
using TextReader = bool (*)(void* ctx, std::uint64_t off, std::uint8_t* buf, std::size_t n);

// Takes the next n bytes of an envelope being copied out.
using EnvelopePut = void (*)(void* ctx, const std::uint8_t* data, std::size_t n);

// The envelope of an n-byte text (n >= 1) built in a file that holds at least n + 6 bytes once
// done, with a memory of two windows.
class FileRounds {
 public:
  // window: bytes per part, a multiple of 256.
  FileRounds(RoundFile& f, std::size_t window, Path path = best_path());

  // Builds the envelope at f[0, n+6) in order from a text read through `read` from its end down.
  // False when a read came short (the file is then incomplete).
  bool encrypt_from(std::uint64_t n, TextReader read, void* ctx);

  // Builds the envelope of the text that stands at f[kTextAt, kTextAt + n) in its place: byte 0 is
  // left alone and envelope byte k (1 <= k <= n+5) ends at f[n+6-k], reversed.
  void encrypt_in_place(std::uint64_t n);
  static constexpr std::uint64_t kTextAt = 3;

  // Puts the envelope in order at f[0, n+6) (after encrypt_in_place, which leaves it reversed).
  void make_ordered();

  // Hands the envelope to `put` in order, in pieces of at most a window.
  void copy_out(EnvelopePut put, void* ctx);

  // The size of the envelope built (n + 6 bytes for n bytes of text).
  std::uint64_t envelope_size() const { return jami_io::envelope_size(n_); }

 private:
  std::uint8_t* view(std::uint64_t off, std::size_t n) {
    return written_ ? f_.view(off, n) : nullptr;
  }
  void round(bool down, std::uint64_t lo, std::uint64_t m, bool final, bool plain = false);
  void reverse(std::uint64_t lo, std::uint64_t hi);

  RoundFile& f_;
  std::size_t window_;
  Path path_;
  ByteBuffer buffers_;  // two of window + 2 bytes, touched only where used
  std::uint8_t* a_;
  std::uint8_t* b_;
  std::uint64_t n_ = 0;
  bool reversed_ = false;
  bool written_ = false;  // every byte of the envelope written once: views may be asked for
};

}  // namespace gongjv::jami_detail
