// The public file, descriptor, stream and memory operations (gongjv/jami_io.h) over the internal
// file operations (files.h), with refusals noted as values and progress told to a callback.
#include "gongjv/jami_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ios>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "envelope.h"
#include "files.h"
#include "gongjv/jami.h"
#include "gongjv/textout.h"
#include "kernels.h"
#include "os.h"
#include "progress.h"
#include "stream.h"
#include "windowed.h"

namespace gongjv::jami_io {

using namespace jami_detail;
using u8 = std::uint8_t;

namespace {

Endpoint internal(const endpoint& e) {
  if (e.fd() >= 0) return Endpoint{e.path(), true, e.fd()};
  return Endpoint{e.path(), false};
}

// Runs an operation with its progress told to the callback (when there is one); its refusal, or
// errc::ok.
template <class F>
status run(const options& opt, bool deciphering, const Endpoint& out, F f) {
  Reporter reporter;
  try {
    const BudgetScope budget(opt.memory);
    // Set without a callback too: an operation started from another one's callback reports to
    // its own callback only.
    Progress progress(opt.progress);
    if (f(reporter)) {
      progress.finish();
      return status{};
    }
  } catch (const std::exception& e) {
    reporter.failure(e, deciphering, out);
  } catch (...) {
    reporter.refuse(errc::failed, deciphering ? kMsgDecryptError : kMsgEncryptError, {},
                    "an exception of unknown type");
  }
  if (reporter.status.code == errc::ok)
    reporter.refuse(errc::failed, deciphering ? kMsgDecryptError : kMsgEncryptError, {},
                    "stopped without a reason");
  return reporter.status;
}

// Clears a stream's exception mask while an operation uses it and gives it back after, so that
// the operation works and answers the same under any mask. Giving back a mask that names a state
// the stream is in throws (as std::ios::exceptions does): that is dropped, the mask is back.
class MaskCleared {
 public:
  explicit MaskCleared(std::ios& s) : s_(s), mask_(s.exceptions()) {
    s.exceptions(std::ios::goodbit);
  }
  MaskCleared(const MaskCleared&) = delete;
  MaskCleared& operator=(const MaskCleared&) = delete;
  ~MaskCleared() {
    try {
      s_.exceptions(mask_);
    } catch (...) {
    }
  }

 private:
  std::ios& s_;
  std::ios::iostate mask_;
};

// Writes bytes to an output as hex armour, a piece at a time.
struct HexOutput {
  static constexpr std::size_t kPiece = std::size_t{32} << 10;
  OutputFile& o;
  std::vector<char> hex = std::vector<char>(2 * kPiece);

  // Writes the hex of data, telling no progress.
  void encode(const u8* data, std::size_t n) {
    for (std::size_t at = 0; at < n; at += kPiece) {
      const std::size_t k = n - at < kPiece ? n - at : kPiece;
      hex_encode(data + at, k, hex.data());
      o.write(hex.data(), 2 * k);
    }
  }
  void put(const u8* data, std::size_t n) {
    encode(data, n);
    progress_add(n, !o.in_place());
  }
  static void put_to(void* ctx, const u8* data, std::size_t n) {
    static_cast<HexOutput*>(ctx)->put(data, n);
  }
  static void expect_to(void* ctx, std::uint64_t envelope) {
    static_cast<HexOutput*>(ctx)->o.expect(2 * envelope + 1);
  }
};

// Writes an envelope's parts as hex armour as they come, from whichever thread hands them (no
// progress told: the caller counts the parts); a temporary file's write-back is started per part.
struct ArmourFront {
  HexOutput hex;
  std::uint64_t at = 0;

