// The output files on POSIX systems (OutputFile of os.h) and the named temporaries
// that a signal handler removes. Calls only Linux has (unnamed files, /proc) sit behind their
// feature macros, each with a plain POSIX fallback.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <utility>

#include "os.h"
#include "paths_posix.h"
#include "progress.h"
#include "temporaries.h"

namespace gongjv::jami_detail {

// ---- temporary files ---------------------------------------------------------------------------

namespace {

long long write_fd(int fd, const void* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::write(fd, buf, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Makes a finished file's data durable: fdatasync where the system has synchronised I/O, else
// fsync (which also writes the metadata).
int sync_data(int fd) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}

// The process's file-creation mask, read without changing it where the system tells it (Linux's
// /proc/self/status); elsewhere set and put back at once.
mode_t current_umask() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
#endif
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

// This thread's signal mask before its first in-place write held every catchable signal off, and
// how many of its in-place writes hold them (one started from a progress callback of another may
// overlap it). Each thread has its own mask: writers on several threads never mix them.
thread_local sigset_t in_place_mask;
thread_local int in_place_holders = 0;

// Holds every catchable signal off on this thread for an in-place write.
void hold_signals_in_place() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, in_place_holders++ == 0 ? &in_place_mask : nullptr);
}

// Ends an in-place write's hold: the last one gives the thread its mask back.
void release_signals_in_place() {
  if (--in_place_holders == 0) ::pthread_sigmask(SIG_SETMASK, &in_place_mask, nullptr);
}

// Takes the exclusive lock of a file written in place, against other writers in place (waiting
// for theirs to go); false with errno set when it cannot be had.
bool lock_in_place(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Makes a file open as fd ready to be written in place with n bytes: an exclusive lock against
// other writers in place (unless `locked`), the file-size limit, the space reserved. Throws
// WriteError when one of them cannot be had; nothing has been written then.
void prepare_in_place(int fd, std::uint64_t n, bool locked) {
  if (!locked && !lock_in_place(fd))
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

// Gives the unnamed temporary file open as fd the name `name` in folder `dir` (only Linux makes
// unnamed files: through the descriptor, or through its /proc entry where linking it needs a
// privilege).
int link_unnamed(int fd, int dir, const std::string& name) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
#endif
#ifdef __linux__
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
#else
  (void)fd;
  (void)dir;
  (void)name;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Opens an unnamed file in the folder open as `dir`, readable by the owner only; -1 with errno
// set (EOPNOTSUPP where the file system or the system has none).
int open_unnamed(int dir) {
#ifdef O_TMPFILE
  return ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// The names of the extended attributes of the file open as fd, each ended by a zero byte; false
// (errno set) when they cannot be listed. None where the file system keeps none.
bool attribute_names(int fd, std::string* names) {
  for (;;) {
    const ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
      names->clear();
      return true;
    }
    if (n < 0) return false;
    names->assign(static_cast<std::size_t>(n), '\0');
    const ssize_t got = n == 0 ? 0 : ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: again
  }
}

// The value of extended attribute `name` of the file open as fd; false (errno set) when it cannot
// be read (ENODATA when it went meanwhile).
bool attribute_value(int fd, const char* name, std::string* value) {
  for (;;) {
    const ssize_t n = ::fgetxattr(fd, name, nullptr, 0);
    if (n < 0) return false;
    value->assign(static_cast<std::size_t>(n), '\0');
    const ssize_t got = n == 0 ? 0 : ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives the file open as `to` the extended attributes of the file open as `from`, its ACL (the
// attribute system.posix_acl_access) included, and drops an ACL that `to` took from its folder
// where `from` has none. Throws WriteError naming the first attribute that cannot be carried, so
// that the old file stays rather than being replaced by one that grants more or keeps less.
void copy_attributes(int from, int to) {
  constexpr const char* kAcl = "system.posix_acl_access";
  auto refuse = [](const std::string& name, int err) {
    throw WriteError("the extended attribute " + name + " cannot be carried over (" +
                     errno_text(err) + ")");
  };
  std::string names, value;
  if (!attribute_names(from, &names)) refuse("list", errno);
  bool acl = false;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty()) continue;
    if (!attribute_value(from, name.c_str(), &value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      refuse(name, errno);
    }
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) refuse(name, errno);
    acl = acl || name == kAcl;
  }
  if (!acl && ::fremovexattr(to, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
    refuse(kAcl, errno);
}

}  // namespace

int open_scratch() {
  const char* env = std::getenv("TMPDIR");
  const int dir = open_folder(env && *env ? env : "/tmp");
  if (dir < 0) return -1;
  int fd = open_unnamed(dir);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A named file, removed at once: signals are held back until then.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporary_name(static_cast<std::uint64_t>(::getpid()));
      SignalsHeld held;
      fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) ::unlinkat(dir, name.c_str(), 0);
      if (fd >= 0 || errno != EEXIST) break;
    }
  }
  const int err = errno;
  ::close(dir);
  errno = err;
  return fd;
}

void remove_temporaries() noexcept {
  for_each_temporary([](int folder, const char* name) { ::unlinkat(folder, name, 0); });
}

bool OutputFile::open(const std::string& path) {
  abandon();
  // This process's descriptor paths are written through their descriptor as it stands; another
  // process's are not ours to write.
  const int d = descriptor_path(path);
  if (d == -2) {
    errno = EACCES;
    return false;
  }
  if (d >= 0) {
    const int flags = ::fcntl(d, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) errno = EBADF;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    fd_ = ::fcntl(d, F_DUPFD_CLOEXEC, 3);
    direct_ = fd_ >= 0;
    return direct_;
  }
  PathParts parts = split(path);
  name_ = std::move(parts.name);
  if (name_.empty() || name_ == "." || name_ == "..") {  // names a folder
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR;
    return false;
  }
  dir_ = open_folder(parts.folder);
  if (dir_ < 0) return false;
  // The system follows the links, applying its rules; a name that is missing or a dangling link
  // is created the way a shell's redirection creates it. Tried again when the name changes
  // between the steps.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int ref = ::openat(dir_, name_.c_str(), kRefer | O_CLOEXEC);
    if (ref >= 0) return open_existing(ref);
    if (errno != ENOENT) break;
    struct stat lst {};
    if (::fstatat(dir_, name_.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) break;
      mode_ = 0666 & ~current_umask();  // a new file
      return open_temporary(-1, true);
    }
    if (!S_ISLNK(lst.st_mode)) continue;
    const int made = ::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (made >= 0) {
      made_ = true;  // an empty file where the link leads, until the output replaces it
      return open_existing(made);
    }
    if (errno != ENOENT && errno != EEXIST) break;
  }
  const int err = errno;
  abandon();
  errno = err;
  return false;
}

bool OutputFile::open_existing(int ref) {
  struct stat st {};
  auto fail = [&](int err) {
    if (ref != old_) ::close(ref);
    abandon();
    errno = err;
    return false;
  };
  if (::fstat(ref, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) {  // a device, FIFO or socket, opened by ready()
    ref_ = ref;
    direct_ = true;
    return true;
  }
  if (st.st_nlink == 0) return fail(ENOENT);  // a deleted file has no place to be replaced in
  // Where the file is named: the name given, unless that is a link; then as the descriptor tells.
  struct stat named {};
  if (::fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(named, st)) {
    int real = -1;
    std::string real_name;
    if (!locate(ref, st, &real, &real_name)) return fail(errno);
    ::close(dir_);
    dir_ = real;
    name_ = real_name;
  }
  if (made_) {  // removed again by abandon() and on signals unless the output replaces it
    old_ = ref;
    made_slot_ = record_temporary(dir_, name_);
  }
  // The target must be one we may write, as opening it for writing requires.
  const int target_fd =
      made_ ? ref : ::openat(dir_, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (target_fd < 0) return fail(errno);
  struct stat now {};
  if (::fstat(target_fd, &now) != 0 || !same_inode(now, st)) {
    if (target_fd != ref) ::close(target_fd);
    return fail(EAGAIN);
  }
  if (target_fd != ref) ::close(ref);
  keep_owner_ = true;
  mode_ = st.st_mode & 07777;
  uid_ = st.st_uid;
  gid_ = st.st_gid;
  // Another user's file in a sticky folder (such as /tmp) may be written but not replaced.
  struct stat fst {};
  const bool replace = made_ || ::fstat(dir_, &fst) != 0 || !(fst.st_mode & S_ISVTX) ||
                       st.st_uid == ::geteuid() || fst.st_uid == ::geteuid() || ::geteuid() == 0;
  return open_temporary(target_fd, replace);
}

bool OutputFile::open_temporary(int target_fd, bool replace) {
  old_ = target_fd;  // its attributes go to the new file at commit
  int err = EACCES;
  if (replace) {
    fd_ = open_unnamed(dir_);
    if (fd_ >= 0) {
      unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tmp_ = temporary_name(static_cast<std::uint64_t>(::getpid()));
        SignalsHeld held;  // the file exists only with its entry for remove_temporaries
        fd_ = ::openat(dir_, tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
          slot_ = record_temporary(dir_, tmp_);
        } else {
          err = errno;
          if (err != EEXIST) break;
        }
      }
      if (fd_ < 0) tmp_.clear();
    }
    if (fd_ < 0 && errno != 0) err = errno;
  }
  if (fd_ >= 0) return true;
  if (target_fd >= 0 && (!replace || err == EACCES || err == EPERM || err == EROFS)) {
    fd_ = target_fd;  // written in place once everything has been checked
    old_ = -1;
    direct_ = in_place_ = true;
    // Locked from now on, so that the target read as an input after this is read under the lock
    // too; a lock that cannot be had is reported by expect().
    locked_ = lock_in_place(fd_);
    return true;
  }
  abandon();
  errno = err;
  return false;
}

bool OutputFile::ready() {
  if (ref_ >= 0) {
    // The device or FIFO opened by its name again, the system following the links as before; it
    // must still be the file found then.
    fd_ = ::openat(dir_, name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    struct stat was {};
    struct stat now {};
    if (fd_ >= 0 &&
        (::fstat(ref_, &was) != 0 || ::fstat(fd_, &now) != 0 || !same_inode(was, now))) {
      ::close(fd_);
      fd_ = -1;
      errno = EAGAIN;
    }
    ::close(ref_);
    ref_ = -1;
  }
  return fd_ >= 0;
}

bool OutputFile::open_std_output(int fd) {
  abandon();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) errno = EBADF;
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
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
    prepare_in_place(fd_, n, locked_);
    locked_ = true;
    hold_signals_in_place();
    holding_ = true;
    progress_past_return();  // the write goes to its end whatever the progress callback answers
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
    if (in_place_ && (::ftruncate(fd_, static_cast<off_t>(written_)) != 0 || sync_data(fd_) != 0))
      throw WriteError(errno_text(errno));
    const int fd = fd_;
    fd_ = -1;
    made_ = false;  // a file created through a link and written in place is the output
    if (::close(fd) != 0) throw WriteError(errno_text(errno));
    abandon();
    return;
  }
  // The owner and group where the process may (it may keep its own), then the mode (a change of
  // owner clears the set-id bits), then the attributes (a change of owner drops capabilities).
  if (keep_owner_) {
    if (::fchown(fd_, static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0)
      (void)!::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(gid_));
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) throw WriteError(errno_text(errno));
  if (old_ >= 0) copy_attributes(old_, fd_);
  if (sync_data(fd_) != 0) throw WriteError(errno_text(errno));
  SignalsHeld held;
  std::string name = tmp_;
  if (unnamed_) {
    int r = -1;
    for (int attempt = 0; attempt < 100 && r != 0; ++attempt) {
      name = temporary_name(static_cast<std::uint64_t>(::getpid()));
      r = link_unnamed(fd_, dir_, name);
      if (r != 0 && errno != EEXIST) break;
    }
    if (r != 0) throw WriteError(errno_text(errno));
  }
  if (::renameat(dir_, name.c_str(), dir_, name_.c_str()) != 0) {
    const int err = errno;
    if (unnamed_) ::unlinkat(dir_, name.c_str(), 0);
    throw WriteError(errno_text(err));
  }
  tmp_.clear();
  made_ = false;  // replaced by the output
  abandon();
}

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (holding_) release_signals_in_place();  // pending ones act now
  holding_ = false;
  if (!tmp_.empty()) ::unlinkat(dir_, tmp_.c_str(), 0);
  tmp_.clear();
  if (made_) {
    // The file created through a dangling link goes, when it is still the empty one made.
    struct stat was {};
    struct stat now {};
    if (old_ >= 0 && ::fstat(old_, &was) == 0 && was.st_size == 0 &&
        ::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(was, now))
      ::unlinkat(dir_, name_.c_str(), 0);
  }
  forget_temporary(slot_);
  forget_temporary(made_slot_);
  slot_ = made_slot_ = -1;
  for (int* fd : {&old_, &ref_, &dir_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  wait_.clear();
  name_.clear();
  direct_ = unnamed_ = in_place_ = keep_owner_ = made_ = locked_ = false;
  written_ = 0;
}

}  // namespace gongjv::jami_detail
