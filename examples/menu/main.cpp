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

int main() {
  namespace g = gongjv;
  // The labels need a terminal to draw on and to read the pointer from.
  std::string why;
  if (!g::term::output_is_controlling_terminal() || !g::term::open(&why)) {
    std::cerr << "menu: needs a terminal" << (why.empty() ? "" : ": " + why) << '\n';
    return 1;
  }
  g::term::use_own_screen();  // a screen of its own, given back at the end
  g::ycbj();                  // clicks reach the program

  const std::string items[] = {"Encrypt", "Decrypt", "Quit"};
  const int quit = 2;
  std::string last = "none";
  bool was_down = false;
  for (;;) {
    // 40 x 12 cells at least; the whole menu is drawn again after a resize.
    if (g::term::take_redraw(40, 12)) g::cd(0);
    g::de(15);
    g::ydgb_zj_sc(2, "Click a label");
    int under = -1;
    for (int i = 0; i < 3; ++i) {
      if (g::pddj_zj_kh(4 + 2 * i, 11, items[i], "", "")) under = i;
    }
    g::ydgb(11, 1);
    std::cout << "chosen: " << last << "          " << std::flush;

    const bool down = under >= 0;
    if (down && !was_down) {  // a new press on a label
      if (under == quit) break;
      last = items[under];
    }
    was_down = down;
    if (g::ax('Q') || g::ax(g::term::kEscape)) break;
    g::term::sleep_ms(20);
  }
  g::term::close();
  std::cout << "menu: last choice " << last << '\n';
  return 0;
}
