// jami's file operations (encryptFile, decryptFile, isEncryptedFileValid) and the jami tool's
// forms of them, where "-" stands for standard input or output. Files are read through the
// operating-system interface of os.h and written through its OutputFile.
//
// An input is read in place by windows when it is a regular file and held in memory (once) when
// it is anything else. A text reaches an output that is written directly (a device, a pipe, a
// descriptor, a file written in place) only after every checksum held: the input is checked first
// and deciphered a second time into the output.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "envelope.h"
#include "files.h"
#include "gongjv/jami.h"
#include "kernels.h"
#include "os.h"
#include "rounds_file.h"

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

// The tool's own texts.
const char* const kMsgOutOfMemory = "jami: out of memory";
const char* const kMsgStdout = "jami: cannot write to standard output";

void report(const char* text) { std::cerr << text << '\n' << std::flush; }

// A message text and the exception's text after it.
void report(const char* text, const char* reason) {
  std::cerr << text << reason << '\n' << std::flush;
}

// ---- inputs ------------------------------------------------------------------------------------

// Where the bytes of an input come from when they are read by windows.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads n bytes at off; false when fewer are there (a file that shrank meanwhile). Throws
  // ReadError when the system refuses the read.
  virtual bool read(std::uint64_t off, u8* buf, std::size_t n) = 0;
  // Tells that the bytes from off on will not be read again.
  virtual void release_from(std::uint64_t off) { (void)off; }
  // Tells which bytes will be read next (only advice).
  virtual void will_read(std::uint64_t off, std::size_t n) {
    (void)off;
    (void)n;
  }
  virtual bool held() const { return false; }
};

// A regular file, read where it lies (from `base`, where a descriptor given to us stands).
class FileSource : public Source {
 public:
  FileSource(int fd, std::uint64_t base, std::uint64_t size) : fd_(fd), base_(base), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t off, u8* buf, std::size_t n) override {
    return read_at(fd_, buf, base_ + off, n);
  }
  void will_read(std::uint64_t off, std::size_t n) override {
    ::gongjv::jami_detail::will_read(fd_, base_ + off, n);
  }

 private:
  int fd_;
  std::uint64_t base_, size_;
};

// Everything an input delivered, held in memory in pieces that go as soon as they are no longer
// needed (the rounds read their input from its end backwards).
class HeldInput : public Source {
 public:
  static constexpr std::size_t kPiece = std::size_t{4} << 20;

  // Reads an input to its end: from where it stands, or (`positional`) from offset `base`; stops
  // once `limit` bytes are held (the rest stays unread).
  void read_to_end(int fd, bool positional = false, std::uint64_t base = 0,
                   std::uint64_t limit = UINT64_MAX) {
    pieces_.clear();
    size_ = 0;
    while (size_ < limit) {
      if (pieces_.empty() || pieces_.back()->size() == kPiece)
        pieces_.push_back(std::make_unique<ByteBuffer>(kPiece));
      ByteBuffer& b = *pieces_.back();
      std::size_t r = 0;
      if (positional) {
        // read_at answers whole windows only: take the bytes one window at a time until it fails.
        const std::size_t want = kPiece - b.size();
        r = read_some_at(fd, b.data() + b.size(), base + size_, want);
      } else {
        r = read_fd(fd, b.data() + b.size(), kPiece - b.size());
      }
      if (r == 0) break;
      b.set_size(b.size() + r);
      size_ += r;
    }
  }

  // Holds the bytes of a buffer (taken over).
  void adopt(ByteBuffer& bytes) {
    pieces_.clear();
    size_ = bytes.size();
    pieces_.push_back(std::make_unique<ByteBuffer>());
    pieces_.back()->swap(bytes);
    single_ = true;
  }

  std::uint64_t size() const override { return size_; }
  bool held() const override { return true; }

  // Lets every byte go.
  void clear() {
    pieces_.clear();
    size_ = 0;
  }

  bool read(std::uint64_t off, u8* buf, std::size_t n) override {
    if (off + n > size_) return false;
    while (n > 0) {
      const std::size_t piece = single_ ? 0 : static_cast<std::size_t>(off / kPiece);
      const std::size_t at = single_ ? static_cast<std::size_t>(off) : off % kPiece;
      const ByteBuffer& b = *pieces_[piece];
      const std::size_t k = b.size() - at < n ? b.size() - at : n;
      std::memcpy(buf, b.data() + at, k);
      buf += k;
      off += k;
      n -= k;
    }
    return true;
  }

