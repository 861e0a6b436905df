// The public operations of gongjv/jami_io.h: round trips over paths, descriptors and standard
// streams, refusals returned as values and never printed, progress told to the callback, and a
// cancel that leaves no temporary file and the target as it was. Run twice: as is, and (the
// "window." tests) with texts from two bytes on enciphered in 4 KiB passes over a file.
#include "gongjv/jami_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gongjv/jami.h"
#include "gongjv/textout.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
namespace io = gongjv::jami_io;

namespace {

class JamiIo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("jami_io_test_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The names in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path dir_;
};

std::string text_of(std::size_t n) {
  std::mt19937 g(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

TEST_F(JamiIo, StreamsPathsAndDescriptorsGiveTheClassicEnvelope) {
  for (std::size_t n : {1u, 7u, 4096u, 100000u, 3u << 20}) {
    const std::string text = text_of(n);
    const std::string envelope = jami::encryptFiveTimes(text);
    std::istringstream in(text);
    std::ostringstream out;
    ASSERT_TRUE(io::encrypt(in, out)) << n;
    EXPECT_TRUE(out.str() == envelope) << n;

    write(path("in"), text);
    ASSERT_TRUE(io::encrypt(path("in"), path("env"))) << n;
    EXPECT_TRUE(read(path("env")) == envelope) << n;

    std::istringstream env_in(envelope);
    std::ostringstream back;
    ASSERT_TRUE(io::decrypt(env_in, back)) << n;
    EXPECT_TRUE(back.str() == text) << n;
    std::istringstream check_in(envelope);
    EXPECT_TRUE(io::check(check_in)) << n;

    std::FILE* f = std::fopen(path("env").c_str(), "rb");
    std::FILE* g = std::fopen(path("out").c_str(), "wb");
    ASSERT_TRUE(f && g);
    EXPECT_TRUE(
        io::decrypt(io::endpoint::descriptor(fileno(f)), io::endpoint::descriptor(fileno(g))));
    std::fclose(f);
    std::fclose(g);
    EXPECT_TRUE(read(path("out")) == text) << n;

    std::istringstream plain(text);
    std::ostringstream armour;
    ASSERT_TRUE(io::armor(plain, armour));
    EXPECT_EQ(armour.str(), jami::toHex(envelope) + "\n");
    std::istringstream armour_in(armour.str());
    std::ostringstream unarmoured;
    ASSERT_TRUE(io::unarmor(armour_in, unarmoured));
    EXPECT_TRUE(unarmoured.str() == text) << n;
  }
}

// Each refusal comes back as a value and prints nothing; its message names the operation (GBK
// text), the file (its own bytes) and the system's reason (ASCII), e.g. for a missing input, a
// folder or a missing folder as the output, a read-only output, no descriptor to spare, a stream
// that failed before it was read, armour with a blank after it and a cancel of each memory
// operation.
TEST_F(JamiIo, RefusalsAreValuesNotPrinted) {
  write(path("empty"), "");
  write(path("bad"), "\x05 not an envelope at all");
  write(path("good"), "text");
  fs::create_directories(path("folder"));
  struct Case {
    const char* what;
    io::status s;
    io::errc code;
    std::string message_utf8;
  };
  const std::string no_such = std::strerror(ENOENT), is_folder = std::strerror(EISDIR);
  testing::internal::CaptureStderr();
  std::istringstream empty_stream;
  std::istringstream failed_stream("05");
  failed_stream.setstate(std::ios::failbit);
  std::istringstream blank_after(jami::encryptToHex("text") + " ");
  std::ostringstream sink;
  std::vector<Case> cases = {
      {"missing input", io::encrypt(path("none"), path("out")), io::errc::cannot_open_input,
       "无法打开输入文件: " + path("none") + ": " + no_such},
      {"empty input", io::decrypt(path("empty"), path("out")), io::errc::empty_input,
       "输入文件为空"},
      {"empty stream", io::armor(empty_stream, sink), io::errc::empty_input, "输入文件为空"},
      {"stream failed before it is read", io::encrypt(failed_stream, sink),
       io::errc::cannot_open_input, "无法打开输入文件: the input stream has failed (failbit set)"},
      {"not an envelope", io::check(path("bad")), io::errc::not_envelope,
       "文件可能已被篡改或不是有效的加密文件"},
      {"armour with a blank after it", io::unarmor(blank_after, sink), io::errc::not_envelope,
       "不是有效的十六进制文本: byte 0x20 at offset 20 is not a hex digit"},
      {"output in a missing folder", io::encrypt(path("good"), path("none/out")),
       io::errc::cannot_open_output, "无法打开输出文件: " + path("none/out") + ": " + no_such},
      {"output is a folder", io::encrypt(path("good"), path("folder")),
       io::errc::cannot_open_output, "无法打开输出文件: " + path("folder") + ": " + is_folder},
  };
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#ifndef _WIN32
  // A folder as the input: the reason is the system's own (Windows says the access is denied).
  cases.push_back({"input is a folder", io::check(path("folder")), io::errc::cannot_open_input,
                   "无法打开输入文件: " + path("folder") + ": " + is_folder});
  if (::geteuid() != 0) {  // the superuser writes a read-only file
    write(path("read-only"), "old");
    fs::permissions(path("read-only"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    cases.push_back({"read-only output", io::encrypt(path("good"), path("read-only")),
                     io::errc::cannot_open_output,
                     "无法打开输出文件: " + path("read-only") + ": " + std::strerror(EACCES)});
  }
  {
    // No descriptor to spare: every one up to a low limit taken.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    io::status s = io::encrypt(path("good"), path("out"));
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    cases.push_back({"no descriptor to spare", s, io::errc::cannot_open_input,
                     "无法打开输入文件: " + path("good") + ": " + std::strerror(EMFILE)});
  }
#endif
  {
    // A cancel of each memory operation, in its own words.
    const std::string text = text_of(3u << 20);
    std::string env(io::envelope_size(text.size()), '\0');
    io::encrypt_bytes(text.data(), text.size(), env.data());
    std::string back(env.size(), '\0');
    io::options stop;
    stop.progress = [](std::uint64_t, std::uint64_t) { return false; };
    cases.push_back({"encrypt_bytes cancelled",
                     io::encrypt_bytes(text.data(), text.size(), back.data(), stop),
                     io::errc::cancelled, "加密文件时出错: cancelled"});
    cases.push_back({"decrypt_bytes cancelled",
                     io::decrypt_bytes(env.data(), env.size(), back.data(), stop),
                     io::errc::cancelled, "解密文件时出错: cancelled"});
  }
  {
    // Nothing to work on: the memory operations refuse as the file operations do.
    char none[8] = {};
    io::options counted;
    counted.progress = [](std::uint64_t, std::uint64_t) { return true; };
    cases.push_back({"encrypt_bytes of nothing", io::encrypt_bytes(none, 0, none + 1, {}),
                     io::errc::empty_input, "输入文件为空"});
    cases.push_back({"encrypt_bytes of nothing, counted",
                     io::encrypt_bytes(none, 0, none + 1, counted), io::errc::empty_input,
                     "输入文件为空"});
    cases.push_back({"decrypt_bytes of nothing", io::decrypt_bytes(none, 0, none + 1),
                     io::errc::empty_input, "输入文件为空"});
    cases.push_back({"decrypt_bytes, too short",
                     io::decrypt_bytes("\x05"
                                       "abcde",
                                       6, none),
                     io::errc::not_envelope, "文件可能已被篡改或不是有效的加密文件"});
  }
  cases.push_back({"refusal(failed)", io::refusal(io::errc::failed), io::errc::failed,
                   "加密文件时出错: failed"});
  cases.push_back({"refusal(write_failed)", io::refusal(io::errc::write_failed),
                   io::errc::write_failed, "加密文件时出错: cannot write the output"});
  for (const Case& c : cases) {
    EXPECT_EQ(c.s.code, c.code) << c.what;
    EXPECT_FALSE(c.s) << c.what;
    EXPECT_EQ(c.s.message_utf8(), c.message_utf8) << c.what;
    EXPECT_EQ(gongjv::gbk_to_utf8(c.s.message()), c.message_utf8) << c.what;
  }
  EXPECT_EQ(sink.str(), "");
  const std::vector<std::string> left = names();
  EXPECT_EQ(std::count(left.begin(), left.end(), "out"), 0);
  // Printed when asked, as one line: the text, the name as its own bytes, then the reason.
  testing::internal::CaptureStderr();
  io::write_refusal(cases[0].s);
  EXPECT_EQ(gongjv::gbk_to_utf8(testing::internal::GetCapturedStderr()),
            cases[0].message_utf8 + "\n");
  // After the caller's prefix, the program's name: the library's own words name no program.
  testing::internal::CaptureStderr();
  io::write_refusal(cases[0].s, "prog");
  io::write_refusal(io::refusal(io::errc::out_of_memory), "prog");
  io::write_refusal(io::status{}, "prog");
  EXPECT_EQ(gongjv::gbk_to_utf8(testing::internal::GetCapturedStderr()),
            "prog: " + cases[0].message_utf8 + "\nprog: out of memory\n");
}

// A name's control characters are shown as \xHH in messages; every other byte (UTF-8, GBK,
// spaces) stays as it is.
TEST(JamiIoNames, ControlCharactersAreShownEscaped) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a\nb", "a\\x0ab"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"\xe6\x96\x87 \xce\xc4", "\xe6\x96\x87 \xce\xc4"},
  };
  for (const auto& c : cases) EXPECT_EQ(io::shown_name(c.name), c.shown) << c.shown;
  const io::status s = io::encrypt("no\tsuch", "out");
  EXPECT_EQ(s.code, io::errc::cannot_open_input);
#ifdef _WIN32
  // Windows refuses a tab in a file name outright (EINVAL); POSIX finds no such file.
  EXPECT_EQ(s.message_utf8(),
            "无法打开输入文件: no\\x09such: " + std::string(std::strerror(EINVAL)));
#else
  EXPECT_EQ(s.message_utf8(),
            "无法打开输入文件: no\\x09such: " + std::string(std::strerror(ENOENT)));
#endif
}

// Progress climbs to the input's size, told at least once a MiB; every operation over a 5 MiB
// text ends with done == total.
TEST_F(JamiIo, ProgressClimbsToTheTotal) {
  const std::string text = text_of(5u << 20);
  write(path("in"), text);
  for (int op = 0; op < 3; ++op) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    io::options opt;
    opt.progress = [&](std::uint64_t done, std::uint64_t total) {
      told.emplace_back(done, total);
      return true;
    };
    const io::status s = op == 0   ? io::encrypt(path("in"), path("env"), opt)
                         : op == 1 ? io::decrypt(path("env"), path("out"), opt)
                                   : io::check(path("env"), opt);
    ASSERT_TRUE(s) << op;
    ASSERT_FALSE(told.empty()) << op;
    const std::uint64_t size = op == 0 ? text.size() : io::envelope_size(text.size());
    EXPECT_EQ(told.back(), std::make_pair(size, size)) << op;
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i - 1].first, told[i].first);
    if (op > 0) {
      EXPECT_GE(told.size(), 5u) << op;  // deciphered and told a MiB at a time
    }
  }
  EXPECT_TRUE(read(path("out")) == text);
}

