// Terminal input bytes -> key, reply, focus and mouse events.
#include "input_parser.h"

#include "gongjv/terminal.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace gongjv::term {
namespace {

using Kind = InputEvent::Kind;

// A CSI sequence longer than this is no report we know; it is dropped.
constexpr std::size_t kMaxCsi = 64;
// Of a string, this many bytes are kept, to be read again as keys if it never ends.
constexpr std::size_t kMaxString = 256;

// Numeric fields of a CSI parameter string: fields separated by ';', each with
// sub-fields separated by ':'. Missing numbers read as -1.
struct Params {
  static constexpr int kFields = 6;
  static constexpr int kSubs = 4;
  std::array<std::array<int, kSubs>, kFields> v{};
  int count = 0;  // number of fields present

  Params() {
    for (auto& f : v) f.fill(-1);
  }
  int get(int field, int sub, int fallback) const {
    if (field >= kFields || sub >= kSubs) return fallback;
    int x = v[static_cast<std::size_t>(field)][static_cast<std::size_t>(sub)];
    return x < 0 ? fallback : x;
  }
};

Params parse_params(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  int field = 0, sub = 0;
  p.count = 1;
  for (char ch : text) {
    if (ch == ';') {
      ++field;
      sub = 0;
      ++p.count;
    } else if (ch == ':') {
      ++sub;
    } else if (ch >= '0' && ch <= '9') {
      if (field >= Params::kFields || sub >= Params::kSubs) continue;
      int& x = p.v[static_cast<std::size_t>(field)][static_cast<std::size_t>(sub)];
      if (x < 0) x = 0;
      if (x < 100000000) x = x * 10 + (ch - '0');  // saturate long numbers
    }
  }
  return p;
}

// Kitty modifier field (1 + bits) to our kMod* bits. Meta counts as Alt;
// Hyper and the lock states are dropped.
int mods_from_field(int field) {
  int bits = field > 0 ? field - 1 : 0;
  int mods = bits & (kModShift | kModAlt | kModCtrl | kModSuper);
  if (bits & 32) mods |= kModAlt;
  return mods;
}

Kind kind_from_event_type(int type) {
  if (type == 2) return Kind::kKeyRepeat;
  if (type == 3) return Kind::kKeyRelease;
  return Kind::kKeyPress;
}

void key_event(Kind kind, int vk, int mods, std::vector<InputEvent>& out, bool legacy = false) {
  InputEvent e;
  e.kind = kind;
  e.vk = vk;
  e.mods = mods;
  e.legacy = legacy;
  out.push_back(e);
}

// An event that carries one value (a report, a control byte).
void value_event(Kind kind, int value, std::vector<InputEvent>& out) {
  InputEvent e;
  e.kind = kind;
  e.value = value;
  out.push_back(e);
}

// A press in an encoding without releases.
void legacy_press(int vk, int mods, std::vector<InputEvent>& out) {
  key_event(Kind::kKeyPress, vk, mods, out, /*legacy=*/true);
}

// The byte the legacy encoding sends for Ctrl + the key with this kitty key
// number (as xterm sends them), -1 when none; NUL is left out, as it is the
// value that disables a terminal setting.
int control_byte(int code) {
  if (code >= 'a' && code <= 'z') return code - 'a' + 1;
  switch (code) {
    case '[':
    case '3': return 0x1B;
    case '\\':
    case '4': return 0x1C;
    case ']':
    case '5': return 0x1D;
    case '^':
    case '6': return 0x1E;
    case '_':
    case '/':
    case '7': return 0x1F;
    case '?':
    case '8': return 0x7F;
    default: return -1;
  }
}

int arrow_vk(unsigned char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    default: return 0;
  }
}

}  // namespace

int vk_from_kitty(int code) {
  if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
  if (code >= 'A' && code <= 'Z') return code;
  if (code >= '0' && code <= '9') return code;
  switch (code) {
    case 13: return kReturn;
    case 9: return kTab;
    case 8:
    case 127: return kBack;
    case 27: return kEscape;
    case 32: return kSpace;
    case 57414: return kReturn;  // keypad Enter
    default: return 0;
  }
}

void InputParser::feed(std::string_view bytes, std::vector<InputEvent>& out, long long now_ms) {
  now_ms_ = now_ms;
  for (char ch : bytes) byte(static_cast<unsigned char>(ch), out);
}

void InputParser::flush(std::vector<InputEvent>& out) {
  // A string that stopped at an ESC leaves that ESC pending: the next pass
  // makes it the Esc key.
  while (state_ != State::kGround) {
    const State was = state_;
    state_ = State::kGround;
    seq_.clear();
    if (was == State::kAfterEscape) legacy_press(kEscape, 0, out);
    if (was == State::kSs3) legacy_press('O', kModAlt | kModShift, out);
    if (was == State::kString || was == State::kStringEscape) {
      replay_string(out);
      // The ESC that might have begun the string terminator.
      if (was == State::kStringEscape) escape();
    }
  }
}

