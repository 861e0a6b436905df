// Incremental parser of the bytes a terminal sends: keys (plain bytes and the
// kitty keyboard protocol), replies to queries, focus changes and SGR mouse
// reports. Platform-free: it only turns bytes into events, so the terminal
// layer decides what the events mean and tests can drive it directly.
//
// Input may be split anywhere between calls to `feed`; an unfinished sequence
// waits for the rest. A lone ESC at the end of the input stays pending: it
// becomes the Esc key when `flush` is called (the caller's short timeout), or
// the start of a sequence when more bytes arrive. Anything not understood
// (other CSI / SS3 / OSC / DCS sequences, UTF-8 text, punctuation) is consumed
// and dropped; the parser never waits for more input than a sequence needs.
// A string (OSC, DCS, APC, PM, SOS) that has not ended when `flush` is called
// was no string: ESC and its introducer were Alt + that key, and the bytes
// after them are read again as keys (a key held after Alt+] keeps counting).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "gongjv/terminal.h"

namespace gongjv::term {

// Modifier bits of a key event (the kitty protocol's encoding minus one).
inline constexpr int kModShift = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModCtrl = 4;
inline constexpr int kModSuper = 8;

struct InputEvent {
  enum class Kind {
    kKeyPress,    // vk, mods
    kKeyRepeat,   // vk, mods (kitty protocol only)
    kKeyRelease,  // vk, mods (kitty protocol only)
    // A keyboard protocol press or repeat that the legacy encoding sends as one
    // control byte (value), such as Ctrl+C (3) or Ctrl+\ (28); it follows the
    // key's own event, if any. The terminal layer raises the signal that the
    // terminal's settings name for that byte, as the terminal driver would.
    kControlByte,
    kKittyFlags,        // reply to the keyboard protocol query: value = flags
    kDeviceAttributes,  // primary device attributes reply
    kFocusIn,
    kFocusOut,
    kMouse,       // button, x, y, release
    kModeReport,  // DEC private mode report: value = mode, state = Ps
  };
  Kind kind = Kind::kKeyPress;
  int vk = 0;            // virtual-key code (see terminal.h)
  int mods = 0;          // kMod* bits
  int value = 0;         // kKittyFlags: flags; kModeReport: mode number; kControlByte: the byte
  int state = 0;         // kModeReport: 0 unknown, 1 set, 2 reset, 3/4 permanent
  int button = 0;        // kMouse: SGR button code (low bits button, 32 motion, 64 wheel)
  int x = 0;             // kMouse: column (or pixel x), as the terminal sent it
  int y = 0;             // kMouse: row (or pixel y), as the terminal sent it
  bool release = false;  // kMouse: the report ended in 'm'
  // kKeyPress: sent in an encoding that has no releases (a plain byte, ESC +
  // byte, SS3, a lone ESC), so the key was a tap as far as anyone can tell.
  bool legacy = false;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class InputParser {
 public:
  // Parses `bytes`, appending every completed event to `out`. `now_ms` is the
  // time they were read (any clock), kept as pending_since().
  void feed(std::string_view bytes, std::vector<InputEvent>& out, long long now_ms = 0);
  // True while bytes of an unfinished sequence (or a lone ESC) are held back.
  bool has_pending_bytes() const { return state_ != State::kGround; }
  // When the unfinished sequence began: the `now_ms` of the feed that began it.
  // The caller gives up on it a fixed time after that, however many bytes
  // follow (auto-repeat never leaves a pause).
  long long pending_since() const { return pending_since_; }
  // Gives up waiting: a lone ESC becomes the Esc key, an unfinished control
  // sequence is dropped, and an unfinished string's bytes are read as keys
  // (the header comment has the rule).
  void flush(std::vector<InputEvent>& out);

 private:
  enum class State { kGround, kAfterEscape, kCsi, kSs3, kString, kStringEscape, kX10Mouse };
  void byte(unsigned char c, std::vector<InputEvent>& out);
  // An ESC begins a sequence.
  void escape();
  // The current string was none: its introducer and bytes are read as keys.
  void replay_string(std::vector<InputEvent>& out);
  void plain(unsigned char c, int extra_mods, std::vector<InputEvent>& out);
  void csi_done(unsigned char final, std::vector<InputEvent>& out);
  void ss3_done(unsigned char final, std::vector<InputEvent>& out);

  State state_ = State::kGround;
  std::string seq_;                      // parameter and intermediate bytes of the current CSI
  bool csi_overflow_ = false;            // the current CSI outgrew any report we know
  unsigned char string_introducer_ = 0;  // ']', 'P', '_', '^' or 'X'
  std::string string_;                   // the current string's bytes (the first kMaxString)
  int x10_left_ = 0;                     // raw bytes still to skip of a legacy mouse report
  long long now_ms_ = 0;                 // the time of the current feed
  long long pending_since_ = 0;          // when the unfinished sequence began
};

// Which keys count as held, from key events. Two modes (see terminal.h):
// until `set_exact`, a key counts as held at a poll when a press or repeat of
// it arrived since that key's previous poll; once the terminal speaks the
// keyboard protocol, a key is held from a press (or repeat) in the protocol's
// encoding to its release. A press in the legacy encoding carries no release,
// so in exact mode it counts as a tap: held at one poll, never longer (a key
// typed over a slow link before the terminal took the protocol's mode), as is
// any legacy press still waiting for its poll when the mode switches. In exact
// mode every press counts at least once: a key pressed and released between
// two polls (both in one read) is held at the next poll.
class KeyState {
 public:
  // Applies a key event or a focus loss (which releases everything); other
  // events change nothing.
  void apply(const InputEvent& event);
  // Switches to exact held keys; presses seen before and not yet polled count
  // at one poll, as taps.
  void set_exact();
  bool exact() const { return exact_; }
  // Whether the key is held at this poll; in the first mode the poll uses up
  // the key's delivery.
  bool poll(int vk);
  // Releases every key (focus loss, a resume, a screen that was too small).
  void release_all();

