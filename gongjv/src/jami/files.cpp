// jami's file operations: encryptFile, decryptFile and isEncryptedFileValid. Files are read
// through the operating-system interface of os.h and written through its OutputFile.
#include <cstdint>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "byte_buffer.h"
#include "envelope.h"
#include "files.h"
#include "gongjv/jami.h"
#include "kernels.h"
#include "os.h"

namespace gongjv::jami_detail {

namespace {

using u8 = std::uint8_t;

// "无法打开输入文件: "
const char* const kMsgOpenInput =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE: ";
// "输入文件为空"
const char* const kMsgEmptyInput = "\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5";
// "文件可能已被篡改或不是有效的加密文件"
const char* const kMsgNotEnvelope =
    "\xCE\xC4\xBC\xFE\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xB4\xDB\xB8\xC4\xBB\xF2\xB2\xBB\xCA\xC7\xD3"
    "\xD0\xD0\xA7\xB5\xC4"
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE";
// "无法打开输出文件: "
const char* const kMsgOpenOutput =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE: ";
// "加密文件时出错: "
const char* const kMsgEncryptError = "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";
// "解密文件时出错: "
const char* const kMsgDecryptError = "\xBD\xE2\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";

void report(const char* text, const std::string& tail = std::string()) {
  std::cerr << text << tail << '\n' << std::flush;
}

// Reads everything an open input yields, from where it stands, into `out`. A regular file is read
// into one buffer sized by its size, with one byte to spare so that reaching its end needs no
// second buffer; a file that grows meanwhile, and an input of unknown size (a pipe, a device),
// grow the buffer.
void read_all(int fd, ByteBuffer& out) {
  FileInfo info;
  std::size_t expected = 0;
  if (stat_fd(fd, &info) && info.regular && info.size > 0)
    expected = static_cast<std::size_t>(info.size);
  out.clear();
  out.grow(expected > 0 ? expected + 1 : 65536);
  for (;;) {
    if (out.size() == out.capacity()) out.grow(2 * out.capacity());
    long long r = read_fd(fd, out.data() + out.size(), out.capacity() - out.size());
    if (r <= 0) break;  // end of file; a read error ends the content too
    out.set_size(out.size() + static_cast<std::size_t>(r));
  }
}

enum class WriteStatus { kWritten, kCannotOpen };

// Writes data to path through OutputFile. Throws WriteError when writing, closing or renaming
// fails; the previous content stays then.
WriteStatus write_output(const std::string& path, const char* data, std::size_t n) {
  OutputFile out;
  if (!out.open(path)) return WriteStatus::kCannotOpen;
  out.expect(n);
  out.write(data, n);
  out.commit();
  return WriteStatus::kWritten;
}

// Writes the result of a writing file operation; reports an output that
// cannot be opened and answers false.
bool write_result(const std::string& path, const ByteBuffer& result) {
  if (write_output(path, reinterpret_cast<const char*>(result.data()), result.size()) !=
      WriteStatus::kWritten) {
    report(kMsgOpenOutput, path);
    return false;
  }
  return true;
}

}  // namespace

bool replace_file(const std::string& path, const char* data, std::size_t n) {
  return write_output(path, data, n) == WriteStatus::kWritten;
}

namespace {

// Deciphers a whole envelope into `plain`; false on every failure, running out of memory included
// (as jami::decryptFiveTimes answers with the empty text then).
bool decipher_file(const ByteBuffer& envelope, ByteBuffer& plain) {
  if (!has_envelope_shape(envelope.data(), envelope.size())) return false;
  try {
    ByteBuffer out(envelope.size() - 2);
    if (!decrypt_five_times(envelope.data(), envelope.size(), out.data())) return false;
    out.set_size(envelope.size() - 6);
    plain.swap(out);
    return true;
  } catch (...) {
    return false;
  }
}

enum class StreamResult { kOk, kBad, kUnreadable };

// Deciphers the envelope in an open regular file of `size` bytes (at least 7, the first one 5)
// without holding it: the body is read from its end backwards a window at a time, and the text
// goes to `out` (when given) a window at a time. The windows stay small, so that the system's
// copies into and out of them stay in the cache: with megabyte windows they ran several times
// slower here. `unreadable` when the file yields fewer bytes than its size said (it shrank
// meanwhile).
StreamResult decipher_stream(int fd, std::uint64_t size, OutputFile* out) {
  const std::size_t len = static_cast<std::size_t>(size - 1);  // the body: file bytes 1 .. size-1
  u8 last = 0;
  if (!read_at(fd, &last, size - 1, 1)) return StreamResult::kUnreadable;
  DecryptFiveTimesStream d(best_path(), len, last);
  constexpr std::size_t window_max = std::size_t{64} << 10;
  const std::size_t window = len < window_max ? len : window_max;
  ByteBuffer body, text;
  try {  // running out of memory while deciphering is a failure to decipher, as in decryptFiveTimes
    ByteBuffer b(window),
        t(window > DecryptFiveTimesStream::kChunk ? window : DecryptFiveTimesStream::kChunk);
    body.swap(b);
    text.swap(t);
  } catch (const std::bad_alloc&) {
    return StreamResult::kBad;
  }
  // The text collects in `text` and goes out whenever the next piece would not fit; without an
  // output one chunk's room is used over and over.
  struct Sink {
    OutputFile* out;
    ByteBuffer* text;
    static u8* room(void* ctx, std::size_t n) {
      auto* k = static_cast<Sink*>(ctx);
      ByteBuffer& t = *k->text;
      if (t.size() + n > t.capacity()) {
        if (k->out) k->out->write(reinterpret_cast<const char*>(t.data()), t.size());
        t.set_size(0);
      }
      t.set_size(t.size() + n);
      return t.data() + t.size() - n;
    }
  } k{out, &text};
  while (!d.is_done()) {
    const std::size_t hi = d.needed_high(), lo = hi > window ? hi - window : 0;
    if (!read_at(fd, body.data(), lo + 1, hi - lo)) return StreamResult::kUnreadable;
    if (lo > 0) will_read(fd, lo > window ? lo + 1 - window : 1, lo > window ? window : lo);
    d.run(body.data(), lo, hi, Sink::room, &k);
  }
  if (!d.checksums_hold()) return StreamResult::kBad;
  if (out && text.size() > 0) out->write(reinterpret_cast<const char*>(text.data()), text.size());
  return StreamResult::kOk;
}

// An open input file, closed when it goes.
struct InputFile {
  int fd = -1;
  ~InputFile() { close(); }
  void close() {
    if (fd >= 0) close_fd(fd);
    fd = -1;
  }
};

enum class InputKind { kUnreadable, kEmpty, kNotEnvelope, kOther, kEnvelope };

// Opens a file for one of the streaming paths: `envelope` for a regular file that can be one
// (size and first byte), `other` for a file that is not regular (read whole instead).
InputKind open_envelope(const std::string& path, InputFile& in, std::uint64_t& size) {
  in.fd = open_read(path);
  if (in.fd < 0) return InputKind::kUnreadable;
  FileInfo info;
  if (!stat_fd(in.fd, &info) || !info.regular) return InputKind::kOther;
  size = info.size;
  if (size == 0) return InputKind::kEmpty;
  u8 first = 0;
  if (!read_at(in.fd, &first, 0, 1)) return InputKind::kOther;
  return size >= 7 && first == 5 ? InputKind::kEnvelope : InputKind::kNotEnvelope;
}

// Reads the rest of an open input and closes it; reports an empty one (the writing operations'
// refusal) and answers false then.
bool read_input(InputFile& in, ByteBuffer& content) {
  read_all(in.fd, content);
  in.close();
  if (content.size() == 0) {
    report(kMsgEmptyInput);
    return false;
  }
  return true;
}

// decryptFile with everything in memory (for inputs that are not regular files, targets that are
// not either, and files that changed while being read): reads what the open input yields.
bool decrypt_file_whole(InputFile& in, const std::string& outputPath) {
  ByteBuffer content;
  if (!read_input(in, content)) return false;
  ByteBuffer plain;
  bool ok = decipher_file(content, plain);
  content.clear();
  if (!ok) {
    report(kMsgNotEnvelope);
    return false;
  }
  return write_result(outputPath, plain);
}

// Texts above this size leave the 32-lane rounds for the in-place ones, whose first round can read
// the file a window at a time instead of holding it.
constexpr std::uint64_t kWindowedFrom = std::uint64_t{16} << 20;

// A regular input file read through pread-style windows.
struct FileSource {
  int fd;
  static bool read(void* ctx, std::size_t lo, std::size_t hi, u8* buf) {
    return read_at(static_cast<FileSource*>(ctx)->fd, buf, lo, hi - lo);
  }
};

// encryptFile for a large regular file: the envelope is built while the file is read from its end
// in windows, so only the envelope is held. False when the file yields fewer bytes than its size
// said (it shrank meanwhile).
bool encipher_windowed(int fd, std::uint64_t size, ByteBuffer& envelope) {
  constexpr std::size_t window = std::size_t{64} << 10;  // a multiple of 256, kept in the cache
  const std::size_t n = static_cast<std::size_t>(size);
  ByteBuffer buf(window), env(n + 6);
  env.data()[0] = 5;
  FileSource src{fd};
  if (!encrypt_five_times_windowed(best_path(), n, env.data(), window, FileSource::read, &src,
                                   buf.data()))
    return false;
  env.set_size(n + 6);
  envelope.swap(env);
  return true;
}

}  // namespace

}  // namespace gongjv::jami_detail

