// The jami cipher: layers, rounds, envelope, hex armour, the text holder, the
// self-test and file encryption. The layer functions are the plain definition
// of the cipher; the round operations run the fused kernels of jami_kernels.
#include "gongjv/jami.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <utility>

#include "jami_files.h"
#include "jami_kernels.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jd = gongjv::jami_detail;

namespace {

using u8 = std::uint8_t;

const u8* bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }
u8* bytes(std::string& s) { return reinterpret_cast<u8*>(s.data()); }

// From this size on, a fresh buffer is worth backing with huge pages: first touches of fresh
// memory are costly page by page, and a 2 MiB page takes one fault instead of 512.
constexpr std::size_t huge_from = std::size_t{4} << 20;
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;

// Asks for huge pages on the whole pages inside [p, p + n); the kernel uses them for every
// 2 MiB-aligned stretch that lies inside. Only advice: nothing happens where it is not supported.
void advise_huge(void* p, std::size_t n) {
#ifdef _WIN32
  (void)p;
  (void)n;
#else
  const auto lo =
      (reinterpret_cast<std::uintptr_t>(p) + small_page - 1) & ~std::uintptr_t{small_page - 1};
  const auto hi = (reinterpret_cast<std::uintptr_t>(p) + n) & ~std::uintptr_t{small_page - 1};
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
}

// Reserves room for n bytes in an empty result string; a large one is advised before its storage
// is first touched.
void reserve_result(std::string& s, std::size_t n) {
  s.reserve(n);
  if (n >= huge_from) advise_huge(s.data(), s.capacity());
}

// Sizes an empty result string to n zero bytes (reserved and advised first).
void size_result(std::string& s, std::size_t n) {
  reserve_result(s, n);
  s.resize(n);
}

// Writes the envelope of src[0..n) (n >= 1) to dst[0..n+6).
void encipher(const u8* src, std::size_t n, u8* dst) {
  dst[0] = 5;
  jd::encrypt5(jd::best_path(), src, n, dst);
}

// Whether data[0..len) can be the envelope of a non-empty text: a body of fewer than six bytes
// can only decipher to the empty text (or fail), and the round-count byte must be 5.
bool envelope_shape(const u8* data, std::size_t len) { return len >= 7 && data[0] == 5; }

// Deciphers an envelope of that shape into dst, which has room for len - 2 bytes; true when every
// round's checksum held, the text being dst[0..len-6).
bool decipher(const u8* data, std::size_t len, u8* dst) {
  return jd::decrypt5(jd::best_path(), data + 1, len - 1, dst);
}

}  // namespace

// ---- layers ---------------------------------------------------------------------

std::string jami::layer1_bitwise(const std::string& data, bool encrypt) {
  std::string result = data;
  for (std::size_t i = 0; i < result.size(); ++i) {
    u8 x = static_cast<u8>(result[i]);
    u8 q = static_cast<u8>(i & 0xFF);
    if (encrypt) {
      x = static_cast<u8>(jd::rotr8(x, 1) ^ layer1_mask ^ q);
    } else {
      x = jd::rotl8(static_cast<u8>(x ^ q ^ layer1_mask), 1);
    }
    result[i] = static_cast<char>(x);
  }
  return result;
}

std::string jami::layer2_permutation(const std::string& data, bool /*encrypt*/) {
  return std::string(data.rbegin(), data.rend());
}

std::string jami::layer3_sbox(const std::string& data, bool encrypt) {
  const auto& sbox = jd::sbox;
  const auto& inverse_sbox = jd::inverse_sbox;
  std::string result = data;
  for (char& c : result) {
    u8 x = static_cast<u8>(c);
    if (encrypt) {
      x = static_cast<u8>(jd::rotl8(sbox[x], 2) ^ layer3_mask);
    } else {
      x = inverse_sbox[jd::rotr8(static_cast<u8>(x ^ layer3_mask), 2)];
    }
    c = static_cast<char>(x);
  }
  return result;
}

