/// @file terminal.h
/// @brief The terminal layer: live key, pointer and size state of the console the
/// program runs in, for full-screen programs (the game, the toolkit's labels).
///
/// Windows: key state is the keyboard's own (GetAsyncKeyState), waits are Sleep.
/// The session reads the console's title at the start and, on every way out
/// (close, exit, Ctrl+C, Ctrl+Break, the window closed, an abort or a crash),
/// sets it back, gives back the user's screen buffer where the program took its
/// own, and empties the console's input buffer, so that the keys played with are
/// not read by the shell afterwards.
/// POSIX: input comes from the controlling terminal (/dev/tty), never from
/// standard input. The terminal is put in a raw, no-echo mode that keeps the
/// interrupt key (ISIG) and output post-processing (OPOST); where the terminal
/// speaks the kitty keyboard protocol, key state is exact (pressed until
/// released, and a press released before the next poll still counts at that
/// poll), otherwise a key counts as held at a poll when the terminal
/// delivered it (press or auto-repeat) since the previous poll of that key.
/// The protocol's reply counts whenever it comes, however slow the link, but
/// only as the answer to the start-up query (before the device attributes that
/// end it): the same bytes at any other time are stray input. Keys still sent
/// the legacy way after it were taps and are never held. With the protocol on,
/// the keys the terminal's settings name as the interrupt, quit and suspend
/// characters raise SIGINT, SIGQUIT and SIGTSTP, as the terminal driver would.
/// An unfinished escape sequence or string is given up 50 ms after it began
/// (a string's bytes are then keys: Alt+] then a held key).
/// Every way out (normal exit, and every signal whose default action ends the
/// process, from SIGINT and SIGPIPE to SIGSEGV) restores the terminal as it was
/// found and then ends the process as the signal would have; signals the
/// program ignores or handles itself keep that disposition. The modes the
/// layer changes (cursor, focus and mouse reporting) are asked for at the start
/// and put back as the terminal reported them, or to the defaults (cursor
/// shown, reports off) where it does not answer; a window the layer grew
/// (fit_window) is asked back to its size and a title it set (set_title) is
/// taken back from the terminal's title stack. Where the keyboard protocol was
/// on, the way out reads and drops what the terminal sent before the answer to
/// a last device attributes request (key releases still on their way over a
/// slow link), at most 2 s, so the shell never reads them. Ctrl+Z suspends cleanly and
/// resumes with a redraw. A terminal that hangs up ends the process by SIGHUP,
/// or, where SIGHUP is ignored, by exit(128 + SIGHUP); a program that handles
/// SIGHUP itself keeps running with the session closed.
/// In a web page (Emscripten): the page's terminal emulator is the console;
/// keys are held from the page's keydown to its keyup and leaving the page
/// releases them, the pointer comes from the emulator's mouse reports (each
/// button's presses and releases reach the program at least 100 ms apart, so
/// a loop that looks once a pass sees a tap), and waits yield to the browser
/// (the module is built with Asyncify). Browsers fire timers late, so a wait
/// counts from when the previous one was due to end, and a loop keeps its pace;
/// one that has fallen more than 45 ms behind starts afresh. Output is standard
/// output, which the page hands to its terminal.
///
/// Errors: the calls report no failure except open(), which answers false and
/// says why; without a terminal the reads answer "nothing held", a zero size and
/// the pointer at (1, 1). Cost: key_held(), pointer() and size() read state kept
/// by the layer, O(1); pump() reads the pending input once (one read call);
/// sleep_ms() waits, reading input meanwhile.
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