void InputParser::replay_string(std::vector<InputEvent>& out) {
  std::string bytes;
  bytes.swap(string_);
  plain(string_introducer_, kModAlt, out);
  // A string's bytes hold no ESC, so they leave the parser at the start.
  for (char ch : bytes) byte(static_cast<unsigned char>(ch), out);
}

void InputParser::escape() {
  state_ = State::kAfterEscape;
  pending_since_ = now_ms_;
}

void InputParser::plain(unsigned char c, int extra_mods, std::vector<InputEvent>& out) {
  if (c >= 'a' && c <= 'z') {
    legacy_press(c - 'a' + 'A', extra_mods, out);
  } else if (c >= 'A' && c <= 'Z') {
    legacy_press(c, extra_mods | kModShift, out);
  } else if (c >= '0' && c <= '9') {
    legacy_press(c, extra_mods, out);
  } else if (c == '\r' || c == '\n') {
    legacy_press(kReturn, extra_mods, out);
  } else if (c == '\t') {
    legacy_press(kTab, extra_mods, out);
  } else if (c == 0x7F || c == 0x08) {
    legacy_press(kBack, extra_mods, out);
  } else if (c == ' ') {
    legacy_press(kSpace, extra_mods, out);
  } else if (c >= 0x01 && c <= 0x1A) {
    // Ctrl+letter. Ctrl+C and Ctrl+Z only get here when the terminal driver
    // does not turn them into signals itself, so they stay plain keys.
    legacy_press(c - 1 + 'A', extra_mods | kModCtrl, out);
  }
  // Anything else (punctuation, UTF-8 text, NUL) is not a key we track.
}

void InputParser::byte(unsigned char c, std::vector<InputEvent>& out) {
  switch (state_) {
    case State::kGround:
      if (c == 0x1B) {
        escape();
      } else {
        plain(c, 0, out);
      }
      return;

    case State::kAfterEscape:
      switch (c) {
        case '[':
          state_ = State::kCsi;
          seq_.clear();
          csi_overflow_ = false;
          return;
        case 'O': state_ = State::kSs3; return;
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
          state_ = State::kString;
          string_introducer_ = c;
          string_.clear();
          return;
        case 0x1B:
          // ESC ESC: the first was the Esc key; the second may start a sequence.
          legacy_press(kEscape, 0, out);
          escape();
          return;
        default:
          // ESC + key is the legacy form of Alt+key.
          state_ = State::kGround;
          plain(c, kModAlt, out);
          return;
      }

    case State::kCsi:
      if (c == 'M' && seq_.empty() && !csi_overflow_) {
        // "CSI M" then three raw bytes: the legacy mouse report of terminals
        // without the SGR format. Its bytes must not read as keys.
        state_ = State::kX10Mouse;
        x10_left_ = 3;
      } else if (c >= 0x40 && c <= 0x7E) {
        state_ = State::kGround;
        if (!csi_overflow_) csi_done(c, out);
        seq_.clear();
        csi_overflow_ = false;
      } else if (c >= 0x20 && c <= 0x3F) {
        // A runaway sequence is read to its end but not kept.
        if (seq_.size() < kMaxCsi) {
          seq_.push_back(static_cast<char>(c));
        } else {
          csi_overflow_ = true;
        }
      } else if (c == 0x1B) {
        seq_.clear();
        escape();  // cancelled by a new sequence
      } else {
        // A control byte or non-ASCII byte cancels the sequence; a control
        // byte (other than CAN / SUB) is still a key of its own.
        seq_.clear();
        state_ = State::kGround;
        if (c < 0x20 && c != 0x18 && c != 0x1A) plain(c, 0, out);
      }
      return;

    case State::kX10Mouse:
      if (--x10_left_ <= 0) state_ = State::kGround;
      return;

    case State::kSs3:
      state_ = State::kGround;
      if (c == 0x1B) {
        escape();
        return;
      }
      ss3_done(c, out);
      return;

    case State::kString:
      if (c == 0x07 || c == 0x18 || c == 0x1A) {
        state_ = State::kGround;  // BEL ends an OSC; CAN / SUB cancel
      } else if (c == 0x1B) {
        state_ = State::kStringEscape;
      } else if (string_.size() < kMaxString) {
        string_.push_back(static_cast<char>(c));
      }
      return;

    case State::kStringEscape:
      if (c == '\\') {
        state_ = State::kGround;  // ST
        string_.clear();
      } else if (c == 0x1B) {
        state_ = State::kStringEscape;
      } else {
        // ESC + something else: a new escape sequence begins, and what came
        // before it was no string but keys (see flush).
        state_ = State::kGround;
        replay_string(out);
        escape();
        byte(c, out);
      }
      return;
  }
}