std::string jami::layer4_diffusion(const std::string& data, bool encrypt) {
  std::string result = data;
  if (result.size() < 2) return result;
  if (encrypt) {
    for (std::size_t i = 1; i < result.size(); ++i)
      result[i] = static_cast<char>(result[i] ^ result[i - 1]);
  } else {
    for (std::size_t i = result.size() - 1; i >= 1; --i)
      result[i] = static_cast<char>(result[i] ^ result[i - 1]);
  }
  return result;
}

std::string jami::layer5_checksum(const std::string& data, bool encrypt) {
  if (encrypt) {
    u8 c = 0;
    for (char b : data) c ^= static_cast<u8>(b);
    std::string result = data;
    result.push_back(static_cast<char>(c));
    return result;
  }
  if (data.empty()) return std::string();
  u8 c = 0;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) c ^= static_cast<u8>(data[i]);
  if (c != static_cast<u8>(data.back())) throw std::runtime_error("Checksum verification failed");
  return data.substr(0, data.size() - 1);
}

// ---- rounds and envelope --------------------------------------------------------

std::string jami::encryptOnce(const std::string& data) {
  if (data.empty()) return std::string();
  std::string result;
  size_result(result, data.size() + 1);
  jd::encrypt1(jd::best_path(), bytes(data), data.size(), bytes(result));
  return result;
}

std::string jami::decryptOnce(const std::string& data) {
  if (data.empty()) return std::string();
  std::string result;
  size_result(result, data.size() - 1);
  if (!jd::decrypt1(jd::best_path(), bytes(data), data.size(), bytes(result)))
    throw std::runtime_error("Checksum verification failed");
  return result;
}

std::string jami::encryptFiveTimes(const std::string& data) {
  if (data.empty()) return std::string(1, '\x05');
  std::string result;
  size_result(result, data.size() + 6);
  encipher(bytes(data), data.size(), bytes(result));
  return result;
}

std::string jami::decryptFiveTimes(const std::string& data) {
  if (!envelope_shape(bytes(data), data.size())) return std::string();
  try {
    std::string result;
    reserve_result(result, data.size() - 6);
    if (!jd::decrypt5_append(jd::best_path(), bytes(data) + 1, data.size() - 1, result))
      return std::string();
    return result;
  } catch (...) {
    return std::string();
  }
}

// ---- hex armour -------------------------------------------------------------------

std::string jami::toHex(const std::string& data) {
  std::string result;
  size_result(result, 2 * data.size());
  jd::hex_encode(bytes(data), data.size(), result.data());
  return result;
}

std::string jami::fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::string();
  std::string result;
  size_result(result, hex.size() / 2);
  if (!jd::hex_decode(hex.data(), hex.size(), bytes(result))) return std::string();
  return result;
}

bool jami::canDecryptHex(const std::string& hex) {
  try {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    std::string raw = fromHex(hex);
    if (raw.empty()) return false;
    return !decryptFiveTimes(raw).empty();
  } catch (...) {
    return false;
  }
}

std::string jami::encryptToHex(const std::string& data) { return toHex(encryptFiveTimes(data)); }

std::string jami::decryptFromHex(const std::string& hex) {
  try {
    if (!canDecryptHex(hex)) return std::string();
    return decryptFiveTimes(fromHex(hex));
  } catch (...) {
    return std::string();
  }
}

// ---- the text holder --------------------------------------------------------------

std::string jami::jiami() const { return encryptToHex(text_); }

std::string jami::jiami(std::string text) const { return encryptToHex(text); }

void jami::jiami_zj() {
  std::string armour = encryptToHex(text_);
  text_ = std::move(armour);
}

bool jami::pdjiemi() const { return canDecryptHex(text_); }

bool jami::pdjiemi(std::string text) const { return canDecryptHex(text); }

std::string jami::jiemi() const {
  if (!canDecryptHex(text_)) std::exit(EXIT_FAILURE);
  return decryptFromHex(text_);
}

std::string jami::jiemi(std::string text) const {
  if (!canDecryptHex(text)) std::exit(EXIT_FAILURE);
  return decryptFromHex(text);
}

