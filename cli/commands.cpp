// The jami tool's file commands (commands.h) over the library's public operations.
#include "commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "gongjv/jami_io.h"
#include "progress_line.h"
#include "tool_platform.h"

namespace jami_tool {

namespace io = gongjv::jami_io;

namespace {

bool g_progress = true;
std::uint64_t g_memory = 0;  // the operations' memory budget; 0: the library's default

// An operand: "-" stands for standard input (descriptor 0) or standard output (1).
io::endpoint operand(const std::string& path, int standard) {
  return path == "-" ? io::endpoint::descriptor(standard) : io::endpoint(path);
}

void write_stderr(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

// The progress line of one operation, shown on standard error when it is a terminal, unless the
// operation writes to standard output on that same terminal (`to_stdout`): its text would share
// the line. Drawn to the terminal's width, only while the process is in the foreground.
class Shown {
 public:
  explicit Shown(bool to_stdout = false)
      : line_(write_stderr), start_(std::chrono::steady_clock::now()) {
    options_.memory = g_memory;
    if (g_progress && stderr_is_terminal() && !(to_stdout && stdout_on_stderr_terminal())) {
      shown_ = true;
      (void)continued_since();  // from now on
      options_.progress = [this](std::uint64_t done, std::uint64_t total) {
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start_;
        if (continued_since()) line_.forget();
        const TerminalState term = stderr_terminal();
        line_.update(done, total, t.count(), term.columns, term.foreground);
        return true;
      };
    }
  }
  ~Shown() {
    if (!shown_) return;
    if (continued_since()) line_.forget();
    line_.clear(stderr_terminal().foreground);
  }
  const io::options& options() const { return options_; }

 private:
  ProgressLine line_;
  std::chrono::steady_clock::time_point start_;
  io::options options_;
  bool shown_ = false;
};

// Reports a refusal in the library's words, except for a failure of standard output; running out
// of memory is one line whatever the operation and its reason: the library's text after the
// tool's name, "jami: out of memory". Answers whether the operation was done.
bool reported(const io::status& s, bool to_stdout) {
  if (s) return true;
  if (to_stdout && (s.code == io::errc::cannot_open_output || s.code == io::errc::write_failed))
    report_line(kMsgStdout);
  else if (s.code == io::errc::out_of_memory)
    io::write_refusal(io::refusal(io::errc::out_of_memory), "jami");
  else
    io::write_refusal(s);
  return false;
}

}  // namespace

void set_progress(bool shown) { g_progress = shown; }

void set_memory(std::uint64_t bytes) { g_memory = bytes; }

void write_name(const std::string& name) {
  std::cerr << std::flush;
  write_stderr(io::shown_name(name));
}

void report_line(const std::string& text, const std::string& name) {
  std::cerr << text << std::flush;
  if (!name.empty()) write_name(name);
  std::cerr << '\n' << std::flush;
}

bool encrypt(const std::string& in, const std::string& out) {
  io::status s;
  {
    Shown shown(out == "-");
    s = io::encrypt(operand(in, 0), operand(out, 1), shown.options());
  }
  return reported(s, out == "-");
}

bool decrypt(const std::string& in, const std::string& out) {
  io::status s;
  {
    Shown shown(out == "-");
    s = io::decrypt(operand(in, 0), operand(out, 1), shown.options());
  }
  return reported(s, out == "-");
}

bool check(const std::string& in) {
  io::status s;
  {
    Shown shown;
    s = io::check(operand(in, 0), shown.options());
  }
  return reported(s, false);
}

bool armor() {
  io::status s;
  {
    Shown shown(true);
    s = io::armor(io::endpoint::descriptor(0), io::endpoint::descriptor(1), shown.options());
  }
  return reported(s, true);
}

bool unarmor() {
  io::status s;
  {
    Shown shown(true);
    s = io::unarmor(io::endpoint::descriptor(0), io::endpoint::descriptor(1), shown.options());
  }
  return reported(s, true);
}

}  // namespace jami_tool
