// Internal to the file operations: where the bytes of an input come from. A regular file is read
// where it lies, a window at a time; anything else is read to its end and held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "os.h"

namespace gongjv::jami_detail {

// One end of a file operation: a path, or (standard) standard input or output.
struct Endpoint {
  std::string path;
  bool standard = false;
  int fd = -1;  // with `standard`: the descriptor, -1 for standard input or output
};

// Where the bytes of an input come from when they are read by windows.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads n bytes at off; false when fewer are there (a file that shrank meanwhile). Throws
  // ReadError when the system refuses the read.
  virtual bool read(std::uint64_t off, std::uint8_t* buf, std::size_t n) = 0;
  // Tells that the bytes from off on will not be read again.
  virtual void release_from(std::uint64_t off) { (void)off; }
  // Tells which bytes will be read next (only advice).
  virtual void will_read(std::uint64_t off, std::size_t n) {
    (void)off;
    (void)n;
  }
  virtual bool held() const { return false; }
  // The bytes [off, off + n) where they lie in memory, valid until the next call that lets bytes
  // go; nullptr when they are not held in one piece (read them then).
  virtual const std::uint8_t* view(std::uint64_t off, std::size_t n) const {
    (void)off;
    (void)n;
    return nullptr;
  }
  // The bytes [off, off + n): where they lie (view) or else read into buf; nullptr when fewer
  // are there.
  const std::uint8_t* bytes(std::uint64_t off, std::size_t n, std::uint8_t* buf) {
    if (const std::uint8_t* there = view(off, n)) return there;
    return read(off, buf, n) ? buf : nullptr;
  }
};

// A regular file, read where it lies (from `base`, where a descriptor given to us stands).
class FileSource : public Source {
 public:
  FileSource(int fd, std::uint64_t base, std::uint64_t size) : fd_(fd), base_(base), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t off, std::uint8_t* buf, std::size_t n) override {
    return read_at(fd_, buf, base_ + off, n);
  }
  void will_read(std::uint64_t off, std::size_t n) override {
    ::gongjv::jami_detail::will_read(fd_, base_ + off, n);
  }

 protected:
  void set_size(std::uint64_t size) { size_ = size; }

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
    clear();
    read_more(fd, positional, base, limit);
  }

  // As read_to_end, after the bytes held so far (which count towards `limit`).
  void read_more(int fd, bool positional = false, std::uint64_t base = 0,
                 std::uint64_t limit = UINT64_MAX);

  // Lets every byte go.
  void clear() {
    pieces_.clear();
    size_ = 0;
  }

  // Holds bytes after the ones held so far.
  void append(const std::uint8_t* data, std::size_t n);

  // Holds the bytes of a buffer (taken over).
  void adopt(ByteBuffer& bytes);

  std::uint64_t size() const override { return size_; }
  bool held() const override { return true; }
  bool read(std::uint64_t off, std::uint8_t* buf, std::size_t n) override;
  void release_from(std::uint64_t off) override;
  const std::uint8_t* view(std::uint64_t off, std::size_t n) const override;

 private:
  std::vector<std::unique_ptr<ByteBuffer>> pieces_;
  std::uint64_t size_ = 0;
  bool single_ = false;
};

// An open input. Standard input stays open when it goes; a regular file behind it, read where it
// lies, is left at its end, as reading it through would leave it.
struct Input {
  int fd = -1;
  bool owned = false;
  std::uint64_t base = 0;  // where reading starts in a regular file
  FileInfo info;
  int watch = -1;  // the watch for writes to a regular file (os.h's watch_writes), or -1
  ~Input() { close(); }
  void close() {
    unwatch(watch);
    watch = -1;
    if (owned && fd >= 0) close_fd(fd);
    if (!owned && fd >= 0 && info.regular && info.size > base) seek_fd(fd, info.size);
    fd = -1;
  }
};

// An unnamed file in TMPDIR (os.h's open_scratch) that holds bytes spooled into it, read where they
// lie; gone once closed.
class SpooledSource : public FileSource {
 public:
  // Spools the bytes `head` holds (then lets them go) followed by the rest of descriptor `in`.
  SpooledSource(HeldInput& head, int in);
  SpooledSource(const SpooledSource&) = delete;
  SpooledSource& operator=(const SpooledSource&) = delete;
  ~SpooledSource() override;
  int fd() const { return own_; }

 private:
  SpooledSource(int fd, std::uint64_t size) : FileSource(fd, 0, size), own_(fd) {}
  int own_;
};

// A failure of a file in TMPDIR, told apart from one of the output.
std::string in_tmpdir(const std::string& reason);

// An unnamed file in TMPDIR, open for reading and writing; throws when it cannot be made.
int open_scratch_or_throw();

// Writes n bytes at offset off of such a file; a failure is thrown as one of TMPDIR.
void write_scratch(int fd, const void* data, std::uint64_t off, std::size_t n);

// The text of the failure when an input changed while it was read.
inline constexpr char kInputChanged[] = "the input changed while it was read";

// Throws ReadError(kInputChanged) when a regular input read where it lies is not as it was when
// opened (its size or change times moved on, or its watch saw a write): it was written meanwhile.
// Inputs that are held (pipes, files that say they are empty) are left alone.
void check_unchanged(const Input& input);

// Opens an input, a regular file watched for writes from before its state is taken; false, with
// errno set, when it cannot be opened or is a folder.
bool open_input(const Endpoint& in, Input& input);

// Opens the output (standard output, or the path) unless it was opened before the input was read;
// false, with errno set, when it cannot be opened.
bool open_output(const Endpoint& out, OutputFile& o);

// A regular file that shrank while it was read: what it holds now, read to its end.
std::unique_ptr<Source> reread(const Input& input);

}  // namespace gongjv::jami_detail
