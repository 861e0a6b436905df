// Internal to the cipher's file operations: an envelope made of a source and a source's envelope
// deciphered, a window at a time, without holding the whole of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_buffer.h"
#include "os.h"
#include "sources.h"

namespace gongjv::jami_detail {

// Where a deciphered text goes, a piece at a time.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(const std::uint8_t* data, std::size_t n) = 0;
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

// A sink that holds the text in memory, up to the size it was made for.
class MemorySink : public Sink {
 public:
  explicit MemorySink(std::size_t n) : buf_(n) {}
  void put(const std::uint8_t* data, std::size_t n) override;
  const ByteBuffer& bytes() const { return buf_; }

 private:
  ByteBuffer buf_;
};

enum class StreamResult { kOk, kBad, kShrank };

// Deciphers the envelope in `src` (at least 7 bytes, the first one 5) without holding it: the text
// goes to `sink` (when given) a window at a time. `release` lets a held input go as it is read.
// kShrank when the input yields fewer bytes than its size said, before any text went out (after
// that it is a ReadError).
StreamResult decipher_stream(Source& src, Sink* sink, bool release);

// decipher_stream over an input that may shrink meanwhile: then read again as it now stands.
StreamResult decipher_input(const Input& input, std::unique_ptr<Source>& src, Sink* sink,
                            bool release);

// True when a source is long enough for an envelope and starts as one.
bool looks_like_envelope(Source& src);

enum class Checked { kValid, kCannotOpen, kEmpty, kBad };

// Opens an input and checks its envelope. The source stays open for a second pass.
Checked check_input(const Endpoint& in, Input& input, std::unique_ptr<Source>& src, bool release);

// The envelope of the whole input into `envelope`; false when the input shrank meanwhile.
bool encipher_source(Source& src, ByteBuffer& envelope);

}  // namespace gongjv::jami_detail
