// Folder creation behind wjcc, one implementation per platform
// (console_win32.cpp, console_posix.cpp).
#pragma once

#include <string>

namespace gongjv::detail {

// The platform's own separator of a folder and a name in it.
extern const char kPathSeparator;

// Creates the folder named by the bytes `folder` (and its missing parents)
// when nothing of that name exists. Failures are silent; nothing is thrown.
void make_folders(const std::string& folder);

}  // namespace gongjv::detail
