// The memory budget of the file operations (options::memory): a text that fits it is worked in
// memory, one byte over takes the windowed passes, and both give the same envelope, armour and
// text; the default budget sees the process's own address-space limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gongjv/jami_io.h"
#include "os.h"
#include "sources.h"
#include "windowed.h"

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#define JAMI_TEST_PIPES 1
#endif

namespace fs = std::filesystem;
namespace io = gongjv::jami_io;
namespace jd = gongjv::jami_detail;

namespace {

std::string random_text(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string envelope_of(const std::string& text) {
  std::string env(io::envelope_size(text.size()), '\0');
  io::encrypt_bytes(text.data(), text.size(), env.data());
  return env;
}

std::string hex_of(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s + "\n";
}

class Budget : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("jami_budget_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  fs::path dir_;
};

constexpr std::uint64_t kBudget = 96 * 1024;

// A regular file's text is held within the budget (its envelope is what is held); from a pipe the
// text and its envelope are held side by side, so within half; armor holds its input within half.
TEST_F(Budget, OneByteOverTakesTheWindowedPassesWithTheSameResult) {
  struct Case {
    const char* what;
    bool armor, piped;
    std::uint64_t size;
    bool windowed;
  };
  const Case cases[] = {
      {"encrypt FILE at the budget", false, false, kBudget, false},
      {"encrypt FILE one byte over", false, false, kBudget + 1, true},
      {"armor FILE at half the budget", true, false, kBudget / 2, false},
      {"armor FILE one byte over half", true, false, kBudget / 2 + 1, true},
#ifdef JAMI_TEST_PIPES
      {"encrypt PIPE at half the budget", false, true, kBudget / 2, false},
      {"encrypt PIPE one byte over half", false, true, kBudget / 2 + 1, true},
      {"armor PIPE one byte over half", true, true, kBudget / 2 + 1, true},
#endif
  };
  io::options opt;
  opt.memory = kBudget;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = random_text(static_cast<std::size_t>(c.size), 7);
    const std::string in = path("in"), out = path("out");
    write(in, text);
    fs::remove(out);
    const std::uint64_t runs_before = jd::windowed_runs();
    io::status s;
#ifdef JAMI_TEST_PIPES
    if (c.piped) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      std::thread writer([&] {
        (void)!::write(fds[1], text.data(), text.size());
        ::close(fds[1]);
      });
      s = c.armor ? io::armor(io::endpoint::descriptor(fds[0]), out, opt)
                  : io::encrypt(io::endpoint::descriptor(fds[0]), out, opt);
      writer.join();
      ::close(fds[0]);
    }
#endif
    if (!c.piped) s = c.armor ? io::armor(in, out, opt) : io::encrypt(in, out, opt);
    ASSERT_TRUE(s) << s.message_utf8();
    EXPECT_EQ(jd::windowed_runs() - runs_before, c.windowed ? 1u : 0u);
    const std::string env = envelope_of(text);
    EXPECT_TRUE(read(out) == (c.armor ? hex_of(env) : env));
  }
}

