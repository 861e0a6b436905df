// Encryption of texts larger than it holds in memory (windowed.h).
#include "windowed.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "byte_buffer.h"
#include "os.h"
#include "progress.h"

namespace gongjv::jami_detail {

namespace {

using u8 = std::uint8_t;

EncryptWindow g_window;
std::atomic<std::uint64_t> g_windowed_runs{0};

// The bytes the rounds write per byte of text (the units of progress.h), and those copied out.
constexpr std::uint64_t kUnitsInOutput = 5, kUnitsCopiedOut = 6;
constexpr std::uint64_t kUnitsInPlaceInOutput = 6, kUnitsInPlaceCopiedOut = 7;

// The file the rounds of a large text run over: the output's own temporary file (temporary_fd),
// or, when that is -1, an unnamed file in TMPDIR, closed when this goes.
//
// The rounds read and write the file rather than asking for views of it: on some systems (a
// virtual machine was measured) each page of a fresh mapping costs more than copying it in and
// out, four times the user time of the passes themselves.
class RoundSpace : public RoundFile {
 public:
  explicit RoundSpace(int temporary_fd)
      : scratch_(temporary_fd >= 0 ? -1 : open_scratch()),
        file_(temporary_fd >= 0 ? temporary_fd : scratch_) {
    if (temporary_fd < 0 && scratch_ < 0) throw std::runtime_error(in_tmpdir(errno_text(errno)));
  }
  RoundSpace(const RoundSpace&) = delete;
  RoundSpace& operator=(const RoundSpace&) = delete;
  ~RoundSpace() override {
    if (scratch_ >= 0) close_fd(scratch_);
  }
  // True when the envelope is built in the output's own file.
  bool in_output() const { return scratch_ < 0; }

  void read(std::uint64_t off, u8* buf, std::size_t n) override { file_.read(off, buf, n); }
  void write(std::uint64_t off, const u8* buf, std::size_t n) override {
    told([&] { file_.write(off, buf, n); });
    progress_add(n);
  }
  // The output's own file starts writing its final bytes to the disk at once, so that the flush at
  // commit overlaps the work; a file in TMPDIR, copied out and dropped, never needs them there.
  void write_final(std::uint64_t off, const u8* buf, std::size_t n) override {
    if (in_output()) {
      file_.write_final(off, buf, n);
      progress_add(n);
    } else {
      write(off, buf, n);
    }
  }

 private:
  // Runs a write, a failure of the file in TMPDIR told as such.
  template <class F>
  void told(F f) {
    if (in_output()) return f();
    try {
      f();
    } catch (const WriteError& e) {
      throw std::runtime_error(in_tmpdir(e.what()));
    }
  }
  int scratch_;
  DescriptorRoundFile file_;
};

// Puts an envelope built in `space` in place and commits the output: in the output's own file it
// is put in order; from TMPDIR it is copied out to the output. False when the output cannot be
// opened (reported).
bool finish(OutputFile& o, RoundSpace& space, FileRounds& rounds, const Endpoint& out,
            Reporter& reporter) {
  if (space.in_output()) {
    rounds.make_ordered();
  } else {
    if (!o.ready()) {
      reporter.output_refused(out);
      return false;
    }
    o.expect(rounds.envelope_size());  // a file written in place is locked and reserved first
    rounds.copy_out(
        [](void* ctx, const u8* data, std::size_t n) {
          auto& file = *static_cast<OutputFile*>(ctx);
          file.write(reinterpret_cast<const char*>(data), n);
          progress_add(n, !file.in_place());  // a write in place, once started, ends whole
        },
        &o);
  }
  o.commit();
  return true;
}

// Enciphers the n bytes of `src` into the output's file (or, for a direct output, a file in TMPDIR
// that is copied out), reading them from their end a window at a time. Throws ReadError when the
// input came short: it changed while it was read.
bool encipher_from(Source& src, std::uint64_t n, OutputFile& o, const Endpoint& out,
                   Reporter& reporter) {
  if (o.temporary_fd() >= 0) o.expect(jami_io::envelope_size(n));
  RoundSpace space(o.temporary_fd());
  progress_plan(n, space.in_output() ? kUnitsInOutput : kUnitsCopiedOut);
  FileRounds rounds(space, g_window.window);
  struct Reading {
    Source& src;
    std::size_t window;
  } reading{src, g_window.window};
  auto read = [](void* ctx, std::uint64_t off, u8* buf, std::size_t k) {
    auto& r = *static_cast<Reading*>(ctx);
    if (!r.src.read(off, buf, k)) return false;
    const std::uint64_t ahead = std::min<std::uint64_t>(off, r.window);
    if (ahead > 0) r.src.will_read(off - ahead, static_cast<std::size_t>(ahead));
    return true;
  };
  if (!rounds.encrypt_from(n, read, &reading)) throw ReadError(kInputChanged);
  return finish(o, space, rounds, out, reporter);
}

// A regular input read where it lies; once its first window, read last, is in, the input must
// still be as it was opened (else ReadError), and it is closed.
class CheckedInput : public Source {
 public:
  CheckedInput(Input& input, std::uint64_t n) : input_(input), src_(input.fd, input.base, n) {}
  std::uint64_t size() const override { return src_.size(); }
  bool read(std::uint64_t off, u8* buf, std::size_t k) override {
    if (!src_.read(off, buf, k)) return false;
    if (off == 0) {
      check_unchanged(input_);
      input_.close();
    }
    return true;
  }
  void will_read(std::uint64_t off, std::size_t k) override { src_.will_read(off, k); }