  static void put(void* ctx, const u8* data, std::size_t n) {
    auto& f = *static_cast<ArmourFront*>(ctx);
    f.hex.encode(data, n);
    if (f.hex.o.temporary_fd() >= 0) start_write_back(f.hex.o.temporary_fd(), f.at, 2 * n);
    f.at += 2 * n;
  }
};

// Opens the input of armor or unarmor, where reading is half the work: a file's size is the
// total from the first report. False, with the refusal noted, when it cannot be opened.
bool open_half_read(const Endpoint& in, Input& input, Reporter& reporter) {
  if (!open_input(in, input)) {
    reporter.input_refused(in);
    return false;
  }
  if (input.info.regular && input.info.size > input.base)
    progress_plan(input.info.size - input.base, 2);
  return true;
}

bool armor_op(const Endpoint& in, const Endpoint& out, Reporter& reporter) {
  ByteBuffer envelope;
  OutputFile o;
  {
    Input input;
    if (!open_half_read(in, input, reporter)) return false;
    HeldInput held;
    const std::uint64_t most = encrypt_holds_at_most(true);
    held.read_to_end(input.fd, false, 0, most + 1);
    if (held.size() == 0) {  // the armour of the empty text would not decipher
      reporter.refuse(errc::empty_input, kMsgEmptyInput);
      return false;
    }
    if (held.size() > most) {  // enciphered in TMPDIR (windowed.h)
      if (!open_output(out, o) || !o.ready()) {
        reporter.output_refused(out);
        return false;
      }
      HexOutput hex{o};
      encipher_to(held, input.fd, HexOutput::put_to, &hex, HexOutput::expect_to);
      o.write("\n", 1);
      o.commit();
      return true;
    }
    progress_add(held.size());  // read
    progress_plan(held.size(), 1);
    if (!open_output(out, o) || !o.ready()) {
      reporter.output_refused(out);
      return false;
    }
    if (!o.in_place()) {
      // The armour goes out as the last round makes the envelope's front (encipher_source: from
      // a thread of its own above 16 MiB). Nothing can fail the text held in memory on the way,
      // so a direct output may take it before the whole is made.
      o.expect(2 * jami_io::envelope_size(held.size()) + 1);
      ArmourFront front{HexOutput{o}};
      encipher_source(held, envelope, ArmourFront::put, &front);
      held.clear();
      ByteBuffer().swap(envelope);
      o.write("\n", 1);
      o.commit();
      return true;
    }
    // In place the whole result is known before any of it is written (os.h).
    encipher_source(held, envelope);
  }
  HexOutput hex{o};
  o.expect(2 * envelope.size() + 1);
  hex.put(envelope.data(), envelope.size());
  o.write("\n", 1);
  o.commit();
  return true;
}

// The envelope decoded from armour, held in memory up to held_at_most() bytes and past that, when
// it starts as an envelope does, in an unnamed file in TMPDIR (as source_of spools an input;
// unarmor refuses anything else at its first byte).
class DecodedEnvelope {
 public:
  void append(const u8* data, std::size_t n) {
    if (fd_ < 0 && held_.size() + n > held_at_most() && starts_as_envelope(data)) {
      fd_ = open_scratch_or_throw();
      ByteBuffer buf(HeldInput::kPiece);
      for (std::uint64_t at = 0; at < held_.size();) {
        const auto k =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), held_.size() - at));
        held_.read(at, buf.data(), k);
        write_scratch(fd_, buf.data(), at, k);
        at += k;
      }
      size_ = held_.size();
      held_.clear();
    }
    if (fd_ < 0) {
      held_.append(data, n);
    } else {
      write_scratch(fd_, data, size_, n);
      size_ += n;
    }
  }
  std::uint64_t size() const { return fd_ < 0 ? held_.size() : size_; }
  bool starts_as_envelope(const u8* next) {
    u8 first = 0;
    if (held_.size() == 0) return next[0] == kRoundCount;
    return held_.read(0, &first, 1) && first == kRoundCount;
  }
  // The bytes as a source, valid while this lives.
  Source& source() {
    if (fd_ < 0) return held_;
    if (!file_) file_ = std::make_unique<FileSource>(fd_, 0, size_);
    return *file_;
  }
  ~DecodedEnvelope() {
    if (fd_ >= 0) close_fd(fd_);
  }

 private:
  HeldInput held_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<FileSource> file_;
};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// How many of the characters p[0, n) may still be armour that is yet to end: hex digits, then at
// most one line's end ("\n" or "\r\n") with nothing after it.
std::size_t armour_prefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && is_hex_digit(p[i])) ++i;
  if (i < n && p[i] == '\r') ++i;
  if (i < n && p[i] == '\n') ++i;
  return i;
}

// Where the first character of p[0, n) that is no hex digit is; n when there is none.
std::size_t first_non_hex(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && is_hex_digit(p[i])) ++i;
  return i;
}