  void release_from(std::uint64_t off) override {
    if (single_) return;
    for (std::size_t i = static_cast<std::size_t>((off + kPiece - 1) / kPiece); i < pieces_.size();
         ++i)
      pieces_[i].reset();
  }

 private:
  static std::size_t read_some_at(int fd, u8* buf, std::uint64_t off, std::size_t n) {
    std::size_t got = 0;
    for (std::size_t step = 65536; got < n;) {
      const std::size_t k = n - got < step ? n - got : step;
      if (!read_at(fd, buf + got, off + got, k)) {
        if (k == 1) break;
        step = 1;  // near the end: byte by byte
        continue;
      }
      got += k;
    }
    return got;
  }

  std::vector<std::unique_ptr<ByteBuffer>> pieces_;
  std::uint64_t size_ = 0;
  bool single_ = false;
};

// An open input. Standard input stays open when it goes.
struct Input {
  int fd = -1;
  bool owned = false;
  std::uint64_t base = 0;  // where reading starts in a regular file
  FileInfo info;
  ~Input() { close(); }
  void close() {
    if (owned && fd >= 0) close_fd(fd);
    fd = -1;
  }
};

// Opens an input; false when it cannot be opened or is a folder.
bool open_input(const Endpoint& in, Input& input) {
  if (in.standard) {
    input.fd = std_input(&input.base);
  } else {
    input.fd = open_read(in.path);
    input.owned = true;
  }
  if (input.fd < 0 || !stat_fd(input.fd, &input.info) || input.info.directory) {
    input.close();
    return false;
  }
  return true;
}

// The input as a source: a regular file where it lies, anything else read to its end and held
// (a regular file that says it is empty too: files of /proc and /sys say so and are not).
std::unique_ptr<Source> source_of(const Input& input) {
  if (input.info.regular && input.info.size > input.base)
    return std::make_unique<FileSource>(input.fd, input.base, input.info.size - input.base);
  auto held = std::make_unique<HeldInput>();
  held->read_to_end(input.fd);
  return held;
}

// A regular file that shrank while it was read: what it holds now, read to its end.
std::unique_ptr<Source> reread(const Input& input) {
  auto held = std::make_unique<HeldInput>();
  held->read_to_end(input.fd, true, input.base);
  return held;
}

// ---- outputs -----------------------------------------------------------------------------------

// Where a deciphered text goes, a piece at a time.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(const u8* data, std::size_t n) = 0;
};

class FileSink : public Sink {
 public:
  explicit FileSink(OutputFile& out) : out_(out) {}
  void put(const u8* data, std::size_t n) override {
    out_.write(reinterpret_cast<const char*>(data), n);
  }

 private:
  OutputFile& out_;
};

class MemorySink : public Sink {
 public:
  explicit MemorySink(std::size_t n) : buf_(n) {}
  void put(const u8* data, std::size_t n) override {
    if (n > buf_.capacity() - buf_.size()) throw ReadError("the input changed while it was read");
    std::memcpy(buf_.data() + buf_.size(), data, n);
    buf_.set_size(buf_.size() + n);
  }
  const ByteBuffer& bytes() const { return buf_; }

 private:
  ByteBuffer buf_;
};

bool open_output(const Endpoint& out, OutputFile& o) {
  return out.standard ? o.open_std_output() : o.open(out.path);
}

void report_open_output(const Endpoint& out) {
  if (out.standard)
    report(kMsgStdout);
  else
    report_line(kMsgOpenOutput, out.path);
}

// ---- deciphering -------------------------------------------------------------------------------

enum class StreamResult { kOk, kBad, kShrank };

