// jami's file operations (encryptFile, decryptFile, isEncryptedFileValid) and their forms over
// endpoints, where standard input or output may stand for a file. Inputs are read through
// sources.h and deciphered through stream.h; outputs are written through os.h's OutputFile.
//
// A text reaches an output that is written directly (a device, a pipe, a descriptor, a file
// written in place) only after every checksum held: the input is checked first and deciphered a
// second time into the output.
#include "files.h"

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

namespace {

bool open_output(const Endpoint& out, OutputFile& o) {
  return out.standard ? o.open_std_output() : o.open(out.path);
}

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
    ByteBuffer envelope;
    {
      Input input;
      std::unique_ptr<Source> src = open_source(in, input);
      if (!src) return false;
      if (!encipher_source(*src, envelope)) {
        src = reread(input);
        if (src->size() == 0) {
          report(kMsgEmptyInput);
          return false;
        }
        if (!encipher_source(*src, envelope))
          throw ReadError("the input changed while it was read");
      }
    }  // the input is closed before the output is opened
    OutputFile o;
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
      // Over its own input, or in place (which is written all at once): the text is held.
      MemorySink text(static_cast<std::size_t>(src->size() - 6));
      if (decipher_input(input, src, &text, true) != StreamResult::kOk)
        throw ReadError("the input changed while it was read");
      src.reset();
      input.close();
      write_all(o, text.bytes());
      return true;
    }
    FileSink sink(o);
    if (decipher_input(input, src, &sink, true, &prints) != StreamResult::kOk)
      throw ReadError("the input changed while it was read");
    o.commit();
    return true;
  } catch (const std::exception& e) {
    reporter.failure(e, true, out);
    return false;
  }
}

}  // namespace gongjv::jami_detail

using namespace gongjv::jami_detail;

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
