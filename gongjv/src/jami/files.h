// Internal to the project: the output writer of jami's file operations, for
// the in-tree tools that produce a file from data they already hold.
#pragma once

#include <cstddef>
#include <string>

namespace gongjv::jami_detail {

// Replaces the file at `path` with data[0..n) as jami::encryptFile and
// jami::decryptFile do: a regular (or new) file through a temporary file
// beside it, renamed over it when complete, keeping its permission bits;
// devices and pipes written directly. False when the output cannot be
// opened; throws std::runtime_error when writing, closing or renaming fails
// (the previous content stays then).
bool replace_file(const std::string& path, const char* data, std::size_t n);

}  // namespace gongjv::jami_detail