// Deciphers the envelope in `src` (at least 7 bytes, the first one 5) without holding it: the body
// is read from its end backwards a window at a time, and the text goes to `sink` (when given) a
// window at a time. The windows stay small, so that the system's copies into and out of them stay
// in the cache: with megabyte windows they ran several times slower here. `release` lets a held
// input go as it is read. kShrank when the input yields fewer bytes than its size said, before
// any text went out (after that it is a ReadError).
StreamResult decipher_stream(Source& src, Sink* sink, bool release) {
  const std::uint64_t size = src.size();
  const std::size_t len = static_cast<std::size_t>(size - 1);  // the body: bytes 1 .. size-1
  u8 last = 0;
  if (!src.read(size - 1, &last, 1)) return StreamResult::kShrank;
  DecryptFiveTimesStream d(best_path(), len, last);
  constexpr std::size_t window_max = std::size_t{64} << 10;
  const std::size_t window = len < window_max ? len : window_max;
  ByteBuffer body(window),
      text(window > DecryptFiveTimesStream::kChunk ? window : DecryptFiveTimesStream::kChunk);
  // The text collects in `text` and goes out whenever the next piece would not fit; without a
  // sink one chunk's room is used over and over.
  struct Room {
    Sink* sink;
    ByteBuffer* text;
    bool sent = false;
    static u8* next(void* ctx, std::size_t n) {
      auto* k = static_cast<Room*>(ctx);
      ByteBuffer& t = *k->text;
      if (t.size() + n > t.capacity()) {
        if (k->sink) {
          k->sink->put(t.data(), t.size());
          k->sent = true;
        }
        t.set_size(0);
      }
      t.set_size(t.size() + n);
      return t.data() + t.size() - n;
    }
  } room{sink, &text};
  while (!d.is_done()) {
    const std::size_t hi = d.needed_high(), lo = hi > window ? hi - window : 0;
    if (!src.read(lo + 1, body.data(), hi - lo)) {
      if (room.sent) throw ReadError("the input changed while it was read");
      return StreamResult::kShrank;
    }
    if (lo > 0) src.will_read(lo > window ? lo + 1 - window : 1, lo > window ? window : lo);
    d.run(body.data(), lo, hi, Room::next, &room);
    if (release) src.release_from(d.needed_high() + 1);
  }
  if (!d.checksums_hold()) return StreamResult::kBad;
  if (sink && text.size() > 0) sink->put(text.data(), text.size());
  return StreamResult::kOk;
}

// decipher_stream over an input that may shrink meanwhile: then read again as it now stands.
StreamResult decipher_input(const Input& input, std::unique_ptr<Source>& src, Sink* sink,
                            bool release) {
  StreamResult r = decipher_stream(*src, sink, release);
  if (r != StreamResult::kShrank) return r;
  src = reread(input);
  if (src->size() < 7) return StreamResult::kBad;
  u8 first = 0;
  if (!src->read(0, &first, 1) || first != 5) return StreamResult::kBad;
  return decipher_stream(*src, sink, release);
}

enum class Checked { kValid, kCannotOpen, kEmpty, kBad };

// Opens an input and checks its envelope. The source stays open for a second pass.
Checked check_input(const Endpoint& in, Input& input, std::unique_ptr<Source>& src, bool release) {
  if (!open_input(in, input)) return Checked::kCannotOpen;
  src = source_of(input);
  if (src->size() == 0) return Checked::kEmpty;
  u8 first = 0;
  if (src->size() < 7 || !src->read(0, &first, 1) || first != 5) return Checked::kBad;
  return decipher_input(input, src, nullptr, release) == StreamResult::kOk ? Checked::kValid
                                                                           : Checked::kBad;
}

// ---- enciphering -------------------------------------------------------------------------------

// Texts above this size leave the 32-lane rounds for the in-place ones, whose first round can read
// the input a window at a time instead of holding it.
constexpr std::uint64_t kWindowedFrom = std::uint64_t{16} << 20;

// The envelope of the whole input into `envelope`; false when the input shrank meanwhile.
bool encipher_source(Source& src, ByteBuffer& envelope) {
  const std::uint64_t size = src.size();
  if (size > SIZE_MAX - 6) throw std::bad_alloc();
  const std::size_t n = static_cast<std::size_t>(size);
  if (size > kWindowedFrom) {
    constexpr std::size_t window = std::size_t{64} << 10;  // a multiple of 256, kept in the cache
    ByteBuffer buf(window), env(n + 6);
    env.data()[0] = 5;
    auto reader = [](void* ctx, std::size_t lo, std::size_t hi, u8* b) {
      auto* s = static_cast<Source*>(ctx);
      s->release_from(hi);
      return s->read(lo, b, hi - lo);
    };
    if (!encrypt_five_times_windowed(best_path(), n, env.data(), window, reader, &src, buf.data()))
      return false;
    env.set_size(n + 6);
    envelope.swap(env);
    return true;
  }
  ByteBuffer content(n);
  if (!src.read(0, content.data(), n)) return false;
  src.release_from(0);
  ByteBuffer env(n + 6);
  encrypt_five_times(content.data(), n, env.data());
  env.set_size(n + 6);
  envelope.swap(env);
  return true;
}

// Writes a complete result and puts it in place.
void write_all(OutputFile& o, const ByteBuffer& bytes) {
  o.expect(bytes.size());
  o.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  o.commit();
}

