// Whole-file encryption of jami: round trips, every refusal with its message,
// same-path replacement and write failures that must not destroy data.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>

#include "gongjv/jami.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#endif

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kOpenInput =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE: ";  // 无法打开输入文件:
const std::string kEmptyInput = "\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5";  // 输入文件为空
const std::string kNotEnvelope =  // 文件可能已被篡改或不是有效的加密文件
    "\xCE\xC4\xBC\xFE\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xB4\xDB\xB8\xC4\xBB\xF2\xB2\xBB\xCA\xC7\xD3"
    "\xD0\xD0\xA7\xB5\xC4"
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE";
const std::string kOpenOutput =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE: ";  // 无法打开输出文件:
const std::string kEncryptError =
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";  // 加密文件时出错:
const std::string kDecryptError =
    "\xBD\xE2\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";  // 解密文件时出错:

class JamiFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("jami_file_test_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

// Runs f with the standard error stream captured; returns what it wrote.
template <class F>
std::string stderr_of(F f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(JamiFile, RoundTripKeepsEveryByte) {
  static const char head[] = "line\r\nzero\0byte \xB2\xE2\xCA\xD4 \xFF\x80";
  std::string data(head, sizeof head - 1);
  std::mt19937 rng(3);
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>(rng()));
  write("plain.bin", data);
  std::string err = stderr_of([&] {
    EXPECT_TRUE(jami::encryptFile(path("plain.bin"), path("enc.bin")));
    EXPECT_TRUE(jami::isEncryptedFileValid(path("enc.bin")));
    EXPECT_TRUE(jami::decryptFile(path("enc.bin"), path("back.bin")));
  });
  EXPECT_EQ(err, "");
  std::string enc = read("enc.bin");
  EXPECT_EQ(enc, jami::encryptFiveTimes(data));
  EXPECT_EQ(read("back.bin"), data);
  EXPECT_EQ(listing(), (std::set<std::string>{"plain.bin", "enc.bin", "back.bin"}));
}

// Files from a few MiB up are held in huge-page buffers (encryption) or read in many windows
// from their end (decryption): the round trip, the equality with the in-memory envelope and the
// refusal of a damaged file must hold there too; a damaged file is refused as such even when the
// output could not be written either, and leaves no temporary file.
TEST_F(JamiFile, LargeFileRoundTripAndDamage) {
  std::string data((std::size_t{4} << 20) + 3, '\0');
  std::mt19937 rng(11);
  for (char& c : data) c = static_cast<char>(rng());
  write("big", data);
  ASSERT_TRUE(jami::encryptFile(path("big"), path("big.enc")));
  std::string enc = read("big.enc");
  EXPECT_TRUE(enc == jami::encryptFiveTimes(data));
  ASSERT_TRUE(jami::decryptFile(path("big.enc"), path("big.out")));
  EXPECT_TRUE(read("big.out") == data);
  enc[enc.size() / 2] = static_cast<char>(enc[enc.size() / 2] ^ 1);
  write("big.bad", enc);
  EXPECT_FALSE(jami::isEncryptedFileValid(path("big.bad")));
  std::string err =
      stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("big.bad"), path("big.out"))); });
  EXPECT_EQ(err, kNotEnvelope + "\n");
  EXPECT_TRUE(read("big.out") == data);
  const std::string nowhere = path("no/such/folder/out");
  err = stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("big.bad"), nowhere)); });
  EXPECT_EQ(err, kNotEnvelope + "\n");
  EXPECT_EQ(listing(), (std::set<std::string>{"big", "big.enc", "big.out", "big.bad"}));
}

// Above 16 MiB encryption reads the file in windows from its end instead of holding it.
TEST_F(JamiFile, FileAbove16MiBIsEncipheredWhileRead) {
  std::string data((std::size_t{17} << 20) + 5, '\0');
  std::mt19937 rng(13);
  for (char& c : data) c = static_cast<char>(rng());
  write("huge", data);
  ASSERT_TRUE(jami::encryptFile(path("huge"), path("huge.enc")));
  EXPECT_TRUE(read("huge.enc") == jami::encryptFiveTimes(data));
  ASSERT_TRUE(jami::decryptFile(path("huge.enc"), path("huge.out")));
  EXPECT_TRUE(read("huge.out") == data);
  EXPECT_EQ(listing(), (std::set<std::string>{"huge", "huge.enc", "huge.out"}));
}

