// The safe files' operating-system calls on POSIX systems: the memory left, inputs and reading
// (the outputs are in output_posix.cpp). Calls only Linux has (unnamed files, /proc) sit behind
// their feature macros, each with a plain POSIX fallback, here and there.
#include <fcntl.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "os.h"

namespace gongjv::jami_detail {

namespace {

void fill(const struct stat& st, FileInfo* info) {
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  info->changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

bool stat_fd(int fd, FileInfo* info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

int std_input(std::uint64_t* offset, int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) errno = EBADF;
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return -1;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  *offset = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  return fd;
}

void seek_fd(int fd, std::uint64_t off) noexcept {
  (void)::lseek(fd, static_cast<off_t>(off), SEEK_SET);
}

int close_fd(int fd) { return ::close(fd); }

int watch_writes(int fd) {
#ifdef __linux__
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return -1;
  // The open file itself, through its descriptor's entry, whatever its path names by now. A
  // removed link or a new one changes its attributes (the link count), as they change its times.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::inotify_add_watch(watch, self.c_str(), IN_MODIFY | IN_ATTRIB) < 0) {
    ::close(watch);
    return -1;
  }
  return watch;
#else
  (void)fd;
  return -1;
#endif
}

bool written_since(int watch) {
#ifdef __linux__
  if (watch < 0) return false;
  // Every event is one asked for (or the queue's overflow): each counts, and all are taken.
  alignas(struct inotify_event) char events[4096];
  bool seen = false;
  for (;;) {
    const ssize_t r = ::read(watch, events, sizeof events);
    if (r > 0) {
      seen = true;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return seen;  // EAGAIN: none left
    }
  }
#else
  (void)watch;
  return false;
#endif
}

void unwatch(int watch) noexcept {
  if (watch >= 0) ::close(watch);
}

void widen_pipe(int fd) noexcept {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  constexpr int kWide = 1 << 20;
  const int now = ::fcntl(fd, F_GETPIPE_SZ);  // fails for anything but a pipe
  if (now > 0 && now < kWide) (void)::fcntl(fd, F_SETPIPE_SZ, kWide);
#else
  (void)fd;
#endif
}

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

void write_at(int fd, const void* buf, std::uint64_t off, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : n,
                               static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw WriteError(errno_text(r < 0 ? errno : EIO));
    p += r;
    off += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
}

std::uint8_t* map_view(int fd, std::uint64_t off, std::size_t n, void** base, std::size_t* len) {
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = off / page * page;
  *len = static_cast<std::size_t>(off - start) + n;
  void* p =
      ::mmap(nullptr, *len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(start));
  if (p == MAP_FAILED) return nullptr;
    // Every page made writable at once: one call instead of a fault per page, each of which the
    // file system handles on its own (several times slower here). A page that cannot be made
    // writable (no space on a file system that allocates on overwrite) is found now, and the bytes
    // are then read and written instead, where the failure is reported, rather than met later as
    // SIGBUS. Systems without it (EINVAL, Linux before 5.14) fault page by page.
#ifdef MADV_POPULATE_WRITE
  if (::madvise(p, *len, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    ::munmap(p, *len);
    return nullptr;
  }
#endif
  *base = p;
  return static_cast<std::uint8_t*>(p) + (off - start);
}

void unmap_view(void* base, std::size_t len) noexcept { ::munmap(base, len); }

void will_read(int fd, std::uint64_t off, std::size_t n) {
#ifdef POSIX_FADV_WILLNEED
  ::posix_fadvise(fd, static_cast<off_t>(off), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
#else
  (void)fd;
  (void)off;
  (void)n;
#endif
}

void start_write_back(int fd, std::uint64_t off, std::uint64_t n) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  // Queues the dirty pages for writing; waits neither for pages already being written nor for
  // the disk. Only Linux has it: elsewhere the flush at the end writes everything.
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t lo = (off + page - 1) / page * page;
  const std::uint64_t hi = (off + n) / page * page;
  if (hi > lo)
    ::sync_file_range(fd, static_cast<off_t>(lo), static_cast<off_t>(hi - lo),
                      SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)off;
  (void)n;
#endif
}

namespace {

#ifdef __linux__
// The number after `key` in a file of "key: value" lines (/proc/meminfo, /proc/self/status), in
// bytes (the files give kB), or -1 when it is not there.
long long kib_field(const char* path, const char* key) {
  std::FILE* f = std::fopen(path, "re");
  if (!f) return -1;
  char line[256];
  long long value = -1;
  const std::size_t k = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, k) == 0 && line[k] == ':') {
      value = std::strtoll(line + k + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

// The first number in a file (a cgroup's memory.max or memory.current); -1 when there is none
// ("max", or no such file).
long long number_in(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return -1;
  char text[64] = {};
  const bool got = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  if (!got || text[0] < '0' || text[0] > '9') return -1;
  return std::strtoll(text, nullptr, 10);
}

// What the memory limits of a cgroup and of those above it leave: from `root` + `path` up to
// `root`, the least of each one's limit (file `max`) less its usage (file `now`). A folder that is
// not there (a cgroup namespace shows its own root) has no limit to count.
std::uint64_t cgroup_leaves(const std::string& root, std::string path, const char* max_file,
                            const char* now_file) {
  std::uint64_t least = UINT64_MAX;
  for (;;) {
    const std::string dir = root + path;
    const long long max = number_in(dir + "/" + max_file);
    const long long now = number_in(dir + "/" + now_file);
    if (max >= 0)
      least = std::min(least, max > now && now >= 0 ? static_cast<std::uint64_t>(max - now) : 0);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) break;
    path.erase(slash);
  }
  return least;
}

// What the memory limits of this process's cgroups leave: version 2 (memory.max less
// memory.current) and version 1's memory controller (memory.limit_in_bytes less
// memory.usage_in_bytes), from /proc/self/cgroup.
std::uint64_t cgroups_leave() {
  std::uint64_t least = UINT64_MAX;
  std::FILE* f = std::fopen("/proc/self/cgroup", "re");
  if (!f) return least;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    // "ID:CONTROLLERS:PATH", the controllers empty for version 2.
    std::string entry = line;
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '/')) entry.pop_back();
    const std::size_t a = entry.find(':'), b = a == std::string::npos ? a : entry.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = entry.substr(a + 1, b - a - 1);
    const std::string path = entry.substr(b + 1);
    bool memory = false;
    for (std::size_t at = 0; at <= controllers.size();) {
      std::size_t comma = controllers.find(',', at);
      if (comma == std::string::npos) comma = controllers.size();
      memory = memory || controllers.compare(at, comma - at, "memory") == 0;
      at = comma + 1;
    }
    if (controllers.empty())
      least =
          std::min(least, cgroup_leaves("/sys/fs/cgroup", path, "memory.max", "memory.current"));
    else if (memory)
      least = std::min(least, cgroup_leaves("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                            "memory.usage_in_bytes"));
  }
  std::fclose(f);
  return least;
}
#endif

#ifndef __EMSCRIPTEN__
// What a resource limit leaves over `used` bytes of it.
std::uint64_t limit_leaves(int resource, long long used) {
  struct rlimit lim {};
  if (::getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const auto cur = static_cast<std::uint64_t>(lim.rlim_cur);
  const std::uint64_t u = used > 0 ? static_cast<std::uint64_t>(used) : 0;
  return cur > u ? cur - u : 0;
}
#endif

}  // namespace

std::uint64_t memory_may_use() {
  std::uint64_t least = UINT64_MAX;
#ifdef __EMSCRIPTEN__
  const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::size_t max = emscripten_get_heap_max();
  least = max > top ? max - top : 0;
#endif
#ifdef __linux__
  const long long available = kib_field("/proc/meminfo", "MemAvailable");
  if (available >= 0) least = std::min(least, static_cast<std::uint64_t>(available));
  least = std::min(least, cgroups_leave());
  least = std::min(least, limit_leaves(RLIMIT_AS, kib_field("/proc/self/status", "VmSize")));
  least = std::min(least, limit_leaves(RLIMIT_DATA, kib_field("/proc/self/status", "VmData")));
#elif !defined(__EMSCRIPTEN__)
  least = std::min(least, limit_leaves(RLIMIT_AS, 0));
  least = std::min(least, limit_leaves(RLIMIT_DATA, 0));
#endif
  return least;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace gongjv::jami_detail
