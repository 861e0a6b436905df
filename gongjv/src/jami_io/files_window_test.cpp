// Linked with files_test.cpp: every file test runs again with encryption holding at most one byte
// in memory and working in 4 KiB windows, and decryption spooling inputs of unknown size and texts
// written in place from two bytes on, so that all that the file operations promise (nothing lost,
// the old file kept until the new one is complete, links, permissions, refusals and their
// messages) holds for texts enciphered in passes over a file and envelopes read from TMPDIR too.
#include "sources.h"
#include "windowed.h"

namespace {

const bool kSmallWindow = [] {
  gongjv::jami_detail::set_encrypt_window({1, 4096});
  gongjv::jami_detail::set_held_at_most(1);
  return true;
}();

}  // namespace