bool unarmor_op(const Endpoint& in, const Endpoint& out, Reporter& reporter) {
  // The armour is decoded as it arrives, so only the envelope (half the armour) is kept. The
  // last two characters wait for the end: they may be the line's end ("\n" or "\r\n"). A
  // character that cannot be armour is refused as soon as it is read, and so is an envelope's
  // first byte that is not the round count.
  const auto not_envelope = [&] {
    reporter.refuse(errc::not_envelope, kMsgNotEnvelope);
    return false;
  };
  std::uint64_t consumed = 0;  // characters decoded before `digits`
  const auto not_armour = [&](const char* p, std::size_t at) {
    char why[96];
    std::snprintf(why, sizeof why, "byte 0x%02x at offset %llu is not a hex digit",
                  static_cast<unsigned>(static_cast<u8>(p[at])),
                  static_cast<unsigned long long>(consumed) + at);
    reporter.refuse(errc::not_envelope, kMsgNotArmour, {}, why);
    return false;
  };
  Input input;
  if (!open_half_read(in, input, reporter)) return false;
  DecodedEnvelope envelope;
  constexpr std::size_t piece = std::size_t{64} << 10;
  constexpr std::size_t kLineEnd = 2;  // "\r\n"
  // Up to three characters wait (two, or three after an odd read), then a piece is read.
  std::vector<char> digits(piece + kLineEnd + 1);
  std::vector<u8> bytes(piece / 2 + 1);
  std::size_t waiting = 0;  // undecoded characters at the start of `digits`
  bool any = false;
  std::uint64_t read_in = 0;
  widen_pipe(input.fd);
  for (;;) {
    const std::size_t got = read_fd(input.fd, digits.data() + waiting, piece);
    if (got == 0) break;
    any = true;
    read_in += got;
    waiting += got;
    progress_add(got);
    const std::size_t ready = waiting > kLineEnd ? (waiting - kLineEnd) & ~std::size_t{1} : 0;
    if (!hex_decode(digits.data(), ready, bytes.data()))
      return not_armour(digits.data(), first_non_hex(digits.data(), ready));
    // The characters left waiting: a line's end followed by anything is refused at once.
    const std::size_t may = armour_prefix(digits.data() + ready, waiting - ready);
    if (may < waiting - ready)
      return not_armour(digits.data(), ready + may - (is_hex_digit(digits[ready + may]) ? 1 : 0));
    if (consumed == 0 && ready > 0 && bytes[0] != kRoundCount) return not_envelope();
    envelope.append(bytes.data(), ready / 2);
    std::memmove(digits.data(), digits.data() + ready, waiting - ready);
    waiting -= ready;
    consumed += ready;
  }
  if (waiting >= 1 && digits[waiting - 1] == '\n') {
    --waiting;
    if (waiting >= 1 && digits[waiting - 1] == '\r') --waiting;
  }
  if (!any || (envelope.size() == 0 && waiting == 0)) {
    reporter.refuse(errc::empty_input, kMsgEmptyInput);
    return false;
  }
  if (first_non_hex(digits.data(), waiting) < waiting)
    return not_armour(digits.data(), first_non_hex(digits.data(), waiting));
  if (waiting % 2 != 0) {
    reporter.refuse(errc::not_envelope, kMsgNotArmour, {}, "an odd number of hex digits");
    return false;
  }
  if (!hex_decode(digits.data(), waiting, bytes.data())) return not_envelope();
  envelope.append(bytes.data(), waiting / 2);
  input.close();
  progress_total(read_in);  // the armour's characters, once known
  Source& src = envelope.source();
  progress_plan(src.size(), 2);
  if (!looks_like_envelope(src) || decipher_stream(src, nullptr, false) != StreamResult::kOk)
    return not_envelope();
  OutputFile o;
  if (!open_output(out, o) || !o.ready()) {
    reporter.output_refused(out);
    return false;
  }
  o.expect(text_size(src.size()));
  FileSink sink(o);
  decipher_stream(src, &sink, true);
  o.commit();
  return true;
}

// An unnamed file in TMPDIR standing for a stream.
class Scratch {
 public:
  Scratch() : fd_(open_scratch_or_throw()) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { close_fd(fd_); }
  int fd() const { return fd_; }
  Endpoint endpoint() const { return Endpoint{"-", true, fd_}; }