void InputParser::ss3_done(unsigned char final, std::vector<InputEvent>& out) {
  if (int vk = arrow_vk(final)) legacy_press(vk, 0, out);
  // F1-F4 and the keypad in application mode: not tracked.
}

namespace {

// A complete control sequence: CSI, a private marker ('<', '=', '>' or '?', else 0), the
// parameters, the intermediate bytes, the final byte.
struct Csi {
  unsigned char final = 0;
  char marker = 0;
  std::string_view intermediates;
  Params p;
};

// The reports and keys, one function a kind of sequence; each drops a form it does not take.
void kitty_flags(const Csi& c, std::vector<InputEvent>& out) {
  value_event(Kind::kKittyFlags, c.p.get(0, 0, 0), out);
}

void kitty_key(const Csi& c, std::vector<InputEvent>& out) {
  if (c.p.count == 0) return;
  const int code = c.p.get(0, 0, 0);
  const int mods = mods_from_field(c.p.get(1, 0, 1));
  const Kind kind = kind_from_event_type(c.p.get(1, 1, 1));
  if (int vk = vk_from_kitty(code)) key_event(kind, vk, mods, out);
  // Shift does not change the legacy byte of a Ctrl key; Alt would send ESC first.
  const bool ctrl = (mods & kModCtrl) && !(mods & (kModAlt | kModSuper));
  if (ctrl && kind != Kind::kKeyRelease) {
    if (int b = control_byte(code); b >= 0) value_event(Kind::kControlByte, b, out);
  }
}

void device_attributes(const Csi& c, std::vector<InputEvent>& out) {
  value_event(Kind::kDeviceAttributes, c.p.get(0, 0, 0), out);
}

void focus(const Csi& c, std::vector<InputEvent>& out) {
  if (c.p.count != 0) return;
  InputEvent e;
  e.kind = c.final == 'I' ? Kind::kFocusIn : Kind::kFocusOut;
  out.push_back(e);
}

void sgr_mouse(const Csi& c, std::vector<InputEvent>& out) {
  if (c.p.count < 3) return;
  InputEvent e;
  e.kind = Kind::kMouse;
  e.button = c.p.get(0, 0, 0);
  e.x = c.p.get(1, 0, 1);
  e.y = c.p.get(2, 0, 1);
  e.release = c.final == 'm';
  out.push_back(e);
}

void mode_report(const Csi& c, std::vector<InputEvent>& out) {
  InputEvent e;
  e.kind = Kind::kModeReport;
  e.value = c.p.get(0, 0, 0);
  e.state = c.p.get(1, 0, 0);
  out.push_back(e);
}

// Plain "CSI A", or the "CSI 1 ; mods[:event] A" form.
void arrow_key(const Csi& c, std::vector<InputEvent>& out) {
  const int mods = mods_from_field(c.p.get(1, 0, 1));
  key_event(kind_from_event_type(c.p.get(1, 1, 1)), arrow_vk(c.final), mods, out);
}

// Which function reads a sequence: by its final byte, its marker and its intermediates.
struct CsiRoute {
  unsigned char final;
  char marker;
  std::string_view intermediates;
  void (*read)(const Csi&, std::vector<InputEvent>&);
};
constexpr CsiRoute kCsiRoutes[] = {
    {'u', '?', "", kitty_flags},        // the keyboard protocol's flags
    {'u', 0, "", kitty_key},            // a key in the keyboard protocol
    {'c', '?', "", device_attributes},  // DA1
    {'I', 0, "", focus},                // focus in
    {'O', 0, "", focus},                // focus out
    {'M', '<', "", sgr_mouse},          // SGR mouse: a press or motion
    {'m', '<', "", sgr_mouse},          // SGR mouse: a release
    {'y', '?', "$", mode_report},       // DECRPM
    {'A', 0, "", arrow_key},
    {'B', 0, "", arrow_key},
    {'C', 0, "", arrow_key},
    {'D', 0, "", arrow_key},
};

}  // namespace

void InputParser::csi_done(unsigned char final, std::vector<InputEvent>& out) {
  Csi c;
  c.final = final;
  std::string_view body = seq_;
  if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?')) {
    c.marker = body[0];
    body.remove_prefix(1);
  }
  std::size_t split = body.size();
  while (split > 0 && body[split - 1] >= 0x20 && body[split - 1] <= 0x2F) --split;
  c.intermediates = body.substr(split);
  const std::string_view param_text = body.substr(0, split);
  for (char ch : param_text) {
    if (ch < 0x30) return;  // an intermediate byte among the parameters: malformed
  }
  c.p = parse_params(param_text);
  for (const CsiRoute& r : kCsiRoutes) {
    if (r.final == final && r.marker == c.marker && r.intermediates == c.intermediates) {
      return r.read(c, out);
    }
  }
  // Every other sequence (cursor reports, function keys, ...) is dropped.
}

