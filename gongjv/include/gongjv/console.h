/// @file console.h
/// @brief Console toolkit: set-up and cursor, colours, keys and pointer, window
/// metrics, centred text, clickable labels and folder paths.
///
/// One header for every platform: the Windows build calls the Win32 console and
/// window API, POSIX builds drive the terminal with escape sequences and read it
/// through the terminal layer (terminal.h). Positions are 1-based (row, column),
/// row first, everywhere. Text is written to std::cout, which must be written
/// through before each console call; the toolkit flushes it where that matters.
///
/// Errors: the toolkit reports no failure of the console (a handle that is no
/// console, a position outside the screen); such calls change nothing. Cost:
/// every call is a few console calls or escape sequences, O(1) apart from the
/// text it writes; none allocates beyond its string arguments and results.
///
/// Every name is declared in `namespace gongjv`. Unless `GONGJV_NO_GLOBAL_NAMES`
/// is defined before the first gongjv header is included, using-declarations
/// make the names below reachable unqualified too (`cd(100)` as `gongjv::cd(100)`),
/// and on POSIX systems the global `HWND` and `gongjv_terminal_window()` exist.
///
/// Glossary. The short names are the author's abbreviations of Chinese phrases;
/// the pinyin and 中文 columns give the phrase a name stands for.
///
/// | name | pinyin | 中文 | English |
/// |---|---|---|---|
/// | gongjv | gōngjù | 工具 | tools (the library) |
/// | biaoti | biāotí | 标题 | title (console size and title) |
/// | in_str | — | 整数转字符串 | integer to string |
/// | ycgb | yǐncáng guāngbiāo | 隐藏光标 | hide the cursor |
/// | ggb | gùdìng biānkuàng | 固定边框 | fix the window frame |
/// | ydgb | yídòng guāngbiāo | 移动光标 | move the cursor |
/// | cd | cādiào | 擦掉 | wipe: wait, then clear the screen |
/// | de | (shè) yánsè | 设颜色 | set the colour attribute |
/// | djde1, djde2 | děngjí yánsè | 等级颜色 | level colour (eight colours) |
/// | pzde1, pzde2 | pǐnzhì yánsè | 品质颜色 | quality colour (five colours) |
/// | axj | ànxià jiàn | 按下键 | key pressed |
/// | ax | ànxià | 按下 | pressed (axj's second name) |
/// | axyc | ànxià yīcì | 按下一次 | pressed, once (each press reported once) |
/// | wz | wèizhì | 位置 | (pointer) position |
/// | ycbj | yíchú biānjí | 移除编辑 | remove (quick) edit |
/// | _zj in ydgb_zj… | jūzhōng | 居中 | centred |
/// | _sc | shūchū | 输出 | output: write the text too |
/// | _hl | héng liè | 横列 | the columns (of the span) |
/// | pdbj | pànduàn biānjiè | 判断边界 | test the bounds (hover) |
/// | pddj | pànduàn diǎnjī | 判断点击 | test the button over a label (held, not a click: see axyc)
/// | | _kh | kuòhào | 括号 | in brackets | | wjcc | wénjiàn cúnchǔ | 文件存储 | file storage (path
/// in a folder) |
///
/// `_zj` has a second meaning in jami.h: 自己 (zìjǐ, "itself"), the member forms
/// that replace the object's own text in place (jami::jiami_zj).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
struct HWND__;
typedef HWND__* HWND;  // the same declaration <windows.h> makes
#endif

