// The jami tool's file commands (commands.h) over the cipher's internal file operations.
#include "commands.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "byte_buffer.h"
#include "kernels.h"
#include "os.h"
#include "stream.h"
#include "windowed.h"

namespace jami_tool {

namespace {

using namespace gongjv::jami_detail;
using u8 = std::uint8_t;

// True when an operation ended for want of memory: an allocation refused, or a size no
// container can hold.
bool out_of_memory(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
         dynamic_cast<const std::length_error*>(&e) != nullptr;
}

// The library's texts, except for a failure of standard output and for running out of memory
// (one text whatever the operation, instead of the C++ library's name for it).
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
    else if (out_of_memory(e))
      report(kMsgOutOfMemory);
    else
      Reporter::failure(e, deciphering, out);
  }
};

const ToolReporter kToolReporter;

// Reads standard input into `held`, to its end or until `limit` bytes are held; reports one that
// cannot be opened and answers false.
bool hold_standard_input(Input& input, HeldInput& held, std::uint64_t limit = UINT64_MAX) {
  if (!open_input(Endpoint{"-", true}, input)) {
    report_line(kMsgOpenInput, "-");
    return false;
  }
  held.read_to_end(input.fd, false, 0, limit);
  return true;
}

// Writes bytes to an output as hex armour, a piece at a time.
struct HexOutput {
  static constexpr std::size_t kPiece = std::size_t{32} << 10;
  OutputFile& o;
  std::vector<char> hex = std::vector<char>(2 * kPiece);

  void put(const u8* data, std::size_t n) {
    for (std::size_t at = 0; at < n; at += kPiece) {
      const std::size_t k = n - at < kPiece ? n - at : kPiece;
      hex_encode(data + at, k, hex.data());
      o.write(hex.data(), 2 * k);
    }
  }
  static void put_to(void* ctx, const u8* data, std::size_t n) {
    static_cast<HexOutput*>(ctx)->put(data, n);
  }
};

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
  } catch (const std::exception& e) {
    kToolReporter.failure(e, true, Endpoint{});
    return false;
  }
}

bool armor() {
  const Endpoint out{"-", true};
  try {
    ByteBuffer envelope;
    OutputFile o;
    {
      Input input;
      HeldInput held;
      if (!hold_standard_input(input, held, encrypt_window().in_memory + 1)) return false;
      if (held.size() == 0) {  // the armour of the empty text would not decipher
        report(kMsgEmptyInput);
        return false;
      }
      if (held.size() > encrypt_window().in_memory) {  // enciphered in TMPDIR (windowed.h)
        if (!o.open_std_output()) {
          report(kMsgStdout);
          return false;
        }
        HexOutput hex{o};
        encipher_to(held, input.fd, HexOutput::put_to, &hex);
        o.write("\n", 1);
        o.commit();
        return true;
      }
      encipher_source(held, envelope);
    }
    if (!o.open_std_output()) {
      report(kMsgStdout);
      return false;
    }
    HexOutput hex{o};
    hex.put(envelope.data(), envelope.size());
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
