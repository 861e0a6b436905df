// Internal to the cipher's file operations: an envelope made of a source and a source's envelope
// deciphered, a window at a time, without holding the whole of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "background.h"
#include "budget.h"
#include "byte_buffer.h"
#include "os.h"
#include "sources.h"

namespace gongjv::jami_detail {

// Where a deciphered text goes, a piece at a time.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(const std::uint8_t* data, std::size_t n) = 0;
  // Room for the next n bytes in the sink's own storage, where the text is deciphered directly
  // (written before the next call; it has gone out then), or nullptr: the sink takes its bytes
  // through put().
  virtual std::uint8_t* room(std::size_t n) {
    (void)n;
    return nullptr;
  }
};

// A sink that appends to an output file.
class FileSink : public Sink {
 public:
  explicit FileSink(OutputFile& out) : out_(out) {}
  void put(const std::uint8_t* data, std::size_t n) override {
    out_.write(reinterpret_cast<const char*>(data), n);
  }

 private:
  OutputFile& out_;
};

// A sink that holds the text in memory, up to the size it was made for; the text is deciphered
// into it directly, its pages made present ahead of it by a second thread (background.h).
class MemorySink : public Sink {
 public:
  explicit MemorySink(std::size_t n) : buf_(n), ahead_(buf_.data(), n) {}
  void put(const std::uint8_t* data, std::size_t n) override;
  std::uint8_t* room(std::size_t n) override;
  const ByteBuffer& bytes() const { return buf_; }

 private:
  ByteBuffer buf_;
  PagesAhead ahead_;
};

enum class StreamResult { kOk, kBad, kShrank };

// Fingerprints of the windows that one pass over an input read, so that a second pass can refuse
// an input that changed between the two before any text of a changed window goes out. Each run of
// the program draws its own key, so a change cannot be made to match on purpose.
class WindowPrints {
 public:
  WindowPrints();

  // Starts a pass: `recording` for the first one, which notes each window; else a pass that
  // checks each window against the one noted at its turn.
  void start(bool recording);

  // Notes a window (recording) or answers whether it is the one noted at this turn.
  bool take(const std::uint8_t* data, std::size_t n);

 private:
  std::vector<std::uint64_t> prints_;
  std::size_t next_ = 0;
  bool recording_ = true;
  std::uint64_t key_[4];
};

// Deciphers the envelope in `src` (at least 7 bytes, the first one 5) without holding it: the text
// goes to `sink` (when given) a window at a time. `release` lets a held input go as it is read.
// kShrank when the input yields fewer bytes than its size said, before any text went out (after
// that it is a ReadError). With `prints`, a recording pass notes each window read and a checking
// pass throws ReadError at the first window that differs, before deciphering it.
StreamResult decipher_stream(Source& src, Sink* sink, bool release, WindowPrints* prints = nullptr);

// decipher_stream over an input that may shrink meanwhile: then read again as it now stands.
StreamResult decipher_input(const Input& input, std::unique_ptr<Source>& src, Sink* sink,
                            bool release, WindowPrints* prints = nullptr);

// True when a source is long enough for an envelope and starts as one.
bool looks_like_envelope(Source& src);

enum class Checked { kValid, kCannotOpen, kEmpty, kBad };

// Opens an input and checks its envelope. The source stays open for a second pass.
Checked check_input(const Endpoint& in, Input& input, std::unique_ptr<Source>& src, bool release);

// Takes an envelope's bytes in order, as they are made final.
using FrontPut = void (*)(void* ctx, const std::uint8_t* data, std::size_t n);

// The envelope of the whole input into `envelope`; false when the input shrank meanwhile. With
// `put`, the envelope is also handed to it front to back as its last round makes it, a few MiB at
// a time, so that an output can take it while the rest is made (all of it, for a text that
// fails to be read, may have gone to `put` but a part); above 16 MiB `put` runs on a thread of its
// own (background.h), which is joined before this returns or throws, and the progress of the
// text's bytes is counted as the parts are handed over (in this thread, which a cancel stops).
bool encipher_source(Source& src, ByteBuffer& envelope, FrontPut put = nullptr,
                     void* ctx = nullptr);

}  // namespace gongjv::jami_detail