  // Reads a stream to its end into the file (then read from its start). The stream's size, where
  // it can seek, is the total from the first report, its reading half the work.
  void fill(std::istream& in) {
    const std::uint64_t size = stream_size(in);
    progress_plan(size, size > 0 ? 2 : 1);
    ByteBuffer buf(HeldInput::kPiece);
    std::uint64_t n = 0;
    while (in) {
      in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.capacity()));
      const auto k = static_cast<std::size_t>(in.gcount());
      if (k == 0) break;
      write_scratch(fd_, buf.data(), n, k);
      n += k;
      progress_add(k);
    }
    if (in.bad()) throw ReadError("cannot read the input stream");
    if (in.eof()) in.clear(std::ios::eofbit);  // read to its end: the last read came short
    progress_total(n);
    seek_fd(fd_, 0);
  }

  // The bytes left in a stream that can seek, or 0 (not known); the stream stays where it was.
  static std::uint64_t stream_size(std::istream& in) {
    if (!in) return 0;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) {
      in.clear();
      return 0;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.clear();
    in.seekg(here);
    in.clear();
    return end != std::istream::pos_type(-1) && end > here
               ? static_cast<std::uint64_t>(static_cast<std::streamoff>(end - here))
               : 0;
  }

  // Copies what was written to the file to a stream; false when the stream failed.
  bool copy_to(std::ostream& out) {
    FileInfo info;
    if (!stat_fd(fd_, &info)) throw ReadError(in_tmpdir(errno_text(errno)));
    ByteBuffer buf(HeldInput::kPiece);
    for (std::uint64_t at = 0; at < info.size && out;) {
      const auto k =
          static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), info.size - at));
      if (!read_at(fd_, buf.data(), at, k)) throw ReadError(in_tmpdir("cut short"));
      out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(k));
      at += k;
    }
    out.flush();
    return static_cast<bool>(out);
  }

 private:
  int fd_;
};

// False, noted as an input that cannot be opened, for a stream that has failed before it is read
// (its failbit or badbit set): it would read as empty.
bool readable(const std::istream& in, Reporter& reporter) {
  if (!in.fail()) return true;
  reporter.refuse(errc::cannot_open_input, kMsgOpenInput, {},
                  in.bad() ? "the input stream has failed (badbit set)"
                           : "the input stream has failed (failbit set)");
  return false;
}

using Operation = bool (*)(const Endpoint&, const Endpoint&, Reporter&);

// An operation from a stream to a stream through two files in TMPDIR.
status over_streams(std::istream& in, std::ostream& out, const options& opt, bool deciphering,
                    Operation op) {
  const MaskCleared in_mask(in), out_mask(out);
  std::unique_ptr<Scratch> to;
  const Endpoint named_out{"-", true};
  status s = run(opt, deciphering, named_out, [&](Reporter& reporter) {
    if (!readable(in, reporter)) return false;
    Scratch from;
    from.fill(in);
    to = std::make_unique<Scratch>();
    return op(from.endpoint(), to->endpoint(), reporter);
  });
  if (!s) return s;
  try {
    if (to->copy_to(out)) return s;
  } catch (const std::exception& e) {
    Reporter reporter;
    reporter.failure(e, deciphering, named_out);
    return reporter.status;
  }
  return status{errc::write_failed,
                deciphering ? kMsgDecryptError : kMsgEncryptError,
                "cannot write to the output stream",
                {}};
}

}  // namespace

namespace {

// What follows the text: the name, then the reason after a colon; or the reason alone.
std::string after_text(const status& s) {
  if (s.name.empty()) return s.detail;
  return s.detail.empty() ? shown_name(s.name) : shown_name(s.name) + ": " + s.detail;
}

}  // namespace

std::string status::message() const { return text + after_text(*this); }

std::string status::message_utf8() const { return gbk_to_utf8(text) + after_text(*this); }

status encrypt(const endpoint& in, const endpoint& out, const options& opt) {
  const Endpoint i = internal(in), o = internal(out);
  return run(opt, false, o, [&](Reporter& r) { return jami_detail::encrypt(i, o, r); });
}