TEST_F(JamiFile, OneByteFile) {
  write("one", "Q");
  ASSERT_TRUE(jami::encryptFile(path("one"), path("one.enc")));
  std::string enc = read("one.enc");
  ASSERT_EQ(enc.size(), 7u);
  EXPECT_EQ(enc[0], 5);
  ASSERT_TRUE(jami::decryptFile(path("one.enc"), path("one.out")));
  EXPECT_EQ(read("one.out"), "Q");
}

TEST_F(JamiFile, RefusalsReportOneLineAndCreateNothing) {
  write("empty", "");
  write("text.txt", "just some text\n");
  write("armour.txt", jami::encryptToHex("hello"));
  write("five", "\x05");
  struct Case {
    const char* name;
    bool encrypt;
    std::string in;
    std::string expected_err;
  };
  const std::string missing = path("missing"), no_such = std::string(": ") + std::strerror(ENOENT);
  const Case cases[] = {
      {"encrypt missing input", true, missing, kOpenInput + missing + no_such + "\n"},
      {"decrypt missing input", false, missing, kOpenInput + missing + no_such + "\n"},
      {"encrypt empty input", true, path("empty"), kEmptyInput + "\n"},
      {"decrypt empty input", false, path("empty"), kEmptyInput + "\n"},
      {"decrypt plain text", false, path("text.txt"), kNotEnvelope + "\n"},
      {"decrypt hex armour", false, path("armour.txt"), kNotEnvelope + "\n"},
      {"decrypt lone round-count byte", false, path("five"), kNotEnvelope + "\n"},
  };
  for (const Case& c : cases) {
    std::string err = stderr_of([&] {
      bool ok =
          c.encrypt ? jami::encryptFile(c.in, path("out")) : jami::decryptFile(c.in, path("out"));
      EXPECT_FALSE(ok) << c.name;
    });
    EXPECT_EQ(err, c.expected_err) << c.name;
    EXPECT_FALSE(exists("out")) << c.name;
  }
  // An output folder that does not exist.
  write("in", "data");
  const std::string nowhere = path("no/such/folder/out");
  std::string err = stderr_of([&] { EXPECT_FALSE(jami::encryptFile(path("in"), nowhere)); });
  EXPECT_EQ(err, kOpenOutput + nowhere + no_such + "\n");
  ASSERT_TRUE(jami::encryptFile(path("in"), path("in.enc")));
  err = stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("in.enc"), nowhere)); });
  EXPECT_EQ(err, kOpenOutput + nowhere + no_such + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(JamiFile, ValidationIsSilent) {
  write("empty", "");
  write("text.txt", "hello");
  write("in", "data");
  ASSERT_TRUE(jami::encryptFile(path("in"), path("in.enc")));
  std::string err = stderr_of([&] {
    EXPECT_FALSE(jami::isEncryptedFileValid(path("missing")));
    EXPECT_FALSE(jami::isEncryptedFileValid(path("empty")));
    EXPECT_FALSE(jami::isEncryptedFileValid(path("text.txt")));
    EXPECT_TRUE(jami::isEncryptedFileValid(path("in.enc")));
  });
  EXPECT_EQ(err, "");
}

TEST_F(JamiFile, AnyChangedByteIsRefusedAndTheOldOutputStays) {
  write("in", "a short secret");
  ASSERT_TRUE(jami::encryptFile(path("in"), path("enc")));
  const std::string enc = read("enc");
  write("out", "previous");
  for (std::size_t pos = 0; pos < enc.size(); ++pos) {
    std::string bad = enc;
    bad[pos] = static_cast<char>(bad[pos] ^ 0x41);
    write("bad", bad);
    EXPECT_FALSE(jami::isEncryptedFileValid(path("bad"))) << pos;
    std::string err =
        stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("bad"), path("out"))) << pos; });
    EXPECT_EQ(err, kNotEnvelope + "\n") << pos;
  }
  EXPECT_EQ(read("out"), "previous");
}

TEST_F(JamiFile, SamePathIsReplacedInPlace) {
  const std::string data = "replace me \xB2\xE2";
  write("f", data);
  ASSERT_TRUE(jami::encryptFile(path("f"), path("f")));
  EXPECT_EQ(read("f"), jami::encryptFiveTimes(data));
  ASSERT_TRUE(jami::decryptFile(path("f"), path("f")));
  EXPECT_EQ(read("f"), data);
  // A failed decryption leaves the file as it was.
  std::string err = stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("f"), path("f"))); });
  EXPECT_EQ(err, kNotEnvelope + "\n");
  EXPECT_EQ(read("f"), data);
  EXPECT_EQ(listing(), std::set<std::string>{"f"});
}