namespace gongjv {

#ifdef _WIN32
/// A window handle: the platform's own `HWND`.
using HWND = ::HWND;
#else
/// The one window a terminal has, the terminal itself; opaque.
struct terminal_window_t;
/// A window handle. A terminal has no window handles: the POSIX layer names the
/// one window it knows, the terminal itself, with terminal_window(); every other
/// handle (null included) names no window.
using HWND = terminal_window_t*;
/// @brief The handle that names the controlling terminal's window.
/// @return The same non-null handle on every call. Errors: none. Cost: O(1).
HWND terminal_window();
#endif

// ---- Starting a full-screen program ----------------------------------------

/// Exit status of a full-screen program that found no terminal to run in.
inline constexpr int kExitNoTerminal = 1;
/// Exit status of a program given a command line it does not take.
inline constexpr int kExitUsage = 2;

/// What a full-screen program says about itself on its command line.
struct ProgramText {
  std::string_view name =
      {};  ///< the program's name: "--version" prints it, messages start with it
  std::string_view version = {};  ///< printed after the name by "--version"
  std::string_view help = {};     ///< the whole text "--help" and "-h" print
  std::string_view usage = {};    ///< the usage line(s) printed after a wrong command line
  int most_operands = 0;          ///< how many arguments that are no option it takes
};

/// @brief Reads a full-screen program's command line: "--help" (or "-h") and
/// "--version" print to standard output; any other argument starting with '-'
/// (but "-" itself) or one operand too many is wrong usage.
/// @param program the program's name, version, help and usage texts.
/// @param argc, argv the command line as main receives it.
/// @param operands receives the operands when the program is to run.
/// @return -1 to run; else the exit status: 0 after help or the version, 1 when
/// standard output refused them, kExitUsage after "<name>: <what>" and the usage
/// on standard error. Cost: O(length of the arguments), one write.
int read_command_line(const ProgramText& program, int argc, char** argv,
                      std::vector<std::string>* operands);

/// @brief Starts a full-screen program the one way every program of the
/// toolkit does: checks that standard output is the terminal the keys come
/// from, takes a screen of the program's own (term::use_own_screen), opens the
/// terminal session (whose every way out gives the terminal back), turns on
/// escape sequences (EnableAnsi) and hides the cursor (ycgb).
/// @return false, after one line "<name>: <why>" on standard error and with
/// nothing written to standard output, when there is no such terminal: the
/// program then exits with kExitNoTerminal. Cost: the session's start-up
/// queries (docs/terminals.md), at most a short wait for their answer.
bool start_full_screen(std::string_view name);

// ---- Set-up and cursor -----------------------------------------------------

/// @brief Makes the console interpret escape sequences written to standard output.
///
/// Windows: turns on virtual-terminal processing when standard output is a
/// console; otherwise (a file, a pipe) the mode stays and escape sequences are
/// written out as plain bytes. POSIX: a terminal always interprets them; nothing
/// to do. Errors: none reported. Cost: two console calls.
void EnableAnsi();
/// @brief Resizes the console to `cols` x `lines` cells, then sets its title.
/// @param cols   width in columns.
/// @param lines  height in lines.
/// @param title  the window title, GBK bytes.
///
/// Errors: a console that refuses the size or title is left as it is. Cost: on
/// Windows one size command and one title call; on a terminal two escape sequences.
void biaoti(int cols, int lines, std::string title);
/// @brief Decimal text of a number.
/// @return "0" for 0, a leading '-' for negative numbers. Errors: none.
/// Cost: O(digits), one string.
std::string in_str(long long n);
/// @brief Hides the console cursor; no toolkit function shows it again (the
/// terminal layer shows it when it restores the terminal).
///
/// Errors: none reported. Cost: one console call or escape sequence.
void ycgb();
/// @brief Fixes the window frame: no resizing, minimising or maximising.
///
/// Windows: clears the frame's style bits of the console window. A terminal
/// offers no such control: nothing happens. Errors: none reported (no console
/// window: nothing changes). Cost: two window calls.
void ggb();
/// @brief Moves the cursor to the 1-based cell (row, col).
///
/// Errors: a cell outside the screen buffer is refused by the console and the
/// cursor stays. Cost: one console call or escape sequence.
void ydgb(long long row, long long col);
/// @brief Waits `ms` milliseconds, then clears the screen and homes the cursor.
///
/// A negative wait counts as 0. Errors: none reported. Cost: the wait plus one
/// clear of the screen.
void cd(int ms);

// ---- Text colours ----------------------------------------------------------

/// @brief Sets the text attribute for text written after it.
/// @param attribute low nibble text colour, next nibble background (the console's
/// 16 colours); only the low 16 bits count.
///
/// Errors: none reported. Cost: one console call or escape sequence.
void de(int attribute);
/// @brief Attribute of the eight-colour palette.
/// @return The attribute for indices 2..9, 7 for any other. Errors: none. Cost: O(1).
int djde1(int index);
/// @brief Sets the attribute djde1(index), as de(djde1(index)). Errors and cost: de's.
void djde2(int index);
/// @brief Attribute of the five-colour palette.
/// @return The attribute for indices 1..5, 7 for any other. Errors: none. Cost: O(1).
int pzde1(int index);
/// @brief Sets the attribute pzde1(index), as de(pzde1(index)). Errors and cost: de's.
void pzde2(int index);
/// @brief Writes the 256-colour foreground sequence "\033[38;5;<colour>m" to std::cout.
/// Errors: none. Cost: one short write.
void SetColor256(int colour);
/// @brief Writes the reset sequence "\033[0m" to std::cout. Errors: none. Cost: one short write.
void ResetColor();

// ---- Pointer, keys and window metrics --------------------------------------

/// @brief True while the key or mouse button with this virtual-key code is down.
///
/// On a terminal the state comes from the terminal layer (terminal.h), which the
/// first call opens; the mouse buttons turn on mouse reporting. Errors: false when
/// there is no console or terminal to read. Cost: one poll of the input.
bool axj(long long code);
/// @brief The same as axj, under its second name. Errors and cost: axj's.
bool ax(long long code);
/// @brief True once for each press of a key or mouse button: when axj finds it
/// down and the previous axyc call for that code found it up (or none came
/// before). Call it once a pass, before the labels, and test a label's click as
/// `axyc(term::kLButton) && pddj_zj(...)`: pddj reports the button held, on
/// every pass. Errors: false for codes outside 0..255 and where axj is false.
/// Cost: one axj call.
bool axyc(long long code);
/// @brief Pointer position (row, column), 1-based.
/// @param client relative to the foreground window's client area (on a terminal,
///               where the client area is the whole terminal and its place on the
///               screen is unknown, this changes nothing).
/// @param cells  in character cells, else in pixels.
///
/// A font cell size reported as 0 counts as 1 pixel (the result is then the
/// pixel position plus 1). Errors: none reported.
/// Cost: a few window calls or one poll of the terminal's input.
std::pair<long long, long long> wz(bool client, bool cells);
/// @brief Size in cells (rows, columns) of the foreground window.
///
/// On Windows in 8x16-pixel cells of its client area, on a terminal its own rows
/// and columns. Errors: (0, 0) when it cannot be read. Cost: two window calls or
/// one size query.
std::pair<long long, long long> GetActiveWindowSize();
/// @brief Moves a window into or out of the topmost band.
/// @param window     the window (on POSIX, terminal_window() or any other handle).
/// @param topmost    into the band (true) or out of it (false).
/// @param noActivate leave the window's activation as it is.
/// @return false when the handle names no window or the change was refused.
/// Always false on a terminal, which offers no way to change the stacking of its
/// window. Cost: one window call.
bool SetWindowTopMost(HWND window, bool topmost, bool noActivate);
/// @brief Lets clicks reach the program instead of selecting text.
///
/// Windows: quick-edit mode off; a terminal: mouse reporting on, until the
/// terminal is restored. Errors: an input that is no console is left as it is.
/// Cost: two console calls or escape sequences.
void ycbj();

// ---- Centred text and clickable labels -------------------------------------

/// @brief Moves to (row, start of the text's centred span) and writes the text.
/// Errors: none reported. Cost: a window-size query, a cursor move and the write.
void ydgb_zj_sc(int row, std::string text);
/// @brief Moves to (row, start of the text's centred span); writes nothing.
/// Errors: none reported. Cost: a window-size query and a cursor move.
void ydgb_zj(int row, std::string text);
/// @brief Moves to (row, centre column - width / 2).
/// Errors: none reported. Cost: a window-size query and a cursor move.
void ydgb_zj(int row, int width);
/// @brief Centred span (start, end) of a text across the foreground window, in
/// columns, counting one column per byte. Errors: none. Cost: a window-size query.
std::pair<long long, long long> ydgb_zj_hl(std::string text);
/// @brief Draws a label and tells whether it is clicked.
///
/// Writes `text` at (row, column), highlighted (colour as background) while the
/// pointer is on `row` between columns `from` and `to`, in `colour` otherwise;
/// leaves the attribute bright white (15). Hides the cursor and turns mouse
/// reporting on. Call it once a pass of a drawing loop.
/// @return true when the left button is down with the pointer over the label:
/// on every pass while it is held (a click, once, is axyc's).
/// Errors: none reported. Cost: one pointer read, a cursor move, two attribute
/// changes, the write and, over the label, one key read.
bool pdbj(int row, int column, int from, int to, int colour, std::string text);
/// @brief Centred clickable label: pdbj over the text's centred span.
/// @return pdbj's: the left button held over the label. Errors: none reported.
/// Cost: pdbj's and a window-size query.
bool pddj_zj(int row, int colour, std::string text);
/// @brief Clickable label in brackets at (row, column): left text, "[label]",
/// right text; only the label is clickable.
/// @return pdbj's: the left button held over the label. Errors: none reported.
/// Cost: pdbj's, two more cursor moves and the writes of the texts.
bool pddj_kh(int row, int column, int colour, std::string label, std::string left,
             std::string right);
/// @brief Clickable label in brackets, "left[label]right" centred on the row.
/// @return pdbj's: the left button held over the label. Errors: none reported.
/// Cost: pddj_kh's and a window-size query.
bool pddj_zj_kh(int row, int colour, std::string label, std::string left, std::string right);

// ---- Folder paths ----------------------------------------------------------

/// @brief Path of `name` inside `folder`; creates the folder (and its parents)
/// when nothing of that name exists.
///
/// Joined with the platform's separator: the backslash on Windows, the slash
/// elsewhere; an empty folder gives the separator and the name and creates nothing.
/// Errors: a folder that cannot be created is not reported (the path is still
/// returned). Cost: one existence check and, when missing, the folders' creation.
std::string wjcc(std::string folder, std::string name);

}  // namespace gongjv

