// Where the file operations note why they refused (reporter.h).
#include "reporter.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "os.h"
#include "progress.h"

namespace gongjv::jami_detail {

// Progress holds the caller's callback by reference: the public type must be its own, or a
// temporary would be bound to it.
static_assert(std::is_same_v<jami_io::progress_fn, ProgressFn>);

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
