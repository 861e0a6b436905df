// Internal to the cipher's file operations: encryption of texts larger than it holds in memory.
// The envelope is built by the passes of rounds_file.h in the output's own temporary file, or, for
// an output written directly (a device, a pipe, standard output, a file written in place), in an
// unnamed file in TMPDIR that it is copied out of at the end. A text from a pipe is spooled into
// the output's temporary file only when that has no name; a named one (which SIGKILL leaves
// behind) gets only enciphered bytes, the text being spooled into an unnamed file in TMPDIR.
#pragma once

#include <cstddef>
#include <cstdint>

#include "budget.h"
#include "reporter.h"
#include "rounds_file.h"
#include "sources.h"

namespace gongjv::jami_detail {

// How encryption holds a text: in memory while it fits the memory budget (budget.h) and is at
// most `in_memory` bytes; a larger one in a file, in passes of `window` bytes (a multiple of 256),
// so that memory stays within a few windows whatever the size. A window is mapped and unmapped
// once per pass: smaller ones pay for that more than they gain in the cache.
struct EncryptWindow {
  std::uint64_t in_memory = UINT64_MAX;
  std::size_t window = std::size_t{8} << 20;
};

// Sets how encryption holds texts (tests make both small, so that small texts take the passes).
void set_encrypt_window(const EncryptWindow& w);
// How encryption holds texts now.
const EncryptWindow& encrypt_window();

// The largest text encryption holds in memory under the budget: a regular file's text is read
// into its envelope, which is all that is held (about the text's size); a text of unknown size
// (`held_text`) is held as it arrives and its envelope made beside it (twice its size).
std::uint64_t encrypt_holds_at_most(bool held_text);

// How many times encryption took the windowed passes in this process (tests tell the paths apart
// by it).
std::uint64_t windowed_runs();

// Enciphers an input too large for memory into `out` (reporting any failure but that of an
// exception, which is thrown) and sets `handled`; or leaves `handled` false for the input to be
// enciphered in memory: a regular file of at most encrypt_holds_at_most(false) bytes, or an input
// of unknown size that delivered at most encrypt_holds_at_most(true), held in `head` then.
// The output `o` may have been opened already (before the input was read); else it is opened here.
// A regular input is refused (ReadError) when it changed while it was read.
bool encrypt_windowed(Input& input, HeldInput& head, OutputFile& o, const Endpoint& out,
                      Reporter& reporter, bool& handled);

// The envelope of the text that `head` holds followed by the rest of descriptor fd, built in an
// unnamed file in TMPDIR and handed to `put` in order, after `sized` (when given) was told its
// size.
void encipher_to(HeldInput& head, int fd, EnvelopePut put, void* ctx,
                 void (*sized)(void* ctx, std::uint64_t envelope_size) = nullptr);

}  // namespace gongjv::jami_detail
