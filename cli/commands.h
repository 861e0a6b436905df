// The jami tool's commands that read and write files and streams: the library's operations
// (gongjv/jami_io.h) with the tool's own texts for running out of memory and for standard output,
// and its progress line on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace jami_tool {

// Whether the progress line may be shown (on a terminal, unless -q/--quiet).
void set_progress(bool shown);

// The memory budget of the operations in bytes (--memory); 0 leaves the library's default.
void set_memory(std::uint64_t bytes);

// Writes IN's envelope to OUT, writes the text of IN's envelope to OUT, checks FILE's envelope
// (reporting why it is not valid); "-" stands for standard input or output.
bool encrypt(const std::string& in, const std::string& out);
bool decrypt(const std::string& in, const std::string& out);
bool check(const std::string& in);

// Standard input to hex armour and one line feed on standard output, and back (one trailing
// "\n" or "\r\n" dropped).
bool armor();
bool unarmor();

// Writes a message line on standard error: the text through the console-text conversion, then
// `name` as its own bytes with control characters written as \xHH.
void report_line(const std::string& text, const std::string& name = {});

// Writes a name on standard error as report_line does, after what std::cerr holds.
void write_name(const std::string& name);

// The tool's text for a failure of standard output.
inline constexpr char kMsgStdout[] = "jami: cannot write to standard output";

}  // namespace jami_tool