 private:
  static constexpr int kKeys = 256;
  bool exact_ = false;
  bool held_[kKeys] = {};       // exact mode: pressed and not yet released
  bool unpolled_[kKeys] = {};   // exact mode: pressed since the key's last poll
  bool delivered_[kKeys] = {};  // first mode: delivered since the key's last poll
};

// Where the pointer is and which of its buttons are held, from SGR mouse
// reports (motion, presses and releases; the wheel moves only the position).
class PointerState {
 public:
  // Applies a mouse report; other events change nothing. `cell_w` and
  // `cell_h` are a cell's size in pixels (0 when unknown), and `in_pixels`
  // says that the report counts pixels rather than cells.
  void apply(const InputEvent& event, int cell_w, int cell_h, bool in_pixels);
  // Applies only the position of a mouse report; the buttons stay.
  void move(const InputEvent& event, int cell_w, int cell_h, bool in_pixels);
  // Presses or releases button 0, 1 or 2.
  void set_button(int index, bool down);
  // The buttons held after a mouse report, from those held before it.
  static void buttons_after(const InputEvent& event, bool (&buttons)[3]);
  // Whether button 0 (left), 1 (middle) or 2 (right) is held.
  bool button(int index) const { return index >= 0 && index < 3 && buttons_[index]; }
  // Releases every button (a focus loss); the position stays.
  void release_all();
  const Pointer& pointer() const { return pointer_; }

 private:
  Pointer pointer_;
  bool buttons_[3] = {};  // left, middle, right
};

// A button's presses and releases reach the program at least this far apart, so that a program
// looking at the button once a pass sees a click (a click that arrives in one read, a touchpad's
// or a touch screen's tap are a few milliseconds long) and the gap before the next one.
constexpr double kShortestClickMs = 100;

// Mouse buttons as a program that polls should see them: each button's
// presses and releases reach it in order, at least `spacing_ms` apart, so a
// quick click (a touchpad's tap, a tap on a touch screen) stays down long
// enough to be seen, and so does the gap before the next press.
class QuickClicks {
 public:
  explicit QuickClicks(double spacing_ms) : spacing_ms_(spacing_ms) {}
  // Queues the presses and releases a mouse report makes; other events and
  // the wheel make none.
  void feed(const InputEvent& event);
  // Hands the queued changes whose time has come by `now` (milliseconds) to
  // `pointer`.
  void update(double now, PointerState& pointer);
  // Forgets every queued change: the buttons were released another way.
  void clear();

 private:
  double spacing_ms_;
  bool reported_[3] = {};                      // the buttons as the reports left them
  std::deque<bool> queued_[3];                 // changes not yet handed over, oldest first
  double changed_at_[3] = {-1e9, -1e9, -1e9};  // when each button last changed for the program
};

// Virtual-key code for a kitty protocol key number, 0 for keys the layer
// does not track (modifier keys, function keys, text beyond ASCII).
int vk_from_kitty(int code);

}  // namespace gongjv::term
