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
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "gongjv/jami.h"
#include "os.h"
#include "progress.h"
#include "stream.h"
#include "windowed.h"

namespace gongjv::jami_detail {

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

// Opens an input as a source for encrypt and decrypt; notes one that cannot be opened or is
// empty and answers null then.
std::unique_ptr<Source> open_source(const Endpoint& in, Input& input, Reporter& reporter) {
  if (!open_input(in, input)) {
    reporter.input_refused(in);
    return nullptr;
  }
  std::unique_ptr<Source> src = source_of(input);
  if (src->size() == 0) {
    reporter.refuse(jami_io::errc::empty_input, kMsgEmptyInput);
    return nullptr;
  }
  return src;
}

}  // namespace

bool encrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter) {
  try {
    Input input;
    if (!open_input(in, input)) {
      reporter.input_refused(in);
      return false;
    }
    // A file's output is opened before the file is read: a target written in place is locked
    // then, so that the target itself as the input is read under the lock too (two writers in
    // place take turns instead of one reading what the other is writing). An output that cannot
    // be opened now is tried again, and reported, after the input was read.
    OutputFile o;
    if (input.info.regular && !out.standard && o.open(out.path) && o.in_place()) {
      // Read as it stands once the lock is had (another writer may have written it meanwhile).
      (void)written_since(input.watch);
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
        reporter.refuse(jami_io::errc::empty_input, kMsgEmptyInput);
        return false;
      }
      // A file that came short or was written while it was read is refused: its envelope would be
      // one of a mixture.
      progress_plan(src->size(), 1);
      // A temporary file takes the envelope's front as it is made, its write-back started at once,
      // so that the disk works while the rest is made; the rename waits for the whole as before.
      // An output that cannot be opened now is tried again, and reported, below.
      if (!o.is_open()) (void)open_output(out, o);
      if (o.is_open() && !o.direct() && o.temporary_fd() >= 0) {
        o.expect(jami_io::envelope_size(src->size()));
        struct Front {
          OutputFile& o;
          std::uint64_t at;
        } front{o, 0};
        auto put = [](void* c, const std::uint8_t* data, std::size_t n) {
          auto& f = *static_cast<Front*>(c);
          f.o.write(reinterpret_cast<const char*>(data), n);
          start_write_back(f.o.temporary_fd(), f.at, n);
          f.at += n;
        };
        if (!encipher_source(*src, envelope, put, &front)) throw ReadError(kInputChanged);
        check_unchanged(input);
        input.close();
        src.reset();
        ByteBuffer().swap(envelope);
        o.commit();
        return true;
      }
      if (!encipher_source(*src, envelope)) throw ReadError(kInputChanged);
      progress_add(src->size());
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

bool decrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter) {
  const auto not_envelope = [&] {
    reporter.refuse(jami_io::errc::not_envelope, kMsgNotEnvelope);
    return false;
  };
  try {
    Input input;
    std::unique_ptr<Source> src = open_source(in, input, reporter);
    if (!src) return false;
    if (!looks_like_envelope(*src)) return not_envelope();
    OutputFile o;
    const bool can_write = open_output(out, o);
    FileInfo now;
    if (can_write && o.in_place() && input.info.regular && stat_fd(input.fd, &now) &&
        !same_state(input.info, now)) {
      // Written by another writer in place while this one waited for the lock: read as it stands.
      input.info = now;
      src = source_of(input);
      if (src->size() == 0) {
        reporter.refuse(jami_io::errc::empty_input, kMsgEmptyInput);
        return false;
      }
      if (!looks_like_envelope(*src)) return not_envelope();
    }
    if (can_write && !o.direct()) {
      // A temporary file takes the text as it comes and replaces the target only when every
      // checksum held.
      o.expect(jami_io::text_size(src->size()));
      progress_plan(src->size(), 1);
      FileSink sink(o);
      if (decipher_input(input, src, &sink, true) != StreamResult::kOk) {
        o.abandon();
        return not_envelope();
      }
      input.close();
      o.commit();
      return true;
    }
    if (can_write && (o.same_file(input.fd) || o.in_place()) &&
        jami_io::text_size(src->size()) <= held_at_most()) {
      // Over its own input, or in place, within the budget: deciphered once into memory, where
      // every checksum holds before any of it is written.
      progress_plan(src->size(), 1);
      MemorySink text(static_cast<std::size_t>(jami_io::text_size(src->size())));
      if (decipher_input(input, src, &text, true) != StreamResult::kOk) return not_envelope();
      if (!o.ready()) {
        reporter.output_refused(out);
        return false;
      }
      src.reset();
      input.close();
      write_all(o, text.bytes());
      return true;
    }
    // Checked first: nothing reaches a direct output before every checksum held. The second pass
    // writes only windows that are the ones the first pass checked.
    WindowPrints prints;
    progress_plan(src->size(), 2);
    if (decipher_input(input, src, nullptr, false, &prints) != StreamResult::kOk)
      return not_envelope();
    if (!can_write || !o.ready()) {
      reporter.output_refused(out);
      return false;
    }
    if (o.same_file(input.fd) || o.in_place()) {
      // Over its own input, or in place (which is written all at once), beyond the budget: the
      // text is held in an unnamed file in TMPDIR.
      ScratchSink text;
      if (decipher_input(input, src, &text, true, &prints) != StreamResult::kOk)
        throw ReadError(kInputChanged);
      src.reset();
      input.close();
      text.copy_to(o);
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

bool check(const Endpoint& in, Reporter& reporter) {
  try {
    Input input;
    std::unique_ptr<Source> src;
    switch (check_input(in, input, src, true)) {
      case Checked::kValid: return true;
      case Checked::kCannotOpen: reporter.input_refused(in); return false;
      case Checked::kEmpty:
        reporter.refuse(jami_io::errc::empty_input, kMsgEmptyInput);
        return false;
      case Checked::kBad:
        reporter.refuse(jami_io::errc::not_envelope, kMsgNotEnvelope);
        return false;
    }
    return false;
  } catch (const std::exception& e) {
    reporter.failure(e, true, Endpoint{});
    return false;
  }
}

}  // namespace gongjv::jami_detail
