// Internal to the project: the cipher's file operations over endpoints that may be standard
// streams, the way their messages are written, and the hooks through which the jami tool words
// some failures its own way.
#pragma once

#include <string_view>

#include "budget.h"
#include "reporter.h"
#include "sources.h"

namespace gongjv::jami_detail {

// Writes a message text, then (when given) the exception's text after it, as one line on the
// standard error stream.
void report(const char* text, const char* reason = "");

// Writes one message line on the standard error stream: the text (shown through the console-text
// conversion where one is installed), then `name` as its own bytes with control characters
// written as \xHH, so that a file name can neither be garbled nor drive the terminal, then
// `after` (ASCII: the reason).
void report_line(std::string_view text, std::string_view name = {}, std::string_view after = {});

// Writes a name on the standard error stream as report_line does, after what std::cerr holds.
void write_name(std::string_view name);

// jami::encryptFile and jami::decryptFile over endpoints: either end may be a standard stream.
bool encrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter);
bool decrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter);
// Checks the envelope of an input (jami::isEncryptedFileValid, noting why it is not valid).
bool check(const Endpoint& in, Reporter& reporter);

}  // namespace gongjv::jami_detail
