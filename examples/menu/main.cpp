// A menu of clickable labels drawn with the gongjv console toolkit.
//
// Three labels, centred in brackets; one lights up under the pointer and a
// click on it chooses it (once per press). "Quit" (or q, or Esc) ends the
// program, which then prints the last choice on the terminal's own screen.
// The toolkit's names are used qualified: GONGJV_NO_GLOBAL_NAMES keeps them
// out of the global namespace.
#define GONGJV_NO_GLOBAL_NAMES
#include <gongjv/console.h>
#include <gongjv/terminal.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  namespace g = gongjv;
  const g::ProgramText program = {
      .name = "menu",
      .version = "1",
      .help = "Usage: menu\nClick a label; Quit, q or Esc ends the menu.\n",
      .usage = "Usage: menu [--help | --version]\n",
  };
  if (const int status = g::read_command_line(program, argc, argv, nullptr); status >= 0) {
    return status;
  }
  // A screen of its own on the controlling terminal, given back on every way out.
  if (!g::start_full_screen(program.name)) return g::kExitNoTerminal;
  g::ycbj();  // clicks reach the program

  const std::string items[] = {"Encrypt", "Decrypt", "Quit"};
  const int quit = 2;
  std::string last = "none";
  for (;;) {
    // 40 x 12 cells at least; the whole menu is drawn again after a resize.
    if (g::term::take_redraw(40, 12)) g::cd(0);
    g::de(15);
    g::ydgb_zj_sc(2, "Click a label");
    const bool pressed = g::axyc(g::term::kLButton);  // true once per press
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
      if (g::pddj_zj_kh(4 + 2 * i, 11, items[i], "", "") && pressed) chosen = i;
    }
    g::ydgb(11, 1);
    std::cout << "chosen: " << last << "          " << std::flush;

    if (chosen == quit) break;
    if (chosen >= 0) last = items[chosen];
    if (g::ax('Q') || g::ax(g::term::kEscape)) break;
    g::term::sleep_ms(20);
  }
  g::term::close();
  std::cout << "menu: last choice " << last << '\n';
  return 0;
}
