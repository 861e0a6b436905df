// What the safe files ask of the operating system. One POSIX (os_posix.cpp) and one Windows
// (os_win32.cpp) source implement it; the file operations built on it hold no platform code of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace gongjv::jami_detail {

// How many bytes of memory this process may still take: the least of the memory the system has
// available (Linux: MemAvailable), what the limits of its cgroup and of the cgroups above it leave
// (memory.max less memory.current; version 1: memory.limit_in_bytes less memory.usage_in_bytes),
// and what its own limits leave (RLIMIT_AS less its address
// space, RLIMIT_DATA less its data); on Windows the available physical memory, the address space
// left and what a job's memory limits leave; in WebAssembly what the memory may still grow to.
// UINT64_MAX when nothing says.
std::uint64_t memory_may_use();

// What a file's metadata says.
struct FileInfo {
  bool regular = false;                 // a regular file (not a device, pipe, socket or folder)
  bool directory = false;               // a folder
  std::uint64_t size = 0;               // its size in bytes (regular files)
  std::uint64_t device = 0, inode = 0;  // which file it is (0 where the platform does not say)
  // When its content and its metadata last changed, in nanoseconds (0 where the platform does not
  // say; Windows gives seconds of the content's change only).
  std::int64_t modified = 0, changed = 0;
};

// True when two looks at the same open file show it unchanged in between: same file, size and
// change times. A write of any kind moves the change times on.
inline bool same_state(const FileInfo& a, const FileInfo& b) {
  return a.regular == b.regular && a.size == b.size && a.device == b.device && a.inode == b.inode &&
         a.modified == b.modified && a.changed == b.changed;
}

// Metadata of an open file; false when it cannot be had.
bool stat_fd(int fd, FileInfo* info);

// Opens a file for reading in binary mode; a descriptor, or -1 with errno set. On Windows no other
// program may open it for writing while it is open (EBUSY when one holds it open for writing).
int open_read(const std::string& path);

// Standard input (or another open descriptor) as an input: its descriptor when it is open for
// reading (switched to binary mode), else -1. `offset` receives where a regular file behind it
// stands.
int std_input(std::uint64_t* offset, int fd = 0);

// Moves a descriptor's offset to `off`: a regular file behind standard input, read where it lies,
// is left at its end, as a program that read it through leaves it. Failures are ignored.
void seek_fd(int fd, std::uint64_t off) noexcept;

// Watches the regular file open as descriptor fd for writes by any process (Linux: inotify): a
// handle, or -1 where there is none (not a regular file, no inotify, no descriptor to spare; on
// Windows the input is opened so that nobody else may write it). Writes through a mapping do not
// show, nor writes on another machine to a network file system.
int watch_writes(int fd);

// True when the file of a watch was modified, or its attributes changed, since the watch began or
// this was last asked; false for -1.
bool written_since(int watch);

// Ends a watch; nothing for -1.
void unwatch(int watch) noexcept;

// Closes a descriptor; 0, or -1 with errno set.
int close_fd(int fd);

// Thrown when the system refuses a read (not at the end of the input); carries its reason.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads up to n bytes; the count read, 0 at the end. Throws ReadError when the read fails.
std::size_t read_fd(int fd, void* buf, std::size_t n);

// Widens a pipe that is read to its end (Linux: to 1 MiB, where the system allows it), so that
// its writer and this reader take turns less often. Nothing for anything else, or elsewhere.
void widen_pipe(int fd) noexcept;

// Reads n bytes at offset off; false when fewer are there (the file shrank). Throws ReadError when
// the read fails.
bool read_at(int fd, void* buf, std::uint64_t off, std::size_t n);

// Writes n bytes at offset off of a file open for writing. Throws WriteError when the system
// refuses them.
void write_at(int fd, const void* buf, std::uint64_t off, std::size_t n);

// A view of bytes [off, off+n) of a file open for reading and writing, all written before (so
// that their space is taken), shared with the file: what is written there reaches the file.
// nullptr where the platform or the file gives none. *base and *len receive what to hand to
// unmap_view.
std::uint8_t* map_view(int fd, std::uint64_t off, std::size_t n, void** base, std::size_t* len);

// Releases a view from map_view.
void unmap_view(void* base, std::size_t len) noexcept;

// Tells the system which bytes will be read soon (files are read backwards, which its own
// read-ahead does not foresee). Only advice.
void will_read(int fd, std::uint64_t off, std::size_t n);

// Starts writing the whole pages within bytes [off, off+n) of a file open for writing to the disk
// and returns without waiting for them, so that the flush that makes the file durable finds less
// left to do (a page shared with bytes outside is left to the flush: written once, when it is
// complete). Only a head start: it makes nothing durable, and nothing happens where the platform
// has no such call.
void start_write_back(int fd, std::uint64_t off, std::uint64_t n);

// The system's text for an errno value.
std::string errno_text(int err);

// Thrown when writing or closing an output fails; carries the system's reason.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when a complete output cannot be put in place because another program holds the target
// (Windows); reported as an output that cannot be opened.
struct TargetBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Removes the named temporary files of outputs that are being written. Safe to call from a signal
// handler (and from a console control handler on Windows); outputs on file systems that have
// unnamed temporary files need nothing removed.
void remove_temporaries() noexcept;

// Opens an unnamed file in the folder for temporary files (TMPDIR, else the system's), open for
// reading and writing, readable by the owner only and gone once closed; a descriptor, or -1 with
// errno set.
int open_scratch();