void KeyState::apply(const InputEvent& e) {
  const bool key = e.vk > 0 && e.vk < kKeys;
  const auto i = static_cast<std::size_t>(e.vk);
  switch (e.kind) {
    case Kind::kKeyPress:
    case Kind::kKeyRepeat:
      if (!key) break;
      if (!exact_) {
        delivered_[i] = true;
      } else {
        // A legacy press has no release to wait for: it counts at one poll, as a tap.
        if (!e.legacy) held_[i] = true;
        unpolled_[i] = true;
      }
      break;
    case Kind::kKeyRelease:
      if (key) held_[i] = false;
      break;
    case Kind::kFocusOut: release_all(); break;
    default: break;
  }
}

void KeyState::set_exact() {
  exact_ = true;
  // Presses delivered but not yet polled count once, as taps; nothing is held.
  bool pending[kKeys];
  std::copy(std::begin(delivered_), std::end(delivered_), std::begin(pending));
  release_all();
  std::copy(std::begin(pending), std::end(pending), std::begin(unpolled_));
}

bool KeyState::poll(int vk) {
  if (vk <= 0 || vk >= kKeys) return false;
  const auto i = static_cast<std::size_t>(vk);
  if (exact_) {
    const bool held = held_[i] || unpolled_[i];
    unpolled_[i] = false;
    return held;
  }
  const bool delivered = delivered_[i];
  delivered_[i] = false;
  return delivered;
}

void KeyState::release_all() {
  std::fill(std::begin(held_), std::end(held_), false);
  std::fill(std::begin(unpolled_), std::end(unpolled_), false);
  std::fill(std::begin(delivered_), std::end(delivered_), false);
}

void PointerState::apply(const InputEvent& e, int cell_w, int cell_h, bool in_pixels) {
  if (e.kind != Kind::kMouse) return;
  move(e, cell_w, cell_h, in_pixels);
  buttons_after(e, buttons_);
  pointer_.left_down = buttons_[0];
}

void PointerState::move(const InputEvent& e, int cell_w, int cell_h, bool in_pixels) {
  if (e.kind != Kind::kMouse) return;
  Pointer& p = pointer_;
  if (in_pixels && cell_w > 0 && cell_h > 0) {
    p.px_x = std::max(0, e.x - 1);
    p.px_y = std::max(0, e.y - 1);
    p.cell_col = p.px_x / cell_w + 1;
    p.cell_row = p.px_y / cell_h + 1;
    p.has_pixels = true;
  } else {
    if (cell_w <= 0) cell_w = 8;
    if (cell_h <= 0) cell_h = 16;
    p.cell_col = e.x;
    p.cell_row = e.y;
    p.px_x = static_cast<long long>(std::max(0, e.x - 1)) * cell_w;
    p.px_y = static_cast<long long>(std::max(0, e.y - 1)) * cell_h;
    p.has_pixels = false;
  }
}

void PointerState::set_button(int index, bool down) {
  if (index < 0 || index > 2) return;
  buttons_[index] = down;
  pointer_.left_down = buttons_[0];
}

void PointerState::buttons_after(const InputEvent& e, bool (&buttons)[3]) {
  if (e.kind != Kind::kMouse || (e.button & (64 | 128)) != 0) return;  // the wheel: none
  // SGR low bits: 0 left, 1 middle, 2 right, 3 none (motion without buttons).
  const int low = e.button & 3;
  if (e.release) {
    if (low < 3) buttons[low] = false;
  } else if ((e.button & 32) != 0 && low == 3) {
    std::fill(std::begin(buttons), std::end(buttons), false);
  } else if (low < 3) {
    buttons[low] = true;
  }
}

void PointerState::release_all() {
  std::fill(std::begin(buttons_), std::end(buttons_), false);
  pointer_.left_down = false;
}

void QuickClicks::feed(const InputEvent& e) {
  bool after[3] = {reported_[0], reported_[1], reported_[2]};
  PointerState::buttons_after(e, after);
  for (std::size_t b = 0; b < 3; ++b) {
    if (after[b] != reported_[b]) queued_[b].push_back(after[b]);
    reported_[b] = after[b];
  }
}

void QuickClicks::update(double now, PointerState& pointer) {
  for (std::size_t b = 0; b < 3; ++b) {
    if (queued_[b].empty() || now - changed_at_[b] < spacing_ms_) continue;
    pointer.set_button(static_cast<int>(b), queued_[b].front());
    queued_[b].pop_front();
    changed_at_[b] = now;
  }
}

void QuickClicks::clear() {
  for (std::size_t b = 0; b < 3; ++b) {
    queued_[b].clear();
    reported_[b] = false;
  }
}

}  // namespace gongjv::term
