// Console set-up and cursor on POSIX terminals: escape sequences written to
// std::cout, in order with the text written there. No shell is ever run.
#include <cstdint>
#include <iostream>
#include <string>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"
#include "gongjv/textout_stream.h"

namespace {

// True when std::cout already turns GBK into the console's encoding, so text
// written to it must stay GBK.
bool cout_converts() {
  return dynamic_cast<gongjv::detail::ConsoleTextBuf*>(std::cout.rdbuf()) != nullptr;
}

}  // namespace

// Terminals interpret escape sequences already.
void EnableAnsi() {}

void biaoti(int cols, int lines, std::string title) {
  // The xterm window operation "resize to lines x cols characters"; terminals
  // that do not allow it ignore it.
  std::string out = "\x1b[8;" + in_str(static_cast<long long>(lines)) + ";" +
                    in_str(static_cast<long long>(cols)) + "t";
  // The title travels in an OSC string: control bytes would end it early.
  std::string text;
  text.reserve(title.size());
  for (char ch : title) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7F) text += ch;
  }
  if (!cout_converts() && !gongjv::console_is_gbk()) text = gongjv::gbk_to_utf8(text);
  out += "\x1b]2;" + text + "\x07";
  std::cout << out;
  std::cout.flush();
}

void ycgb() {
  std::cout << "\x1b[?25l";
  std::cout.flush();
  gongjv::term::note_cursor_hidden(true);
}

// A terminal's window frame belongs to the terminal program.
void ggb() {}

void ydgb(long long row, long long col) {
  // The same cut as a console coordinate: two signed 16-bit values.
  auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(col - 1));
  auto y = static_cast<std::int16_t>(static_cast<std::uint16_t>(row - 1));
  // A position before the first row or column is refused; the cursor stays.
  if (x < 0 || y < 0) return;
  // Not flushed: the frame written next goes out together with the move.
  std::cout << "\x1b[" << (y + 1) << ';' << (x + 1) << 'H';
}

void cd(int ms) {
  // Input keeps being read while waiting, when the terminal layer is open.
  gongjv::term::sleep_ms(ms > 0 ? ms : 0);
  std::cout << "\x1b[H\x1b[2J";
  std::cout.flush();
}

// ---- Pointer, keys, window metrics and colours -------------------------------
// (de, axj, ax, wz, GetActiveWindowSize, SetWindowTopMost, ycbj,
// gongjv_terminal_window: written below this line by the toolkit's owner.)
