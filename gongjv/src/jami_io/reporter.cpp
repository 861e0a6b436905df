// Where the file operations note why they refused, and how a refusal is written (reporter.h).
#include "reporter.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "os.h"
#include "progress.h"

namespace gongjv::jami_detail {

// Progress holds the caller's callback by reference: the public type must be its own, or a
// temporary would be bound to it.
static_assert(std::is_same_v<jami_io::progress_fn, ProgressFn>);

void write_name(std::string_view name) {
  // The name's own bytes: past the console-text conversion, which is for the message's text.
  std::cerr << std::flush;
  const std::string shown = jami_io::shown_name(name);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
}

void report_line(std::string_view text, std::string_view name, std::string_view after) {
  std::cerr << text << std::flush;
  if (!name.empty()) write_name(name);
  std::cerr << after << '\n' << std::flush;
}

void Reporter::refuse(jami_io::errc code, const char* text, std::string_view name,
                      std::string_view detail) {
  if (status.code != jami_io::errc::ok) return;
  status.code = code;
  status.text = text;
  status.name = name;
  status.detail = detail;
}

void Reporter::input_refused(const Endpoint& in) {
  const int err = errno;
  refuse(jami_io::errc::cannot_open_input, kMsgOpenInput, in.path, err ? errno_text(err) : "");
}

void Reporter::output_refused(const Endpoint& out) {
  const int err = errno;
  output_refused(out, err ? errno_text(err) : "");
}

void Reporter::output_refused(const Endpoint& out, std::string_view detail) {
  refuse(jami_io::errc::cannot_open_output, kMsgOpenOutput, out.path, detail);
}

// A target held by another program is reported as one that cannot be opened; the other failures
// carry the exception's text.
void Reporter::failure(const std::exception& e, bool deciphering, const Endpoint& out) {
  using jami_io::errc;
  if (dynamic_cast<const TargetBusy*>(&e)) return output_refused(out, e.what());
  const char* text = deciphering ? kMsgDecryptError : kMsgEncryptError;
  errc code = errc::failed;
  if (dynamic_cast<const Cancelled*>(&e))
    code = errc::cancelled;
  else if (dynamic_cast<const WriteError*>(&e))
    code = errc::write_failed;
  else if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    code = errc::out_of_memory;
  refuse(code, text, {}, e.what());
}

}  // namespace gongjv::jami_detail

namespace gongjv::jami_io {

std::string shown_name(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(name.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      s += "\\x";
      s += kHex[b >> 4];
      s += kHex[b & 15];
    } else {
      s += c;
    }
  }
  return s;
}

}  // namespace gongjv::jami_io
