// The promises of gongjv/jami_io.h to a caller, over every operation and kind of endpoint: a
// progress callback that answers false, throws a std::exception or throws something else, at each
// report of a small input, leaves the target as it was or whole and new (never a mixture), no
// temporary file behind, nothing thrown out of the library and the documented status. Also: the
// progress climbs and keeps its total, an operation started from a callback reports to its own
// callback only, streams with an exception mask, writers in place on two threads keep their own
// signal masks, and the memory operations with overlapping buffers. Run twice: as is, and (the
// "window." tests) with texts enciphered in 4 KiB passes over a file and inputs spooled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "gongjv/jami.h"
#include "gongjv/jami_io.h"
#include "progress.h"

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#define JAMI_TEST_IN_PLACE 1
#endif

namespace fs = std::filesystem;
namespace io = gongjv::jami_io;

namespace {

// Reports every KiB, so that a text of a few KiB is told several times.
const bool kSmallReports = [] {
  gongjv::jami_detail::set_report_every(1024);
  return true;
}();

enum class Op { kEncrypt, kDecrypt, kCheck, kArmor, kUnarmor };
enum class End { kNewPath, kReplaced, kInPlace, kDescriptor, kStream, kMemory };
enum class Stop { kFalse, kThrowStd, kThrowOther };

const char* name(Op op) {
  const char* names[] = {"encrypt", "decrypt", "check", "armor", "unarmor"};
  return names[static_cast<int>(op)];
}
const char* name(End e) {
  const char* names[] = {"new path", "replaced", "in place", "descriptor", "stream", "memory"};
  return names[static_cast<int>(e)];
}
const char* name(Stop s) {
  const char* names[] = {"answer false", "throw std::runtime_error", "throw 42"};
  return names[static_cast<int>(s)];
}

std::string text_of(std::size_t n) {
  std::mt19937 g(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

#ifdef JAMI_TEST_IN_PLACE
// Runs as another user while it lives, when the process is root (who may write any folder): then
// a writable file in a read-only folder is written in place, as for that user.
class AsNobody {
 public:
  AsNobody() : root_(::geteuid() == 0) {
    if (root_) {
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  ~AsNobody() {
    if (root_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool root_;
};
#endif

class JamiIoContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("jami_io_contract_" + std::to_string(rd()));
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "ro");
    for (const fs::path& p : {dir_, dir_ / "out", dir_ / "ro"})
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    use_text(3000);
  }
  // The inputs: a text of n bytes, its envelope and its armour.
  void use_text(std::size_t n) {
    text_ = text_of(n);
    envelope_ = jami::encryptFiveTimes(text_);
    armour_ = jami::toHex(envelope_) + "\n";
    write(dir_ / "text", text_);
    write(dir_ / "envelope", envelope_);
    write(dir_ / "armour", armour_);
    for (const char* f : {"text", "envelope", "armour"})  // read as another user too
      fs::permissions(dir_ / f, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
  }
  void TearDown() override {
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  const std::string& input_of(Op op) const {
    return op == Op::kEncrypt || op == Op::kArmor ? text_
           : op == Op::kUnarmor                   ? armour_
                                                  : envelope_;
  }
  fs::path input_path(Op op) const {
    return dir_ / (op == Op::kEncrypt || op == Op::kArmor ? "text"
                   : op == Op::kUnarmor                   ? "armour"
                                                          : "envelope");
  }
  const std::string& output_of(Op op) const {
    static const std::string none;
    return op == Op::kEncrypt ? envelope_
           : op == Op::kArmor ? armour_
           : op == Op::kCheck ? none
                              : text_;
  }
  fs::path target(End e) const {
    return e == End::kInPlace ? dir_ / "ro" / "t" : dir_ / "out" / "t";
  }

  // The target's content before the operation: longer than any result, so that a result written
  // over it without its end cut off shows.
  std::string old_content() const { return std::string(4 * armour_.size(), 'o'); }

  // Makes the target ready for a run: none, or the old content (a file of mode 0666 in a
  // read-only folder, for in place).
  void reset(End e) {
    fs::remove(dir_ / "out" / "t");
    if (e == End::kReplaced) write(target(e), old_content());
#ifdef JAMI_TEST_IN_PLACE
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    fs::remove(dir_ / "ro" / "t");
    if (e == End::kInPlace) {
      write(target(e), old_content());
      ::chmod(target(e).string().c_str(), 0666);
    }
    ::chmod((dir_ / "ro").string().c_str(), 0555);
#endif
  }

  // What one run left: the status, the output (the target's content, the stream's or the
  // buffer's), whether anything escaped the library.
  struct Outcome {
    io::status s;
    std::string output;
    bool escaped = false;
  };

  Outcome run(Op op, End e, const io::options& opt) {
    Outcome r;
    try {
      r.s = call(op, e, opt, r.output);
    } catch (...) {
      r.escaped = true;
    }
    if (e == End::kNewPath || e == End::kReplaced || e == End::kInPlace || e == End::kDescriptor)
      r.output = fs::exists(target(e)) ? read(target(e)) : std::string("(none)");
    return r;
  }

  io::status call(Op op, End e, const io::options& opt, std::string& output) {
    const std::string in = input_path(op).string(), out = target(e).string();
    switch (e) {
      case End::kNewPath:
      case End::kReplaced: return by_endpoints(op, in, out, opt);
      case End::kInPlace: {
#ifdef JAMI_TEST_IN_PLACE
        AsNobody nobody;
        return by_endpoints(op, in, out, opt);
#else
        break;
#endif
      }
      case End::kDescriptor: {
        std::FILE* fi = std::fopen(in.c_str(), "rb");
        std::FILE* fo = std::fopen(out.c_str(), "wb");
        if (!fi || !fo) throw std::runtime_error("cannot open the test's files");
        io::status s = by_endpoints(op, io::endpoint::descriptor(fileno(fi)),
                                    io::endpoint::descriptor(fileno(fo)), opt);
        std::fclose(fi);
        std::fclose(fo);
        return s;
      }
      case End::kStream: {
        std::istringstream is(input_of(op));
        std::ostringstream os;
        io::status s;
        switch (op) {
          case Op::kEncrypt: s = io::encrypt(is, os, opt); break;
          case Op::kDecrypt: s = io::decrypt(is, os, opt); break;
          case Op::kCheck: s = io::check(is, opt); break;
          case Op::kArmor: s = io::armor(is, os, opt); break;
          case Op::kUnarmor: s = io::unarmor(is, os, opt); break;
        }
        output = os.str();
        return s;
      }
      case End::kMemory: {
        const std::string& src = input_of(op);
        if (op == Op::kEncrypt) {
          output.assign(io::envelope_size(src.size()), '\0');
          return io::encrypt_bytes(src.data(), src.size(), output.data(), opt);
        }
        output.assign(io::decrypt_room(src.size()), '\0');
        io::status s = io::decrypt_bytes(src.data(), src.size(), output.data(), opt);
        output.resize(io::text_size(src.size()));
        return s;
      }
    }
    throw std::logic_error("no such case");
  }

  static io::status by_endpoints(Op op, const io::endpoint& in, const io::endpoint& out,
                                 const io::options& opt) {
    switch (op) {
      case Op::kEncrypt: return io::encrypt(in, out, opt);
      case Op::kDecrypt: return io::decrypt(in, out, opt);
      case Op::kCheck: return io::check(in, opt);
      case Op::kArmor: return io::armor(in, out, opt);
      case Op::kUnarmor: return io::unarmor(in, out, opt);
    }
    return {};
  }

  // Whether a case applies here.
  static bool applies(Op op, End e) {
    if (e == End::kMemory) return op == Op::kEncrypt || op == Op::kDecrypt;
    if (op == Op::kCheck) return e == End::kNewPath || e == End::kDescriptor || e == End::kStream;
#ifndef JAMI_TEST_IN_PLACE
    if (e == End::kInPlace) return false;
#endif
    return true;
  }

  int stop_at_each_report(Op op, End e);

  fs::path dir_;
  std::string text_, envelope_, armour_;
};

constexpr Op kOps[] = {Op::kEncrypt, Op::kDecrypt, Op::kCheck, Op::kArmor, Op::kUnarmor};
constexpr End kEnds[] = {End::kNewPath,    End::kReplaced, End::kInPlace,
                         End::kDescriptor, End::kStream,   End::kMemory};

// Runs an operation over an endpoint with its callback stopping at each of its reports in each of
// the three ways: the status is the stop's (or ok, with the whole result, where the write could
// not be taken back or the report was the last), the target is as it was or whole and new, no
// temporary is left, nothing escapes, and a callback that threw is not called again. Before, a run
// told to the end: its reports climb to the total, which they keep. Answers how many stops before
// the last report were ignored (the write in place was under way).
int JamiIoContract::stop_at_each_report(Op op, End e) {
  SCOPED_TRACE(std::string(name(op)) + " / " + name(e));
  reset(e);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  io::options all;
  all.progress = [&](std::uint64_t done, std::uint64_t total) {
    told.emplace_back(done, total);
    return true;
  };
  const Outcome whole = run(op, e, all);
  EXPECT_FALSE(whole.escaped);
  EXPECT_TRUE(whole.s) << whole.s.message_utf8();
  if (op != Op::kCheck) {
    EXPECT_TRUE(whole.output == output_of(op));
  }
  EXPECT_GE(told.size(), 2u);
  if (told.empty()) return 0;
  const std::uint64_t total = told.back().second;
  EXPECT_GT(total, 0u);
  EXPECT_EQ(told.back().first, total);
  EXPECT_EQ(total, input_of(op).size());
  EXPECT_EQ(told.front().second, total);  // known from the start: a file, memory, a string stream
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_LE(told[i - 1].first, told[i].first) << "report " << i;
    EXPECT_TRUE(told[i - 1].second == 0 || told[i - 1].second == total) << "report " << i;
    EXPECT_LE(told[i].first, total) << "report " << i;
  }
  const int reports = static_cast<int>(told.size());
  int ignored = 0;
  for (const Stop stop : {Stop::kFalse, Stop::kThrowStd, Stop::kThrowOther}) {
    for (int at = 1; at <= reports; ++at) {
      SCOPED_TRACE(std::string(name(stop)) + " at report " + std::to_string(at) + " of " +
                   std::to_string(reports));
      reset(e);
      int calls = 0;
      io::options opt;
      opt.progress = [&](std::uint64_t, std::uint64_t) {
        if (++calls != at) return true;
        if (stop == Stop::kThrowStd) throw std::runtime_error("stop here");
        if (stop == Stop::kThrowOther) throw 42;
        return false;
      };
      const Outcome r = run(op, e, opt);
      EXPECT_FALSE(r.escaped);
      // A callback that threw is not called again; one that answered false may be (an answer
      // after the point of no return is ignored).
      if (stop != Stop::kFalse) {
        EXPECT_EQ(calls, at);
      }
      if (r.s) {
        // Only where stopping could not be honoured: the last report, or a write in place.
        EXPECT_TRUE(at == reports || e == End::kInPlace);
        if (at < reports) ++ignored;
        if (op != Op::kCheck) {
          EXPECT_TRUE(r.output == output_of(op)) << r.output.size();
        }
      } else {
        EXPECT_NE(at, reports) << "the last report's answer is ignored";
        const io::errc want = stop == Stop::kFalse ? io::errc::cancelled : io::errc::failed;
        EXPECT_EQ(r.s.code, want) << r.s.message_utf8();
        if (stop == Stop::kThrowStd) {
          EXPECT_EQ(r.s.detail, "the progress callback threw: stop here");
        }
        if (stop == Stop::kThrowOther) {
          EXPECT_EQ(r.s.detail, "the progress callback threw");
        }
        if (e == End::kReplaced || e == End::kInPlace) {
          EXPECT_TRUE(r.output == old_content()) << r.output.size();
        }
        if (e == End::kNewPath) {
          EXPECT_EQ(r.output, "(none)");
        }
        if (e == End::kStream) {
          EXPECT_EQ(r.output, "");
        }
        if (e == End::kDescriptor) {  // what was written to a descriptor stays: a beginning
          EXPECT_TRUE(output_of(op).compare(0, r.output.size(), r.output) == 0);
        }
      }
      EXPECT_EQ(names_in(dir_ / "out"),
                std::vector<std::string>(fs::exists(target(End::kNewPath)) ? 1 : 0, "t"));
      EXPECT_EQ(names_in(dir_ / "ro"), std::vector<std::string>(e == End::kInPlace ? 1 : 0, "t"));
    }
  }
  return ignored;
}

// Every operation over every endpoint, stopped at each report of a text of 3000 bytes.
TEST_F(JamiIoContract, EveryStopAtEveryReportLeavesTheOldOrTheWholeNew) {
  for (const Op op : kOps) {
    for (const End e : kEnds) {
      if (applies(op, e)) stop_at_each_report(op, e);
    }
  }
}

#ifdef JAMI_TEST_IN_PLACE
// Writes in place of a text written in several windows (64 KiB), told every 32 KiB, so that some
// reports come while the file is being written: those stops are ignored and the write ends whole.
TEST_F(JamiIoContract, StopsDuringAWriteInPlaceAreIgnored) {
  use_text(200000);
  gongjv::jami_detail::set_report_every(32 << 10);
  int ignored_armor = 0, ignored_unarmor = 0;
  for (const Op op : {Op::kEncrypt, Op::kDecrypt, Op::kArmor, Op::kUnarmor}) {
    const int ignored = stop_at_each_report(op, End::kInPlace);
    if (op == Op::kArmor) ignored_armor = ignored;
    if (op == Op::kUnarmor) ignored_unarmor = ignored;
  }
  gongjv::jami_detail::set_report_every(1024);
  EXPECT_GT(ignored_armor, 0);
  EXPECT_GT(ignored_unarmor, 0);
}
#endif

#ifdef JAMI_TEST_IN_PLACE
// In place means in place here: the file keeps its inode (it is not replaced by a new file).
TEST_F(JamiIoContract, InPlaceKeepsTheFile) {
  reset(End::kInPlace);
  struct stat before {};
  ASSERT_EQ(::stat(target(End::kInPlace).string().c_str(), &before), 0);
  const Outcome r = run(Op::kEncrypt, End::kInPlace, {});
  ASSERT_TRUE(r.s) << r.s.message_utf8();
  EXPECT_TRUE(r.output == envelope_);
  struct stat after {};
  ASSERT_EQ(::stat(target(End::kInPlace).string().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}
#endif

// An operation started from a callback reports to its own callback only: the outer one is told
// its own reports (one total, climbing), the inner one its own, and nothing recurses.
TEST_F(JamiIoContract, AnOperationFromACallbackReportsToItsOwnCallback) {
  const std::string big = text_of(20000);
  write(dir_ / "big", big);
  int depth = 0, deepest = 0, inner_calls = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> outer, inner;
  io::options inner_opt;
  inner_opt.progress = [&](std::uint64_t done, std::uint64_t total) {
    inner.emplace_back(done, total);
    return true;
  };
  io::options opt;
  opt.progress = [&](std::uint64_t done, std::uint64_t total) {
    outer.emplace_back(done, total);
    deepest = std::max(deepest, ++depth);
    if (depth == 1) {
      // Without a callback, and with one.
      EXPECT_TRUE(io::check((dir_ / "envelope").string()));
      ++inner_calls;
      inner.clear();
      EXPECT_TRUE(io::check((dir_ / "envelope").string(), inner_opt));
      EXPECT_FALSE(inner.empty());
      const std::uint64_t size = envelope_.size();
      if (!inner.empty()) {
        EXPECT_EQ(inner.back(), std::make_pair(size, size));
      }
    }
    --depth;
    return true;
  };
  const io::status s = io::encrypt((dir_ / "big").string(), (dir_ / "out" / "t").string(), opt);
  ASSERT_TRUE(s) << s.message_utf8();
  EXPECT_EQ(deepest, 1);
  EXPECT_GE(inner_calls, 2);
  ASSERT_FALSE(outer.empty());
  for (std::size_t i = 0; i < outer.size(); ++i) {
    EXPECT_EQ(outer[i].second, big.size()) << "report " << i;
    if (i > 0) {
      EXPECT_LE(outer[i - 1].first, outer[i].first) << "report " << i;
    }
  }
  EXPECT_EQ(outer.back().first, big.size());
  EXPECT_TRUE(read(dir_ / "out" / "t") == jami::encryptFiveTimes(big));
}

// A stream buffer that takes nothing: every write fails.
struct FailingBuf : std::streambuf {
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Streams with an exception mask: a healthy input works under any mask, a failing output answers
// errc::write_failed, nothing is thrown, and each stream gets its mask back.
TEST_F(JamiIoContract, StreamsWithAnExceptionMask) {
  using state = std::ios::iostate;
  const state masks[] = {std::ios::failbit | std::ios::badbit,
                         std::ios::eofbit | std::ios::failbit | std::ios::badbit, std::ios::badbit,
                         std::ios::goodbit};
  for (const state mask : masks) {
    for (const Op op : kOps) {
      SCOPED_TRACE(std::string(name(op)) + " mask " + std::to_string(mask));
      std::istringstream in(input_of(op));
      std::ostringstream out;
      in.exceptions(mask);
      out.exceptions(mask);
      io::status s;
      bool escaped = false;
      try {
        switch (op) {
          case Op::kEncrypt: s = io::encrypt(in, out); break;
          case Op::kDecrypt: s = io::decrypt(in, out); break;
          case Op::kCheck: s = io::check(in); break;
          case Op::kArmor: s = io::armor(in, out); break;
          case Op::kUnarmor: s = io::unarmor(in, out); break;
        }
      } catch (...) {
        escaped = true;
      }
      EXPECT_FALSE(escaped);
      EXPECT_TRUE(s) << s.message_utf8();
      EXPECT_TRUE(out.str() == output_of(op)) << out.str().size();
      EXPECT_EQ(in.exceptions(), mask);
      EXPECT_EQ(out.exceptions(), mask);
      EXPECT_FALSE(in.bad());

      if (op == Op::kCheck) continue;
      FailingBuf buf;
      std::ostream failing(&buf);
      std::istringstream in2(input_of(op));
      failing.exceptions(mask);
      in2.exceptions(mask);
      escaped = false;
      try {
        switch (op) {
          case Op::kEncrypt: s = io::encrypt(in2, failing); break;
          case Op::kDecrypt: s = io::decrypt(in2, failing); break;
          case Op::kArmor: s = io::armor(in2, failing); break;
          case Op::kUnarmor: s = io::unarmor(in2, failing); break;
          case Op::kCheck: break;
        }
      } catch (...) {
        escaped = true;
      }
      EXPECT_FALSE(escaped);
      EXPECT_EQ(s.code, io::errc::write_failed) << s.message_utf8();
      EXPECT_EQ(failing.exceptions(), mask);
    }
  }
}

// The memory operations with the destination over the source, in both directions and with and
// without a callback, at sizes around the rounds' 2 KiB chunks and the 1 MiB they go at a time;
// a destination one byte past the source too.
TEST(JamiIoContractMemory, OverlappingBuffers) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{100}, std::size_t{4089},
                              std::size_t{4095}, std::size_t{70000}, (std::size_t{1} << 20) + 3}) {
    SCOPED_TRACE(n);
    const std::string text = text_of(n), envelope = jami::encryptFiveTimes(text);
    io::options opt;
    opt.progress = [](std::uint64_t, std::uint64_t) { return true; };
    for (const int form : {0, 1, 2}) {  // void, status without a callback, with one
      for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE("form " + std::to_string(form) + " shift " + std::to_string(shift));
        std::vector<char> buf(envelope.size() + 1);
        std::memcpy(buf.data(), text.data(), n);
        char* dst = buf.data() + shift;
        if (form == 0)
          io::encrypt_bytes(buf.data(), n, dst);
        else
          EXPECT_TRUE(io::encrypt_bytes(buf.data(), n, dst, form == 2 ? opt : io::options{}));
        EXPECT_TRUE(std::string(dst, envelope.size()) == envelope);

        std::memcpy(buf.data(), envelope.data(), envelope.size());
        const io::status s = form == 0 ? io::decrypt_bytes(buf.data(), envelope.size(), dst)
                                       : io::decrypt_bytes(buf.data(), envelope.size(), dst,
                                                           form == 2 ? opt : io::options{});
        EXPECT_TRUE(s) << s.message_utf8();
        EXPECT_TRUE(std::string(dst, n) == text);
      }
    }
  }
}

#ifdef JAMI_TEST_IN_PLACE
// Progress from a pipe, whose size is known only once it is read: the total is 0 until then and
// the pipe's size after, and the done climbs through both to it, for every operation.
TEST_F(JamiIoContract, ProgressFromAPipeNeverGoesBack) {
  for (const Op op : kOps) {
    SCOPED_TRACE(name(op));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string input = input_of(op);
    std::thread feeder([&] {
      for (std::size_t at = 0; at < input.size();) {
        const ::ssize_t w = ::write(fds[1], input.data() + at, input.size() - at);
        if (w <= 0) break;
        at += static_cast<std::size_t>(w);
      }
      ::close(fds[1]);
    });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    io::options opt;
    opt.progress = [&](std::uint64_t done, std::uint64_t total) {
      told.emplace_back(done, total);
      return true;
    };
    const io::endpoint in = io::endpoint::descriptor(fds[0]);
    const std::string out = (dir_ / "out" / "t").string();
    const io::status s = op == Op::kCheck ? io::check(in, opt) : by_endpoints(op, in, out, opt);
    feeder.join();
    ::close(fds[0]);
    EXPECT_TRUE(s) << s.message_utf8();
    ASSERT_GE(told.size(), 2u);
    const std::uint64_t total = told.back().second;
    EXPECT_EQ(total, input.size());
    EXPECT_EQ(told.back().first, total);
    for (std::size_t i = 1; i < told.size(); ++i) {
      EXPECT_LE(told[i - 1].first, told[i].first) << "report " << i;
      EXPECT_TRUE(told[i - 1].second == 0 || told[i - 1].second == total) << "report " << i;
      EXPECT_TRUE(told[i - 1].second == 0 || told[i].second == total) << "report " << i;
    }
    if (op != Op::kCheck) {
      EXPECT_TRUE(read(dir_ / "out" / "t") == output_of(op));
    }
  }
}

// A point where two threads wait for each other.
class Meeting {
 public:
  void meet() {
    std::unique_lock<std::mutex> lock(m_);
    const int round = round_;
    if (++waiting_ == 2) {
      waiting_ = 0;
      ++round_;
      cv_.notify_all();
    } else {
      cv_.wait(lock, [&] { return round_ != round; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_ = 0, round_ = 0;
};

bool same_mask(const sigset_t& a, const sigset_t& b) {
  for (int sig = 1; sig < 32; ++sig)
    if (sigismember(&a, sig) != sigismember(&b, sig)) return false;
  return true;
}

// Two threads writing in place at once, one with every signal blocked: each ends with the signal
// mask it had. Their callbacks meet at each report, and the armour of 200000 bytes told every
// 32 KiB is told while it is written, so both writes are under way together.
TEST_F(JamiIoContract, WritersInPlaceOnTwoThreadsKeepTheirSignalMasks) {
  use_text(200000);
  gongjv::jami_detail::set_report_every(32 << 10);
  const fs::path in = dir_ / "text";
  for (const char* t : {"a", "b"}) {
    write(dir_ / "ro" / t, old_content());
    ::chmod((dir_ / "ro" / t).string().c_str(), 0666);
  }
  ::chmod((dir_ / "ro").string().c_str(), 0555);
  Meeting meeting;
  const auto writer = [&](const char* t, bool block_all, bool* kept) {
    if (block_all) {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    sigset_t before, after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    io::options opt;
    opt.progress = [&](std::uint64_t, std::uint64_t) {
      meeting.meet();
      return true;
    };
    const io::status s = io::armor(in.string(), (dir_ / "ro" / t).string(), opt);
    EXPECT_TRUE(s) << s.message_utf8();
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    *kept = same_mask(before, after);
  };
  bool kept_a = false, kept_b = false;
  {
    AsNobody nobody;
    std::thread other(writer, "b", true, &kept_b);
    writer("a", false, &kept_a);
    other.join();
  }
  gongjv::jami_detail::set_report_every(1024);
  EXPECT_TRUE(kept_a);
  EXPECT_TRUE(kept_b);
  EXPECT_TRUE(read(dir_ / "ro" / "a") == armour_);
  EXPECT_TRUE(read(dir_ / "ro" / "b") == armour_);
}
#endif

}  // namespace