// The output file of a writing operation.
//
// The path is opened by the system, which follows its links with its own rules (permissions, and
// on Linux fs.protected_symlinks): where the kernel refuses a link, so does the output. A regular
// (or new) target is written to a temporary file in the folder of the file finally named, readable
// by the owner only (on Linux an unnamed one), flushed to the disk when complete, given the
// target's mode (and owner where the process may) and its extended attributes (ACLs included),
// and renamed over that file, so that a link stays a link. Everything happens relative to the
// folder's descriptor: a path that the system accepts for the target works, however long.
// Devices, pipes and sockets are written directly, and this process's own descriptor paths
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N) through that descriptor as
// it stands; another process's /proc/PID/fd/N cannot be opened. On Linux a descriptor path is
// known by the folder the kernel opens, whatever the spelling or the links that lead there. On
// Windows the reserved device names (NUL, CON, COM1 ...) are written as devices.
// Where no file can be made in the folder but the target may be written, the target is written in
// place, all at once. open() then takes an exclusive lock on it against other writers in place, so
// that an input read after the output is opened (the target itself, encrypted or decrypted in
// place) is read under the lock too, and holds it until the output goes; expect() checks the
// file-size limit and reserves the space, and catchable signals are held off from then until
// commit() has flushed it, so that a failure to start leaves the old content and a started write
// ends whole. SIGKILL (or a power loss) during the write leaves the new content's first bytes, as
// far as they were written, over the old content, whose bytes from there on stay. Until commit() a
// replaced target keeps its previous content; an output dropped unfinished leaves no temporary file
// behind.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Opens the target for writing; false when it cannot be opened. A device or a FIFO is opened
  // by ready() (opening a FIFO waits for its reader).
  bool open(const std::string& path);

  // Finishes opening a device or a FIFO; false when it cannot be opened. True for other targets.
  bool ready();

  // True once open() or open_std_output() succeeded, until commit() or abandon().
  bool is_open() const { return fd_ >= 0 || ref_ >= 0 || !wait_.empty(); }

  // Opens standard output (or another open descriptor) as it stands (switched to binary mode);
  // false when it is not open for writing.
  bool open_std_output(int fd = 1);

  // True when bytes written go straight to their final place (a device, a pipe, a descriptor, a
  // file written in place): only what has passed every check may be written then.
  bool direct() const { return direct_; }

  // True when an existing file is written in place: the whole result must be known before any of
  // it is written, and expect() must be told its size first.
  bool in_place() const { return in_place_; }

  // True when the target is the file open as descriptor fd (a direct output must then not be
  // written while the input is still being read).
  bool same_file(int fd) const;

  // Tells the size the output will have, so that the file system can allocate it at once (only
  // advice; devices and pipes are left alone). For a file written in place this is where the lock,
  // the file-size limit and the space are had: throws WriteError, the file untouched, when not.
  void expect(std::uint64_t n);

  // True when the temporary file has no name: it goes with the process, however that ends (even
  // SIGKILL). A named one stays behind when the process is killed before it could remove it.
  bool temporary_unnamed() const { return unnamed_; }

  // The temporary file being written, open for reading and writing, or -1 for a direct output:
  // a text too large for memory is enciphered there, at offsets (instead of through write()).
  int temporary_fd() const { return direct_ ? -1 : fd_; }

  // Appends bytes; throws WriteError when the system refuses them.
  void write(const char* data, std::size_t n);

  // Flushes the output to the disk, closes it and puts it in place; throws WriteError when that
  // fails (the temporary file is removed then), TargetBusy when another program holds the target.
  void commit();

  // Drops an unfinished output: closes it and removes the temporary file.
  void abandon() noexcept;

 private:
  // Opens an existing target that the system found as `ref` (POSIX).
  bool open_existing(int ref);
  // Opens the temporary file beside a regular target, or falls back to writing it in place (POSIX).
  bool open_temporary(int target_fd, bool replace);

  std::string path_;  // the file finally written (Windows)
  std::string name_;  // its name in folder dir_ (POSIX)
  std::string tmp_;   // a named temporary file (POSIX: its name in dir_), or empty
  std::string wait_;  // a device or FIFO that ready() opens, or empty
  int dir_ = -1;      // the folder of the file finally written, open (POSIX)
  int ref_ = -1;      // the device or FIFO that ready() opens, as found (POSIX)
  int old_ = -1;      // the file that is replaced, open: its attributes go to the new one (POSIX)
  int fd_ = -1;
  int slot_ = -1;            // the temporary's entry for remove_temporaries, or -1
  int made_slot_ = -1;       // the entry of a file created through a dangling link, or -1
  bool made_ = false;        // the target was created through a dangling link: removed unless used
  bool direct_ = false;      // written straight to its final place
  bool unnamed_ = false;     // an unnamed temporary, linked in at commit
  bool in_place_ = false;    // an existing regular file written in place
  bool locked_ = false;      // in place: the exclusive lock is held (until the file is closed)
  bool holding_ = false;     // in place: locked, space reserved, signals held off
  bool keep_owner_ = false;  // the target existed: carry its owner, group and mode over
  unsigned mode_ = 0;        // mode of the finished file
  long long uid_ = -1, gid_ = -1;
  std::uint64_t written_ = 0;
};

}  // namespace gongjv::jami_detail