void jami::jiemi_zj() {
  if (!canDecryptHex(text_)) std::exit(EXIT_FAILURE);
  std::string plain = decryptFromHex(text_);
  text_ = std::move(plain);
}

// ---- self-test ----------------------------------------------------------------------

bool jami::test() {
  const char* const pass = "\xCD\xA8\xB9\xFD";  // 通过
  const char* const fail = "\xCA\xA7\xB0\xDC";  // 失败
  auto verdict = [&](const char* label, bool ok) {
    std::cout << label << (ok ? pass : fail) << '\n' << std::flush;
    return ok;
  };
  std::cout << "=== \xB2\xE2\xCA\xD4\xBC\xD3\xC3\xDC\xBD\xE2\xC3\xDC\xB9\xA6\xC4\xDC ===" << '\n'
            << std::flush;  // === 测试加密解密功能 ===

  bool all = true;
  // "Hello, World! 你好，世界！"
  const std::string text1 = "Hello, World! \xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1";
  std::string envelope1 = encryptFiveTimes(text1);
  std::string armour1 = toHex(envelope1);
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "1 - \xBB\xF9\xB1\xBE\xD7\xD6\xB7\xFB\xB4\xAE: ",  // 测试1 - 基本字符串:
      decryptFiveTimes(envelope1) == text1);
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "2 - canDecryptHex\xD1\xE9\xD6\xA4\xD3\xD0\xD0\xA7\xC3\xDC\xCE\xC4: ",  // 测试2 -
                                                                              // canDecryptHex验证有效密文:
      canDecryptHex(armour1));
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "3 - canDecryptHex\xBC\xEC\xB2\xE2\xCE\xDE\xD0\xA7\xC3\xDC\xCE\xC4: ",  // 测试3 -
                                                                              // canDecryptHex检测无效密文:
      !canDecryptHex("0123456789ABCDEF"));
  std::string tampered = armour1;
  if (tampered.size() > 4) tampered[2] = tampered[2] == '0' ? '1' : '0';
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "4 - \xBC\xEC\xB2\xE2\xB4\xDB\xB8\xC4\xB5\xC4\xC3\xDC\xCE\xC4: ",  // 测试4 - 检测篡改的密文:
      !canDecryptHex(tampered));
  std::string armour5 = toHex(encryptFiveTimes(std::string()));
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "5 - \xBF\xD5\xD7\xD6\xB7\xFB\xB4\xAE\xB4\xA6\xC0\xED: ",  // 测试5 - 空字符串处理:
      !canDecryptHex(armour5));
  // "这是一个很长的测试文本，用于测试加密算法对长文本的处理能力。This is ... texts. " and 1000
  // letters A
  std::string text6 =
      "\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xBA\xDC\xB3\xA4\xB5\xC4\xB2\xE2\xCA\xD4\xCE\xC4\xB1\xBE\xA3"
      "\xAC\xD3\xC3"
      "\xD3\xDA\xB2\xE2\xCA\xD4\xBC\xD3\xC3\xDC\xCB\xE3\xB7\xA8\xB6\xD4\xB3\xA4\xCE\xC4\xB1\xBE\xB5"
      "\xC4\xB4\xA6"
      "\xC0\xED\xC4\xDC\xC1\xA6\xA1\xA3"
      "This is a long test text to test the encryption algorithm's ability to handle long texts. ";
  text6.append(1000, 'A');
  all &= verdict(
      "\xB2\xE2\xCA\xD4"
      "6 - \xB3\xA4\xCE\xC4\xB1\xBE\xB4\xA6\xC0\xED: ",  // 测试6 - 长文本处理:
      decryptFiveTimes(encryptFiveTimes(text6)) == text6);
  return all;
}

// ---- files ----------------------------------------------------------------------------

