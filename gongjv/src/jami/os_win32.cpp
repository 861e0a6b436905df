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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"
#include "temporaries.h"

namespace gongjv::jami_detail {

namespace {

void fill(const struct _stat64& st, FileInfo* info) {
  info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  info->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  info->size = info->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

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

}  // namespace

void advise_huge(void*, std::size_t) {}

void* map_huge(std::size_t, std::size_t* mapped) {
  *mapped = 0;
  return nullptr;
}

void unmap_huge(void*, std::size_t) noexcept {}

bool stat_fd(int fd, FileInfo* info) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return false;
  fill(st, info);
  return true;
}

int open_read(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }

int std_input(std::uint64_t* offset) {
  if (!usable(0)) return -1;
  _setmode(0, _O_BINARY);
  const long long at = _lseeki64(0, 0, SEEK_CUR);
  *offset = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  return 0;
}

void seek_fd(int fd, std::uint64_t off) noexcept {
  (void)_lseeki64(fd, static_cast<long long>(off), SEEK_SET);
}

int close_fd(int fd) { return _close(fd); }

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

void will_read(int, std::uint64_t, std::size_t) {}

std::string errno_text(int err) { return std::strerror(err); }

// ---- temporary files ---------------------------------------------------------------------------

namespace {

// The temporary's path beside `path`.
std::string beside(const std::string& path, const std::string& name) {
  const std::size_t sep = path.find_last_of("/\\:");
  return sep == std::string::npos ? name : path.substr(0, sep + 1) + name;
}

// True when a path's last name is one of the system's reserved device names (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), in any case, with or without an extension or a
// final colon: in every folder such a name stands for the device, which is written directly.
bool device_name(std::string path) {
  if (path.size() > 2 && path.back() == ':') path.pop_back();
  const std::size_t sep = path.find_last_of("/\\:");
  std::string name = path.substr(sep == std::string::npos ? 0 : sep + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "CONIN$" || name == "CONOUT$") return true;
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

void remove_temporaries() noexcept {
  // The files were opened with delete sharing: each goes when the process ends.
  for_each_temporary([](int, const char* path) { DeleteFileA(path); });
}

bool OutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  if (device_name(path_)) {
    wait_ = path_;
    direct_ = true;
    return true;
  }
  struct _stat64 st {};
  const bool exists = _stat64(path_.c_str(), &st) == 0;
  if (exists && (st.st_mode & _S_IFMT) == _S_IFDIR) {
    errno = EISDIR;
    return false;
  }
  if (exists && (st.st_mode & _S_IFMT) != _S_IFREG) {
    wait_ = path_;
    direct_ = true;
    return true;
  }
  if (exists) {
    // The target must be writable by us, as opening it for writing would require.
    int probe = _open(path_.c_str(), _O_WRONLY | _O_BINARY);
    if (probe < 0) return false;
    _close(probe);
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tmp_ = beside(path_, temporary_name(static_cast<std::uint64_t>(_getpid())));
    HANDLE h = CreateFileA(tmp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
      continue;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(h);
      DeleteFileA(tmp_.c_str());
      break;
    }
    slot_ = record_temporary(-1, tmp_);
  }
  if (fd_ < 0) {
    tmp_.clear();
    return false;
  }
  return true;
}

bool OutputFile::ready() {
  if (!wait_.empty()) {
    fd_ = _open(wait_.c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC);
    wait_.clear();
  }
  return fd_ >= 0;
}

bool OutputFile::open_std_output() {
  abandon();
  if (!usable(1)) return false;
  std::fflush(stdout);
  _setmode(1, _O_BINARY);
  fd_ = _dup(1);
  direct_ = fd_ >= 0;
  return direct_;
}

bool OutputFile::same_file(int) const { return false; }

void OutputFile::expect(std::uint64_t) {}

void OutputFile::write(const char* data, std::size_t n) {
  while (n > 0) {
    long long r = _write(fd_, data, clamp_count(n));
    if (r <= 0) throw WriteError(errno_text(r < 0 ? errno : EIO));
    data += r;
    n -= static_cast<std::size_t>(r);
    written_ += static_cast<std::uint64_t>(r);
  }
}

void OutputFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  // The data on the disk before the file takes the target's place.
  const bool flushed = direct_ || _commit(fd) == 0;
  const int flush_err = errno;
  if (_close(fd) != 0) throw WriteError(errno_text(errno));
  if (!flushed) throw WriteError(errno_text(flush_err));
  if (tmp_.empty()) {
    abandon();
    return;
  }
  if (!MoveFileExA(tmp_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION)
      throw TargetBusy("the target is in use");
    throw WriteError("MoveFileEx failed (error " + std::to_string(err) + ")");
  }
  tmp_.clear();
  abandon();
}

void OutputFile::abandon() noexcept {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) DeleteFileA(tmp_.c_str());
  tmp_.clear();
  wait_.clear();
  forget_temporary(slot_);
  slot_ = -1;
  direct_ = unnamed_ = in_place_ = keep_owner_ = false;
  written_ = 0;
}

}  // namespace gongjv::jami_detail