 private:
  Input& input_;
  FileSource src_;
};

// Enciphers the n bytes of a regular input; refused when it changed while it was read.
bool encipher_file(Input& input, std::uint64_t n, OutputFile& o, const Endpoint& out,
                   Reporter& reporter) {
  if (!open_output(out, o)) {
    reporter.output_refused(out);
    return false;
  }
  CheckedInput src(input, n);
  return encipher_from(src, n, o, out, reporter);
}

// Writes the text that `head` holds followed by the rest of descriptor fd into `space`, where
// FileRounds enciphers it in place, and enciphers it.
void spool_and_encipher(HeldInput& head, int fd, RoundSpace& space, FileRounds& rounds) {
  ByteBuffer buf(g_window.window);
  std::uint64_t n = 0;
  while (n < head.size()) {
    const auto k =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.capacity(), head.size() - n));
    head.read(n, buf.data(), k);
    space.write(FileRounds::kTextAt + n, buf.data(), k);
    n += k;
  }
  head.clear();
  progress_plan(0, 1);  // the spool's writes count as the input read so far
  for (;;) {
    const std::size_t k = read_fd(fd, buf.data(), buf.capacity());
    if (k == 0) break;
    space.write(FileRounds::kTextAt + n, buf.data(), k);
    n += k;
  }
  progress_plan(n, space.in_output() ? kUnitsInPlaceInOutput : kUnitsInPlaceCopiedOut);
  rounds.encrypt_in_place(n);
}

}  // namespace

void set_encrypt_window(const EncryptWindow& w) { g_window = w; }

const EncryptWindow& encrypt_window() { return g_window; }

std::uint64_t encrypt_holds_at_most(bool held_text) {
  const std::uint64_t budget = memory_budget();
  return std::min(g_window.in_memory, held_text ? budget / 2 : budget);
}

std::uint64_t windowed_runs() { return g_windowed_runs.load(); }

bool encrypt_windowed(Input& input, HeldInput& head, OutputFile& o, const Endpoint& out,
                      Reporter& reporter, bool& handled) {
  handled = true;
  if (input.info.regular && input.info.size > input.base) {
    const std::uint64_t n = input.info.size - input.base;
    if (n > encrypt_holds_at_most(false)) {
      ++g_windowed_runs;
      return encipher_file(input, n, o, out, reporter);
    }
    handled = false;
    return false;
  }
  const std::uint64_t most = encrypt_holds_at_most(true);
  head.read_to_end(input.fd, false, 0, most + 1);
  if (head.size() <= most) {
    handled = false;
    return false;
  }
  ++g_windowed_runs;
  if (!open_output(out, o)) {
    reporter.output_refused(out);
    return false;
  }
  if (o.temporary_fd() >= 0 && !o.temporary_unnamed()) {
    // A named temporary stays behind when the process is killed (SIGKILL): the text is spooled
    // into an unnamed file in TMPDIR instead, and the output's file only ever holds enciphered
    // bytes.
    SpooledSource text(head, input.fd);
    input.close();
    return encipher_from(text, text.size(), o, out, reporter);
  }
  RoundSpace space(o.temporary_fd());
  FileRounds rounds(space, g_window.window);
  spool_and_encipher(head, input.fd, space, rounds);
  input.close();
  return finish(o, space, rounds, out, reporter);
}

void encipher_to(HeldInput& head, int fd, EnvelopePut put, void* ctx,
                 void (*sized)(void* ctx, std::uint64_t envelope_size)) {
  ++g_windowed_runs;
  RoundSpace space(-1);
  FileRounds rounds(space, g_window.window);
  spool_and_encipher(head, fd, space, rounds);
  if (sized) sized(ctx, rounds.envelope_size());
  rounds.copy_out(put, ctx);
}

}  // namespace gongjv::jami_detail
