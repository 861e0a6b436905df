// What the cipher's file operations and large buffers ask of the operating system. One POSIX
// (os_posix.cpp) and one Windows (os_win32.cpp) source implement it; the cipher's logic holds no
// platform code of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace gongjv::jami_detail {

// From this size on, a fresh buffer is worth backing with huge pages: first touches of fresh
// memory are costly page by page, and a 2 MiB page takes one fault instead of 512.
inline constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

// Asks for huge pages on the whole pages inside [p, p + n). Only advice: nothing happens where it
// is not supported.
void advise_huge(void* p, std::size_t n);

// A zero-filled mapping of at least n bytes aligned to a huge page and advised to use huge pages,
// or nullptr where the platform has none (the caller then uses new[]); throws std::bad_alloc when
// the memory is not there. *mapped receives the length to hand to unmap_huge.
void* map_huge(std::size_t n, std::size_t* mapped);

// Releases a mapping from map_huge.
void unmap_huge(void* p, std::size_t mapped) noexcept;

// What a file's metadata says.
struct FileInfo {
  bool regular = false;    // a regular file (not a device, pipe, socket or folder)
  std::uint64_t size = 0;  // its size in bytes (regular files)
};

// Metadata of the file a path names (links followed); false when there is none.
bool stat_path(const std::string& path, FileInfo* info);

// Metadata of an open file; false when it cannot be had.
bool stat_fd(int fd, FileInfo* info);

// Opens a file for reading in binary mode; a descriptor, or -1.
int open_read(const std::string& path);

// Closes a descriptor; 0, or -1 with errno set.
int close_fd(int fd);

// Reads up to n bytes; the count read, 0 at the end, or -1 with errno set.
long long read_fd(int fd, void* buf, std::size_t n);

// Reads n bytes at offset off; false when fewer are there.
bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n);

// Tells the system which bytes will be read soon (files are read backwards, which its own
// read-ahead does not foresee). Only advice.
void will_read(int fd, std::uint64_t off, std::size_t n);

// The system's text for an errno value.
std::string errno_text(int err);

// Thrown when writing or closing an output fails; carries the system's reason.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The output file of a writing operation. A regular (or new) target is written to a temporary
// file beside it and renamed over the target when complete, keeping the old file's permission
// bits; other targets (devices, pipes) are written directly. Until commit() the target keeps its
// previous content; an output dropped unfinished leaves no temporary file behind.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Opens the target for writing; false when it cannot be opened.
  bool open(const std::string& path);

  // Tells the size the output will have, so that the file system can allocate it at once (only
  // advice; devices and pipes are left alone).
  void expect(std::uint64_t n);

  // Appends bytes; throws WriteError when the system refuses them.
  void write(const char* data, std::size_t n);

  // Closes the output and puts it in place; throws WriteError when closing or renaming fails (the
  // temporary file is removed then).
  void commit();

  // Drops an unfinished output: closes it and removes the temporary file.
  void abandon() noexcept;

 private:
  std::string path_, tmp_;  // tmp_ is empty when the target is written directly
  int fd_ = -1;
};

}  // namespace gongjv::jami_detail