// Above 16 MiB a text held in memory has its envelope (or armour) written from a second thread
// while the last round goes on. Whatever stops the work on the way (the callback stopping it or
// throwing while a part is being written) leaves the target as it was and no temporary file; when
// nothing stops it the output is the text's envelope or armour.
TEST_F(Budget, TheEnvelopeWrittenBesideTheLastRoundStopsCleanly) {
  const std::string text = random_text((std::size_t{16} << 20) + 4097, 11);
  const std::string in = path("in"), out = path("out");
  write(in, text);
  struct Case {
    const char* what;
    bool armor;
    int stop;  // 0 goes on, 1 answers false, 2 throws: at the first report past the reading
    io::errc code;
  };
  const Case cases[] = {
      {"encrypt: nothing stops it", false, 0, io::errc::ok},
      {"encrypt: the callback answers false", false, 1, io::errc::cancelled},
      {"encrypt: the callback throws", false, 2, io::errc::failed},
      {"armor: nothing stops it", true, 0, io::errc::ok},
      {"armor: the callback answers false", true, 1, io::errc::cancelled},
      {"armor: the callback throws", true, 2, io::errc::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(out, "previous content");
    std::uint64_t stopped_at = 0, total = 0;
    io::options opt;
    opt.memory = std::uint64_t{256} << 20;
    // armor tells its reading (half the work) before the rounds: a stop past that half is one
    // while the armour is being written.
    const std::uint64_t read_part = c.armor ? text.size() / 2 : 0;
    opt.progress = [&](std::uint64_t done, std::uint64_t all) {
      total = all;
      if (c.stop == 0 || done <= read_part || stopped_at != 0) return true;
      stopped_at = done;
      if (c.stop == 2) throw std::runtime_error("stop here");
      return false;
    };
    const std::uint64_t runs_before = jd::windowed_runs();
    const io::status s = c.armor ? io::armor(in, out, opt) : io::encrypt(in, out, opt);
    EXPECT_EQ(s.code, c.code) << s.message_utf8();
    EXPECT_EQ(jd::windowed_runs(), runs_before);  // held in memory
    if (c.stop == 0) {
      const std::string env = envelope_of(text);
      EXPECT_TRUE(read(out) == (c.armor ? hex_of(env) : env));
    } else {
      EXPECT_GT(stopped_at, read_part);
      EXPECT_LT(stopped_at, total);  // stopped on the way, not at the end
      EXPECT_EQ(read(out), "previous content");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "out"}));
  }
}

#ifdef JAMI_TEST_PIPES
// A write refused half-way on the writing thread (the file-size limit, in a child process) is
// reported as the write's failure; the target keeps its content and no temporary file is left.
TEST_F(Budget, AWriteRefusedBesideTheLastRoundKeepsTheTarget) {
  const std::string text = random_text(std::size_t{20} << 20, 12);
  const std::string in = path("in"), out = path("out"), msg = path("msg");
  write(in, text);
  for (const bool armor : {false, true}) {
    SCOPED_TRACE(armor ? "armor" : "encrypt");
    write(out, "previous content");
    fs::remove(msg);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      // Past the first part of the envelope (4 MiB), within the second; within the first part's
      // armour.
      lim.rlim_cur = lim.rlim_max = rlim_t{6} << 20;
      ::setrlimit(RLIMIT_FSIZE, &lim);
      const io::status s = armor ? io::armor(in, out) : io::encrypt(in, out);
      std::ofstream(msg) << s.detail;
      std::_Exit(static_cast<int>(s.code));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(io::errc::write_failed));
    EXPECT_EQ(read(msg), std::strerror(EFBIG));
    EXPECT_EQ(read(out), "previous content");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "msg", "out"}));
  }
}

// Armour written into a pipe whose reader goes away after its first MiB, from the thread that
// writes beside the last round: with SIGPIPE ignored the write's failure (EPIPE) is the
// operation's, every thread joined; by default SIGPIPE ends the process, as a write on the
// caller's own thread would.
TEST_F(Budget, ArmourIntoAPipeThatClosesHalfWay) {
  const std::string text = random_text(std::size_t{20} << 20, 13);
  const std::string in = path("in"), msg = path("msg");
  write(in, text);
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE by default");
    fs::remove(msg);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      ::close(fds[0]);
      std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
      const io::status s = io::armor(in, io::endpoint::descriptor(fds[1]));
      std::ofstream(msg) << s.detail;
      std::_Exit(static_cast<int>(s.code));
    }
    ::close(fds[1]);
    std::string got(std::size_t{1} << 20, '\0');
    std::size_t have = 0;
    while (have < got.size()) {
      const ssize_t r = ::read(fds[0], got.data() + have, got.size() - have);
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(have, got.size());
    EXPECT_TRUE(got == hex_of(envelope_of(text)).substr(0, got.size()));
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(io::errc::write_failed));
      EXPECT_EQ(read(msg), std::strerror(EPIPE));
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    }
  }
}
#endif

