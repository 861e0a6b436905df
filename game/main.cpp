// The maze game: walk from the top-left corner to the goal with W, A, S and D.
//
//   jichuan [--help | --version]
//
// Exit status: 0 the goal was reached (or help or the version was shown),
// 1 no terminal to play in, 2 wrong usage.
#include <string_view>

#include "console_platform.h"
#include "gongjv/console.h"
#include "gongjv/textout.h"

#ifndef JICHUAN_VERSION
#define JICHUAN_VERSION "unknown"
#endif

namespace {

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

constexpr gongjv::ProgramText kProgram = {
    .name = "jichuan",
    .version = JICHUAN_VERSION,
    .help = kHelp,
    .usage = "Usage: jichuan [--help | --version]\n",
};

}  // namespace

int main(int argc, char** argv) {
  gongjv::install_console_text();
  // Help and the version need no terminal.
  if (const int status = gongjv::read_command_line(kProgram, argc, argv, nullptr); status >= 0) {
    return status;
  }
  return game::play_on_console();
}