namespace {

// "无法打开输入文件: "
const char* const msg_open_input =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE: ";
// "输入文件为空"
const char* const msg_empty_input = "\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5";
// "文件可能已被篡改或不是有效的加密文件"
const char* const msg_not_envelope =
    "\xCE\xC4\xBC\xFE\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xB4\xDB\xB8\xC4\xBB\xF2\xB2\xBB\xCA\xC7\xD3"
    "\xD0\xD0\xA7\xB5\xC4"
    "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE";
// "无法打开输出文件: "
const char* const msg_open_output =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE: ";
// "加密文件时出错: "
const char* const msg_encrypt_error = "\xBC\xD3\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";
// "解密文件时出错: "
const char* const msg_decrypt_error = "\xBD\xE2\xC3\xDC\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xB4\xED: ";

void report(const char* text, const std::string& tail = std::string()) {
  std::cerr << text << tail << '\n' << std::flush;
}

// Thrown when writing or closing the output fails; carries the system's reason.
struct write_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string errno_text(int err) { return std::strerror(err); }

#ifdef _WIN32
using stat_t = struct _stat64;
int stat_path(const std::string& p, stat_t* st) { return _stat64(p.c_str(), st); }
int fstat_fd(int fd, stat_t* st) { return _fstat64(fd, st); }
int open_read(const std::string& p) { return _open(p.c_str(), _O_RDONLY | _O_BINARY); }
int close_fd(int fd) { return _close(fd); }
long long read_fd(int fd, void* buf, std::size_t n) {
  return _read(fd, buf, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
long long write_fd(int fd, const void* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
// Reads n bytes at offset off; false when fewer are there.
bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n) {
  if (_lseeki64(fd, static_cast<long long>(off), SEEK_SET) < 0) return false;
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    long long r = read_fd(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}
// Tells the system which bytes will be read soon (nothing to tell on this platform).
void will_read(int, std::uint64_t, std::size_t) {}
bool is_regular(const stat_t& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
int unlink_path(const std::string& p) { return _unlink(p.c_str()); }
#else
using stat_t = struct stat;
int stat_path(const std::string& p, stat_t* st) { return ::stat(p.c_str(), st); }
int fstat_fd(int fd, stat_t* st) { return ::fstat(fd, st); }
int open_read(const std::string& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); }
int close_fd(int fd) { return ::close(fd); }
long long read_fd(int fd, void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
long long write_fd(int fd, const void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::write(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
// Reads n bytes at offset off; false when fewer are there.
bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}
// Tells the system which bytes will be read soon (the file is read backwards, which its own
// read-ahead does not foresee).
void will_read(int fd, std::uint64_t off, std::size_t n) {
#ifdef POSIX_FADV_WILLNEED
  ::posix_fadvise(fd, static_cast<off_t>(off), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
#else
  (void)fd;
  (void)off;
  (void)n;
#endif
}
bool is_regular(const stat_t& st) { return S_ISREG(st.st_mode); }
int unlink_path(const std::string& p) { return ::unlink(p.c_str()); }
#endif

// A byte buffer for whole files. Its bytes start undefined: nothing is zeroed, the writer is the
// first to touch them. A large one (POSIX) is an anonymous mapping aligned to 2 MiB and advised to
// use huge pages, so its first touch faults 2 MiB at a time and a file read into it is copied
// page-aligned; a small one comes from new[].
class byte_buffer {
 public:
  byte_buffer() = default;
  explicit byte_buffer(std::size_t capacity) { allocate(capacity); }
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  ~byte_buffer() { release(); }

  u8* data() { return data_; }
  const u8* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Sets how many bytes count (at most the capacity).
  void set_size(std::size_t n) { size_ = n; }
  // Grows the capacity to at least n, keeping the bytes that count.
  void grow(std::size_t n) {
    if (n <= capacity_) return;
    byte_buffer bigger(n);
    if (size_ > 0) std::memcpy(bigger.data_, data_, size_);
    bigger.size_ = size_;
    swap(bigger);
  }
  // Frees the storage.
  void clear() {
    byte_buffer none;
    swap(none);
  }
  // Exchanges the storage of two buffers.
  void swap(byte_buffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    std::swap(mapped_, o.mapped_);
  }

 private:
  void allocate(std::size_t n) {
    if (n == 0) return;
#ifndef _WIN32
    if (n >= huge_from) {
      if (n > SIZE_MAX - 2 * huge_page) throw std::bad_alloc();
      const std::size_t len = (n + small_page - 1) & ~(small_page - 1);
      // Map 2 MiB more than needed and keep the 2 MiB-aligned part.
      void* raw = ::mmap(nullptr, len + huge_page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw == MAP_FAILED) throw std::bad_alloc();
      const auto start = reinterpret_cast<std::uintptr_t>(raw);
      const auto aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
      if (aligned > start) ::munmap(raw, aligned - start);
      ::munmap(reinterpret_cast<void*>(aligned + len), start + huge_page - aligned);  // never empty
      data_ = reinterpret_cast<u8*>(aligned);
      ::madvise(data_, len, MADV_HUGEPAGE);
      mapped_ = len;
      capacity_ = n;
      return;
    }
#endif
    data_ = new u8[n];
    capacity_ = n;
  }
  void release() noexcept {
#ifndef _WIN32
    if (mapped_ != 0) {
      ::munmap(data_, mapped_);
      data_ = nullptr;
      mapped_ = 0;
      return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
  }

  u8* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;  // length of the mapping, 0 when data_ is from new[]
};

// Reads everything an open input yields, from where it stands, into `out`. A regular file is read
// into one buffer sized by its size, with one byte to spare so that reaching its end needs no
// second buffer; a file that grows meanwhile, and an input of unknown size (a pipe, a device),
// grow the buffer.
void read_all(int fd, byte_buffer& out) {
  stat_t st{};
  std::size_t expected = 0;
  if (fstat_fd(fd, &st) == 0 && is_regular(st) && st.st_size > 0)
    expected = static_cast<std::size_t>(st.st_size);
  out.clear();
  out.grow(expected > 0 ? expected + 1 : 65536);
  for (;;) {
    if (out.size() == out.capacity()) out.grow(2 * out.capacity());
    long long r = read_fd(fd, out.data() + out.size(), out.capacity() - out.size());
    if (r <= 0) break;  // end of file; a read error ends the content too
    out.set_size(out.size() + static_cast<std::size_t>(r));
  }
}

#ifndef _WIN32
// The file a path finally names when it is a symbolic link (so the link itself stays).
std::string resolve_link(const std::string& path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string r = real;
      std::free(real);
      return r;
    }
  }
  return path;
}
#endif

enum class out_status { written, cannot_open };

// The output file of a writing operation. A regular (or new) target is written to a temporary file
// beside it and renamed over the target when complete, keeping the old file's permission bits;
// other targets (devices, pipes) are written directly. Until commit() the target keeps its
// previous content; an output dropped unfinished leaves no temporary file behind.
class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() { abandon(); }

  // Opens the target for writing; false when it cannot be opened.
  bool open(const std::string& path_in) {
#ifdef _WIN32
    path_ = path_in;
#else
    path_ = resolve_link(path_in);
#endif
    stat_t st{};
    const bool exists = stat_path(path_, &st) == 0;
    if (exists && !is_regular(st)) {
#ifdef _WIN32
      fd_ = _open(path_.c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC);
#else
      fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
      return fd_ >= 0;
    }
    if (exists) {
      // The target must be writable by us, as opening it for writing would require.
#ifdef _WIN32
      int probe = _open(path_.c_str(), _O_WRONLY | _O_BINARY);
#else
      int probe = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
#endif
      if (probe < 0) return false;
      close_fd(probe);
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
#ifdef _WIN32
      unsigned long id = static_cast<unsigned long>(_getpid());
      unsigned long tick = static_cast<unsigned long>(GetTickCount());
#else
      unsigned long id = static_cast<unsigned long>(::getpid());
      unsigned long tick = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this) >> 4);
#endif
      tmp_ = path_ + ".tmp-" + std::to_string(id) + "-" + std::to_string(tick & 0xFFFF) + "-" +
             std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
#ifdef _WIN32
      fd_ = _open(tmp_.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
#else
      fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      tmp_.clear();
      return false;
    }
#ifndef _WIN32
    if (exists) ::fchmod(fd_, st.st_mode & 07777);
#endif
    return true;
  }

  // Tells the size the output will have, so that the file system can allocate it at once (only
  // advice: nothing happens where that is not supported; devices and pipes are left alone).
  void expect(std::uint64_t n) {
#ifdef __linux__
    if (fd_ >= 0 && !tmp_.empty() && n > 0) ::fallocate(fd_, 0, 0, static_cast<off_t>(n));
#else
    (void)n;
#endif
  }

  // Appends bytes; throws write_error when the system refuses them.
  void write(const char* data, std::size_t n) {
    while (n > 0) {
      long long r = write_fd(fd_, data, n);
      if (r <= 0) throw write_error(errno_text(r < 0 ? errno : EIO));
      data += r;
      n -= static_cast<std::size_t>(r);
    }
  }

  // Closes the output and puts it in place; throws write_error when closing or renaming fails
  // (the temporary file is removed then).
  void commit() {
    const int fd = fd_;
    fd_ = -1;
    if (close_fd(fd) != 0) throw write_error(errno_text(errno));
    if (tmp_.empty()) return;
#ifdef _WIN32
    if (!MoveFileExA(tmp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw write_error("MoveFileEx failed (error " + std::to_string(GetLastError()) + ")");
#else
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) throw write_error(errno_text(errno));
#endif
    tmp_.clear();
  }

  // Drops an unfinished output: closes it and removes the temporary file.
  void abandon() noexcept {
    if (fd_ >= 0) close_fd(fd_);
    fd_ = -1;
    if (!tmp_.empty()) unlink_path(tmp_);
    tmp_.clear();
  }

 private:
  std::string path_, tmp_;  // tmp_ is empty when the target is written directly
  int fd_ = -1;
};

// Writes data to path through output_file. Throws write_error when writing, closing or renaming
// fails; the previous content stays then.
out_status write_output(const std::string& path, const char* data, std::size_t n) {
  output_file out;
  if (!out.open(path)) return out_status::cannot_open;
  out.expect(n);
  out.write(data, n);
  out.commit();
  return out_status::written;
}

// Writes the result of a writing file operation; reports an output that
// cannot be opened and answers false.
bool write_result(const std::string& path, const byte_buffer& result) {
  if (write_output(path, reinterpret_cast<const char*>(result.data()), result.size()) !=
      out_status::written) {
    report(msg_open_output, path);
    return false;
  }
  return true;
}

}  // namespace

bool gongjv::jami_detail::replace_file(const std::string& path, const char* data, std::size_t n) {
  return write_output(path, data, n) == out_status::written;
}

namespace {

// Deciphers a whole envelope into `plain`; false on every failure, running out of memory included
// (as jami::decryptFiveTimes answers with the empty text then).
bool decipher_file(const byte_buffer& envelope, byte_buffer& plain) {
  if (!envelope_shape(envelope.data(), envelope.size())) return false;
  try {
    byte_buffer out(envelope.size() - 2);
    if (!decipher(envelope.data(), envelope.size(), out.data())) return false;
    out.set_size(envelope.size() - 6);
    plain.swap(out);
    return true;
  } catch (...) {
    return false;
  }
}

enum class stream_result { ok, bad, unreadable };

// Deciphers the envelope in an open regular file of `size` bytes (at least 7, the first one 5)
// without holding it: the body is read from its end backwards a window at a time, and the text
// goes to `out` (when given) a window at a time. The windows stay small, so that the system's
// copies into and out of them stay in the cache: with megabyte windows they ran several times
// slower here. `unreadable` when the file yields fewer bytes than its size said (it shrank
// meanwhile).
stream_result decipher_stream(int fd, std::uint64_t size, output_file* out) {
  const std::size_t len = static_cast<std::size_t>(size - 1);  // the body: file bytes 1 .. size-1
  u8 last = 0;
  if (!read_at(fd, &last, size - 1, 1)) return stream_result::unreadable;
  jd::decrypt5_stream d(jd::best_path(), len, last);
  constexpr std::size_t window_max = std::size_t{64} << 10;
  const std::size_t window = len < window_max ? len : window_max;
  byte_buffer body, text;
  try {  // running out of memory while deciphering is a failure to decipher, as in decryptFiveTimes
    byte_buffer b(window),
        t(window > jd::decrypt5_stream::chunk ? window : jd::decrypt5_stream::chunk);
    body.swap(b);
    text.swap(t);
  } catch (const std::bad_alloc&) {
    return stream_result::bad;
  }
  // The text collects in `text` and goes out whenever the next piece would not fit; without an
  // output one chunk's room is used over and over.
  struct sink {
    output_file* out;
    byte_buffer* text;
    static u8* room(void* ctx, std::size_t n) {
      auto* k = static_cast<sink*>(ctx);
      byte_buffer& t = *k->text;
      if (t.size() + n > t.capacity()) {
        if (k->out) k->out->write(reinterpret_cast<const char*>(t.data()), t.size());
        t.set_size(0);
      }
      t.set_size(t.size() + n);
      return t.data() + t.size() - n;
    }
  } k{out, &text};
  while (!d.done()) {
    const std::size_t hi = d.needed_high(), lo = hi > window ? hi - window : 0;
    if (!read_at(fd, body.data(), lo + 1, hi - lo)) return stream_result::unreadable;
    if (lo > 0) will_read(fd, lo > window ? lo + 1 - window : 1, lo > window ? window : lo);
    d.run(body.data(), lo, hi, sink::room, &k);
  }
  if (!d.ok()) return stream_result::bad;
  if (out && text.size() > 0) out->write(reinterpret_cast<const char*>(text.data()), text.size());
  return stream_result::ok;
}

// An open input file, closed when it goes.
struct input_file {
  int fd = -1;
  ~input_file() { close(); }
  void close() {
    if (fd >= 0) close_fd(fd);
    fd = -1;
  }
};

enum class opened { unreadable, empty, not_envelope, other, envelope };

// Opens a file for one of the streaming paths: `envelope` for a regular file that can be one
// (size and first byte), `other` for a file that is not regular (read whole instead).
opened open_envelope(const std::string& path, input_file& in, std::uint64_t& size) {
  in.fd = open_read(path);
  if (in.fd < 0) return opened::unreadable;
  stat_t st{};
  if (fstat_fd(in.fd, &st) != 0 || !is_regular(st)) return opened::other;
  size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return opened::empty;
  u8 first = 0;
  if (!read_at(in.fd, &first, 0, 1)) return opened::other;
  return size >= 7 && first == 5 ? opened::envelope : opened::not_envelope;
}

// Reads the rest of an open input and closes it; reports an empty one (the writing operations'
// refusal) and answers false then.
bool read_input(input_file& in, byte_buffer& content) {
  read_all(in.fd, content);
  in.close();
  if (content.size() == 0) {
    report(msg_empty_input);
    return false;
  }
  return true;
}

// decryptFile with everything in memory (for inputs that are not regular files, targets that are
// not either, and files that changed while being read): reads what the open input yields.
bool decrypt_file_whole(input_file& in, const std::string& outputPath) {
  byte_buffer content;
  if (!read_input(in, content)) return false;
  byte_buffer plain;
  bool ok = decipher_file(content, plain);
  content.clear();
  if (!ok) {
    report(msg_not_envelope);
    return false;
  }
  return write_result(outputPath, plain);
}

// Texts above this size leave the 32-lane rounds for the in-place ones, whose first round can read
// the file a window at a time instead of holding it.
constexpr std::uint64_t windowed_from = std::uint64_t{16} << 20;

// A regular input file read through pread-style windows.
struct file_source {
  int fd;
  static bool read(void* ctx, std::size_t lo, std::size_t hi, u8* buf) {
    return read_at(static_cast<file_source*>(ctx)->fd, buf, lo, hi - lo);
  }
};

// encryptFile for a large regular file: the envelope is built while the file is read from its end
// in windows, so only the envelope is held. False when the file yields fewer bytes than its size
// said (it shrank meanwhile).
bool encipher_windowed(int fd, std::uint64_t size, byte_buffer& envelope) {
  constexpr std::size_t window = std::size_t{64} << 10;  // a multiple of 256, kept in the cache
  const std::size_t n = static_cast<std::size_t>(size);
  byte_buffer buf(window), env(n + 6);
  env.data()[0] = 5;
  file_source src{fd};
  if (!jd::encrypt5_windowed(jd::best_path(), n, env.data(), window, file_source::read, &src,
                             buf.data()))
    return false;
  env.set_size(n + 6);
  envelope.swap(env);
  return true;
}

}  // namespace

bool jami::encryptFile(const std::string& inputPath, const std::string& outputPath) {
  try {
    input_file in;  // opened once: a pipe must not be closed and opened again
    in.fd = open_read(inputPath);
    if (in.fd < 0) {
      report(msg_open_input, inputPath);
      return false;
    }
    byte_buffer envelope;
    stat_t st{};
    if (fstat_fd(in.fd, &st) == 0 && is_regular(st) &&
        static_cast<std::uint64_t>(st.st_size) > windowed_from &&
        static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX - 6)
      encipher_windowed(in.fd, static_cast<std::uint64_t>(st.st_size), envelope);
    if (envelope.size() == 0) {  // not a large regular file (or it changed): read it whole
      byte_buffer content;       // the windows were read in place, so this reads from the start
      if (!read_input(in, content)) return false;
      byte_buffer env(content.size() + 6);
      encipher(content.data(), content.size(), env.data());
      env.set_size(content.size() + 6);
      envelope.swap(env);
    }
    in.close();
    return write_result(outputPath, envelope);
  } catch (const std::exception& e) {
    report(msg_encrypt_error, e.what());
    return false;
  }
}

bool jami::decryptFile(const std::string& inputPath, const std::string& outputPath) {
  try {
    input_file in;
    std::uint64_t size = 0;
    switch (open_envelope(inputPath, in, size)) {
      case opened::unreadable: report(msg_open_input, inputPath); return false;
      case opened::empty: report(msg_empty_input); return false;
      case opened::not_envelope: report(msg_not_envelope); return false;
      case opened::other: return decrypt_file_whole(in, outputPath);
      case opened::envelope: break;
    }
    // A device or pipe as the target is opened only for a text known to decipher, and then
    // written as the whole-file path does; a regular target gets its text streamed into a
    // temporary file that replaces it only when every checksum held.
    stat_t target{};
    if (stat_path(outputPath, &target) == 0 && !is_regular(target))
      return decrypt_file_whole(in, outputPath);
    output_file out;
    const bool can_write = out.open(outputPath);
    if (can_write) out.expect(size - 6);
    stream_result r = decipher_stream(in.fd, size, can_write ? &out : nullptr);
    if (r == stream_result::unreadable) {  // the windows were read in place: read it whole from the
                                           // start
      out.abandon();
      return decrypt_file_whole(in, outputPath);
    }
    in.close();
    if (r == stream_result::bad) {
      out.abandon();
      report(msg_not_envelope);
      return false;
    }
    if (!can_write) {
      report(msg_open_output, outputPath);
      return false;
    }
    out.commit();
    return true;
  } catch (const std::exception& e) {
    report(msg_decrypt_error, e.what());
    return false;
  }
}

bool jami::isEncryptedFileValid(const std::string& path) {
  try {
    input_file in;
    std::uint64_t size = 0;
    switch (open_envelope(path, in, size)) {
      case opened::envelope: {
        stream_result r = decipher_stream(in.fd, size, nullptr);
        if (r != stream_result::unreadable) return r == stream_result::ok;
        break;
      }
      case opened::other: break;
      default: return false;
    }
    byte_buffer content;
    read_all(in.fd, content);
    in.close();
    if (content.size() == 0) return false;
    byte_buffer plain;
    return decipher_file(content, plain);
  } catch (...) {
    return false;
  }
}
