// The cipher's operating-system calls on POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os.h"

namespace gongjv::jami_detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;

void fill(const struct stat& st, FileInfo* info) {
  info->regular = S_ISREG(st.st_mode);
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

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

long long write_fd(int fd, const void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::write(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

void advise_huge(void* p, std::size_t n) {
  const auto lo =
      (reinterpret_cast<std::uintptr_t>(p) + kSmallPage - 1) & ~std::uintptr_t{kSmallPage - 1};
  const auto hi = (reinterpret_cast<std::uintptr_t>(p) + n) & ~std::uintptr_t{kSmallPage - 1};
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

void* map_huge(std::size_t n, std::size_t* mapped) {
  if (n > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t len = (n + kSmallPage - 1) & ~(kSmallPage - 1);
  // Map 2 MiB more than needed and keep the 2 MiB-aligned part.
  void* raw =
      ::mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  ::munmap(reinterpret_cast<void*>(aligned + len), start + kHugePage - aligned);  // never empty
  void* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, len, MADV_HUGEPAGE);
  *mapped = len;
  return p;
}

void unmap_huge(void* p, std::size_t mapped) noexcept { ::munmap(p, mapped); }

bool stat_path(const std::string& path, FileInfo* info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

bool stat_fd(int fd, FileInfo* info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int close_fd(int fd) { return ::close(fd); }

long long read_fd(int fd, void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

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

void will_read(int fd, std::uint64_t off, std::size_t n) {
#ifdef POSIX_FADV_WILLNEED
  ::posix_fadvise(fd, static_cast<off_t>(off), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
#else
  (void)fd;
  (void)off;
  (void)n;
#endif
}

std::string errno_text(int err) { return std::strerror(err); }

bool OutputFile::open(const std::string& path) {
  path_ = resolve_link(path);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0;
  }
  if (exists) {
    // The target must be writable by us, as opening it for writing would require.
    int probe = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
  }
  static std::atomic<unsigned> counter{0};
  const auto id = static_cast<unsigned long>(::getpid());
  const auto tick = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this) >> 4);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tmp_ = path_ + ".tmp-" + std::to_string(id) + "-" + std::to_string(tick & 0xFFFF) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    tmp_.clear();
    return false;
  }
  if (exists) ::fchmod(fd_, st.st_mode & 07777);
  return true;
}

void OutputFile::expect(std::uint64_t n) {
#ifdef __linux__
  if (fd_ >= 0 && !tmp_.empty() && n > 0) ::fallocate(fd_, 0, 0, static_cast<off_t>(n));
#else
  (void)n;
#endif
}

void OutputFile::write(const char* data, std::size_t n) {
  while (n > 0) {
    long long r = write_fd(fd_, data, n);
    if (r <= 0) throw WriteError(errno_text(r < 0 ? errno : EIO));
    data += r;
    n -= static_cast<std::size_t>(r);
  }
}

void OutputFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw WriteError(errno_text(errno));
  if (tmp_.empty()) return;
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) throw WriteError(errno_text(errno));
  tmp_.clear();
}

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

}  // namespace gongjv::jami_detail