#ifndef _WIN32
TEST_F(JamiFile, ReplacingKeepsPermissionBits) {
  write("in", "data");
  write("out", "old");
  ASSERT_EQ(::chmod(path("out").c_str(), 0640), 0);
  ASSERT_TRUE(jami::encryptFile(path("in"), path("out")));
  struct stat st {};
  ASSERT_EQ(::stat(path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read("out"), jami::encryptFiveTimes("data"));
}

// A write that fails half-way (file-size limit in a child process) is reported, and the previous
// content of the output survives with no temporary file left behind.
TEST_F(JamiFile, WriteFailureIsReportedAndKeepsThePreviousFile) {
  std::string big(200000, 'b');
  write("in", big);
  ASSERT_TRUE(jami::encryptFile(path("in"), path("in.enc")));
  write("out", "previous content");
  for (bool encrypt : {true, false}) {
    const std::string errfile = path(encrypt ? "err1" : "err2");
    pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = 4096;
      ::setrlimit(RLIMIT_FSIZE, &lim);
      if (std::freopen(errfile.c_str(), "w", stderr) == nullptr) std::_Exit(3);
      bool ok = encrypt ? jami::encryptFile(path("in"), path("out"))
                        : jami::decryptFile(path("in.enc"), path("out"));
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "encrypt=" << encrypt;
    EXPECT_EQ(read("out"), "previous content");
    std::string err = read(encrypt ? "err1" : "err2");
    const std::string& head = encrypt ? kEncryptError : kDecryptError;
    EXPECT_EQ(err, head + std::strerror(EFBIG) + "\n");
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"in", "in.enc", "out", "err1", "err2"}));
}

// An input of unknown size (a pipe) is read to its end, however much it delivers, and opened only
// once (a writer whose reader closes early would get SIGPIPE).
TEST_F(JamiFile, PipeInputIsReadToTheEnd) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Feeds bytes into the pipe once a reader has it open (waiting a few seconds at most).
  auto feed = [&](const std::string& bytes) {
    return std::thread([&fifo, bytes] {
      int fd = -1;
      for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      for (std::size_t done = 0; done < bytes.size();) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
      }
      ::close(fd);
    });
  };
  std::string data(300001, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = static_cast<char>(rng());
  std::thread writer = feed(data);
  bool ok = jami::encryptFile(fifo, path("enc"));
  writer.join();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(read("enc") == jami::encryptFiveTimes(data));

  writer = feed(read("enc"));
  ok = jami::decryptFile(fifo, path("back"));
  writer.join();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(read("back") == data);
}

TEST_F(JamiFile, WritingToAFullDeviceIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  write("in", "some data");
  ASSERT_TRUE(jami::encryptFile(path("in"), path("in.enc")));
  std::string err = stderr_of([&] { EXPECT_FALSE(jami::encryptFile(path("in"), "/dev/full")); });
  EXPECT_EQ(err, kEncryptError + std::strerror(ENOSPC) + "\n");
  err = stderr_of([&] { EXPECT_FALSE(jami::decryptFile(path("in.enc"), "/dev/full")); });
  EXPECT_EQ(err, kDecryptError + std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));  // written directly, never replaced
}

// A folder as the input is one that cannot be opened; a folder as the output is refused too.
TEST_F(JamiFile, FolderAsInputOrOutputIsRefused) {
  fs::create_directories(dir_ / "sub");
  write("in", "data");
  std::string err = stderr_of([&] {
    EXPECT_FALSE(jami::encryptFile(path("sub"), path("out")));
    EXPECT_FALSE(jami::decryptFile(path("sub"), path("out")));
    EXPECT_FALSE(jami::isEncryptedFileValid(path("sub")));
  });
  const std::string is_folder = std::string(": ") + std::strerror(EISDIR) + "\n";
  EXPECT_EQ(err, kOpenInput + path("sub") + is_folder + kOpenInput + path("sub") + is_folder);
  err = stderr_of([&] { EXPECT_FALSE(jami::encryptFile(path("in"), path("sub"))); });
  EXPECT_EQ(err, kOpenOutput + path("sub") + is_folder);
  EXPECT_EQ(listing(), (std::set<std::string>{"in", "sub"}));
}