status decrypt(const endpoint& in, const endpoint& out, const options& opt) {
  const Endpoint i = internal(in), o = internal(out);
  return run(opt, true, o, [&](Reporter& r) { return jami_detail::decrypt(i, o, r); });
}

status check(const endpoint& in, const options& opt) {
  const Endpoint i = internal(in);
  return run(opt, true, Endpoint{}, [&](Reporter& r) { return jami_detail::check(i, r); });
}

status armor(const endpoint& in, const endpoint& out, const options& opt) {
  const Endpoint i = internal(in), o = internal(out);
  return run(opt, false, o, [&](Reporter& r) { return armor_op(i, o, r); });
}

status unarmor(const endpoint& in, const endpoint& out, const options& opt) {
  const Endpoint i = internal(in), o = internal(out);
  return run(opt, true, o, [&](Reporter& r) { return unarmor_op(i, o, r); });
}

status encrypt(std::istream& in, std::ostream& out, const options& opt) {
  return over_streams(in, out, opt, false, jami_detail::encrypt);
}

status decrypt(std::istream& in, std::ostream& out, const options& opt) {
  return over_streams(in, out, opt, true, jami_detail::decrypt);
}

status armor(std::istream& in, std::ostream& out, const options& opt) {
  return over_streams(in, out, opt, false, armor_op);
}

status unarmor(std::istream& in, std::ostream& out, const options& opt) {
  return over_streams(in, out, opt, true, unarmor_op);
}

status check(std::istream& in, const options& opt) {
  const MaskCleared mask(in);
  return run(opt, true, Endpoint{}, [&](Reporter& r) {
    if (!readable(in, r)) return false;
    Scratch from;
    from.fill(in);
    return jami_detail::check(from.endpoint(), r);
  });
}

namespace {

// True when the bytes [a, a + an) and [b, b + bn) share any.
bool overlap(const void* a, std::size_t an, const void* b, std::size_t bn) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bn && y < x + an;
}

// The bytes [p, p + n) as they are, copied when they overlap [dst, dst + room) (the rounds read
// their source while they write): held in `copy` then.
const u8* apart(const void* p, std::size_t n, const void* dst, std::size_t room,
                std::vector<u8>& copy) {
  const auto* b = static_cast<const u8*>(p);
  if (!overlap(p, n, dst, room)) return b;
  copy.assign(b, b + n);
  return copy.data();
}

}  // namespace

void encrypt_bytes(const void* src, std::size_t n, void* dst) {
  std::vector<u8> copy;
  const u8* text = apart(src, n, dst, n + kEnvelopeOverhead, copy);
  jami_detail::encrypt_five_times(text, n, static_cast<u8*>(dst));
}

status decrypt_bytes(const void* data, std::size_t len, void* dst) {
  const auto* d = static_cast<const u8*>(data);
  if (len == 0) return refusal(errc::empty_input);
  if (!has_envelope_shape(d, len)) return refusal(errc::not_envelope);
  try {
    std::vector<u8> copy;
    d = apart(data, len, dst, decrypt_room(len), copy);
    if (!decrypt_five_times(d, len, static_cast<u8*>(dst))) return refusal(errc::not_envelope);
  } catch (const std::bad_alloc&) {
    return refusal(errc::out_of_memory);
  }
  return status{};
}

namespace {

// How many bytes of the text the memory operations with progress work on between two counts.
constexpr std::size_t kMemoryWindow = std::size_t{1} << 20;

// Runs a memory operation with its progress told to the callback; a cancel, a callback that threw
// and a copy that found no memory become its refusal.
template <class F>
status with_progress(const options& opt, std::uint64_t size, std::uint64_t units_per_byte,
                     bool deciphering, F f) {
  try {
    Progress progress(opt.progress);
    progress.plan(size, units_per_byte);
    status s = f();
    if (s.code == errc::ok) progress.finish();
    return s;
  } catch (const Cancelled&) {
    return refusal(errc::cancelled);
  } catch (const std::bad_alloc&) {
    return refusal(errc::out_of_memory);
  } catch (const std::exception& e) {
    return status{errc::failed, deciphering ? kMsgDecryptError : kMsgEncryptError, e.what(), {}};
  }
}

}  // namespace

