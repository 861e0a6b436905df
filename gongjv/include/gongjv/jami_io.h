/// @file jami_io.h
/// The jami cipher's envelopes over files, descriptors, standard streams and memory, in bounded
/// memory at any size, with progress, cancellation and refusals returned as values.
///
/// Nothing here prints: a refusal comes back as a status (a code and its
/// message in GBK and UTF-8); write_refusal prints one when asked to. The
/// classic functions of jami.h (`jami::encryptFile` ...) are this API with that line printed.
///
/// Glossary (see jami.h for the cipher's names, console.h for the toolkit's):
///
/// | name     | pinyin | 中文     | English                                         |
/// |----------|--------|----------|-------------------------------------------------|
/// | jami     | jiāmì  | 加密     | encryption (the cipher; spelt without the i)    |
/// | jami_io  | —      | 加密读写 | the cipher's input and output: files, streams   |
/// | armor    | —      | 十六进制 | the hex armour: two upper-case digits a byte    |
/// | envelope | —      | 密文     | the round-count byte, then the five rounds      |
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

/// The jami cipher's envelopes over files, descriptors, standard streams and memory.
namespace gongjv::jami_io {

/// @name The envelope's shape
/// An envelope is the round-count byte, then the five rounds' output: a text of n bytes (n >= 1)
/// gives n + kEnvelopeOverhead bytes.
/// @{

/// The round-count byte that starts every envelope.
inline constexpr std::uint8_t kRoundCount = 5;
/// How many bytes an envelope is longer than its text (the count byte and one checksum a round).
inline constexpr std::size_t kEnvelopeOverhead = 6;
/// The shortest envelope of a non-empty text.
inline constexpr std::size_t kMinEnvelope = kEnvelopeOverhead + 1;
/// The size of the envelope of an n-byte text. Constant time.
constexpr std::uint64_t envelope_size(std::uint64_t n) { return n + kEnvelopeOverhead; }
/// The size of the text of an envelope of `len` bytes (at least kMinEnvelope). Constant time.
constexpr std::uint64_t text_size(std::uint64_t len) { return len - kEnvelopeOverhead; }
/// The room decrypt_bytes needs at `dst` for an envelope of `len` bytes: the text and the 4 bytes
/// its rounds use beyond it; 0 below kMinEnvelope (refused, nothing written). Constant time.
constexpr std::size_t decrypt_room(std::size_t len) { return len < kMinEnvelope ? 0 : len - 2; }
/// @}

/// Why an operation was refused.
enum class errc {
  ok = 0,              ///< done
  cannot_open_input,   ///< the input cannot be opened (or is a folder)
  empty_input,         ///< the input is empty: the empty text has no envelope that deciphers
  not_envelope,        ///< not a valid envelope (damaged, edited or never encrypted)
  cannot_open_output,  ///< the output cannot be opened, or another program holds it (Windows)
  write_failed,        ///< writing the output failed (disk full, file-size limit, closed pipe)
  out_of_memory,       ///< an allocation was refused
  cancelled,           ///< the progress callback asked to stop
  failed,              ///< any other failure: a read refused, the input changed while read ...
};

/// The outcome of an operation: errc::ok, or a refusal with its message.
///
/// The message is `text`, then `name` (a file name, kept as its own bytes) and, when both are
/// there, ": " and `detail`; else `text` + `detail`: "无法打开输出文件: o.jm: Permission denied",
/// "解密文件时出错: cancelled". Its texts are the ones `jami::encryptFile` and the `jami` tool
/// print; a refusal to open a file carries the system's reason.
struct status {
  errc code = errc::ok;  ///< what happened
  std::string text;  ///< the message in GBK, e.g. "无法打开输入文件: " (empty for errc::ok)
  std::string detail;  ///< the reason (ASCII): the system's, or which byte of armour is bad
  std::string name;    ///< the file name the message is about, as given, or empty

