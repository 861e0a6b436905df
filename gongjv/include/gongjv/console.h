// Console toolkit: set-up and cursor, colours, keys and pointer, window metrics,
// centred text, clickable labels and folder paths.
//
// One header for every platform: the Windows build calls the Win32 console and
// window API, POSIX builds drive the terminal with escape sequences and read it
// through the terminal layer (terminal.h). Positions are 1-based (row, column),
// row first, everywhere. Text is written to std::cout, which must be written
// through before each console call; the toolkit flushes it where that matters.
#pragma once

#include <string>
#include <utility>

#ifdef _WIN32
struct HWND__;
typedef HWND__* HWND;  // the same declaration <windows.h> makes
#else
// A terminal has no window handles. The POSIX layer names the one window it
// knows, the terminal itself, with `gongjv_terminal_window()`; every other
// handle (null included) names no window.
struct gongjv_window;
using HWND = gongjv_window*;
// The handle that names the controlling terminal's window.
HWND gongjv_terminal_window();
#endif

// ---- Set-up and cursor -----------------------------------------------------

// Makes the console interpret escape sequences written to standard output.
void EnableAnsi();
// Resizes the console to `cols` x `lines` cells, then sets its title.
void biaoti(int cols, int lines, std::string title);
// Decimal text of a number >= 0 ("0" for 0).
std::string in_str(long long n);
// Hides the console cursor.
void ycgb();
// Fixes the window frame: no resizing, minimising or maximising.
void ggb();
// Moves the cursor to the 1-based cell (row, col).
void ydgb(long long row, long long col);
// Waits `ms` milliseconds, then clears the screen and homes the cursor.
void cd(int ms);

// ---- Text colours ----------------------------------------------------------

// Sets the text attribute (low nibble text colour, next nibble background) for
// text written after it; only the low 16 bits count.
void de(int attribute);
// Attribute of the eight-colour palette for indices 2..9, 7 for any other.
int djde1(int index);
// Sets the attribute djde1(index).
void djde2(int index);
// Attribute of the five-colour palette for indices 1..5, 7 for any other.
int pzde1(int index);
// Sets the attribute pzde1(index).
void pzde2(int index);
// Writes the 256-colour foreground sequence "\033[38;5;<colour>m".
void SetColor256(int colour);
// Writes the reset sequence "\033[0m".
void ResetColor();

// ---- Pointer, keys and window metrics --------------------------------------

// True while the key or mouse button with this virtual-key code is down.
bool axj(long long code);
// The same as axj, under its second name.
bool ax(long long code);
// Pointer position (row, column), 1-based; relative to the foreground window's
// client area when `client`, in character cells when `cells`, else in pixels.
// A font cell size reported as 0 counts as 1 pixel (the result is then the
// pixel position plus 1). On a terminal, where the client area is the whole
// terminal and its place on the screen is unknown, `client` changes nothing.
std::pair<long long, long long> wz(bool client, bool cells);
// Size in cells (rows, columns) of the foreground window, (0, 0) when it
// cannot be read: on Windows in 8x16-pixel cells of its client area, on a
// terminal its own rows and columns.
std::pair<long long, long long> GetActiveWindowSize();
// Moves a window into (topmost) or out of the topmost band; false when the
// handle names no window or the change was refused. Always false on a
// terminal, which offers no way to change the stacking of its window.
bool SetWindowTopMost(HWND window, bool topmost, bool noActivate);
// Lets clicks reach the program instead of selecting text (quick-edit off; on
// a terminal: mouse reporting on, until the terminal is restored).
void ycbj();

// ---- Centred text and clickable labels -------------------------------------

// Moves to (row, start of the text's centred span) and writes the text.
void ydgb_zj_sc(int row, std::string text);
// Moves to (row, start of the text's centred span); writes nothing.
void ydgb_zj(int row, std::string text);
// Moves to (row, centre column - width / 2).
void ydgb_zj(int row, int width);
// Centred span (start, end) of a text across the foreground window.
std::pair<long long, long long> ydgb_zj_hl(std::string text);
// Draws `text` at (row, column), highlighted while the pointer is on `row`
// between columns `from` and `to`; true when the left button is down there.
bool pdbj(int row, int column, int from, int to, int colour, std::string text);
// Centred clickable label.
bool pddj_zj(int row, int colour, std::string text);
// Clickable label in brackets at (row, column): left text, "[label]", right text.
bool pddj_kh(int row, int column, int colour, std::string label, std::string left,
             std::string right);
// Clickable label in brackets with the label centred.
bool pddj_zj_kh(int row, int colour, std::string label, std::string left, std::string right);

// ---- Folder paths ----------------------------------------------------------

// Path of `name` inside `folder`; creates the folder (and its parents) when
// nothing of that name exists. Joined with the platform's separator: the
// backslash on Windows, the slash elsewhere.
std::string wjcc(std::string folder, std::string name);
