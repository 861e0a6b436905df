// The inputs of the file operations (sources.h).
#include "sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "progress.h"

namespace gongjv::jami_detail {

namespace {

// Reads up to n bytes at off, one window at a time: read_at answers whole windows only, so near
// the end the bytes are taken one by one until it fails.
std::size_t read_some_at(int fd, std::uint8_t* buf, std::uint64_t off, std::size_t n) {
  std::size_t got = 0;
  // A failed window only tells that fewer than k bytes are left, so the step then stays at 1. With
  // 100000 bytes left and a large n, one window brings 65536, the next fails, and 34464 single
  // reads follow.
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

}  // namespace

void HeldInput::read_more(int fd, bool positional, std::uint64_t base, std::uint64_t limit) {
  if (!positional) widen_pipe(fd);
  while (size_ < limit) {
    // A new piece starts only when the last one is full, so off / kPiece finds the right piece in
    // read() and view().
    if (pieces_.empty() || pieces_.back()->size() == kPiece)
      pieces_.push_back(std::make_unique<ByteBuffer>(kPiece));
    ByteBuffer& b = *pieces_.back();
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece - b.size(), limit - size_));
    std::size_t r = 0;
    if (positional) {
      // Carries on right after the bytes held, so a later call needs the same base.
      r = read_some_at(fd, b.data() + b.size(), base + size_, room);
    } else {
      r = read_fd(fd, b.data() + b.size(), room);
    }
    if (r == 0) break;
    b.set_size(b.size() + r);
    size_ += r;
  }
}

void HeldInput::append(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (pieces_.empty() || pieces_.back()->size() == kPiece)
      pieces_.push_back(std::make_unique<ByteBuffer>(kPiece));
    ByteBuffer& b = *pieces_.back();
    // With 10 bytes free in the last piece and n = 30, 10 go there and the next round puts 20 in a
    // new piece.
    const std::size_t k = n < kPiece - b.size() ? n : kPiece - b.size();
    std::memcpy(b.data() + b.size(), data, k);
    b.set_size(b.size() + k);
    size_ += k;
    data += k;
    n -= k;
  }
}

void HeldInput::adopt(ByteBuffer& bytes) {
  pieces_.clear();
  size_ = bytes.size();
  pieces_.push_back(std::make_unique<ByteBuffer>());
  pieces_.back()->swap(bytes);
  // This one piece may be longer than kPiece, so offsets index it directly.
  single_ = true;
}

// Copies piece by piece: 300 bytes at kPiece - 100 take 100 from one piece and 200 from the next.
// The range must stay clear of pieces that release_from() dropped, as they are null.
bool HeldInput::read(std::uint64_t off, std::uint8_t* buf, std::size_t n) {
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

const std::uint8_t* HeldInput::view(std::uint64_t off, std::size_t n) const {
  if (off + n > size_) return nullptr;
  const std::size_t piece = single_ ? 0 : static_cast<std::size_t>(off / kPiece);
  const std::size_t at = single_ ? static_cast<std::size_t>(off) : off % kPiece;
  const ByteBuffer* b = pieces_[piece].get();
  // Bytes that span two pieces are held but not contiguous: they give nullptr too, and bytes()
  // falls back to read().
  if (b == nullptr || at + n > b->size()) return nullptr;
  return b->data() + at;
}

void HeldInput::release_from(std::uint64_t off) {
  if (single_) return;
  // Rounds up, as the piece around off still holds bytes before it: 5 MiB gives 2, which keeps
  // pieces 0 and 1. Slots are emptied, not erased, so size_ and the indexes stay as they were.
  for (std::size_t i = static_cast<std::size_t>((off + kPiece - 1) / kPiece); i < pieces_.size();
       ++i)
    pieces_[i].reset();
}

bool open_input(const Endpoint& in, Input& input) {
  if (in.standard) {
    input.fd = std_input(&input.base, in.fd >= 0 ? in.fd : 0);
  } else {
    input.fd = open_read(in.path);
    input.owned = true;
  }
  // The watch comes first: a write after it shows there, one before it in the state taken now.
  if (input.fd >= 0) input.watch = watch_writes(input.fd);
  if (input.fd < 0 || !stat_fd(input.fd, &input.info) || input.info.directory) {
    // A folder passes stat_fd, so errno says nothing about it. The code is saved because close()
    // may change errno.
    const int err = input.fd >= 0 && input.info.directory ? EISDIR : errno;
    input.close();
    errno = err;
    return false;
  }
  return true;
}

// Opens the output unless it was opened before the input was read.
bool open_output(const Endpoint& out, OutputFile& o) {
  if (o.is_open()) return true;
  errno = 0;
  return out.standard ? o.open_std_output(out.fd >= 0 ? out.fd : 1) : o.open(out.path);
}

std::string in_tmpdir(const std::string& reason) { return "temporary file in TMPDIR: " + reason; }

int open_scratch_or_throw() {
  const int fd = open_scratch();
  if (fd < 0) throw std::runtime_error(in_tmpdir(errno_text(errno)));
  return fd;
}

void write_scratch(int fd, const void* data, std::uint64_t off, std::size_t n) {
  try {
    write_at(fd, data, off, n);
  } catch (const WriteError& e) {
    // Rethrown as another type, so that a handler for WriteError does not take it for a failure of
    // the output.
    throw std::runtime_error(in_tmpdir(e.what()));
  }
}

// Delegating: once the descriptor is held, the destructor closes it whatever is thrown here.
SpooledSource::SpooledSource(HeldInput& head, int in) : SpooledSource(open_scratch_or_throw(), 0) {
  ByteBuffer buf(HeldInput::kPiece);
  std::uint64_t n = 0;
  auto put = [&](std::size_t k) {
    write_scratch(own_, buf.data(), n, k);
    n += k;
    progress_add(k);
  };
  while (n < head.size()) {
    const auto k =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), head.size() - n));
    head.read(n, buf.data(), k);
    put(k);
  }
  // Must follow the copy, as clear() sets size() to 0; the memory goes before the rest is read.
  head.clear();
  for (std::size_t k; (k = read_fd(in, buf.data(), buf.capacity())) > 0;) put(k);
  set_size(n);
}

SpooledSource::~SpooledSource() { close_fd(own_); }

void check_unchanged(const Input& input) {
  if (!input.info.regular || input.info.size <= input.base) return;
  FileInfo now;
  // A stat that fails counts as a change; the watch is asked only when the state still matches.
  if (!stat_fd(input.fd, &now) || !same_state(input.info, now) || written_since(input.watch))
    throw ReadError(kInputChanged);
}

std::unique_ptr<Source> reread(const Input& input) {
  auto held = std::make_unique<HeldInput>();
  // Reads to the end found now, not to info.size, so the result's size() is what was really there.
  held->read_to_end(input.fd, true, input.base);
  return held;
}

}  // namespace gongjv::jami_detail
