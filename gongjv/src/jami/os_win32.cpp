// The cipher's operating-system calls on Windows (the C runtime's descriptor calls and Win32).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os.h"

namespace gongjv::jami_detail {

namespace {

void fill(const struct _stat64& st, FileInfo* info) {
  info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

unsigned clamp_count(std::size_t n) {
  return static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n);
}

}  // namespace

void advise_huge(void*, std::size_t) {}

void* map_huge(std::size_t, std::size_t* mapped) {
  *mapped = 0;
  return nullptr;
}

void unmap_huge(void*, std::size_t) noexcept {}

bool stat_path(const std::string& path, FileInfo* info) {
  struct _stat64 st {};
  if (_stat64(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

bool stat_fd(int fd, FileInfo* info) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }

int close_fd(int fd) { return _close(fd); }

long long read_fd(int fd, void* buf, std::size_t n) { return _read(fd, buf, clamp_count(n)); }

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

void will_read(int, std::uint64_t, std::size_t) {}

std::string errno_text(int err) { return std::strerror(err); }

bool OutputFile::open(const std::string& path) {
  path_ = path;
  FileInfo info;
  const bool exists = stat_path(path_, &info);
  if (exists && !info.regular) {
    fd_ = _open(path_.c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC);
    return fd_ >= 0;
  }
  if (exists) {
    // The target must be writable by us, as opening it for writing would require.
    int probe = _open(path_.c_str(), _O_WRONLY | _O_BINARY);
    if (probe < 0) return false;
    _close(probe);
  }
  static std::atomic<unsigned> counter{0};
  const auto id = static_cast<unsigned long>(_getpid());
  const auto tick = static_cast<unsigned long>(GetTickCount());
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tmp_ = path_ + ".tmp-" + std::to_string(id) + "-" + std::to_string(tick & 0xFFFF) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    fd_ = _open(tmp_.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    tmp_.clear();
    return false;
  }
  return true;
}

void OutputFile::expect(std::uint64_t) {}

void OutputFile::write(const char* data, std::size_t n) {
  while (n > 0) {
    long long r = _write(fd_, data, clamp_count(n));
    if (r <= 0) throw WriteError(errno_text(r < 0 ? errno : EIO));
    data += r;
    n -= static_cast<std::size_t>(r);
  }
}

void OutputFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) throw WriteError(errno_text(errno));
  if (tmp_.empty()) return;
  if (!MoveFileExA(tmp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
    throw WriteError("MoveFileEx failed (error " + std::to_string(GetLastError()) + ")");
  tmp_.clear();
}

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) _unlink(tmp_.c_str());
  tmp_.clear();
}

}  // namespace gongjv::jami_detail
