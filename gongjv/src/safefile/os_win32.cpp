// The safe files' operating-system calls on Windows (the C runtime's descriptor calls and Win32):
// the memory left, inputs and reading (the outputs are in output_win32.cpp).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"
#include "os_win32.h"

namespace gongjv::jami_detail {

namespace {

void fill(const struct _stat64& st, FileInfo* info) {
  info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  info->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->modified = static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace

// True when descriptor fd stands for a usable stream: not closed, not a standard stream that the
// process was started without (the C runtime then answers -2), and not a folder (wine gives a
// closed standard input a folder's handle).
bool usable(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2 || h == 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(h);
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN) return GetLastError() == NO_ERROR;
  FILE_BASIC_INFO info{};
  return type != FILE_TYPE_DISK ||
         !GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ||
         !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

unsigned clamp_count(std::size_t n) {
  return static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n);
}

bool stat_fd(int fd, FileInfo* info) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) {
  // Shared for reading and removing, not for writing: no other program may open a file for writing
  // while it is read, and one that holds it open for writing has it refused (EBUSY). Devices (CON,
  // NUL ...) are opened as the C runtime opens them.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    errno = EBUSY;
    return -1;
  }
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd >= 0) return fd;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

int std_input(std::uint64_t* offset, int fd) {
  if (!usable(fd)) {
    errno = EBADF;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  const long long at = _lseeki64(fd, 0, SEEK_CUR);
  *offset = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  return fd;
}

void seek_fd(int fd, std::uint64_t off) noexcept {
  (void)_lseeki64(fd, static_cast<long long>(off), SEEK_SET);
}

int close_fd(int fd) { return _close(fd); }

// The input is opened without write sharing instead (open_read).
int watch_writes(int) { return -1; }

bool written_since(int) { return false; }

void unwatch(int) noexcept {}

void widen_pipe(int fd) noexcept { (void)fd; }

std::size_t read_fd(int fd, void* buf, std::size_t n) {
  const int r = _read(fd, buf, clamp_count(n));
  if (r < 0) {
    // A pipe whose writer has gone reads as its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw ReadError(errno_text(errno));
  }
  return static_cast<std::size_t>(r);
}

bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n) {
  if (_lseeki64(fd, static_cast<long long>(off), SEEK_SET) < 0) throw ReadError(errno_text(errno));
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const std::size_t r = read_fd(fd, p, n);
    if (r == 0) return false;
    p += r;
    n -= r;
  }
  return true;
}

void write_at(int fd, const void* buf, std::uint64_t off, std::size_t n) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(off);
    at.OffsetHigh = static_cast<DWORD>(off >> 32);
    DWORD done = 0;
    if (!WriteFile(h, p, clamp_count(n), &done, &at) || done == 0)
      throw WriteError("WriteFile failed (error " + std::to_string(GetLastError()) + ")");
    p += done;
    off += done;
    n -= done;
  }
}

// Views are not used here: the rounds read and write the file.
std::uint8_t* map_view(int, std::uint64_t, std::size_t, void**, std::size_t*) { return nullptr; }

void unmap_view(void*, std::size_t) noexcept {}

void will_read(int, std::uint64_t, std::size_t) {}

// The flush at commit writes everything.
void start_write_back(int, std::uint64_t, std::uint64_t) {}

std::string errno_text(int err) {
  if (err == EBUSY) return "another program has it open for writing";
  return std::strerror(err);
}

std::uint64_t memory_may_use() {
  std::uint64_t least = UINT64_MAX;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status))
    least = std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
  // A job's limits: on the process's memory and on the whole job's, less what is used of them.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr)) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const std::uint64_t used =
        K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
            ? counters.PagefileUsage
            : 0;
    const auto leaves = [&](std::uint64_t limit, std::uint64_t in_use) {
      least = std::min<std::uint64_t>(least, limit > in_use ? limit - in_use : 0);
    };
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) leaves(job.ProcessMemoryLimit, used);
    // The whole job's use is known by its peak only: that stands for it.
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
      leaves(job.JobMemoryLimit, std::max<std::uint64_t>(used, job.PeakJobMemoryUsed));
  }
  return least;
}

}  // namespace gongjv::jami_detail
