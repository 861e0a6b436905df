// gongjv-demo: a small mouse-driven menu drawn with the console toolkit.
//
// Shows a centred title, the two colour palettes and labels in the three
// layouts (centred, bracketed at a column, bracketed and centred). A label
// lights up under the pointer; a click on it is reported on the status line.
// "Save note" writes a note into a folder (the first argument, or
// "gongjv-demo-notes" under the current directory) through wjcc. "Quit", Esc
// or q ends the program. The screen is written only when something on it
// changes (the pointer, the button, the window's size, a status line).
//
// Usage: gongjv-demo [folder | --help | --version]
//
// It needs a terminal (a console) to draw on and to read the pointer from:
// without one, or with standard output sent elsewhere (a file, a pipe, another
// terminal), it says so in one line on standard error and exits 1. It draws on
// a screen of its own and gives the terminal's screen back when it ends.
// Exit status: 0 (also after help or the version), 1 no terminal, 2 wrong usage.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"

#ifndef JICHUAN_VERSION
#define JICHUAN_VERSION "unknown"
#endif

namespace {

constexpr std::string_view kHelp =
    "gongjv-demo " JICHUAN_VERSION
    " - a mouse-driven screen of the gongjv console toolkit\n"
    "\n"
    "Usage:\n"
    "  gongjv-demo [folder]   run; \"Save note\" writes note.txt into the folder\n"
    "                         (default: gongjv-demo-notes)\n"
    "  gongjv-demo --help     show this text\n"
    "  gongjv-demo --version  show the version\n"
    "\n"
    "Point at a label to light it up, click it to see the click reported. Quit,\n"
    "Esc or q ends the demo. Standard output must be the controlling terminal.\n"
    "Exit status: 0 ended, 1 no terminal to run in, 2 wrong usage.\n";

// A folder whose name starts with '-' is given as ./-name.
constexpr gongjv::ProgramText kProgram = {
    .name = "gongjv-demo",
    .version = JICHUAN_VERSION,
    .help = kHelp,
    .usage = "Usage: gongjv-demo [folder | --help | --version]\n",
    .most_operands = 1,
};

// Texts. The Chinese ones are GBK bytes.
const std::string kTitle = "gongjv \xB9\xA4\xBE\xDF\xCF\xE4\xD1\xDD\xCA\xBE";  // 工具箱演示
const std::string kPaletteEight = "djde ";
const std::string kPaletteFive = "pzde ";
const std::string kHello = "Hello \xC4\xE3\xBA\xC3";  // 你好
const std::string kBracketLeft = "at column 4: ";
const std::string kBracketLabel = "Colour";
const std::string kBracketRight = " (bracketed)";
const std::string kSave = "Save note \xB1\xA3\xB4\xE6\xB1\xCA\xBC\xC7";  // 保存笔记
const std::string kSaveLeft = "centred: ";
const std::string kQuit = "Quit \xCD\xCB\xB3\xF6";      // 退出
const std::string kHint = "Esc / q: \xCD\xCB\xB3\xF6";  // 退出
const std::string kClicked = "clicked: ";
const std::string kSaved = "saved: ";  // followed by the path
const std::string kNotSaved = "could not write: ";
const std::string kNote = "A note saved by gongjv-demo.\n";

constexpr int kStatusWidth = 60;  // the status lines are padded to this width
constexpr int kPassWaitMs = 15;   // the wait between two passes, reading input meanwhile

// Left-aligned text padded with spaces, so a shorter text wipes a longer one.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Status line: centred block of kStatusWidth columns.
void status(int row, const std::string& text) {
  ydgb_zj(row, kStatusWidth);
  std::cout << padded(text, kStatusWidth);
}

// Everything that does not change from pass to pass.
void draw_static() {
  cd(0);
  ycgb();
  de(15);
  SetColor256(214);
  ydgb_zj_sc(2, kTitle);
  ResetColor();
  de(15);

  // Palettes: each entry in its own colour.
  std::string eight_row;
  for (int i = 2; i <= 9; ++i) eight_row += kPaletteEight + in_str(i) + " ";
  ydgb_zj(4, static_cast<int>(eight_row.size()));
  for (int i = 2; i <= 9; ++i) {
    djde2(i);
    std::cout << kPaletteEight << in_str(i) << " ";
  }
  std::string five_row;
  for (int i = 1; i <= 5; ++i) five_row += kPaletteFive + in_str(i) + " ";
  ydgb_zj(5, static_cast<int>(five_row.size()));
  for (int i = 1; i <= 5; ++i) {
    pzde2(i);
    std::cout << kPaletteFive << in_str(i) << " ";
  }
  de(7);
  ydgb_zj_sc(20, kHint);
  de(15);
}

// What the screen shows depends only on these (and the status texts, which
// change only on a pass that draws): a pass that finds them as they were
// drawn writes nothing.
struct Shown {
  std::pair<long long, long long> window{-1, -1};
  std::pair<long long, long long> pointer{-1, -1};
  bool button = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The labels, in the order they are drawn.
enum Label { kHelloLabel, kColourLabel, kSaveLabel, kQuitLabel, kLabelCount };

// The demo between passes: what is on the screen and what the status lines say.
struct Demo {
  std::string folder;
  Shown shown;
  std::string last_click;
  std::string saved_line;
  bool quit = false;
};

// Draws the labels; the one under the pointer when the left button went down this pass, or
// kLabelCount.
Label draw_labels(bool pressed) {
  const bool over[kLabelCount] = {
      pddj_zj(8, 11, kHello),
      pddj_kh(10, 4, 14, kBracketLabel, kBracketLeft, kBracketRight),
      pddj_zj_kh(12, 10, kSave, kSaveLeft, ""),
      pddj_zj(14, 12, kQuit),
  };
  if (!pressed) return kLabelCount;
  for (int i = 0; i < kLabelCount; ++i) {
    if (over[i]) return static_cast<Label>(i);
  }
  return kLabelCount;
}

// What a click on a label does.
void act_on(Label clicked, Demo* demo) {
  static const std::string names[kLabelCount] = {kHello, kBracketLabel, kSave, kQuit};
  demo->last_click = names[clicked];
  if (clicked == kSaveLabel) {
    const std::string path = wjcc(demo->folder, "note.txt");
    std::ofstream note(path, std::ios::binary | std::ios::app);
    note << kNote;
    demo->saved_line = (note ? kSaved : kNotSaved) + path;
  }
  if (clicked == kQuitLabel) demo->quit = true;
}

void draw_status(const Demo& demo) {
  status(16, kClicked + demo.last_click);
  status(17, demo.saved_line);
  const Shown& now = demo.shown;
  status(18, "pointer: " + std::to_string(now.pointer.first) + "," +
                 std::to_string(now.pointer.second) + "  window: " +
                 std::to_string(now.window.first) + "x" + std::to_string(now.window.second));
  std::cout.flush();
}

// One pass: reads the pointer and the window, draws what changed, acts on a click.
void pass(Demo* demo) {
  Shown now;
  now.window = GetActiveWindowSize();
  now.pointer = wz(true, true);
  now.button = axj(gongjv::term::kLButton);
  // A press is taken on every pass, drawn or not, so that it is reported on this pass only.
  const bool pressed = axyc(gongjv::term::kLButton);
  // A resize or a resume after a suspend: the screen must be drawn in full.
  const bool screen_lost = gongjv::term::take_redraw(0, 0);
  if (now.window != demo->shown.window || screen_lost) {
    draw_static();
  } else if (now == demo->shown) {
    return;
  }
  demo->shown = now;
  // The labels follow the pointer: they are drawn and tested on every pass that something
  // changed.
  if (const Label clicked = draw_labels(pressed); clicked != kLabelCount) act_on(clicked, demo);
  draw_status(*demo);
}

}  // namespace

int main(int argc, char** argv) {
  gongjv::install_console_text();
  std::vector<std::string> operands;
  if (const int status = read_command_line(kProgram, argc, argv, &operands); status >= 0) {
    return status;
  }
  Demo demo;
  demo.folder = operands.empty() ? "gongjv-demo-notes" : operands[0];
  if (!start_full_screen(kProgram.name)) return gongjv::kExitNoTerminal;
  ycbj();  // clicks reach the demo
  while (!demo.quit) {
    pass(&demo);
    if (axj(gongjv::term::kEscape) || axj('Q')) demo.quit = true;
    gongjv::term::sleep_ms(kPassWaitMs);
  }
  ResetColor();
  cd(0);
  std::cout.flush();
  return 0;
}