/// Starts the session: raw mode, keyboard protocol, focus reports, restore on
/// every exit. A full-screen program calls use_own_screen() first, so that the
/// terminal is switched to the program's screen before it is asked anything
/// (see there). Returns false and sets `why` when there is no terminal to read
/// keys from. Safe to call again; later calls do nothing.
bool open(std::string* why = nullptr);
/// True while a session is open.
bool is_open();
/// Puts the terminal back exactly as it was found. Idempotent; runs at exit.
void close();
/// True when standard output is the console or terminal itself, not a file or
/// a pipe: a full-screen program has a screen to draw on.
bool output_is_terminal();
/// True when standard output is the terminal that keys and the size come from:
/// on POSIX the controlling terminal itself, not another terminal's device (the
/// frames would be drawn where the keys are not typed); elsewhere the same as
/// output_is_terminal(). What a full-screen program that reads keys needs.
bool output_is_controlling_terminal();

/// For a full-screen program, best called before open(): it draws on a screen
/// of its own, the terminal's alternate screen, cleared (a terminal without one
/// ignores the switch and is cleared, so no old text shows around the first
/// frame). The session switches to it before anything else, so the start-up
/// queries and the keyboard protocol's push go to the program's screen: a
/// terminal keeps one protocol stack per screen (kitty), and some read a query
/// on the user's screen as a cursor restore (st). Called after open(), it
/// switches at once and moves the protocol's push there (popped on the user's
/// screen, pushed again on the program's); the queries have then gone already.
/// Every way out (close, exit, every signal that ends the process) and a
/// suspend pop the protocol and give the user's screen back as it was; a resume
/// takes the program's screen again, cleared, and asks for a redraw. Text the
/// program should leave in view when it ends is written after close().
/// Windows: when the session opens (or at once, after open()), a console screen
/// buffer of the program's own becomes the active one and standard output (so
/// the console calls, the text and the programs started for the clear and the
/// size draw on it), and every way out shows the user's buffer again as it was;
/// close() makes it standard output again. Web pages: nothing to do (the page's
/// terminal is the program's own).
void use_own_screen();

/// While a session is open: where the terminal's window is smaller than `cols`
/// x `lines` cells, asks the terminal to grow it (the xterm window operation;
/// a side already long enough keeps its length), and gives the size it found
/// back on every way out and while suspended; a resume asks again only if the
/// window is still too small. A window at least that large is left as it is.
/// Returns false, and does nothing, when no session is open (the caller may
/// then ask itself, with nothing to give the size back). Terminals that do not
/// allow it ignore the request. Windows and web pages: false.
bool fit_window(int cols, int lines);

/// While a session is open: sets the window title to `text`, bytes as the
/// terminal takes them (its encoding, no control bytes). The first call of a
/// session saves the title the terminal had on its title stack (`CSI 22;0 t`),
/// and every way out and a suspend take it back (`CSI 23;0 t`); a resume sets
/// the program's title again. Returns false, and does nothing, when no session
/// is open. Windows and web pages: false.
bool set_title(std::string_view text);

/// Reads whatever input is pending, without blocking.
void pump();
/// Whether the key is held at this poll (see the header comment for the rule).
/// On POSIX it answers from the input that pump() and sleep_ms() have read; in
/// the fallback mode the answer uses up that key's delivery. kLButton,
/// kMButton and kRButton give the pointer's buttons while mouse reporting is on.
bool key_held(int vk);
/// Waits `ms` milliseconds, reading input meanwhile.
void sleep_ms(int ms);

/// Once per pass of a full-screen loop: true when the screen must be drawn
/// again in full (a resize, a resume after suspend, or a terminal that has just
/// become large enough). While the terminal is smaller than cols x lines it
/// shows a short notice of the size it needs and blocks until it is large
/// enough. Always false on Windows.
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

/// Turns on pointer reporting (SGR, any motion; pixel units where supported),
/// so clicks and motion reach the program. Put back as found on close.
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

/// Records that the program hid (or showed) the cursor, so that restoring the
/// terminal shows it again (unless the terminal reported it hidden before the
/// session) and a resume after suspend hides it again. The console toolkit's
/// cursor functions call it; it writes nothing itself.
void note_cursor_hidden(bool hidden);

}  // namespace gongjv::term
