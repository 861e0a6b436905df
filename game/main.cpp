// The maze game: walk from the top-left corner to the goal with W, A, S and D.
//
//   jichuan [--help | --version]
//
// Exit status: 0 the goal was reached (or help or the version was shown),
// 1 no terminal to play in, 2 wrong usage.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "console_platform.h"
#include "gongjv/textout.h"

#ifndef JICHUAN_VERSION
#define JICHUAN_VERSION "unknown"
#endif

namespace {

constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "jichuan " JICHUAN_VERSION
    " - walk the Jichuan islands maze in a terminal\n"
    "\n"
    "Usage:\n"
    "  jichuan             play\n"
    "  jichuan --help      show this text\n"
    "  jichuan --version   show the version\n"
    "\n"
    "Keys: W up, S down, A left, D right (hold to keep walking), Ctrl+C quit,\n"
    "Ctrl+Z suspend (or the keys stty names for them). Keys come from the\n"
    "controlling terminal, and standard output must be that terminal. The game\n"
    "draws on a screen of its own and gives the terminal's screen back at the end.\n"
    "Exit status: 0 the goal was reached, 1 no terminal to play in, 2 wrong usage.\n";

// Writes text to standard output; 0 when it got there, 1 when it did not.
int print(std::string_view text) {
  std::cout << text << std::flush;
  if (std::cout.good() && std::fflush(stdout) == 0) return 0;
  std::cerr << "jichuan: cannot write to standard output\n";
  return 1;
}

// Says what is wrong with the command line, with the usage; the usage status.
int usage_error(const std::string& what) {
  std::cerr << "jichuan: " << what << "\nUsage: jichuan [--help | --version]\n";
  return kUsage;
}

// What the command line asks for before any game starts: -1 to play, else
// the exit status after printing help, the version or a usage error.
int handle_arguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  const std::string arg = argv[1];
  const bool known = arg == "--help" || arg == "-h" || arg == "--version";
  if (known && argc > 2) return usage_error("unexpected argument '" + std::string(argv[2]) + "'");
  if (arg == "--help" || arg == "-h") return print(kHelp);
  if (arg == "--version") return print("jichuan " JICHUAN_VERSION "\n");
  if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + arg + "'");
  return usage_error("unexpected argument '" + arg + "'");
}

}  // namespace

int main(int argc, char** argv) {
  gongjv::install_console_text();
  // Help and the version need no terminal.
  if (const int status = handle_arguments(argc, argv); status >= 0) return status;
  return game::play_on_console();
}