// Who runs an operation: the library's functions, or the tool with its own texts for running
// out of memory and for standard output.
enum class Caller { kLibrary, kTool };

// Reports an exception that ended an operation: a target held by another program as one that
// cannot be opened; for the tool, a failure of standard output and running out of memory while
// deciphering in words of its own; otherwise the operation's text and the exception's.
void report_failure(const std::exception& e, bool deciphering, const Endpoint& out, Caller who) {
  const bool tool = who == Caller::kTool;
  if (dynamic_cast<const TargetBusy*>(&e))
    report_line(kMsgOpenOutput, out.path);
  else if (tool && out.standard && dynamic_cast<const WriteError*>(&e))
    report(kMsgStdout);
  else if (tool && deciphering && dynamic_cast<const std::bad_alloc*>(&e))
    report(kMsgOutOfMemory);
  else
    report(deciphering ? kMsgDecryptError : kMsgEncryptError, e.what());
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

// ---- enciphering in a window ------------------------------------------------------------------

EncryptWindow g_window;

// The file the rounds of a large text run over: the output's own temporary file, or, for an output
// written directly, an unnamed file in TMPDIR that the envelope is copied out of at the end.
class RoundSpace : public RoundFile {
 public:
  explicit RoundSpace(OutputFile& o) : fd_(o.temporary_fd()), file_(fd_) {
    if (fd_ >= 0) return;
    fd_ = scratch_ = open_scratch();
    if (fd_ < 0) throw std::runtime_error(scratch_failure(errno_text(errno)));
    file_ = DescriptorRoundFile(fd_);
  }
  RoundSpace(const RoundSpace&) = delete;
  RoundSpace& operator=(const RoundSpace&) = delete;
  ~RoundSpace() override {
    if (scratch_ >= 0) close_fd(scratch_);
  }
  // True when the envelope is built in the output's own file.
  bool in_output() const { return scratch_ < 0; }

  void read(std::uint64_t off, u8* buf, std::size_t n) override { file_.read(off, buf, n); }
  // A failure of the scratch file is told apart from one of the output.
  void write(std::uint64_t off, const u8* buf, std::size_t n) override {
    if (in_output()) return file_.write(off, buf, n);
    try {
      file_.write(off, buf, n);
    } catch (const WriteError& e) {
      throw std::runtime_error(scratch_failure(e.what()));
    }
  }

 private:
  static std::string scratch_failure(const std::string& reason) {
    return "temporary file in TMPDIR: " + reason;
  }
  int fd_;
  int scratch_ = -1;
  DescriptorRoundFile file_;
};

// Readies an envelope built in `space` for the output's commit: in the output's own temporary file
// it is put in order; from TMPDIR it is copied out to the output (through `put` when given).
// False when the output cannot be opened (reported).
bool finish_envelope(OutputFile& o, RoundSpace& space, FileRounds& rounds, const Endpoint& out,
                     EnvelopePut put = nullptr) {
  if (space.in_output()) {
    rounds.make_ordered();
    return true;
  }
  if (!o.ready()) {
    report_open_output(out);
    return false;
  }
  auto write = [](void* ctx, const u8* data, std::size_t n) {
    static_cast<OutputFile*>(ctx)->write(reinterpret_cast<const char*>(data), n);
  };
  rounds.copy_out(put ? put : write, &o);
  return true;
}

enum class Windowed { kDone, kFailed, kShrank };

// Enciphers the n bytes of a regular input (more than are enciphered in memory) in the output's
// file, reading the input from its end a window at a time. kShrank when the input came short (the
// output is then dropped).
Windowed encipher_file_windowed(Input& input, std::uint64_t n, const Endpoint& out) {
  OutputFile o;
  if (!open_output(out, o)) {
    report_open_output(out);
    return Windowed::kFailed;
  }
  if (o.temporary_fd() >= 0) o.expect(n + 6);
  RoundSpace space(o);
  FileRounds rounds(space, g_window.window);
  struct Reading {
    FileSource src;
    std::size_t window;
  } reading{FileSource(input.fd, input.base, n), g_window.window};
  auto read = [](void* ctx, std::uint64_t off, u8* buf, std::size_t k) {
    auto& r = *static_cast<Reading*>(ctx);
    if (!r.src.read(off, buf, k)) return false;
    const std::uint64_t ahead = off < r.window ? off : r.window;
    if (ahead > 0) r.src.will_read(off - ahead, static_cast<std::size_t>(ahead));
    return true;
  };
  if (!rounds.encrypt_from(n, read, &reading)) return Windowed::kShrank;
  input.close();
  if (!finish_envelope(o, space, rounds, out)) return Windowed::kFailed;
  o.commit();
  return Windowed::kDone;
}

// Writes the text of an input of unknown size (the bytes `head` holds, then the rest of fd) into
// `space` where FileRounds enciphers it in place, and enciphers it; returns its length.
std::uint64_t spool_and_encipher(HeldInput& head, int fd, RoundSpace& space, FileRounds& rounds) {
  ByteBuffer buf(g_window.window);
  std::uint64_t n = 0;
  for (; n < head.size();) {
    const auto k =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), head.size() - n));
    head.read(n, buf.data(), k);
    space.write(FileRounds::kTextAt + n, buf.data(), k);
    n += k;
  }
  head.clear();
  for (;;) {
    const std::size_t k = read_fd(fd, buf.data(), buf.capacity());
    if (k == 0) break;
    space.write(FileRounds::kTextAt + n, buf.data(), k);
    n += k;
  }
  rounds.encrypt_in_place(n);
  return n;
}

