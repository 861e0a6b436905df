// jami: the library's keyless text cipher on the command line.
//
//   jami [-q] [--memory=SIZE] [--] encrypt IN OUT | decrypt IN OUT | check FILE | armor | unarmor |
//   selftest
//
// File paths go to the library's file operations (gongjv/jami_io.h) unchanged. "-" stands for
// standard input or standard output, read and written by the same operations
// with the same envelope, the same checks and the same messages. Exit status:
// 0 success, 1 refused, 2 wrong usage.
#include "commands.h"
#include "gongjv/jami.h"
#include "gongjv/jami_io.h"
#include "gongjv/textout.h"
#include "tool_platform.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef JAMI_VERSION
#define JAMI_VERSION "unknown"
#endif

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "jami " JAMI_VERSION
    " - the jichuan text cipher on the command line\n"
    "\n"
    "Usage:\n"
    "  jami encrypt IN OUT   write the cipher envelope of IN to OUT\n"
    "  jami decrypt IN OUT   check the envelope in IN and write its text to OUT\n"
    "  jami check FILE       exit 0 if FILE is a valid encrypted file, 1 if not\n"
    "  jami armor            bytes on stdin -> hex armour and one line feed on stdout\n"
    "  jami unarmor          hex armour on stdin -> the original bytes on stdout\n"
    "  jami selftest         run the cipher's built-in self-test\n"
    "  jami --help           show this text\n"
    "  jami --version        show the version and the cipher's kernel path in use\n"
    "\n"
    "Options:\n"
    "  -q, --quiet           show no progress line (shown on a terminal for long work)\n"
    "  --memory=SIZE         hold at most SIZE bytes of data in memory (suffix K, M or G\n"
    "                        for KiB, MiB, GiB); by default half of what this process may\n"
    "                        still use: the least of the memory available, what its\n"
    "                        cgroup's limit leaves and what ulimit -v / -d leave (Windows:\n"
    "                        the available physical memory and a job's limit). Work within\n"
    "                        it takes one pass over the disk; larger work goes through\n"
    "                        files a window at a time, with the same result.\n"
    "\n"
    "A '-' in place of IN, OUT or FILE means standard input or standard output;\n"
    "after '--' no word is an option (a file named -q).\n"
    "Exit status: 0 success, 1 refused (the reason is on stderr), 2 wrong usage.\n"
    "\n"
    "WARNING: the cipher is keyless. It hides text from casual eyes and detects\n"
    "damage, not tampering: anyone with this program can decrypt, edit and\n"
    "encrypt again. For secrecy use a real cipher.\n";

using jami_tool::report_line;

// Prints a one-line usage hint and answers the usage status.
int usage_error(std::string_view what) {
  report_line("jami: " + std::string(what) + "; try 'jami --help'");
  return kUsage;
}

// Writes text to standard output and makes sure it got there; a message and false when not.
bool print(std::string_view text) {
  std::cout << text << std::flush;
  const bool ok = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!ok) report_line(jami_tool::kMsgStdout);
  return ok;
}

int status(bool ok) { return ok ? kOk : kRefused; }

// The bytes a --memory value names: digits, then K, M or G (either case) for KiB, MiB or GiB;
// false when it names none or more than 64 bits hold.
bool parse_size(std::string_view text, std::uint64_t& bytes) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (shift != 0 && n > (UINT64_MAX >> shift)) return false;
  bytes = n << shift;
  return true;
}

int run(std::vector<std::string> args) {
  // -q/--quiet, anywhere before "--": no progress line; --memory=SIZE there too: the memory
  // budget. "--" ends the options: every word after it is the command or an operand, a file
  // named -q too.
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--") {
      args.erase(it);
      break;
    }
    if (*it == "-q" || *it == "--quiet") {
      jami_tool::set_progress(false);
      it = args.erase(it);
    } else if (it->rfind("--memory=", 0) == 0) {
      std::uint64_t bytes = 0;
      if (!parse_size(std::string_view(*it).substr(9), bytes))
        return usage_error("--memory takes a size such as 512M (suffix K, M or G)");
      // Nothing at all to spare is one byte: every text goes through files.
      jami_tool::set_memory(bytes != 0 ? bytes : 1);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  if (args.empty()) return usage_error("missing command");
  const std::string& cmd = args[0];
  const std::size_t operands = args.size() - 1;

  auto want = [&](std::size_t n, std::string_view shape) {
    if (operands == n) return true;
    usage_error("usage: jami " + std::string(shape));
    return false;
  };

  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (!want(0, cmd)) return kUsage;
    return status(print(kHelp));
  }
  if (cmd == "--version") {
    if (!want(0, "--version")) return kUsage;
    // The kernel path too, so that a report says which instructions ran.
    return status(print(
        "jami " JAMI_VERSION "\nkernels: " + std::string(gongjv::jami_io::kernel_path()) + "\n"));
  }
  if (cmd == "encrypt")
    return want(2, "encrypt IN OUT") ? status(jami_tool::encrypt(args[1], args[2])) : kUsage;
  if (cmd == "decrypt")
    return want(2, "decrypt IN OUT") ? status(jami_tool::decrypt(args[1], args[2])) : kUsage;
  if (cmd == "check") return want(1, "check FILE") ? status(jami_tool::check(args[1])) : kUsage;
  if (cmd == "armor") return want(0, "armor < IN > OUT") ? status(jami_tool::armor()) : kUsage;
  if (cmd == "unarmor")
    return want(0, "unarmor < IN > OUT") ? status(jami_tool::unarmor()) : kUsage;
  if (cmd == "selftest") {
    if (!want(0, "selftest")) return kUsage;
    const bool passed = jami::test();
    return print("") && passed ? kOk : kRefused;
  }
  std::cerr << "jami: unknown command '" << std::flush;
  jami_tool::write_name(cmd);
  std::cerr << "'; try 'jami --help'" << std::endl;
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  jami_tool::guard_standard_streams();
  jami_tool::remove_temporaries_on_signals();
  gongjv::install_console_text();
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
