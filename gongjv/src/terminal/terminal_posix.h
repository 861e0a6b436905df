// Internal to the terminal layer on POSIX: its concerns, each in a source of its own with its own
// state, and what they ask of one another.
//   terminal_posix_modes.cpp   the terminal's settings and modes, and the signal handlers that
//                              put them back (the only state a handler touches)
//   terminal_posix_keys.cpp    key and pointer state, from the events read
//   terminal_posix_input.cpp   reading the terminal, the parser and the queries sent to it
//   terminal_posix.cpp         terminal.h over the three
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gongjv/terminal.h"
#include "input_parser.h"

namespace gongjv::term::detail {

// ---- Modes and signals (terminal_posix_modes.cpp) -----------------------------------------------

// The terminal's descriptor while a session is open, else -1.
int tty();

// Takes the terminal open as `fd` for a session: reads its settings, installs the signal handlers,
// sends `queries` and then switches the modes on (so the answers tell how the terminal was found).
// False (with the reason in *why) when its settings cannot be read.
bool start_modes(int fd, std::string_view queries, std::string* why);

// The DECRQM requests for the modes the layer changes; their answers (note_found_mode) say how
// to put each back. The cursor is not asked for when the program hid it before the session.
std::string mode_queries();
// The terminal reported a mode (DECRQM: 0 unknown, 1 set, 2 reset, 3/4 permanently set/reset).
void note_found_mode(int mode, int state);
// A mode as the terminal reported it, 0 while unknown.
int found_mode(int mode);

// The terminal has gone (end of file or an error reading it): puts back what can still be put
// back and ends the process by SIGHUP, as the hang-up's signal would have. Where the program
// ignores SIGHUP it exits with status 128 + SIGHUP; where it handles SIGHUP itself, the session
// closes and the program decides.
void end_by_hangup();

// Puts the terminal back as it was found, removes the handlers and closes it.
void end_modes();

// Writes bytes to the terminal, all of them unless it fails. Safe in a signal handler.
void write_all(int fd, const char* data, std::size_t len);

// Writes a sequence to the terminal of the session.
void send(const char* text, std::size_t len);
template <std::size_t N>
void send(const char (&text)[N]) {
  send(text, N - 1);
}

// The terminal has the kitty keyboard protocol: switches it on (pushes it now when the modes are
// on, else at the next set-up). False when it already was.
bool keyboard_protocol_on();
// The kitty keyboard protocol is on.
bool has_keyboard_protocol();

// The signal that the terminal's settings name for this input character (the interrupt, quit or
// suspend character, where signals are on), 0 for none.
int signal_for_character(int c);

// The program draws on the alternate screen (cleared on every switch to it) until the terminal is
// put back. Before the modes are on, the set-up switches to it before anything else; after, the
// keyboard protocol (if pushed) is popped on the user's screen and pushed again on the program's.
void own_screen_on();

// A device attributes answer was read: one fewer owed, and the start-up round trip is known.
void note_device_attributes();

// The window the program needs (terminal.h's fit_window): asked for now where it is smaller, and
// its size as found asked back on the way out. False with no session.
bool fit_window(int cols, int lines);
// The program's title (terminal.h's set_title): the title as found saved first, and put back on
// the way out. False with no session.
bool set_title(std::string_view text);

// Mouse reporting is on.
bool mouse_reporting();
// Mouse reporting on.
void mouse_on();
// Mouse reports in pixel units on, where mouse reporting is.
void pixel_mouse_on();
// Mouse reports come in pixel units.
bool mouse_in_pixels();

// Notes whether the program hid the cursor (shown again when the terminal is put back).
void set_cursor_hidden(bool hidden);

// A redraw is due (resize or resume); take_redraw_request answers it and clears it.
bool redraw_requested();
bool take_redraw_request();
void request_redraw();

// The process was continued after a stop and has not set the terminal up again.
bool resumed();
// Sets the terminal up again after a stop, once the program is back in the foreground; asks for
// a redraw.
void finish_resume();

// ---- Key and pointer state (terminal_posix_keys.cpp) --------------------------------------------

// Forgets every key and button held or delivered.
void release_everything();
// Key state is exact from now on (the keyboard protocol came on); keys seen before are forgotten.
void exact_keys();
// Forgets the pointer and the key mode too: a new session.
void reset_keys_and_pointer();
// A key press, repeat or release.
void note_key(const InputEvent& e);
// A mouse report: the pointer's position in cells and pixels, and its buttons.
void note_mouse(const InputEvent& e);
// Whether a key or a button is held (see key_held in terminal.h).
bool key_state(int vk);
// The pointer as the last report left it.
Pointer current_pointer();

// ---- Reading and queries (terminal_posix_input.cpp) ---------------------------------------------

// A fresh parser and no query outstanding: a new session.
void reset_input();
// Reads everything the terminal has sent, without blocking, and applies its events. A terminal
// that has gone ends the program (end_by_hangup).
void read_input();
// Waits up to `ms` for input (or a signal) on the terminal.
void wait_for_input(int ms);
// The terminal reports a hang-up: it has gone.
bool terminal_hung_up();
// How long a wait may last before a lone ESC read becomes the Esc key; `ms` when none is pending.
long long wait_limit(long long ms);
// The layer's queries go once, at the start: the keyboard protocol's flags and the modes the layer
// changes, followed by a DA1 request, which every terminal answers, after the others; its reply
// ends the wait. A keyboard protocol reply counts only while the answer is outstanding.
// Notes the startup queries about to be sent: their replies take effect whenever they are read.
void expect_startup_reply();
// Waits a short while for the answer to the startup queries; a reply that comes later still
// takes effect when it is read.
void await_startup_reply();
// Pointer reports in pixel units are wanted: on as soon as the terminal has reported them
// available (now, or when its late answer comes).
void want_pixel_mouse();

// Milliseconds on a monotonic clock.
long long now_ms();

}  // namespace gongjv::term::detail
