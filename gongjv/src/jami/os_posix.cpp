// The cipher's operating-system calls on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "os.h"
#include "temporaries.h"

namespace gongjv::jami_detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;

void fill(const struct stat& st, FileInfo* info) {
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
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

bool stat_fd(int fd, FileInfo* info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

int std_input(std::uint64_t* offset) {
  const int flags = ::fcntl(0, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return -1;
  const off_t at = ::lseek(0, 0, SEEK_CUR);
  *offset = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  return 0;
}

void seek_fd(int fd, std::uint64_t off) noexcept {
  (void)::lseek(fd, static_cast<off_t>(off), SEEK_SET);
}

int close_fd(int fd) { return ::close(fd); }

std::size_t read_fd(int fd, void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) throw ReadError(errno_text(errno));
  }
}

bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ReadError(errno_text(errno));
    if (r == 0) return false;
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

// ---- temporary files ---------------------------------------------------------------------------

namespace {

// The folder a path names a file in.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor a descriptor path stands for (/dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N of this process), or -1.
int descriptor_path(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string rest;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& head : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
    if (path.compare(0, head.size(), head) == 0) {
      rest = path.substr(head.size());
      break;
    }
  }
  if (rest.empty() || rest.size() > 9) return -1;
  int fd = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// The content of a symbolic link; false when it cannot be read.
bool read_link(const std::string& path, std::string* target) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t r = ::readlink(path.c_str(), buf.data(), buf.size());
    if (r < 0) return false;
    if (static_cast<std::size_t>(r) < buf.size()) {
      buf.resize(static_cast<std::size_t>(r));
      *target = buf;
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// The process's file-creation mask, read without changing it where the system tells it.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// Asynchronous signals held back while a finished temporary file gets its final name, so that
// no signal lands between the two steps.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The signal mask before an in-place write held every catchable signal off (one such write at a
// time: a process writes its outputs one after another).
sigset_t in_place_mask;

// Makes a file open as fd ready to be written in place with n bytes: an exclusive lock against
// other writers in place, the file-size limit, the space reserved. Throws WriteError when one of
// them cannot be had; nothing has been written then.
void prepare_in_place(int fd, std::uint64_t n) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      throw WriteError("cannot lock the file to write it in place: " + errno_text(errno));
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      n > static_cast<std::uint64_t>(limit.rlim_cur))
    throw WriteError("the file-size limit is below the output's size: " + errno_text(EFBIG));
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // The blocks are taken without changing the file's size, so the old content stays as it is.
  if (n > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) != 0)
    throw WriteError("cannot reserve the space to write in place: " + errno_text(errno));
#else
  struct stat st {};
  if (::fstat(fd, &st) != 0 || n > static_cast<std::uint64_t>(st.st_size))
    throw WriteError("cannot reserve the space to write in place: " + errno_text(EOPNOTSUPP));
#endif
}

// Gives the unnamed temporary file open as fd the name `name`.
int link_unnamed(int fd, const std::string& name) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
#endif
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Opens an unnamed file in `folder`, readable by the owner only; -1 with errno set (EOPNOTSUPP
// where the file system or the system has none).
int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

}  // namespace

void remove_temporaries() noexcept {
  for_each_temporary([](const char* path) { ::unlink(path); });
}