  /// True when the operation was done.
  explicit operator bool() const { return code == errc::ok; }
  /// The whole message in GBK, the name's control characters written as \\xHH. Linear in its size.
  std::string message() const;
  /// The whole message in UTF-8 (the name's bytes kept as they are, control characters as \\xHH).
  std::string message_utf8() const;
};

/// Told how far an operation got: `done` of `total`, the work counted in bytes of its input
/// (characters of armour for unarmor). Called from the operation's own thread, about once per MiB
/// of work and once at the end.
///
/// - `done` never goes down, and the last report, at the end, has `done == total`.
/// - `total` is the input's size, given from the first report wherever it is known then (a file,
///   a descriptor of a regular file, memory, a std::istream that can seek) and never changed once
///   given. An input of unknown size (a pipe, a std::istream that cannot seek) is reported with
///   `total` 0 and `done` counting the bytes read; once it is read, `total` is its size and
///   `done` stays where the read took it until the end.
/// - The progress belongs to one operation: an operation started from the callback reports to its
///   own callback only (or to none), never to the one that started it.
///
/// Answer false to cancel: the operation stops at its next report and answers errc::cancelled,
/// leaving no temporary file and the target file as it was. An exception the callback throws, of
/// any type, is caught and counts as an answer of false, except that the operation answers
/// errc::failed with the detail "the progress callback threw" (followed by ": " and what() for a
/// std::exception) and does not call the callback again; nothing the callback throws leaves the
/// library. Past the point of no return neither stops the operation, which goes on to its end and
/// answers errc::ok: a file written in place (where no temporary can be made beside it) is
/// written whole once its writing started, and the answer to the last report (made once the
/// target is in place) is ignored. A pipe, a device and a descriptor that already received bytes
/// cannot be taken back: a stop there leaves what was written, a beginning of the result.
using progress_fn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// How an operation runs.
struct options {
  progress_fn progress;  ///< told the progress and asked whether to go on; may be empty
  /// The memory budget in bytes: how much of its data the operation may hold in memory (see
  /// Operations). 0, the default, takes half of what the process may still use when the
  /// operation starts: the least of the memory the system has available (Linux: MemAvailable),
  /// what the limits of the process's cgroups leave (memory.max less memory.current) and what
  /// RLIMIT_AS and RLIMIT_DATA leave; on Windows the available physical memory, the address
  /// space left and a job's memory limits; in WebAssembly what its memory may still grow to.
  std::uint64_t memory = 0;
};

/// One end of an operation: a path, or an open descriptor (a C runtime descriptor on Windows).
class endpoint {
 public:
  /// A file by path: read, or written through a private temporary that replaces it when complete
  /// (a link stays a link; a device or a pipe is written directly).
  endpoint(std::string path) : path_(std::move(path)) {}
  /// A file by path.
  endpoint(const char* path) : path_(path) {}
  /// An open descriptor, used from where it stands and left open: an input read to its end (a
  /// regular file is read where it lies, from its offset), an output written directly, at its
  /// offset. Descriptors 0 and 1 are named "-" in messages.
  static endpoint descriptor(int fd) {
    endpoint e{""};
    e.fd_ = fd;
    e.path_ = fd == 0 || fd == 1 ? "-" : "/dev/fd/" + std::to_string(fd);
    return e;
  }
  /// The path, or "-" for a descriptor.
  const std::string& path() const { return path_; }
  /// The descriptor, or -1 for a path.
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

/// @name Operations
/// Every operation works within its memory budget (options::memory). A text that fits it is
/// worked in memory with one pass over the disk: read once, enciphered, and written once, the
/// front of an envelope going to a file's temporary as it is made so that its write-back overlaps
/// the work. Encryption holds a file's text within the budget (its envelope, about the text's
/// size, is what it holds) and an input of unknown size (a pipe) within half of it (the text and
/// its envelope side by side); decryption holds an envelope from a pipe, a text deciphered in
/// place and decoded armour within the budget less 16 MiB for its windows (half of a budget under
/// 32 MiB); armor holds its input within half. A larger one is
/// worked on a window at a time in the output's temporary file or in an unnamed file in TMPDIR
/// (needing that much disk space there), with about 20 MiB of memory, giving the same bytes; an
/// input of unknown size whose first byte is not kRoundCount (for unarmor: armour
/// whose first digits are not "05", or a character that cannot be armour) is refused at once, the
/// rest left unread. Time is linear in the size. A regular input that changes while it is read is
/// refused (errc::failed): its size or times moved on, or (Linux) an inotify watch set on the open
/// file before its first read saw a write; on Windows it is opened so that no other program may
/// write it meanwhile, one already open for writing elsewhere being errc::cannot_open_input.
/// Writes through an older memory mapping, or made on another machine to a network file system,
/// can escape both. On a file output nothing is written until the result is complete and
/// every checksum held; then the target is replaced at once. Signals that end the process remove
/// the temporaries of the outputs being written once the program calls remove_temporaries() from
/// its handlers (the `jami` tool does so).
///
/// Threads: every operation (and the memory operations) may run on several threads at once, on
/// different outputs; each keeps its progress to its own thread. A file written in place is
/// written with every catchable signal held off on the writing thread only, which gets its own
/// mask back afterwards; two writers of one file in place take turns (a lock on the file). The
/// std::istream and std::ostream forms must not share a stream between threads.
/// @{

/// Writes the envelope of `in` to `out`. Refuses an empty input (errc::empty_input).
status encrypt(const endpoint& in, const endpoint& out, const options& opt = {});
/// Writes the text of the envelope in `in` to `out`; errc::not_envelope when it is not one.
status decrypt(const endpoint& in, const endpoint& out, const options& opt = {});
/// Checks that `in` holds an envelope that deciphers to a non-empty text, writing nothing.
status check(const endpoint& in, const options& opt = {});
/// Writes the hex armour of `in` (two upper-case digits a byte) and one line feed to `out`.
status armor(const endpoint& in, const endpoint& out, const options& opt = {});
/// Reads hex armour (either case; one trailing "\n" or "\r\n" allowed) from `in` and writes the
/// text of its envelope to `out`; only the envelope (half the armour) is held.
status unarmor(const endpoint& in, const endpoint& out, const options& opt = {});

/// The same operations over standard streams. The input stream is read to its end and spooled
/// into an unnamed file in TMPDIR, the result is built in another and copied to `out` once
/// complete, so memory stays bounded and `out` gets nothing on a refusal; a failure of `out`
/// answers errc::write_failed. Once the copy to `out` started the operation is not cancelled.
/// The streams work under any exception mask (std::ios::exceptions): it is cleared while the
/// operation uses them and given back after, nothing is thrown, and a stream whose state the mask
/// names keeps that state without throwing. `in` is left at its end with eofbit (not failbit) set;
/// a failed `out` is left with badbit.
status encrypt(std::istream& in, std::ostream& out, const options& opt = {});
status decrypt(std::istream& in, std::ostream& out, const options& opt = {});  ///< see encrypt
status check(std::istream& in, const options& opt = {});                       ///< see encrypt
status armor(std::istream& in, std::ostream& out, const options& opt = {});    ///< see encrypt
status unarmor(std::istream& in, std::ostream& out, const options& opt = {});  ///< see encrypt
/// @}

/// @name Memory
/// @{

/// Writes the envelope of src[0, n) (n >= 1) to dst[0, envelope_size(n)). The two may overlap in
/// any way, dst == src included (a buffer of envelope_size(n) bytes holding the text): the text is
/// then copied first, which takes n bytes of memory (std::bad_alloc when there are none, the only
/// exception). Linear time. Memory: that copy, and on the avx2_vaes path, for a text of 32 KiB
/// to 16 MiB, a buffer of about n bytes that the thread keeps for its later calls
/// (docs/cipher.md); nothing else.
void encrypt_bytes(const void* src, std::size_t n, void* dst);
/// Deciphers the envelope data[0, len) into dst, which has room for decrypt_room(len) bytes; the
/// text is dst[0, text_size(len)). errc::empty_input for len 0, errc::not_envelope when it is not
/// an envelope. The two may overlap in any way, dst == data included: the envelope is then copied
/// first, which takes len bytes of memory (errc::out_of_memory when there are none). Linear time,
/// no memory when they do not overlap. Throws nothing.
status decrypt_bytes(const void* data, std::size_t len, void* dst);
/// encrypt_bytes with its progress told to `opt.progress` about once a MiB of the text (the five
/// rounds' work counted as bytes of the text) and stopped as progress_fn tells: errc::cancelled
/// when the callback answers false, errc::failed when it throws, dst's bytes unspecified then.
/// Without a callback it is encrypt_bytes. Overlap and memory as encrypt_bytes, answering
/// errc::out_of_memory where that throws; errc::empty_input for n 0, nothing written. Linear time
/// (the rounds go a MiB at a time, as fast as in one piece). Throws nothing.
status encrypt_bytes(const void* src, std::size_t n, void* dst, const options& opt);
/// decrypt_bytes with progress and stops as the encrypt_bytes above. Linear time. Throws nothing.
status decrypt_bytes(const void* data, std::size_t len, void* dst, const options& opt);
/// A refusal with the operations' message for `code` (errc::out_of_memory gives "out of memory";
/// errc::failed and errc::write_failed a reason, "failed" and "cannot write the output"). For
/// callers that refuse on their own, such as an empty input. Throws nothing; O(1).
status refusal(errc code);
/// @}

/// A file name as the messages show it: its own bytes, control characters (below 0x20, and 0x7F)
/// written as \\xHH. Linear in its size.
std::string shown_name(std::string_view name);

/// Prints a refusal as one line on standard error, as jami.h's classic functions do: the text
/// through the console-text conversion (gongjv/textout.h), the name as its own bytes with control
/// characters as \\xHH. Nothing for errc::ok. Errors: a failing standard error is not reported.
/// Cost: linear in the message, one flush.
void write_refusal(const status& s);
/// The same line after the caller's `prefix` and ": " (none for an empty prefix): the program's
/// name, "jami: out of memory".
void write_refusal(const status& s, std::string_view prefix);

/// Removes the temporary files of outputs being written. Async-signal-safe: call it from the
/// handlers of the signals that end the program (and a console control handler on Windows).
void remove_temporaries() noexcept;

/// The name of the cipher's kernel path in use: "avx2_vaes", "aesni", "neon_aes", "simd128" or
/// "portable". Errors: none. Cost: O(1) after the first call, which probes the processor.
const char* kernel_path();

}  // namespace gongjv::jami_io
