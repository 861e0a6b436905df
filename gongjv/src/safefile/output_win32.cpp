// The output files on Windows (OutputFile of os.h) and the named temporaries that a
// console control handler removes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"
#include "os_win32.h"
#include "temporaries.h"

namespace gongjv::jami_detail {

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

int open_scratch() {
  char folder[MAX_PATH + 1];
  const DWORD len = GetTempPathA(sizeof folder, folder);
  if (len == 0 || len > MAX_PATH) {
    errno = ENOENT;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        std::string(folder) + temporary_name(static_cast<std::uint64_t>(_getpid()));
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
      continue;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
  }
  errno = EACCES;
  return -1;
}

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
    // The target must be writable by us, as opening it for writing would require. One open
    // without write sharing (this operation's own input among them) is met again at commit().
    int probe = _open(path_.c_str(), _O_WRONLY | _O_BINARY);
    if (probe < 0 && GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (probe >= 0) _close(probe);
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tmp_ = beside(path_, temporary_name(static_cast<std::uint64_t>(_getpid())));
    HANDLE h =
        CreateFileA(tmp_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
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

bool OutputFile::open_std_output(int fd) {
  abandon();
  if (!usable(fd)) return false;
  if (fd == 1) std::fflush(stdout);
  _setmode(fd, _O_BINARY);
  fd_ = _dup(fd);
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
  direct_ = unnamed_ = in_place_ = keep_owner_ = locked_ = false;
  written_ = 0;
}

}  // namespace gongjv::jami_detail