// A cancel mid-way: the target keeps its content, no temporary is left, the stream gets nothing.
TEST_F(JamiIo, CancelLeavesNothingBehind) {
  const std::string text = text_of(6u << 20);
  write(path("in"), text);
  write(path("target"), "old content");
  ASSERT_TRUE(io::encrypt(path("in"), path("env")));
  for (int op = 0; op < 3; ++op) {
    int calls = 0;
    io::options opt;
    opt.progress = [&](std::uint64_t, std::uint64_t) { return ++calls < 1; };
    std::istringstream in(text);
    std::ostringstream out;
    const io::status s = op == 0   ? io::encrypt(path("in"), path("target"), opt)
                         : op == 1 ? io::decrypt(path("env"), path("target"), opt)
                                   : io::encrypt(in, out, opt);
    EXPECT_EQ(s.code, io::errc::cancelled) << op;
    EXPECT_EQ(calls, 1) << op;
    EXPECT_TRUE(read(path("target")) == "old content") << op;
    EXPECT_TRUE(out.str().empty()) << op;
    EXPECT_EQ(names(), (std::vector<std::string>{"env", "in", "target"})) << op;
  }
}

TEST(JamiIoMemory, BytesAndConstants) {
  const std::string text = text_of(1000);
  std::string env(io::envelope_size(text.size()), '\0');
  io::encrypt_bytes(text.data(), text.size(), env.data());
  EXPECT_TRUE(env == jami::encryptFiveTimes(text));
  EXPECT_EQ(static_cast<std::uint8_t>(env[0]), io::kRoundCount);
  std::string back(io::decrypt_room(env.size()), '\0');
  ASSERT_TRUE(io::decrypt_bytes(env.data(), env.size(), back.data()));
  back.resize(io::text_size(env.size()));
  EXPECT_TRUE(back == text);
  env[500] ^= 1;
  EXPECT_EQ(io::decrypt_bytes(env.data(), env.size(), back.data()).code, io::errc::not_envelope);
  EXPECT_EQ(io::decrypt_bytes(env.data(), io::kMinEnvelope - 1, back.data()).code,
            io::errc::not_envelope);
}

