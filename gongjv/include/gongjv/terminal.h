/// @file terminal.h
/// @brief The terminal layer: live key, pointer and size state of the console the
/// program runs in, for full-screen programs (the game, the toolkit's labels).
///
/// Every way out (close, exit, every signal that ends the process, a hang-up) puts the terminal
/// back as it was found; docs/terminals.md tells what that covers on each system.
/// Windows: key state is the keyboard's own (GetAsyncKeyState), waits are Sleep.
/// POSIX: input comes from the controlling terminal (/dev/tty), never from standard input, in a
/// raw mode that keeps the interrupt key and output post-processing. Where the terminal speaks
/// the kitty keyboard protocol a key is held from its press to its release (a press released
/// before the next poll still counts at that poll); elsewhere a key counts as held at a poll when
/// the terminal delivered it (press or auto-repeat) since the previous poll of that key.
/// Web pages: keys are held from the page's keydown to its keyup, each button's presses and
/// releases reach the program at least 100 ms apart, and a wait counts from when the previous
/// one was due to end (a loop more than 45 ms behind starts afresh) (docs/browser.md).
///
/// Errors: the calls report no failure except open(), which answers false and
/// says why; without a terminal the reads answer "nothing held", a zero size and
/// the pointer at (1, 1). Cost: key_held() and pointer() read state kept by the
/// layer, O(1); size() asks the terminal (one query); pump() reads the pending
/// input once (one read call); sleep_ms() waits, reading input meanwhile.
///
/// Glossary: gongjv (工具, gōngjù) "tools"; term (终端, zhōngduān) "terminal".
#pragma once

#include <string>
#include <string_view>

namespace gongjv::term {

/// @name Virtual-key codes
/// The codes key_held() understands: letters are their upper-case ASCII code
/// ('A'..'Z'), digits their ASCII code, plus these.
/// @{
inline constexpr int kLButton = 0x01;  ///< left mouse button
inline constexpr int kRButton = 0x02;  ///< right mouse button
inline constexpr int kMButton = 0x04;  ///< middle mouse button
inline constexpr int kBack = 0x08;     ///< Backspace
inline constexpr int kTab = 0x09;      ///< Tab
inline constexpr int kReturn = 0x0D;   ///< Enter
inline constexpr int kEscape = 0x1B;   ///< Escape
inline constexpr int kSpace = 0x20;    ///< space bar
inline constexpr int kLeft = 0x25;     ///< left arrow
inline constexpr int kUp = 0x26;       ///< up arrow
inline constexpr int kRight = 0x27;    ///< right arrow
inline constexpr int kDown = 0x28;     ///< down arrow
/// @}

/// Starts the session: raw mode, keyboard protocol, focus reports, restore on every way out
/// (docs/terminals.md). Call use_own_screen() first; gongjv::start_full_screen (console.h) does
/// both. Safe to call again; later calls do nothing. Errors: false, with the reason in `why`, when
/// there is no terminal to read keys from. Cost: the start-up queries and a wait of at most
/// 250 ms for their answer.
bool open(std::string* why = nullptr);
/// True while a session is open. Errors: none. Cost: O(1).
bool is_open();
/// Puts the terminal back as it was found; runs at exit too. Idempotent. Errors: none reported.
/// Cost: a few writes; where the keyboard protocol was on, a wait of at most 2 s for the keys
/// still on their way.
void close();
/// True when standard output is the console or terminal itself, not a file or a pipe. Errors:
/// false when it cannot be told. Cost: one system call.
bool output_is_terminal();
/// True when standard output is the terminal the keys and the size come from (on POSIX the
/// controlling terminal, not another terminal's device; elsewhere output_is_terminal()). Errors:
/// false when it cannot be told. Cost: a few system calls.
bool output_is_controlling_terminal();

/// Draws on a screen of the program's own (the alternate screen; a console screen buffer on
/// Windows), given back as it was on every way out and while suspended (docs/terminals.md).
/// Best called before open(), so that the start-up queries go to that screen; after open() it
/// switches at once. Text to leave in view goes after close(). Web pages: nothing to do. Errors:
/// none reported (a terminal without one is cleared). Cost: one write, or one console call.
void use_own_screen();

/// While a session is open: asks a terminal window smaller than `cols` x `lines` cells to grow
/// (the xterm window operation), and gives its size back on every way out and while suspended.
/// Errors: false, doing nothing, when no session is open and always on Windows and web pages;
/// terminals that do not allow it ignore the request. Cost: one size query and at most one write.
bool fit_window(int cols, int lines);

/// While a session is open: sets the window title to `text` (the terminal's encoding, no control
/// bytes), saving the terminal's own on its title stack and taking it back on every way out and
/// while suspended. Errors: false, doing nothing, when no session is open and always on Windows
/// and web pages. Cost: one or two writes.
bool set_title(std::string_view text);

/// Reads whatever input is pending, without blocking. Errors: none reported. Cost: one read.
void pump();
/// Whether the key is held at this poll (the rule is in this header's comment), from the input
/// pump() and sleep_ms() have read; in the fallback mode the answer uses up that key's delivery.
/// kLButton, kMButton and kRButton give the pointer's buttons while mouse reporting is on.
/// Errors: false without a terminal. Cost: O(1).
bool key_held(int vk);
/// Waits `ms` milliseconds, reading input meanwhile. Errors: none. Cost: the wait.
void sleep_ms(int ms);

/// Once per pass of a full-screen loop: true when the screen must be drawn again in full (a
/// resize, a resume, a terminal just grown large enough). While the terminal is smaller than
/// `cols` x `lines` it shows the size it needs and blocks until it is large enough. Errors:
/// always false on Windows. Cost: one read of pending input, and a size query after a resize.
bool take_redraw(int cols, int lines);

/// Terminal size in cells and, where the terminal reports them, in pixels
/// (0 when unknown). All zero when it cannot be read.
struct Size {
  int rows = 0;     ///< rows of cells
  int cols = 0;     ///< columns of cells
  int xpixels = 0;  ///< width in pixels, 0 when unknown
  int ypixels = 0;  ///< height in pixels, 0 when unknown
};
/// The terminal's size now (asked afresh; a resize shows at once). Errors: all
/// zero when there is no terminal. Cost: one size query.
Size size();

/// Turns on pointer reporting (SGR, any motion; pixel units where supported), so clicks and
/// motion reach the program; put back as found on close. Errors: nothing without a terminal.
/// Cost: one write, and one mode query the first time.
void enable_mouse();
/// Last known pointer state. `cell_row`/`cell_col` are 1-based cells;
/// `px_x`/`px_y` are 0-based pixels when `has_pixels`, else derived from cells.
struct Pointer {
  long long cell_row = 1;   ///< 1-based row of the cell under the pointer
  long long cell_col = 1;   ///< 1-based column of the cell under the pointer
  long long px_x = 0;       ///< 0-based pixel column
  long long px_y = 0;       ///< 0-based pixel row
  bool has_pixels = false;  ///< px_x and px_y come from the terminal's pixel reports
  bool left_down = false;   ///< the left button is down
};
/// The pointer state the layer last read (pump() and sleep_ms() read input).
/// Errors: the defaults above before any report. Cost: O(1).
Pointer pointer();

}  // namespace gongjv::term
