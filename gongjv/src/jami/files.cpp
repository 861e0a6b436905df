// jami's file operations (encryptFile, decryptFile, isEncryptedFileValid) and their forms over
// endpoints, where standard input or output may stand for a file. Inputs are read through
// sources.h and deciphered through stream.h; outputs are written through os.h's OutputFile.
//
// A text reaches an output that is written directly (a device, a pipe, a descriptor, a file
// written in place) only after every checksum held: the input is checked first and deciphered a
// second time into the output.
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "gongjv/jami.h"
#include "os.h"
#include "stream.h"
#include "windowed.h"

namespace gongjv::jami_detail {

namespace {

// Control characters of a name, written as \xHH.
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

}  // namespace

void report(const char* text, const char* reason) {
  std::cerr << text << reason << '\n' << std::flush;
}

void write_name(std::string_view name) {
  // The name's own bytes: past the console-text conversion, which is for the message's text.
  std::cerr << std::flush;
  const std::string shown = shown_name(name);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
}

void report_line(std::string_view text, std::string_view name) {
  std::cerr << text << std::flush;
  if (!name.empty()) write_name(name);
  std::cerr << '\n' << std::flush;
}

void Reporter::output_refused(const Endpoint& out) const { report_line(kMsgOpenOutput, out.path); }

// A target held by another program is reported as one that cannot be opened.
void Reporter::failure(const std::exception& e, bool deciphering, const Endpoint& out) const {
  if (dynamic_cast<const TargetBusy*>(&e))
    report_line(kMsgOpenOutput, out.path);
  else
    report(deciphering ? kMsgDecryptError : kMsgEncryptError, e.what());
}

// Opens the output unless it was opened before the input was read.
bool open_output(const Endpoint& out, OutputFile& o) {
  if (o.is_open()) return true;
  return out.standard ? o.open_std_output() : o.open(out.path);
}

namespace {

// A sink that appends to an unnamed file in TMPDIR (gone once closed).
class ScratchSink : public Sink {
 public:
  ScratchSink() : fd_(open_scratch_or_throw()) {}
  ScratchSink(const ScratchSink&) = delete;
  ScratchSink& operator=(const ScratchSink&) = delete;
  ~ScratchSink() override { close_fd(fd_); }
  void put(const std::uint8_t* data, std::size_t n) override {
    write_scratch(fd_, data, size_, n);
    size_ += n;
  }
  // Writes the bytes held to `o` (told their size first) and commits it.
  void copy_to(OutputFile& o) {
    o.expect(size_);
    ByteBuffer buf(std::size_t{1} << 20);
    for (std::uint64_t at = 0; at < size_;) {
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), size_ - at));
      if (!read_at(fd_, buf.data(), at, k)) throw ReadError(in_tmpdir("cut short"));
      o.write(reinterpret_cast<const char*>(buf.data()), k);
      at += k;
    }
    o.commit();
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// Writes a complete result and puts it in place.
void write_all(OutputFile& o, const ByteBuffer& bytes) {
  o.expect(bytes.size());
  o.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  o.commit();
}

// Opens an input as a source for encrypt and decrypt; reports one that cannot be opened or is
// empty and answers null then.
std::unique_ptr<Source> open_source(const Endpoint& in, Input& input) {
  if (!open_input(in, input)) {
    report_line(kMsgOpenInput, in.path);
    return nullptr;
  }
  std::unique_ptr<Source> src = source_of(input);
  if (src->size() == 0) {
    report(kMsgEmptyInput);
    return nullptr;
  }
  return src;
}

}  // namespace

bool encrypt(const Endpoint& in, const Endpoint& out, const Reporter& reporter) {
  try {
    Input input;
    if (!open_input(in, input)) {
      report_line(kMsgOpenInput, in.path);
      return false;
    }
    // A file's output is opened before the file is read: a target written in place is locked
    // then, so that the target itself as the input is read under the lock too (two writers in
    // place take turns instead of one reading what the other is writing). An output that cannot
    // be opened now is tried again, and reported, after the input was read.
    OutputFile o;
    if (input.info.regular && !out.standard && o.open(out.path) && o.in_place()) {
      // Read as it stands once the lock is had (another writer may have written it meanwhile).
      if (!stat_fd(input.fd, &input.info)) throw ReadError(errno_text(errno));
    }
    ByteBuffer envelope;
    {
      // A text larger than memory takes is enciphered in its output's file (windowed.h).
      HeldInput head;
      bool handled = false;
      const bool done = encrypt_windowed(input, head, o, out, reporter, handled);
      if (handled) return done;
      std::unique_ptr<Source> src;
      if (input.info.regular && input.info.size > input.base)
        src = source_of(input);
      else
        src = std::make_unique<HeldInput>(std::move(head));
      if (src->size() == 0) {
        report(kMsgEmptyInput);
        return false;
      }
      // A file that came short or was written while it was read is refused: its envelope would be
      // one of a mixture.
      if (!encipher_source(*src, envelope)) throw ReadError(kInputChanged);
      check_unchanged(input);
      input.close();
    }
    if (!open_output(out, o) || !o.ready()) {
      reporter.output_refused(out);
      return false;
    }
    write_all(o, envelope);
    return true;
  } catch (const std::exception& e) {
    reporter.failure(e, false, out);
    return false;
  }
}