#ifndef GONGJV_NO_GLOBAL_NAMES
// The toolkit's names, unqualified (define GONGJV_NO_GLOBAL_NAMES to leave them out).
using gongjv::ax;
using gongjv::axj;
using gongjv::axyc;
using gongjv::biaoti;
using gongjv::cd;
using gongjv::de;
using gongjv::djde1;
using gongjv::djde2;
using gongjv::EnableAnsi;
using gongjv::GetActiveWindowSize;
using gongjv::ggb;
using gongjv::in_str;
using gongjv::pdbj;
using gongjv::pddj_kh;
using gongjv::pddj_zj;
using gongjv::pddj_zj_kh;
using gongjv::ProgramText;
using gongjv::pzde1;
using gongjv::pzde2;
using gongjv::read_command_line;
using gongjv::ResetColor;
using gongjv::SetColor256;
using gongjv::SetWindowTopMost;
using gongjv::start_full_screen;
using gongjv::wjcc;
using gongjv::wz;
using gongjv::ycbj;
using gongjv::ycgb;
using gongjv::ydgb;
using gongjv::ydgb_zj;
using gongjv::ydgb_zj_hl;
using gongjv::ydgb_zj_sc;
#ifndef _WIN32
using gongjv::HWND;
/// @brief The handle that names the controlling terminal's window
/// (gongjv::terminal_window() under its global name).
inline HWND gongjv_terminal_window() { return gongjv::terminal_window(); }
#endif
#endif
