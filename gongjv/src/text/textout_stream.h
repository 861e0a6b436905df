// The stream buffer behind install_console_text(): holds what is written
// until the stream is flushed, then hands it on in the console's encoding.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace gongjv::detail {

// Index just past the last whole GBK character of `bytes`: a lead byte
// (0x81..0xFE) at the very end waits for its second byte.
std::size_t gbk_complete_prefix(std::string_view bytes);

// Forwards GBK text to `sink`, converting non-ASCII runs with `convert` (or
// passing them through when it is null). Output reaches the sink as one
// piece when the stream is flushed, or when more than `limit` bytes wait.
class ConsoleTextBuf final : public std::streambuf {
 public:
  using Converter = std::string (*)(std::string_view gbk);

  ConsoleTextBuf(std::streambuf* sink, Converter convert, std::size_t limit = 1 << 16);
  ~ConsoleTextBuf() override;

  // The buffer that receives the converted text.
  std::streambuf* sink() const { return sink_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Converts and forwards the whole characters waiting; true on success.
  bool forward();

  std::streambuf* sink_;
  Converter convert_;
  std::size_t limit_;
  std::string pending_;
  std::string converted_;
};

}  // namespace gongjv::detail