// Decryption holds an envelope from a pipe, and armour's decoded envelope, within the budget less
// room for its windows (half of a small budget) and spools a larger one: the text is the same
// either side of the boundary.
TEST_F(Budget, DecryptionEitherSideOfTheBudgetGivesTheText) {
  const std::string text = random_text(40000, 11);
  const std::string env = envelope_of(text), out = path("out");
  for (const std::uint64_t memory :
       {std::uint64_t{2 * env.size()}, std::uint64_t{2 * env.size() - 2}}) {
    SCOPED_TRACE(memory);
    io::options opt;
    opt.memory = memory;
    {
      const jd::BudgetScope scope(memory);
      EXPECT_EQ(jd::held_at_most(), memory / 2);
    }
    for (const bool armour : {false, true}) {
      SCOPED_TRACE(armour ? "unarmor" : "decrypt");
      const std::string src = path("src");
      write(src, armour ? hex_of(env) : env);
      fs::remove(out);
      io::status s;
#ifdef JAMI_TEST_PIPES
      const std::string bytes = read(src);
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      std::thread writer([&] {
        (void)!::write(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
      });
      s = armour ? io::unarmor(io::endpoint::descriptor(fds[0]), out, opt)
                 : io::decrypt(io::endpoint::descriptor(fds[0]), out, opt);
      writer.join();
      ::close(fds[0]);
#else
      s = armour ? io::unarmor(src, out, opt) : io::decrypt(src, out, opt);
#endif
      ASSERT_TRUE(s) << s.message_utf8();
      EXPECT_TRUE(read(out) == text);
    }
  }
}

// A budget given to one operation is that operation's: the next one without it has the default.
TEST_F(Budget, TheBudgetBelongsToItsOperation) {
  const std::string text = random_text(5000, 3);
  write(path("in"), text);
  io::options small;
  small.memory = 1000;
  std::uint64_t runs = jd::windowed_runs();
  ASSERT_TRUE(io::encrypt(path("in"), path("a"), small));
  EXPECT_EQ(jd::windowed_runs() - runs, 1u);
  runs = jd::windowed_runs();
  ASSERT_TRUE(io::encrypt(path("in"), path("b")));
  EXPECT_EQ(jd::windowed_runs() - runs, 0u);
  EXPECT_TRUE(read(path("a")) == read(path("b")));
}

#if defined(__linux__)
// The address space this process has, from /proc/self/status (bytes), or 0.
std::uint64_t address_space() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmSize: %llu", &kib) == 1) break;
  std::fclose(f);
  return std::uint64_t{kib} * 1024;
}

// RLIMIT_AS 256 MiB above what the process has: the default budget is within half of that, so a
// text larger than that goes through the windowed passes instead of being refused memory.
TEST_F(Budget, TheDefaultSeesTheAddressSpaceLimit) {
  const std::uint64_t used = address_space();
  ASSERT_GT(used, 0u);
  if (used > (std::uint64_t{64} << 30))
    GTEST_SKIP() << "a sanitizer's reserved address space leaves no limit to set";
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  constexpr std::uint64_t kRoom = std::uint64_t{256} << 20;
  struct rlimit lim = old;
  lim.rlim_cur = static_cast<rlim_t>(used + kRoom);
  if (old.rlim_max != RLIM_INFINITY && lim.rlim_cur > old.rlim_max) GTEST_SKIP();
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lim), 0);
  struct rlimit now {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &now), 0);
  if (now.rlim_cur != lim.rlim_cur) {
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);
    GTEST_SKIP() << "the limit was not applied (qemu-user ignores RLIMIT_AS)";
  }
  const std::uint64_t may = jd::memory_may_use(), budget = jd::default_memory_budget();
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_LE(may, kRoom);
  EXPECT_GT(may, kRoom / 2);  // the limit less what is used, not the limit alone
  EXPECT_LE(budget, may / 2);
}
#endif

}  // namespace