// Enciphers an input of unknown size that delivered more than is enciphered in memory (`head`
// holds the first bytes) in the output's file.
bool encipher_stream_windowed(HeldInput& head, Input& input, const Endpoint& out) {
  OutputFile o;
  if (!open_output(out, o)) {
    report_open_output(out);
    return false;
  }
  RoundSpace space(o);
  FileRounds rounds(space, g_window.window);
  spool_and_encipher(head, input.fd, space, rounds);
  input.close();
  if (!finish_envelope(o, space, rounds, out)) return false;
  o.commit();
  return true;
}

// The current size of a regular input past where reading starts (0 when it cannot be had).
std::uint64_t regular_size(const Input& input) {
  FileInfo now;
  if (!stat_fd(input.fd, &now) || now.size <= input.base) return 0;
  return now.size - input.base;
}

// Enciphers an input too large for memory, or answers false in `handled` so that the input is
// enciphered in memory: a regular file above the limit (a second time when it shrank meanwhile,
// then it is an error), or an input of unknown size that delivers more than the limit (`head`
// then holds what was read of it).
bool encrypt_windowed(Input& input, HeldInput& head, const Endpoint& out, bool& handled) {
  handled = true;
  if (input.info.regular && input.info.size > input.base) {
    std::uint64_t n = input.info.size - input.base;
    for (int attempt = 0; n > g_window.in_memory; ++attempt) {
      const Windowed r = encipher_file_windowed(input, n, out);
      if (r != Windowed::kShrank) return r == Windowed::kDone;
      if (attempt == 1) throw ReadError("the input changed while it was read");
      n = regular_size(input);
    }
    handled = false;
    return false;
  }
  head.read_to_end(input.fd, false, 0, g_window.in_memory + 1);
  if (head.size() <= g_window.in_memory) {
    handled = false;
    return false;
  }
  return encipher_stream_windowed(head, input, out);
}

bool encrypt(const Endpoint& in, const Endpoint& out, Caller who) {
  try {
    ByteBuffer envelope;
    {
      Input input;
      if (!open_input(in, input)) {
        report_line(kMsgOpenInput, in.path);
        return false;
      }
      HeldInput head;
      bool handled = false;
      const bool done = encrypt_windowed(input, head, out, handled);
      if (handled) return done;
      std::unique_ptr<Source> src;
      if (head.size() > 0 || !input.info.regular || input.info.size <= input.base)
        src = std::make_unique<HeldInput>(std::move(head));
      else
        src = source_of(input);
      if (src->size() == 0) {
        report(kMsgEmptyInput);
        return false;
      }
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
      report_open_output(out);
      return false;
    }
    write_all(o, envelope);
    return true;
  } catch (const std::exception& e) {
    report_failure(e, false, out, who);
    return false;
  }
}

