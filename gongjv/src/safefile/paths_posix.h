// Internal to the POSIX output files (output_posix.cpp): how an output's path is read,
// as the system reads it: its folder and name, descriptor paths of this process, links, and where
// an open file is named.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace gongjv::jami_detail {

#ifdef O_PATH
// A reference to a file: opens nothing, reads and writes nothing.
inline constexpr int kRefer = O_PATH;
#else
inline constexpr int kRefer = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#endif

// True when two files' metadata name the same file.
inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path's folder ("." for a bare name) and its last name (empty when the path ends in '/').
struct PathParts {
  std::string folder, name;
};

// Splits a path into its folder and its last name.
PathParts split(const std::string& path);

// Opens a folder as a reference; -1 with errno set.
int open_folder(const std::string& folder);

// The path with repeated slashes and "./" names dropped, as the system reads it.
std::string plain_path(const std::string& path);

// The descriptor a descriptor path of this process stands for (/dev/stdout, /dev/stderr,
// /dev/stdin, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N with this
// process's PID), -1 for any other path, -2 for another process's /proc/PID/fd/N or
// /proc/PID/task/TID/fd/N. On Linux by what the path reaches, not its spelling: its folders are
// opened by the kernel, which names the folder it opened (a descriptor folder of a proc file
// system, and whose), and the last name's links are followed one at a time; this process's own
// descriptor reached through links counts only when the kernel opens the path to that file.
int descriptor_path(const std::string& raw);

// The content of a symbolic link; false when it cannot be read.
bool read_link(const std::string& path, std::string* target);

// Where the file open as `fd` (whose metadata is `st`) is named, as the system tells from the
// descriptor: its folder, opened, and its name there. False (errno set) when the system does not
// tell or the name no longer leads to that file.
bool locate(int fd, const struct stat& st, int* folder, std::string* name);

}  // namespace gongjv::jami_detail
