// How the POSIX output files read an output's path (paths_posix.h).
#include "paths_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gongjv::jami_detail {

namespace {

// A number of at most nine digits at the start of `s`, the rest after it in *rest; -1 when none.
int leading_number(const std::string& s, std::string* rest) {
  std::size_t n = 0;
  int v = 0;
  while (n < s.size() && n < 9 && s[n] >= '0' && s[n] <= '9') v = v * 10 + (s[n++] - '0');
  if (n == 0) return -1;
  *rest = s.substr(n);
  return v;
}

}  // namespace

PathParts split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens a folder as a reference; -1 with errno set.
int open_folder(const std::string& folder) {
  return ::open(folder.c_str(), kRefer | O_DIRECTORY | O_CLOEXEC);
}

// The path with repeated slashes and "./" names dropped, as the system reads it.
std::string plain_path(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
    if (path[i] == '.' && (out.empty() || out.back() == '/') &&
        (i + 1 == path.size() || path[i + 1] == '/')) {
      ++i;  // "./" or a final "."
      continue;
    }
    out += path[i];
  }
  return out;
}

namespace {

// The descriptor a descriptor path of this process stands for, by its spelling alone; -1 for
// any other path, -2 for another process's.
int spelled_descriptor(const std::string& raw) {
  const std::string path = plain_path(raw);
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string rest;
  for (const char* head : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (path.compare(0, std::strlen(head), head) == 0) {
      rest = path.substr(std::strlen(head));
      std::string after;
      const int fd = leading_number(rest, &after);
      return after.empty() ? fd : -1;
    }
  }
  if (path.compare(0, 6, "/proc/") != 0) return -1;
  std::string after;
  const int pid = leading_number(path.substr(6), &after);
  if (pid < 0) return -1;
  const bool own = pid == ::getpid();
  if (after.compare(0, 6, "/task/") == 0) {  // one thread of that process
    std::string tail;
    if (leading_number(after.substr(6), &tail) < 0) return -1;
    after = tail;
  }
  if (after.compare(0, 4, "/fd/") != 0) return -1;
  const int fd = leading_number(after.substr(4), &rest);
  if (fd < 0 || !rest.empty()) return -1;
  return own ? fd : -2;
}

#ifdef __linux__
constexpr long kProcfs = 0x9fa0;  // the proc file system's magic number (statfs f_type)

// Whether the folder open as `dir` is a process's descriptor folder: PID/fd or PID/task/TID/fd
// on a proc file system, wherever it is mounted. The kernel names the folder it opened, so the
// answer does not depend on how the path was spelt. 1 for this process's own (any of its
// threads), 0 for another process's, -1 for any other folder.
int descriptor_folder(int dir) {
  struct statfs fs {};
  if (::fstatfs(dir, &fs) != 0 || static_cast<long>(fs.f_type) != kProcfs) return -1;
  std::string where;
  if (!read_link("/proc/self/fd/" + std::to_string(dir), &where)) return -1;
  // From the end: "fd", then a number, then either the mount point or "task" and another number.
  auto last = [&where](std::string* part) {
    const std::size_t slash = where.rfind('/');
    if (slash == std::string::npos) return false;
    *part = where.substr(slash + 1);
    where.resize(slash);
    return true;
  };
  auto number = [](const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  std::string part, process;
  if (!last(&part) || part != "fd" || !last(&process) || !number(process)) return -1;
  const std::string mount_and_rest = where;
  std::string task;
  if (last(&task) && task == "task" && last(&part) && number(part)) {
    process = part;  // PID/task/TID/fd: the process is PID
  } else {
    where = mount_and_rest;
  }
  // The process as that proc file system counts them (its PID namespace): "self" names this one;
  // a thread of this process is one of its tasks.
  std::string self;
  if (read_link(where + "/self", &self) && self == process) return 1;
  struct stat st {};
  return ::stat((where + "/self/task/" + process).c_str(), &st) == 0 ? 1 : 0;
}
#endif

}  // namespace

int descriptor_path(const std::string& raw) {
  const int spelled = spelled_descriptor(raw);
  if (spelled != -1) return spelled;
#ifdef __linux__
  // Any other spelling: the path's folders are opened by the kernel (which resolves "..", links
  // and descriptor links in them) and its last name's links are followed here, one at a time,
  // until a name stands in a descriptor folder or for a file that is not a link.
  std::string path = raw;
  int base = AT_FDCWD;
  auto done = [&base](int answer) {
    if (base != AT_FDCWD) ::close(base);
    return answer;
  };
  for (int hop = 0; hop < 40; ++hop) {
    PathParts parts = split(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") return done(-1);
    const int dir = ::openat(base, parts.folder.c_str(), kRefer | O_DIRECTORY | O_CLOEXEC);
    done(0);
    base = dir;
    if (dir < 0) return -1;
    const int folder = descriptor_folder(dir);
    if (folder >= 0) {
      std::string rest;
      const int fd = leading_number(parts.name, &rest);
      if (fd < 0 || !rest.empty()) return done(-1);
      if (folder == 0) return done(-2);
      // This process's descriptor, reached through links: only when the kernel opens the path,
      // applying its rules to them (fs.protected_symlinks), and finds that same file.
      done(0);
      base = AT_FDCWD;
      const int opened = ::open(raw.c_str(), kRefer | O_CLOEXEC);
      struct stat a {
      }, b{};
      const bool same =
          opened >= 0 && ::fstat(opened, &a) == 0 && ::fstat(fd, &b) == 0 && same_inode(a, b);
      if (opened >= 0) ::close(opened);
      return same ? fd : -1;
    }
    struct stat st {};
    if (::fstatat(dir, parts.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return done(-1);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, parts.name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return done(-1);
    target.resize(static_cast<std::size_t>(n));
    path = target;
  }
  return done(-1);
#else
  return -1;
#endif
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

// Where the file open as `fd` (whose metadata is `st`) is named, as the system tells from the
// descriptor: its folder, opened, and its name there. False (errno set) when the system does not
// tell or the name no longer leads to that file.
bool locate(int fd, const struct stat& st, int* folder, std::string* name) {
  std::string real;
#ifdef __linux__
  if (!read_link("/proc/self/fd/" + std::to_string(fd), &real)) return false;
#else
  (void)fd;
  errno = EOPNOTSUPP;  // no system call tells a descriptor's name here
  return false;
#endif
  if (real.empty() || real[0] != '/') {  // not a path: the system shows no name for it
    errno = ENOENT;
    return false;
  }
  PathParts parts = split(real);
  *name = std::move(parts.name);
  const int d = open_folder(parts.folder);
  struct stat now {};
  if (d < 0) return false;
  if (::fstatat(d, name->c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(now, st)) {
    ::close(d);
    errno = ENOENT;
    return false;
  }
  *folder = d;
  return true;
}

}  // namespace gongjv::jami_detail
