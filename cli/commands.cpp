// The jami tool's file commands (commands.h) over the cipher's internal file operations.
#include "commands.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "byte_buffer.h"
#include "kernels.h"
#include "os.h"
#include "stream.h"

namespace jami_tool {

namespace {

using namespace gongjv::jami_detail;
using u8 = std::uint8_t;

// The tool's own texts.
constexpr char kMsgOutOfMemory[] = "jami: out of memory";
constexpr char kMsgStdout[] = "jami: cannot write to standard output";

// The library's texts, except for a failure of standard output and for running out of memory
// while deciphering.
class ToolReporter : public Reporter {
 public:
  void output_refused(const Endpoint& out) const override {
    if (out.standard)
      report(kMsgStdout);
    else
      Reporter::output_refused(out);
  }
  void failure(const std::exception& e, bool deciphering, const Endpoint& out) const override {
    if (out.standard && dynamic_cast<const WriteError*>(&e))
      report(kMsgStdout);
    else if (deciphering && dynamic_cast<const std::bad_alloc*>(&e))
      report(kMsgOutOfMemory);
    else
      Reporter::failure(e, deciphering, out);
  }
};

const ToolReporter kToolReporter;

// Reads all of standard input into `held`; reports one that cannot be opened and answers false.
bool hold_standard_input(HeldInput& held) {
  Input input;
  if (!open_input(Endpoint{"-", true}, input)) {
    report_line(kMsgOpenInput, "-");
    return false;
  }
  held.read_to_end(input.fd);
  return true;
}

}  // namespace

bool encrypt(const Endpoint& in, const Endpoint& out) {
  return gongjv::jami_detail::encrypt(in, out, kToolReporter);
}

bool decrypt(const Endpoint& in, const Endpoint& out) {
  return gongjv::jami_detail::decrypt(in, out, kToolReporter);
}

bool check(const Endpoint& in) {
  try {
    Input input;
    std::unique_ptr<Source> src;
    switch (check_input(in, input, src, true)) {
      case Checked::kValid: return true;
      case Checked::kCannotOpen: report_line(kMsgOpenInput, in.path); return false;
      case Checked::kEmpty: report(kMsgEmptyInput); return false;
      case Checked::kBad: report(kMsgNotEnvelope); return false;
    }
    return false;
  } catch (const std::bad_alloc&) {
    report(kMsgOutOfMemory);
    return false;
  } catch (const std::exception& e) {
    report(kMsgDecryptError, e.what());
    return false;
  }
}

bool armor() {
  const Endpoint out{"-", true};
  try {
    ByteBuffer envelope;
    {
      HeldInput held;
      if (!hold_standard_input(held)) return false;
      if (held.size() == 0) {  // the armour of the empty text would not decipher
        report(kMsgEmptyInput);
        return false;
      }
      encipher_source(held, envelope);
    }
    OutputFile o;
    if (!o.open_std_output()) {
      report(kMsgStdout);
      return false;
    }
    constexpr std::size_t piece = std::size_t{32} << 10;
    std::vector<char> hex(2 * piece + 1);
    for (std::size_t at = 0; at < envelope.size(); at += piece) {
      const std::size_t k = envelope.size() - at < piece ? envelope.size() - at : piece;
      hex_encode(envelope.data() + at, k, hex.data());
      o.write(hex.data(), 2 * k);
    }
    o.write("\n", 1);
    o.commit();
    return true;
  } catch (const std::exception& e) {
    kToolReporter.failure(e, false, out);
    return false;
  }
}

bool unarmor() {
  const Endpoint out{"-", true};
  try {
    // The armour is decoded as it arrives, so only the envelope (half the armour) is held. The
    // last two characters wait for the end: they may be the line's end ("\n" or "\r\n").
    Input input;
    if (!open_input(Endpoint{"-", true}, input)) {
      report_line(kMsgOpenInput, "-");
      return false;
    }
    HeldInput envelope;
    constexpr std::size_t piece = std::size_t{64} << 10;
    std::vector<char> digits(piece + 2);
    std::vector<u8> bytes(piece / 2 + 1);
    std::size_t waiting = 0;  // undecoded characters at the start of `digits`
    bool any = false;
    for (;;) {
      const std::size_t got = read_fd(input.fd, digits.data() + waiting, piece);
      if (got == 0) break;
      any = true;
      waiting += got;
      const std::size_t ready = waiting > 2 ? (waiting - 2) & ~std::size_t{1} : 0;
      if (!hex_decode(digits.data(), ready, bytes.data())) {
        report(kMsgNotEnvelope);
        return false;
      }
      envelope.append(bytes.data(), ready / 2);
      std::memmove(digits.data(), digits.data() + ready, waiting - ready);
      waiting -= ready;
    }
    if (waiting >= 1 && digits[waiting - 1] == '\n') {
      --waiting;
      if (waiting >= 1 && digits[waiting - 1] == '\r') --waiting;
    }
    if (!any || (envelope.size() == 0 && waiting == 0)) {
      report(kMsgEmptyInput);
      return false;
    }
    if (waiting % 2 != 0 || !hex_decode(digits.data(), waiting, bytes.data())) {
      report(kMsgNotEnvelope);
      return false;
    }
    envelope.append(bytes.data(), waiting / 2);
    if (!looks_like_envelope(envelope) ||
        decipher_stream(envelope, nullptr, false) != StreamResult::kOk) {
      report(kMsgNotEnvelope);
      return false;
    }
    OutputFile o;
    if (!o.open_std_output()) {
      report(kMsgStdout);
      return false;
    }
    FileSink sink(o);
    decipher_stream(envelope, &sink, true);
    o.commit();
    return true;
  } catch (const std::exception& e) {
    kToolReporter.failure(e, true, out);
    return false;
  }
}

}  // namespace jami_tool
