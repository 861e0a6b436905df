// Inputs the public operations of gongjv/jami_io.h must not be fooled or swamped by: a regular
// file rewritten while it is read on a file system whose times cannot tell (whole seconds and no
// change time of its own, as FAT keeps them), and a pipe of endless bytes that cannot be an
// envelope. Linux only: the first relies on the inotify watch, the second on fork and rusage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "gongjv/jami.h"
#include "gongjv/jami_io.h"

#ifdef __linux__
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {
// While set, fstat reports the times a file system of whole seconds without a change time of its
// own would: the seconds of the last modification, for both.
std::atomic<bool> g_coarse_times{false};
}  // namespace

extern "C" int fstat(int fd, struct stat* st) {
  using Fn = int (*)(int, struct stat*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fstat"));
  const int r = real != nullptr ? real(fd, st) : ::fstatat(fd, "", st, AT_EMPTY_PATH);
  if (r == 0 && g_coarse_times) {
    st->st_mtim.tv_nsec = 0;
    st->st_ctim = st->st_mtim;
  }
  return r;
}
#endif

namespace fs = std::filesystem;
namespace io = gongjv::jami_io;

namespace {

[[maybe_unused]] std::string text_of(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

[[maybe_unused]] std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class JamiIoInputs : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef __linux__
    GTEST_SKIP() << "the inotify watch, fork and getrusage are tested on Linux";
#endif
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("jami_io_inputs_test_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

#ifdef __linux__

// Rewrites the first `n` bytes of a file with other bytes of the same length and puts its
// modification time back to what it was, as a writer within the same second on a file system of
// whole seconds leaves it: its size and times then tell nothing.
void rewrite_head_unseen(const std::string& path, std::size_t n) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string other = text_of(n, 99);
  ASSERT_EQ(::pwrite(fd, other.data(), n, 0), static_cast<ssize_t>(n));
  ::close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An input rewritten while it is encrypted, unseen by its size and times, is refused: held in
// memory (8 MiB, rewritten once it was read) and read a window at a time from its end (40 MiB,
// its head rewritten before it is read, which would give the envelope of a mixture). The same
// inputs left alone are encrypted, the watch refusing nothing that was not written.
TEST_F(JamiIoInputs, RewriteUnseenByTimesIsRefused) {
  {
    // The watch needs inotify on the file's descriptor entry, which an emulator may not pass on.
    const int fd = ::open((dir_ / "probe").c_str(), O_RDWR | O_CREAT, 0600);
    const int probe = ::inotify_init1(IN_CLOEXEC);
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    const bool watchable =
        fd >= 0 && probe >= 0 && ::inotify_add_watch(probe, entry.c_str(), IN_MODIFY) >= 0;
    if (probe >= 0) ::close(probe);
    if (fd >= 0) ::close(fd);
    if (!watchable) GTEST_SKIP() << "no inotify watch can be set on an open file here";
  }
  struct Case {
    std::size_t size;
    bool rewrite;
  } cases[] = {{8u << 20, true}, {40u << 20, true}, {8u << 20, false}, {40u << 20, false}};
  g_coarse_times = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.rewrite ? " rewritten" : " left alone"));
    const std::string in = (dir_ / "in").string(), out = (dir_ / "out").string();
    const std::string text = text_of(c.size, static_cast<unsigned>(c.size));
    std::ofstream(in, std::ios::binary) << text;
    fs::remove(out);
    int reports = 0;
    io::options opt;
    opt.progress = [&](std::uint64_t, std::uint64_t) {
      if (++reports == 1 && c.rewrite) rewrite_head_unseen(in, 4096);
      return true;
    };
    const io::status s = io::encrypt(in, out, opt);
    ASSERT_GE(reports, 1);
    if (c.rewrite) {
      EXPECT_EQ(s.code, io::errc::failed) << s.message_utf8();
      EXPECT_EQ(s.detail, "the input changed while it was read");
      EXPECT_FALSE(fs::exists(out));
    } else {
      ASSERT_TRUE(s) << s.message_utf8();
      EXPECT_TRUE(jami::decryptFiveTimes(read_file(out)) == text);
    }
  }
  g_coarse_times = false;
}

// The resident memory of this process now, in KiB.
long resident_kib() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `op` in a child process whose standard input is a pipe fed `total` bytes of `fill` by
// another; answers the child's exit status (the errc, or 100 + a signal) and sets *grew_kib to how
// far its peak resident memory rose above this process's.
template <class Op>
int run_on_pipe(char fill, std::size_t total, Op op, long* grew_kib) {
  const long base = resident_kib();
  const pid_t child = ::fork();
  if (child == 0) {
    int p[2];
    if (::pipe(p) != 0) ::_exit(90);
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::signal(SIGPIPE, SIG_IGN);
      ::close(p[0]);
      static char chunk[1 << 20];
      std::memset(chunk, fill, sizeof chunk);
      for (std::size_t sent = 0; sent < total;) {
        const ssize_t w = ::write(p[1], chunk, std::min(sizeof chunk, total - sent));
        if (w <= 0) ::_exit(0);
        sent += static_cast<std::size_t>(w);
      }
      ::_exit(0);
    }
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
    const io::status s = op();
    ::close(0);
    ::waitpid(writer, nullptr, 0);
    ::_exit(static_cast<int>(s.code));
  }
  int st = 0;
  struct rusage ru {};
  if (child < 0 || ::wait4(child, &st, 0, &ru) != child) return -1;
  *grew_kib = ru.ru_maxrss - base;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

// 300 MB through a pipe that cannot be an envelope (zeros; for unarmor the digit 0, whose first
// byte would be 0x00) is refused from its first bytes: the memory stays far below the input.
TEST_F(JamiIoInputs, PipedNonEnvelopeIsRefusedInBoundedMemory) {
  constexpr std::size_t kTotal = std::size_t{300} << 20;
  constexpr long kBoundKib = 64 << 10;
  const std::string out = (dir_ / "out").string();
  struct Case {
    const char* what;
    char fill;
    io::status (*op)(const std::string& out);
  } cases[] = {
      {"check -", '\0', [](const std::string&) { return io::check(io::endpoint::descriptor(0)); }},
      {"decrypt - OUT", '\0',
       [](const std::string& o) { return io::decrypt(io::endpoint::descriptor(0), o); }},
      {"decrypt - /dev/null", '\0',
       [](const std::string&) { return io::decrypt(io::endpoint::descriptor(0), "/dev/null"); }},
      {"unarmor - OUT", '0',
       [](const std::string& o) { return io::unarmor(io::endpoint::descriptor(0), o); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long grew = 0;
    const int code = run_on_pipe(
        c.fill, kTotal, [&] { return c.op(out); }, &grew);
    EXPECT_EQ(code, static_cast<int>(io::errc::not_envelope));
    EXPECT_LT(grew, kBoundKib) << "peak resident memory rose by " << grew << " KiB";
    EXPECT_FALSE(fs::exists(out));
  }
}

#else

TEST_F(JamiIoInputs, RewriteUnseenByTimesIsRefused) {}
TEST_F(JamiIoInputs, PipedNonEnvelopeIsRefusedInBoundedMemory) {}

#endif

}  // namespace