status encrypt_bytes(const void* src, std::size_t n, void* dst, const options& opt) {
  if (n == 0) return refusal(errc::empty_input);
  if (!opt.progress) {
    try {
      encrypt_bytes(src, n, dst);
    } catch (const std::bad_alloc&) {
      return refusal(errc::out_of_memory);
    }
    return status{};
  }
  // The five rounds each go over the text's worth of bytes.
  return with_progress(opt, n, 5, false, [&] {
    std::vector<u8> copy;
    const u8* text = apart(src, n, dst, n + kEnvelopeOverhead, copy);
    u8* envelope = static_cast<u8*>(dst);
    envelope[0] = kRoundCount;
    encrypt_five_times_in_parts(
        best_path(), text, n, envelope, kMemoryWindow,
        [](void*, std::size_t k) { progress_add(k); }, nullptr);
    return status{};
  });
}

status decrypt_bytes(const void* data, std::size_t len, void* dst, const options& opt) {
  const auto* d = static_cast<const u8*>(data);
  if (!opt.progress || !has_envelope_shape(d, len)) return decrypt_bytes(data, len, dst);
  status s = with_progress(opt, len, 1, true, [&] {
    std::vector<u8> copy;
    // The rounds run over the body (the envelope less its round-count byte) from its end down,
    // the text coming out forwards.
    const u8* body = apart(data, len, dst, decrypt_room(len), copy) + 1;
    DecryptFiveTimesStream rounds(best_path(), len - 1, body[len - 2]);
    u8* at = static_cast<u8*>(dst);
    auto room = [](void* ctx, std::size_t k) {
      u8*& next = *static_cast<u8**>(ctx);
      return std::exchange(next, next + k);
    };
    while (!rounds.is_done()) {
      const std::size_t hi = rounds.needed_high(), lo = hi > kMemoryWindow ? hi - kMemoryWindow : 0;
      rounds.run(body + lo, lo, hi, room, &at);
      progress_add(hi - lo);
    }
    return rounds.checksums_hold() ? status{} : refusal(errc::not_envelope);
  });
  if (s.code == errc::cancelled) s.text = kMsgDecryptError;  // a cancel while decrypting
  return s;
}

status refusal(errc code) {
  switch (code) {
    case errc::ok: return status{};
    case errc::cannot_open_input: return status{code, kMsgOpenInput, {}, {}};
    case errc::empty_input: return status{code, kMsgEmptyInput, {}, {}};
    case errc::not_envelope: return status{code, kMsgNotEnvelope, {}, {}};
    case errc::cannot_open_output: return status{code, kMsgOpenOutput, {}, {}};
    case errc::out_of_memory: return status{code, kMsgOutOfMemory, {}, {}};
    case errc::cancelled: return status{code, kMsgEncryptError, "cancelled", {}};
    case errc::write_failed: return status{code, kMsgEncryptError, "cannot write the output", {}};
    case errc::failed: break;
  }
  return status{code, kMsgEncryptError, "failed", {}};
}

void write_refusal(const status& s) { write_refusal(s, {}); }

void write_refusal(const status& s, std::string_view prefix) {
  if (s.code == errc::ok) return;
  const std::string lead = prefix.empty() ? std::string() : std::string(prefix) + ": ";
  if (s.name.empty()) return report_line(lead + s.text + s.detail);
  report_line(lead + s.text, s.name, s.detail.empty() ? "" : ": " + s.detail);
}

void remove_temporaries() noexcept { jami_detail::remove_temporaries(); }

const char* kernel_path() { return path_name(best_path()); }

}  // namespace gongjv::jami_io

// The classic functions: the operations of gongjv/jami_io.h with their refusal printed.

using gongjv::jami;

bool jami::encryptFile(const std::string& inputPath, const std::string& outputPath) {
  const gongjv::jami_io::status s = gongjv::jami_io::encrypt(inputPath, outputPath);
  gongjv::jami_io::write_refusal(s);
  return static_cast<bool>(s);
}

bool jami::decryptFile(const std::string& inputPath, const std::string& outputPath) {
  const gongjv::jami_io::status s = gongjv::jami_io::decrypt(inputPath, outputPath);
  gongjv::jami_io::write_refusal(s);
  return static_cast<bool>(s);
}

bool jami::isEncryptedFileValid(const std::string& path) {
  return static_cast<bool>(gongjv::jami_io::check(path));
}
