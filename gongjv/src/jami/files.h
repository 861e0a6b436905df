// Internal to the project: the jami tool's forms of the cipher's file operations, and the way
// their messages are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gongjv::jami_detail {

// One end of a file operation: a path, or (standard) standard input or output.
struct Endpoint {
  std::string path;
  bool standard = false;
};

// Writes one message line on the standard error stream: the text (shown through the console-text
// conversion where one is installed), then `name` as its own bytes with control characters
// written as \xHH, so that a file name can neither be garbled nor drive the terminal.
void report_line(std::string_view text, std::string_view name = {});

// Writes a name on the standard error stream as report_line does, after what std::cerr holds.
void write_name(std::string_view name);

// jami::encryptFile, jami::decryptFile and the check behind jami::isEncryptedFileValid for the
// tool: either end may be a standard stream; check reports why a file is not valid; running out
// of memory while deciphering and a failure of standard output have messages of their own.
bool tool_encrypt(const Endpoint& in, const Endpoint& out);
bool tool_decrypt(const Endpoint& in, const Endpoint& out);
bool tool_check(const Endpoint& in);

// How encryption holds a text: up to `in_memory` bytes in memory, a larger one in its output's
// temporary file (or an unnamed file in TMPDIR), enciphered in passes of `window` bytes (a
// multiple of 256) so that memory stays within a few windows whatever the size. A window stays in
// the cache between the system's copy into it, the round and the copy out.
struct EncryptWindow {
  std::uint64_t in_memory = std::uint64_t{32} << 20;
  std::size_t window = std::size_t{256} << 10;
};

// Sets how encryption holds texts (tests make both small, so that small files take the passes).
void set_encrypt_window(const EncryptWindow& w);

// Standard input to hex armour and one line feed on standard output, and back (one trailing
// "\n" or "\r\n" dropped).
bool tool_armor();
bool tool_unarmor();

}  // namespace gongjv::jami_detail
