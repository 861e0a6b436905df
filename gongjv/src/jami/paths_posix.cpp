// How the POSIX output files read an output's path (paths_posix.h).
#include "paths_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The descriptor a descriptor path of this process stands for (/dev/stdout, /dev/stderr,
// /dev/stdin, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N with this
// process's PID), -1 for any other path, -2 for another process's /proc/PID/fd/N or
// /proc/PID/task/TID/fd/N.
int descriptor_path(const std::string& raw) {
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
