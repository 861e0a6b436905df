// Console set-up and cursor on POSIX terminals: escape sequences written to
// std::cout, in order with the text written there. No shell is ever run.
//
// The calls that drive the console act only while standard output is a
// terminal, as their Windows counterparts act only on a console handle: into
// a file or a pipe they write nothing (text, SetColor256 and ResetColor are
// plain writes and still go there).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "folders.h"
#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"
#include "layout.h"
#include "textout_stream.h"

namespace gongjv {

namespace {

// True when std::cout already turns GBK into the console's encoding, so text
// written to it must stay GBK.
bool does_cout_convert() {
  return dynamic_cast<gongjv::detail::ConsoleTextBuf*>(std::cout.rdbuf()) != nullptr;
}

// Whether standard output is a terminal that the console calls can drive;
// asked afresh on every call, as the Windows calls take the handle afresh.
bool drives_terminal() { return gongjv::term::output_is_terminal(); }

}  // namespace

// Terminals interpret escape sequences already.
void EnableAnsi() {}

void biaoti(int cols, int lines, std::string title) {
  if (!drives_terminal()) return;
  // The title travels in an OSC string: control bytes would end it early.
  std::string text;
  text.reserve(title.size());
  for (char ch : title) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7F) text += ch;
  }
  if (gongjv::term::is_open()) {
    // The session writes to the terminal itself and gives the size and the title back on every
    // way out: what std::cout holds goes first.
    std::cout.flush();
    if (!gongjv::console_is_gbk()) text = gongjv::gbk_to_utf8(text);
    gongjv::term::fit_window(cols, lines);
    gongjv::term::set_title(text);
    return;
  }
  // No session: nothing would give them back, so the title is set and a window smaller than
  // cols x lines grown, as the session does, but not restored.
  std::string out;
  const gongjv::term::Size found = gongjv::term::size();
  if (found.rows > 0 && found.cols > 0 && (found.cols < cols || found.rows < lines)) {
    // The xterm window operation "resize to lines x cols characters"; terminals that do not
    // allow it ignore it.
    out = "\x1b[8;" + in_str(std::max<long long>(found.rows, lines)) + ";" +
          in_str(std::max<long long>(found.cols, cols)) + "t";
  }
  if (!does_cout_convert() && !gongjv::console_is_gbk()) text = gongjv::gbk_to_utf8(text);
  out += "\x1b]2;" + text + "\x07";
  std::cout << out;
  std::cout.flush();
}

void ycgb() {
  if (!drives_terminal()) return;
  std::cout << "\x1b[?25l";
  std::cout.flush();
  gongjv::term::note_cursor_hidden(true);
}

// A terminal's window frame belongs to the terminal program.
void ggb() {}

void ydgb(long long row, long long col) {
  if (!drives_terminal()) return;
  // The same cut as a console coordinate: two signed 16-bit values.
  auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(col - 1));
  auto y = static_cast<std::int16_t>(static_cast<std::uint16_t>(row - 1));
  // A position outside the screen is refused and the cursor stays, where a
  // terminal would move it to the nearest edge. An unknown size refuses none.
  if (x < 0 || y < 0) return;
  const gongjv::term::Size screen = gongjv::term::size();
  if (screen.rows > 0 && screen.cols > 0 && (y >= screen.rows || x >= screen.cols)) return;
  // Not flushed: the frame written next goes out together with the move.
  std::cout << "\x1b[" << (y + 1) << ';' << (x + 1) << 'H';
}

void cd(int ms) {
  // Input keeps being read while waiting, when the terminal layer is open.
  gongjv::term::sleep_ms(ms > 0 ? ms : 0);
  if (!drives_terminal()) return;
  std::cout << "\x1b[H\x1b[2J";
  std::cout.flush();
}

// ---- Pointer, keys, window metrics and colours -------------------------------
// (de, axj, ax, wz, GetActiveWindowSize, SetWindowTopMost, ycbj, terminal_window.)

// Attributes become SGR sequences written through std::cout, in order with the
// text. Key, button and pointer state come from the terminal layer's reader;
// mouse reporting is switched on by `ycbj` (and by the first pointer or button
// read) and off again when the terminal is restored.

struct terminal_window_t {};

namespace {

terminal_window_t terminal_window_object;

// Opens the terminal session (when there is a terminal) and turns on mouse
// reporting, so pointer motion and buttons reach the reader. Only for a
// screen the program draws on: with standard output elsewhere it does nothing.
void pointer_session() {
  if (!drives_terminal()) return;
  if (!gongjv::term::is_open() && !gongjv::term::open()) return;
  gongjv::term::enable_mouse();
}

}  // namespace

HWND terminal_window() { return &terminal_window_object; }

void de(int attribute) {
  if (!drives_terminal()) return;
  std::cout << gongjv::layout::attribute_sgr(attribute & 0xFFFF);
}

bool axj(long long code) {
  if (!gongjv::term::is_open() && !gongjv::term::open()) return false;
  const int vk = static_cast<int>(static_cast<std::int32_t>(code));
  // The buttons are known only from mouse reports.
  if (vk == gongjv::term::kLButton || vk == gongjv::term::kRButton ||
      vk == gongjv::term::kMButton) {
    pointer_session();
  }
  gongjv::term::pump();
  return gongjv::term::key_held(vk);
}

bool ax(long long code) { return axj(code); }

// The terminal is the only window there is: its client area is the whole
// terminal, and where the terminal sits on the screen cannot be known. So
// `client` changes nothing here: both forms count from the terminal's top-left
// cell (or pixel). Pixels are the terminal's own reports where it gives them,
// otherwise the cell's top-left pixel from the cell size the terminal reports
// (one pixel per cell when it reports none).
std::pair<long long, long long> wz(bool client, bool cells) {
  (void)client;
  pointer_session();
  if (gongjv::term::is_open()) gongjv::term::pump();
  const gongjv::term::Pointer p = gongjv::term::pointer();
  if (cells) return {p.cell_row, p.cell_col};
  if (p.has_pixels) return {p.px_y + 1, p.px_x + 1};
  const gongjv::term::Size s = gongjv::term::size();
  const long long cell_w = (s.cols > 0 && s.xpixels > 0) ? s.xpixels / s.cols : 0;
  const long long cell_h = (s.rows > 0 && s.ypixels > 0) ? s.ypixels / s.rows : 0;
  return {(p.cell_row - 1) * (cell_h > 0 ? cell_h : 1) + 1,
          (p.cell_col - 1) * (cell_w > 0 ? cell_w : 1) + 1};
}

// The terminal's own rows and columns: its cells are the unit that text and
// cursor positions use, whatever their size in pixels.
std::pair<long long, long long> GetActiveWindowSize() {
  const gongjv::term::Size s = gongjv::term::size();
  return {s.rows, s.cols};
}

// No terminal lets a program change the stacking band of its window, so the
// change is refused for the terminal's handle too; any other handle names no
// window. Always false, and nothing changes.
bool SetWindowTopMost(HWND window, bool topmost, bool noActivate) {
  (void)window;
  (void)topmost;
  (void)noActivate;
  return false;
}

void ycbj() { pointer_session(); }

}  // namespace gongjv

// ---- Folder paths ------------------------------------------------------------

// A backslash is an ordinary file-name byte here.
const char gongjv::detail::kPathSeparator = '/';

// The bytes are the file name as they are.
void gongjv::detail::make_folders(const std::string& folder) {
  const std::filesystem::path dir(folder);
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
}