bool decrypt(const Endpoint& in, const Endpoint& out, const Reporter& reporter) {
  try {
    Input input;
    std::unique_ptr<Source> src = open_source(in, input);
    if (!src) return false;
    if (!looks_like_envelope(*src)) {
      report(kMsgNotEnvelope);
      return false;
    }
    OutputFile o;
    const bool can_write = open_output(out, o);
    FileInfo now;
    if (can_write && o.in_place() && input.info.regular && stat_fd(input.fd, &now) &&
        !same_state(input.info, now)) {
      // Written by another writer in place while this one waited for the lock: read as it stands.
      input.info = now;
      src = source_of(input);
      if (src->size() == 0) {
        report(kMsgEmptyInput);
        return false;
      }
      if (!looks_like_envelope(*src)) {
        report(kMsgNotEnvelope);
        return false;
      }
    }
    if (can_write && !o.direct()) {
      // A temporary file takes the text as it comes and replaces the target only when every
      // checksum held.
      o.expect(src->size() - 6);
      FileSink sink(o);
      if (decipher_input(input, src, &sink, true) != StreamResult::kOk) {
        o.abandon();
        report(kMsgNotEnvelope);
        return false;
      }
      input.close();
      o.commit();
      return true;
    }
    // Checked first: nothing reaches a direct output before every checksum held. The second pass
    // writes only windows that are the ones the first pass checked.
    WindowPrints prints;
    if (decipher_input(input, src, nullptr, false, &prints) != StreamResult::kOk) {
      report(kMsgNotEnvelope);
      return false;
    }
    if (!can_write || !o.ready()) {
      reporter.output_refused(out);
      return false;
    }
    if (o.same_file(input.fd) || o.in_place()) {
      // Over its own input, or in place (which is written all at once): the text is held, in
      // memory up to held_at_most() bytes, above that in an unnamed file in TMPDIR.
      const std::uint64_t n = src->size() - 6;
      if (n > held_at_most()) {
        ScratchSink text;
        if (decipher_input(input, src, &text, true, &prints) != StreamResult::kOk)
          throw ReadError(kInputChanged);
        src.reset();
        input.close();
        text.copy_to(o);
        return true;
      }
      MemorySink text(static_cast<std::size_t>(n));
      if (decipher_input(input, src, &text, true) != StreamResult::kOk)
        throw ReadError(kInputChanged);
      src.reset();
      input.close();
      write_all(o, text.bytes());
      return true;
    }
    FileSink sink(o);
    if (decipher_input(input, src, &sink, true, &prints) != StreamResult::kOk)
      throw ReadError(kInputChanged);
    o.commit();
    return true;
  } catch (const std::exception& e) {
    reporter.failure(e, true, out);
    return false;
  }
}

}  // namespace gongjv::jami_detail

using namespace gongjv::jami_detail;
using gongjv::jami;

namespace {
const Reporter kLibraryReporter;
}  // namespace

bool jami::encryptFile(const std::string& inputPath, const std::string& outputPath) {
  return encrypt(Endpoint{inputPath, false}, Endpoint{outputPath, false}, kLibraryReporter);
}

bool jami::decryptFile(const std::string& inputPath, const std::string& outputPath) {
  return decrypt(Endpoint{inputPath, false}, Endpoint{outputPath, false}, kLibraryReporter);
}

bool jami::isEncryptedFileValid(const std::string& path) {
  try {
    Input input;
    std::unique_ptr<Source> src;
    return check_input(Endpoint{path, false}, input, src, true) == Checked::kValid;
  } catch (...) {
    return false;
  }
}