// A read that fails is a refusal with the system's reason, never the end of the input (reading
// this process's memory from address 0 fails with EIO); a file that says it is empty but is not
// (as files of /proc do) is read to its end.
TEST_F(JamiFile, ReadErrorsAreRefusedAndSizeZeroFilesAreRead) {
  if (!fs::exists("/proc/self/mem") || !fs::exists("/proc/version"))
    GTEST_SKIP() << "no /proc here";
  std::string err = stderr_of([&] {
    EXPECT_FALSE(jami::encryptFile("/proc/self/mem", path("out")));
    EXPECT_FALSE(jami::decryptFile("/proc/self/mem", path("out")));
    EXPECT_FALSE(jami::isEncryptedFileValid("/proc/self/mem"));
  });
  const std::string reason = std::strerror(EIO);
  EXPECT_EQ(err, kEncryptError + reason + "\n" + kDecryptError + reason + "\n");
  EXPECT_FALSE(exists("out"));
  std::ifstream version("/proc/version", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(version), {});
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(jami::encryptFile("/proc/version", path("version.jm")));
  EXPECT_EQ(read("version.jm"), jami::encryptFiveTimes(text));
}

// An endless input that cannot be an envelope is refused from its first byte, under a memory limit
// that holding it would break.
TEST_F(JamiFile, EndlessNonEnvelopeIsRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a memory limit cannot be set under AddressSanitizer";
#else
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  if (const char* emulator = std::getenv("JICHUAN_TEST_EMULATOR"))
    GTEST_SKIP() << emulator << " does not apply a memory limit (RLIMIT_AS) to the program it runs";
  const std::string errfile = path("err");
  pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = std::size_t{512} << 20;
    ::setrlimit(RLIMIT_AS, &lim);
    if (std::freopen(errfile.c_str(), "w", stderr) == nullptr) std::_Exit(3);
    const bool valid = jami::isEncryptedFileValid("/dev/zero");
    const bool ok = jami::decryptFile("/dev/zero", path("out"));
    std::_Exit(valid || ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read("err"), kNotEnvelope + "\n");
  EXPECT_EQ(listing(), std::set<std::string>{"err"});
#endif
}

// Symbolic links stay links and their targets receive the content; a link loop is refused.
TEST_F(JamiFile, LinksAreWrittenThrough) {
  write("in", "linked");
  write("target", "old");
  ASSERT_EQ(::symlink("target", path("live").c_str()), 0);
  ASSERT_EQ(::symlink("made", path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
  const std::string env = jami::encryptFiveTimes("linked");
  for (const char* link : {"live", "dangling"}) {
    ASSERT_TRUE(jami::encryptFile(path("in"), path(link))) << link;
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  }
  EXPECT_EQ(read("target"), env);
  EXPECT_EQ(read("made"), env);
  std::string err = stderr_of([&] { EXPECT_FALSE(jami::encryptFile(path("in"), path("loop1"))); });
  EXPECT_EQ(err, kOpenOutput + path("loop1") + ": " + std::strerror(ELOOP) + "\n");
  EXPECT_EQ(listing(),
            (std::set<std::string>{"in", "target", "live", "dangling", "made", "loop1", "loop2"}));
}

// Names reach the error stream as their own bytes, control characters escaped.
TEST_F(JamiFile, NamesInMessagesAreEscaped) {
  const std::string name = path("a\x1b[2J\x07\xE4\xB8\x8D");
  std::string err = stderr_of([&] { EXPECT_FALSE(jami::encryptFile(name, path("out"))); });
  EXPECT_EQ(err,
            kOpenInput + path("a\\x1b[2J\\x07\xE4\xB8\x8D") + ": " + std::strerror(ENOENT) + "\n");
}

// A new file is created with the mode the umask gives; a replaced one keeps its owner and group
// (the process runs as root or owns the file either way).
TEST_F(JamiFile, NewFilesFollowTheUmaskAndOwnersAreKept) {
  write("in", "data");
  const mode_t old = ::umask(027);
  const bool ok = jami::encryptFile(path("in"), path("new"));
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(path("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  write("owned", "old");
  ASSERT_EQ(::chown(path("owned").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(jami::encryptFile(path("in"), path("owned")));
  ASSERT_EQ(::stat(path("owned").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}
#endif

#ifdef _WIN32
// A target that another program holds open is refused as an output that cannot be opened, whether
// it refuses writers (found when opening) or only its replacement (found when renaming); it keeps
// its content and no temporary file stays.
TEST_F(JamiFile, TargetHeldByAnotherProgramIsRefused) {
  write("in", "data");
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    write("out", "old");
    HANDLE h = CreateFileA(path("out").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string err =
        stderr_of([&] { EXPECT_FALSE(jami::encryptFile(path("in"), path("out"))) << share; });
    CloseHandle(h);
    EXPECT_EQ(err, kOpenOutput + path("out") + ": the target is in use\n") << share;
    EXPECT_EQ(read("out"), "old") << share;
    EXPECT_EQ(listing(), (std::set<std::string>{"in", "out"})) << share;
  }
}
#endif

}  // namespace
