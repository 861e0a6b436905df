/*
 * Holds GBK text until a flush, or until more than the limit waits, then passes on the whole
 * characters, converted where the route asks for it. Writes collect in pending_ through overflow
 * and xsputn; these and sync call forward, which cuts at gbk_complete_prefix and leaves a split
 * character's first byte for later. install_console_text puts such buffers behind std::cout and
 * std::cerr.
 */
#include "gongjv/textout.h"

#include <iostream>

#include "textout_platform.h"
#include "textout_stream.h"

namespace gongjv::detail {

std::size_t gbk_complete_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x81 && byte <= 0xFE) {
      if (i + 1 == bytes.size()) return i;  // the second byte has not come yet
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}

ConsoleTextBuf::ConsoleTextBuf(std::streambuf* sink, Converter convert, std::size_t limit)
    : sink_(sink), convert_(convert), limit_(limit) {}

ConsoleTextBuf::~ConsoleTextBuf() { sync(); }

ConsoleTextBuf::int_type ConsoleTextBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  pending_.push_back(traits_type::to_char_type(ch));
  if (pending_.size() > limit_ && !forward()) return traits_type::eof();
  return ch;
}

std::streamsize ConsoleTextBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  if (pending_.size() > limit_ && !forward()) return 0;
  return n;
}

int ConsoleTextBuf::sync() {
  if (!forward()) return -1;
  return sink_->pubsync();
}

bool ConsoleTextBuf::forward() {
  const std::size_t whole = gbk_complete_prefix(pending_);
  // A lone lead byte is no failure: it stays in pending_ until its second byte arrives.
  if (whole == 0) return true;
  const std::string_view text(pending_.data(), whole);
  std::string_view out = text;
  if (convert_ != nullptr) {
    // ASCII passes as it is; only the runs of other bytes are converted.
    converted_.clear();
    std::size_t i = 0;
    while (i < whole) {
      std::size_t j = i;
      while (j < whole && static_cast<unsigned char>(text[j]) < 0x80) ++j;
      converted_.append(text.substr(i, j - i));
      i = j;
      while (j < whole && static_cast<unsigned char>(text[j]) >= 0x80) {
        // In C4 41 42 the pair C4 41 is one step, so 41 goes to the converter and 42 starts the
        // next ASCII run.
        j += (j + 1 < whole) ? 2 : 1;  // a GBK character's second byte may be ASCII
      }
      if (j > i) converted_.append(convert_(text.substr(i, j - i)));
      i = j;
    }
    out = converted_;
  }
  const auto size = static_cast<std::streamsize>(out.size());
  const bool ok = sink_->sputn(out.data(), size) == size;
  pending_.erase(0, whole);
  return ok;
}

}  // namespace gongjv::detail

namespace gongjv {

void install_console_text() {
  // The static initialiser runs once, so a second call cannot stack another ConsoleTextBuf on the
  // first and convert the text twice.
  static const bool installed = [] {
    // Never destroyed: the standard streams are flushed at exit after static
    // objects are gone.
    detail::buffer_standard_output();
    const detail::TextRoute out_route = detail::text_route(std::cout.rdbuf(), false);
    const detail::TextRoute err_route = detail::text_route(std::cerr.rdbuf(), true);
    auto* out = new detail::ConsoleTextBuf(out_route.sink, out_route.convert);
    // Limit 0 hands each write to std::cerr on at once, without a flush, except for a trailing
    // lead byte.
    auto* err = new detail::ConsoleTextBuf(err_route.sink, err_route.convert, 0);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    return true;
  }();
  (void)installed;
}

}  // namespace gongjv