using namespace gongjv::jami_detail;

bool jami::encryptFile(const std::string& inputPath, const std::string& outputPath) {
  try {
    InputFile in;  // opened once: a pipe must not be closed and opened again
    in.fd = open_read(inputPath);
    if (in.fd < 0) {
      report(kMsgOpenInput, inputPath);
      return false;
    }
    ByteBuffer envelope;
    FileInfo info;
    if (stat_fd(in.fd, &info) && info.regular && info.size > kWindowedFrom &&
        info.size <= SIZE_MAX - 6)
      encipher_windowed(in.fd, info.size, envelope);
    if (envelope.size() == 0) {  // not a large regular file (or it changed): read it whole
      ByteBuffer content;        // the windows were read in place, so this reads from the start
      if (!read_input(in, content)) return false;
      ByteBuffer env(content.size() + 6);
      encrypt_five_times(content.data(), content.size(), env.data());
      env.set_size(content.size() + 6);
      envelope.swap(env);
    }
    in.close();
    return write_result(outputPath, envelope);
  } catch (const std::exception& e) {
    report(kMsgEncryptError, e.what());
    return false;
  }
}

bool jami::decryptFile(const std::string& inputPath, const std::string& outputPath) {
  try {
    InputFile in;
    std::uint64_t size = 0;
    switch (open_envelope(inputPath, in, size)) {
      case InputKind::kUnreadable: report(kMsgOpenInput, inputPath); return false;
      case InputKind::kEmpty: report(kMsgEmptyInput); return false;
      case InputKind::kNotEnvelope: report(kMsgNotEnvelope); return false;
      case InputKind::kOther: return decrypt_file_whole(in, outputPath);
      case InputKind::kEnvelope: break;
    }
    // A device or pipe as the target is opened only for a text known to decipher, and then
    // written as the whole-file path does; a regular target gets its text streamed into a
    // temporary file that replaces it only when every checksum held.
    FileInfo target;
    if (stat_path(outputPath, &target) && !target.regular)
      return decrypt_file_whole(in, outputPath);
    OutputFile out;
    const bool can_write = out.open(outputPath);
    if (can_write) out.expect(size - 6);
    StreamResult r = decipher_stream(in.fd, size, can_write ? &out : nullptr);
    if (r == StreamResult::kUnreadable) {  // the windows were read in place: read it whole from the
                                           // start
      out.abandon();
      return decrypt_file_whole(in, outputPath);
    }
    in.close();
    if (r == StreamResult::kBad) {
      out.abandon();
      report(kMsgNotEnvelope);
      return false;
    }
    if (!can_write) {
      report(kMsgOpenOutput, outputPath);
      return false;
    }
    out.commit();
    return true;
  } catch (const std::exception& e) {
    report(kMsgDecryptError, e.what());
    return false;
  }
}

bool jami::isEncryptedFileValid(const std::string& path) {
  try {
    InputFile in;
    std::uint64_t size = 0;
    switch (open_envelope(path, in, size)) {
      case InputKind::kEnvelope: {
        StreamResult r = decipher_stream(in.fd, size, nullptr);
        if (r != StreamResult::kUnreadable) return r == StreamResult::kOk;
        break;
      }
      case InputKind::kOther: break;
      default: return false;
    }
    ByteBuffer content;
    read_all(in.fd, content);
    in.close();
    if (content.size() == 0) return false;
    ByteBuffer plain;
    return decipher_file(content, plain);
  } catch (...) {
    return false;
  }
}