bool decrypt(const Endpoint& in, const Endpoint& out, Caller who) {
  try {
    Input input;
    std::unique_ptr<Source> src = open_source(in, input);
    if (!src) return false;
    u8 first = 0;
    if (src->size() < 7 || !src->read(0, &first, 1) || first != 5) {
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
    // Checked first: nothing reaches a direct output before every checksum held.
    if (decipher_input(input, src, nullptr, false) != StreamResult::kOk) {
      report(kMsgNotEnvelope);
      return false;
    }
    if (!can_write || !o.ready()) {
      report_open_output(out);
      return false;
    }
    if (o.same_file(input.fd)) {  // written in place over its own input: the text is held
      MemorySink text(static_cast<std::size_t>(src->size() - 6));
      if (decipher_input(input, src, &text, true) != StreamResult::kOk)
        throw ReadError("the input changed while it was read");
      src.reset();
      input.close();
      write_all(o, text.bytes());
      return true;
    }
    FileSink sink(o);
    if (decipher_input(input, src, &sink, true) != StreamResult::kOk)
      throw ReadError("the input changed while it was read");
    o.commit();
    return true;
  } catch (const std::exception& e) {
    report_failure(e, true, out, who);
    return false;
  }
}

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

bool tool_encrypt(const Endpoint& in, const Endpoint& out) {
  return encrypt(in, out, Caller::kTool);
}

bool tool_decrypt(const Endpoint& in, const Endpoint& out) {
  return decrypt(in, out, Caller::kTool);
}

void set_encrypt_window(const EncryptWindow& w) { g_window = w; }

bool tool_check(const Endpoint& in) {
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

namespace {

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

bool tool_armor() {
  const Endpoint out{"-", true};
  try {
    ByteBuffer envelope;
    OutputFile o;
    {
      Input input;
      HeldInput held;
      if (!hold_standard_input(input, held, g_window.in_memory + 1)) return false;
      if (held.size() == 0) {  // the armour of the empty text would not decipher
        report(kMsgEmptyInput);
        return false;
      }
      if (held.size() > g_window.in_memory) {  // enciphered in TMPDIR, then armoured from there
        if (!o.open_std_output()) {
          report(kMsgStdout);
          return false;
        }
        RoundSpace space(o);
        FileRounds rounds(space, g_window.window);
        spool_and_encipher(held, input.fd, space, rounds);
        HexOutput hex{o};
        rounds.copy_out(HexOutput::put_to, &hex);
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
    report_failure(e, false, out, Caller::kTool);
    return false;
  }
}

bool tool_unarmor() {
  const Endpoint out{"-", true};
  try {
    ByteBuffer envelope;
    {
      Input input;
      HeldInput armour;
      if (!hold_standard_input(input, armour)) return false;
      std::uint64_t n = armour.size();
      // One trailing "\n" or "\r\n" (a line as armor writes it, or saved on Windows).
      char tail[2] = {0, 0};
      if (n >= 1 && armour.read(n - 1, reinterpret_cast<u8*>(tail + 1), 1) && tail[1] == '\n') {
        --n;
        if (n >= 1 && armour.read(n - 1, reinterpret_cast<u8*>(tail), 1) && tail[0] == '\r') --n;
      }
      if (n == 0) {
        report(kMsgEmptyInput);
        return false;
      }
      if (n % 2 != 0 || n / 2 < 7) {
        report(kMsgNotEnvelope);
        return false;
      }
      ByteBuffer env(static_cast<std::size_t>(n / 2));
      constexpr std::size_t piece = std::size_t{64} << 10;
      std::vector<u8> digits(piece);
      for (std::uint64_t at = 0; at < n; at += piece) {
        const std::size_t k = n - at < piece ? static_cast<std::size_t>(n - at) : piece;
        armour.read(at, digits.data(), k);
        if (!hex_decode(reinterpret_cast<const char*>(digits.data()), k, env.data() + at / 2)) {
          report(kMsgNotEnvelope);
          return false;
        }
      }
      env.set_size(static_cast<std::size_t>(n / 2));
      envelope.swap(env);
    }
    HeldInput held;
    held.adopt(envelope);
    u8 first = 0;
    held.read(0, &first, 1);
    if (first != 5 || decipher_stream(held, nullptr, false) != StreamResult::kOk) {
      report(kMsgNotEnvelope);
      return false;
    }
    OutputFile o;
    if (!o.open_std_output()) {
      report(kMsgStdout);
      return false;
    }
    FileSink sink(o);
    decipher_stream(held, &sink, false);
    o.commit();
    return true;
  } catch (const std::exception& e) {
    report_failure(e, true, out, Caller::kTool);
    return false;
  }
}

}  // namespace gongjv::jami_detail

using namespace gongjv::jami_detail;

bool jami::encryptFile(const std::string& inputPath, const std::string& outputPath) {
  return encrypt(Endpoint{inputPath, false}, Endpoint{outputPath, false}, Caller::kLibrary);
}

bool jami::decryptFile(const std::string& inputPath, const std::string& outputPath) {
  return decrypt(Endpoint{inputPath, false}, Endpoint{outputPath, false}, Caller::kLibrary);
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