bool OutputFile::open(const std::string& path) {
  abandon();
  // Follow symbolic links to the file finally named, so that a link stays a link; a descriptor
  // path is written through its descriptor.
  std::string p = path;
  for (int hops = 0;; ++hops) {
    const int d = descriptor_path(p);
    if (d >= 0) {
      const int flags = ::fcntl(d, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
      fd_ = ::fcntl(d, F_DUPFD_CLOEXEC, 3);
      direct_ = fd_ >= 0;
      return direct_;
    }
    struct stat lst {};
    if (::lstat(p.c_str(), &lst) != 0) {
      if (errno != ENOENT) return false;
      break;  // a new file (a dangling link's target)
    }
    if (!S_ISLNK(lst.st_mode)) break;
    std::string target;
    if (hops >= 40) {
      errno = ELOOP;
      return false;
    }
    if (!read_link(p, &target) || target.empty()) return false;
    if (target[0] != '/' && p.find('/') != std::string::npos) target = folder_of(p) + "/" + target;
    p = target;
  }
  path_ = p;
  struct stat st {};
  const bool exists = ::stat(p.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    wait_ = p;
    direct_ = true;
    return true;
  }
  int target_fd = -1;  // the existing target, open for writing (we must be allowed to write it)
  if (exists) {
    target_fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (target_fd < 0) return false;
    keep_owner_ = true;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else {
    mode_ = 0666 & ~current_umask();
  }
  const std::string folder = folder_of(p);
  // Another user's file in a sticky folder (such as /tmp) may be written but not replaced.
  bool replace = true;
  struct stat fst {};
  if (exists && ::stat(folder.c_str(), &fst) == 0 && (fst.st_mode & S_ISVTX) &&
      st.st_uid != ::geteuid() && fst.st_uid != ::geteuid() && ::geteuid() != 0)
    replace = false;
  int err = EACCES;
  if (replace) {
    fd_ = open_unnamed(folder);
    if (fd_ >= 0) {
      unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tmp_ = folder + "/" + temporary_name(static_cast<std::uint64_t>(::getpid()));
        SignalsHeld held;  // the file exists only with its entry for remove_temporaries
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
          slot_ = record_temporary(tmp_);
        } else {
          err = errno;
          if (err != EEXIST) break;
        }
      }
      if (fd_ < 0) tmp_.clear();
    }
    if (fd_ < 0 && errno != 0) err = errno;
  }
  if (fd_ >= 0) {
    if (target_fd >= 0) ::close(target_fd);
    return true;
  }
  if (target_fd >= 0 && (!replace || err == EACCES || err == EPERM || err == EROFS)) {
    fd_ = target_fd;  // written in place once everything has been checked
    direct_ = in_place_ = true;
    return true;
  }
  if (target_fd >= 0) ::close(target_fd);
  errno = err;
  return false;
}

bool OutputFile::ready() {
  if (!wait_.empty()) {
    fd_ = ::open(wait_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    wait_.clear();
  }
  return fd_ >= 0;
}

bool OutputFile::open_std_output() {
  abandon();
  const int flags = ::fcntl(1, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  fd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  direct_ = fd_ >= 0;
  return direct_;
}

bool OutputFile::same_file(int fd) const {
  struct stat a {
  }, b{};
  return fd_ >= 0 && ::fstat(fd_, &a) == 0 && ::fstat(fd, &b) == 0 && S_ISREG(a.st_mode) &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void OutputFile::expect(std::uint64_t n) {
  if (in_place_) {
    if (holding_) return;
    prepare_in_place(fd_, n);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &in_place_mask);
    holding_ = true;
    return;
  }
#ifdef __linux__
  if (fd_ >= 0 && !direct_ && n > 0) ::fallocate(fd_, 0, 0, static_cast<off_t>(n));
#else
  (void)n;
#endif
}

void OutputFile::write(const char* data, std::size_t n) {
  if (in_place_ && !holding_) throw std::logic_error("written in place before expect()");
  while (n > 0) {
    long long r = write_fd(fd_, data, n);
    if (r <= 0) throw WriteError(errno_text(r < 0 ? errno : EIO));
    data += r;
    n -= static_cast<std::size_t>(r);
    written_ += static_cast<std::uint64_t>(r);
  }
}

void OutputFile::commit() {
  if (direct_) {
    if (in_place_ && !holding_) expect(0);  // an empty result
    if (in_place_ && (::ftruncate(fd_, static_cast<off_t>(written_)) != 0 || ::fdatasync(fd_) != 0))
      throw WriteError(errno_text(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw WriteError(errno_text(errno));
    abandon();
    return;
  }
  // The owner and group where the process may (it may keep its own), then the mode: a change of
  // owner clears the set-id bits.
  if (keep_owner_) {
    if (::fchown(fd_, static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0)
      (void)!::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(gid_));
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || ::fdatasync(fd_) != 0)
    throw WriteError(errno_text(errno));
  if (unnamed_) {
    const std::string folder = folder_of(path_);
    SignalsHeld held;
    std::string name;
    int r = -1;
    for (int attempt = 0; attempt < 100 && r != 0; ++attempt) {
      name = folder + "/" + temporary_name(static_cast<std::uint64_t>(::getpid()));
      r = link_unnamed(fd_, name);
      if (r != 0 && errno != EEXIST) break;
    }
    if (r != 0) throw WriteError(errno_text(errno));
    if (::rename(name.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      ::unlink(name.c_str());
      throw WriteError(errno_text(err));
    }
  } else {
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) throw WriteError(errno_text(errno));
    tmp_.clear();
  }
  abandon();
}

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (holding_) ::pthread_sigmask(SIG_SETMASK, &in_place_mask, nullptr);  // pending ones act now
  holding_ = false;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  wait_.clear();
  forget_temporary(slot_);
  slot_ = -1;
  direct_ = unnamed_ = in_place_ = keep_owner_ = false;
  written_ = 0;
}

}  // namespace gongjv::jami_detail