// The memory operations with a progress callback give the same bytes as without, for sizes
// around the 256-byte period of the rounds and the MiB they go at a time, and tell the progress
// at least once a MiB, climbing to the total.
TEST(JamiIoMemory, ProgressGivesTheSameBytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{255}, std::size_t{256},
                              std::size_t{257}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 777}) {
    SCOPED_TRACE(n);
    const std::string text = text_of(n);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    io::options opt;
    opt.progress = [&](std::uint64_t done, std::uint64_t total) {
      told.emplace_back(done, total);
      return true;
    };
    std::string env(io::envelope_size(n), '\0');
    ASSERT_TRUE(io::encrypt_bytes(text.data(), n, env.data(), opt));
    EXPECT_TRUE(env == jami::encryptFiveTimes(text));
    for (int op = 0; op < 2; ++op) {
      const std::uint64_t size = op == 0 ? n : env.size();
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back(), std::make_pair(size, size)) << op;
      EXPECT_GE(told.size(), 1 + size / kMiB) << op;
      for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1].first, told[i].first) << op;
        EXPECT_EQ(told[i].second, size) << op;
      }
      if (op == 1) break;
      told.clear();
      std::string back(io::decrypt_room(env.size()), '\0');
      ASSERT_TRUE(io::decrypt_bytes(env.data(), env.size(), back.data(), opt));
      back.resize(io::text_size(env.size()));
      EXPECT_TRUE(back == text);
    }
    // A changed byte is refused as without a callback.
    env[env.size() / 2] ^= 0x10;
    std::string back(io::decrypt_room(env.size()), '\0');
    EXPECT_EQ(io::decrypt_bytes(env.data(), env.size(), back.data(), opt).code,
              io::errc::not_envelope);
  }
}

// A memory operation whose callback answers false stops there with errc::cancelled.
TEST(JamiIoMemory, CancelStopsAtTheReport) {
  const std::string text = text_of(std::size_t{3} << 20);
  std::string env(io::envelope_size(text.size()), '\0');
  io::encrypt_bytes(text.data(), text.size(), env.data());
  std::string back(io::decrypt_room(env.size()), '\0');
  for (int op = 0; op < 2; ++op) {
    int calls = 0;
    std::uint64_t last = 0;
    io::options opt;
    opt.progress = [&](std::uint64_t done, std::uint64_t) {
      last = done;
      return ++calls < 2;
    };
    std::string out(env.size(), '\0');
    const io::status s = op == 0 ? io::encrypt_bytes(text.data(), text.size(), out.data(), opt)
                                 : io::decrypt_bytes(env.data(), env.size(), back.data(), opt);
    EXPECT_EQ(s.code, io::errc::cancelled) << op;
    EXPECT_EQ(calls, 2) << op;
    EXPECT_LT(last, text.size()) << op;  // stopped mid-way, not at the end
  }
}

}  // namespace
