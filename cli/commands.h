// The jami tool's commands that read and write files and streams: the library's file operations
// with the tool's own texts for running out of memory and for standard output, and the hex
// armour of standard input.
#pragma once

#include "files.h"

namespace jami_tool {

using gongjv::jami_detail::Endpoint;

// Writes IN's envelope to OUT, writes the text of IN's envelope to OUT, checks FILE's envelope
// (reporting why it is not valid); either end may be a standard stream.
bool encrypt(const Endpoint& in, const Endpoint& out);
bool decrypt(const Endpoint& in, const Endpoint& out);
bool check(const Endpoint& in);

// Standard input to hex armour and one line feed on standard output, and back (one trailing
// "\n" or "\r\n" dropped).
bool armor();
bool unarmor();

}  // namespace jami_tool
