#include "input_parser.h"

#include "gongjv/terminal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace gongjv::term {

// An event as text, for the failure messages below (GoogleTest finds PrintTo beside the type).
namespace {
const char* kind_name(InputEvent::Kind k) {
  switch (k) {
    case InputEvent::Kind::kKeyPress: return "press";
    case InputEvent::Kind::kKeyRepeat: return "repeat";
    case InputEvent::Kind::kKeyRelease: return "release";
    case InputEvent::Kind::kControlByte: return "control-byte";
    case InputEvent::Kind::kKittyFlags: return "kitty-flags";
    case InputEvent::Kind::kDeviceAttributes: return "device-attributes";
    case InputEvent::Kind::kFocusIn: return "focus-in";
    case InputEvent::Kind::kFocusOut: return "focus-out";
    case InputEvent::Kind::kMouse: return "mouse";
    case InputEvent::Kind::kModeReport: return "mode-report";
  }
  return "?";
}

std::string to_string(const InputEvent& e) {
  std::string s = kind_name(e.kind);
  switch (e.kind) {
    case InputEvent::Kind::kKeyPress:
    case InputEvent::Kind::kKeyRepeat:
    case InputEvent::Kind::kKeyRelease:
      s += " vk=" + std::to_string(e.vk) + " mods=" + std::to_string(e.mods);
      if (e.legacy) s += " legacy";
      break;
    case InputEvent::Kind::kKittyFlags: s += " flags=" + std::to_string(e.value); break;
    case InputEvent::Kind::kControlByte: s += " byte=" + std::to_string(e.value); break;
    case InputEvent::Kind::kModeReport:
      s += " mode=" + std::to_string(e.value) + " state=" + std::to_string(e.state);
      break;
    case InputEvent::Kind::kMouse:
      s += " b=" + std::to_string(e.button) + " x=" + std::to_string(e.x) +
           " y=" + std::to_string(e.y) + (e.release ? " up" : " down");
      break;
    default: break;
  }
  return s;
}

}  // namespace

void PrintTo(const InputEvent& event, std::ostream* os) { *os << to_string(event); }

namespace {

using Kind = InputEvent::Kind;

InputEvent key(Kind kind, int vk, int mods = 0) {
  InputEvent e;
  e.kind = kind;
  e.vk = vk;
  e.mods = mods;
  return e;
}
InputEvent press(int vk, int mods = 0) { return key(Kind::kKeyPress, vk, mods); }
// A press in the legacy encoding, which has no release.
InputEvent tap(int vk, int mods = 0) {
  InputEvent e = key(Kind::kKeyPress, vk, mods);
  e.legacy = true;
  return e;
}
InputEvent repeat(int vk, int mods = 0) { return key(Kind::kKeyRepeat, vk, mods); }
InputEvent release(int vk, int mods = 0) { return key(Kind::kKeyRelease, vk, mods); }
InputEvent simple(Kind kind, int value = 0) {
  InputEvent e;
  e.kind = kind;
  e.value = value;
  return e;
}
InputEvent mode(int number, int state) {
  InputEvent e;
  e.kind = Kind::kModeReport;
  e.value = number;
  e.state = state;
  return e;
}
InputEvent mouse(int button, int x, int y, bool up) {
  InputEvent e;
  e.kind = Kind::kMouse;
  e.button = button;
  e.x = x;
  e.y = y;
  e.release = up;
  return e;
}
// A protocol key that the legacy encoding sends as this control byte.
InputEvent control(int byte) { return simple(Kind::kControlByte, byte); }

std::string show(const std::vector<InputEvent>& events) {
  std::string s;
  for (const auto& e : events) s.append("[").append(to_string(e)).append("] ");
  return s;
}

std::vector<InputEvent> parse_all(const std::string& bytes) {
  InputParser p;
  std::vector<InputEvent> out;
  p.feed(bytes, out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<InputEvent> events;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Legacy bytes: each byte is a press with no release (a tap); letters
      // fold to upper case.
      {"lower letters", "wasd", {tap('W'), tap('A'), tap('S'), tap('D')}},
      {"upper letter is the same key", "W", {tap('W', kModShift)}},
      {"digits", "09", {tap('0'), tap('9')}},
      {"enter tab backspace space",
       "\r\n\t\x7f\x08 ",
       {tap(kReturn), tap(kReturn), tap(kTab), tap(kBack), tap(kBack), tap(kSpace)}},
      {"ctrl letter", "\x17", {tap('W', kModCtrl)}},
      {"punctuation and utf-8 text dropped", ",.;\xe4\xbd\xa0w", {tap('W')}},
      {"alt+key legacy form", "\x1bw", {tap('W', kModAlt)}},
      {"esc esc then a sequence", "\x1b\x1b[A", {tap(kEscape), press(kUp)}},
      // Arrows, normal and application cursor mode. "CSI A" is also the
      // keyboard protocol's own form of an unmodified press (its release
      // comes as "CSI 1;1:3 A"), so only the SS3 form is legacy.
      {"csi arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {press(kUp), press(kDown), press(kRight), press(kLeft)}},
      {"ss3 arrows", "\x1bOA\x1bOD", {tap(kUp), tap(kLeft)}},
      {"ss3 function key dropped", "\x1bOPw", {tap('W')}},
      // Kitty keyboard protocol.
      {"kitty press default event", "\x1b[119u", {press('W')}},
      {"kitty press repeat release",
       "\x1b[119;1:1u\x1b[119;1:2u\x1b[119;1:3u",
       {press('W'), repeat('W'), release('W')}},
      {"kitty shifted alternates and text", "\x1b[119:87;2:1;87u", {press('W', kModShift)}},
      {"kitty lock modifiers ignored", "\x1b[115;65:3u", {release('S')}},
      {"kitty enter tab backspace esc",
       "\x1b[13u\x1b[9u\x1b[127u\x1b[27u",
       {press(kReturn), press(kTab), press(kBack), press(kEscape)}},
      {"kitty modifier key dropped", "\x1b[57441;2u\x1b[100u", {press('D')}},
      {"kitty arrow with event type",
       "\x1b[1;1:3A\x1b[1;5:2B",
       {release(kUp), repeat(kDown, kModCtrl)}},
      // Ctrl keys name the byte the legacy encoding sends, for the terminal
      // layer to match against the interrupt, quit and suspend characters.
      {"kitty ctrl+c is a key and byte 3", "\x1b[99;5u", {press('C', kModCtrl), control(3)}},
      {"kitty ctrl+z repeat is byte 26", "\x1b[122;5:2u", {repeat('Z', kModCtrl), control(26)}},
      {"kitty ctrl+shift+g is byte 7",
       "\x1b[103;6u",
       {press('G', kModCtrl | kModShift), control(7)}},
      {"kitty ctrl+backslash is byte 28, not a key we track", "\x1b[92;5u", {control(28)}},
      {"kitty ctrl+? is DEL", "\x1b[63;5u", {control(127)}},
      {"kitty ctrl+space sends no byte we match", "\x1b[32;5u", {press(kSpace, kModCtrl)}},
      {"kitty ctrl+c release is only a key", "\x1b[99;5:3u", {release('C', kModCtrl)}},
      {"kitty ctrl+alt+c is not a control byte", "\x1b[99;7u", {press('C', kModCtrl | kModAlt)}},
      {"kitty plain c is not a control byte", "\x1b[99u", {press('C')}},
      // Replies to queries.
      {"kitty flags reply", "\x1b[?11u", {simple(Kind::kKittyFlags, 11)}},
      {"kitty flags reply zero", "\x1b[?0u", {simple(Kind::kKittyFlags, 0)}},
      {"device attributes", "\x1b[?62;22c", {simple(Kind::kDeviceAttributes, 62)}},
      {"secondary attributes dropped", "\x1b[>1;2c", {}},
      {"mode report", "\x1b[?1016;2$y", {mode(1016, 2)}},
      {"mode report unknown", "\x1b[?1016;0$y", {mode(1016, 0)}},
      {"cursor position report dropped", "\x1b[12;40Rs", {tap('S')}},
      // Focus.
      {"focus in and out", "\x1b[I\x1b[O", {simple(Kind::kFocusIn), simple(Kind::kFocusOut)}},
      // SGR mouse.
      {"mouse press motion release",
       "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m",
       {mouse(0, 10, 5, false), mouse(32, 11, 5, false), mouse(0, 11, 5, true)}},
      {"mouse large pixel coordinates", "\x1b[<35;1234;567M", {mouse(35, 1234, 567, false)}},
      {"mouse report missing a field dropped", "\x1b[<0;10Mw", {tap('W')}},
      {"legacy mouse report bytes are not keys", "\x1b[M Sw\x1b[M#AAd", {tap('D')}},
      // Strings and unknown sequences are consumed without a trace.
      {"osc with bel", "\x1b]11;rgb:0000/0000/0000\x07w", {tap('W')}},
      {"osc with st", "\x1b]2;title\x1b\\a", {tap('A')}},
      {"dcs", "\x1bP1$r0m\x1b\\d", {tap('D')}},
      {"apc", "\x1b_Gi=1;OK\x1b\\s", {tap('S')}},
      {"function key dropped", "\x1b[15~\x1b[2;5~w", {tap('W')}},
      {"esc cancels an open sequence", "\x1b[12\x1b[A", {press(kUp)}},
      {"can cancels an open sequence", "\x1b[12\x18w", {tap('W')}},
      {"runaway csi dropped", "\x1b[1;" + std::string(200, '1') + "As", {tap('S')}},
  };
  return table;
}

TEST(InputParser, WholeInputTable) {
  for (const auto& c : cases()) {
    auto got = parse_all(c.bytes);
    EXPECT_EQ(got, c.events) << c.name << ": got " << show(got) << " want " << show(c.events);
  }
}

// Every sequence split at every byte boundary, and fed one byte at a time,
// gives the same events as the whole input.
TEST(InputParser, SplitAnywhere) {
  for (const auto& c : cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      InputParser p;
      std::vector<InputEvent> got;
      p.feed(std::string_view(c.bytes).substr(0, cut), got);
      p.feed(std::string_view(c.bytes).substr(cut), got);
      EXPECT_EQ(got, c.events) << c.name << " cut at " << cut << ": got " << show(got);
    }
    InputParser p;
    std::vector<InputEvent> got;
    for (char ch : c.bytes) p.feed(std::string_view(&ch, 1), got);
    EXPECT_EQ(got, c.events) << c.name << " byte by byte: got " << show(got);
  }
}

TEST(InputParser, LoneEscapeWaitsThenBecomesTheEscKey) {
  InputParser p;
  std::vector<InputEvent> out;
  p.feed("w\x1b", out);
  EXPECT_EQ(out, std::vector<InputEvent>{tap('W')});
  EXPECT_TRUE(p.has_pending_bytes());
  p.flush(out);
  EXPECT_FALSE(p.has_pending_bytes());
  EXPECT_EQ(out, (std::vector<InputEvent>{tap('W'), tap(kEscape)}));
  // After the flush, the parser is back at the start.
  out.clear();
  p.feed("s", out);
  EXPECT_EQ(out, std::vector<InputEvent>{tap('S')});
}

TEST(InputParser, LoneEscapeFollowedByMoreBytesStartsASequence) {
  InputParser p;
  std::vector<InputEvent> out;
  p.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  p.feed("[119;1:3u", out);
  EXPECT_EQ(out, std::vector<InputEvent>{release('W')});
  EXPECT_FALSE(p.has_pending_bytes());
}

TEST(InputParser, FlushDropsAnUnfinishedSequence) {
  InputParser p;
  std::vector<InputEvent> out;
  p.feed("\x1b[119;1", out);
  EXPECT_TRUE(p.has_pending_bytes());
  p.flush(out);
  EXPECT_TRUE(out.empty()) << show(out);
  p.feed("u", out);  // the tail alone is a plain key
  EXPECT_EQ(out, std::vector<InputEvent>{tap('U')});
}

// A string that has not ended when the caller gives up on it was no string:
// ESC and its introducer were Alt + a key, and the bytes after them are keys
// (a key held after Alt+] or Alt+P goes on counting). So are the bytes of a
// string cut short by a new escape sequence. A string that ends is dropped
// (the table above).
TEST(InputParser, UnfinishedStringGivesItsBytesBackAsKeys) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> before_flush;
    std::vector<InputEvent> after_flush;
  } table[] = {
      {"alt+] then a held key", "\x1b]www", {}, {tap('W'), tap('W'), tap('W')}},
      {"alt+p is a key itself", "\x1bPss", {}, {tap('P', kModAlt | kModShift), tap('S'), tap('S')}},
      {"alt+^", "\x1b^d", {}, {tap('D')}},
      {"alt+_", "\x1b_a", {}, {tap('A')}},
      {"alt+x", "\x1bXw", {}, {tap('X', kModAlt | kModShift), tap('W')}},
      {"a trailing ESC becomes the Esc key", "\x1b]w\x1b", {}, {tap('W'), tap(kEscape)}},
      {"cut short by a new sequence", "\x1b]ww\x1b[A", {tap('W'), tap('W'), press(kUp)}, {}},
      {"cut short by a second string", "\x1b]w\x1b]s", {tap('W')}, {tap('S')}},
      {"an ended string is dropped", "\x1b]2;t\x07w\x1b]", {tap('W')}, {}},
      {"a long one gives back its first 256 bytes",
       "\x1b]" + std::string(300, 'w'),
       {},
       std::vector<InputEvent>(256, tap('W'))},
  };
  for (const auto& c : table) {
    InputParser p;
    std::vector<InputEvent> out;
    p.feed(c.bytes, out, 1000);
    EXPECT_EQ(out, c.before_flush) << c.name << ": got " << show(out);
    if (!c.after_flush.empty()) {
      EXPECT_TRUE(p.has_pending_bytes()) << c.name;
      EXPECT_EQ(p.pending_since(), 1000) << c.name;
    }
    out.clear();
    p.flush(out);
    EXPECT_EQ(out, c.after_flush) << c.name << ": got " << show(out);
    EXPECT_FALSE(p.has_pending_bytes()) << c.name;
  }
}

// The time an unfinished sequence began is the read that began it, however
// many reads follow: a key held without a pause must not keep it waiting.
TEST(InputParser, PendingSinceIsWhenTheSequenceBegan) {
  InputParser p;
  std::vector<InputEvent> out;
  p.feed("\x1b]", out, 100);
  p.feed("w", out, 130);
  p.feed("w", out, 160);
  EXPECT_TRUE(p.has_pending_bytes());
  EXPECT_EQ(p.pending_since(), 100);
  p.feed("\x07w\x1b", out, 190);  // ends; a new one begins
  EXPECT_EQ(p.pending_since(), 190);
  EXPECT_EQ(out, std::vector<InputEvent>{tap('W')});
}

TEST(InputParser, KittyKeyNumbers) {
  struct {
    int code;
    int vk;
  } table[] = {{'a', 'A'}, {'z', 'Z'},   {'W', 'W'},    {'0', '0'},   {13, kReturn},
               {9, kTab},  {127, kBack}, {27, kEscape}, {32, kSpace}, {57414, kReturn},
               {57441, 0}, {'-', 0},     {0x4F60, 0}};
  for (auto [code, vk] : table) EXPECT_EQ(vk_from_kitty(code), vk) << "code " << code;
}

// The held-key rule, driven by the bytes a terminal sends. Each step feeds
// bytes (a keyboard protocol reply among them switches to exact keys, as the
// terminal layer does when it asked for one), then polls W, A, S, D and Up:
// `held` lists the keys held at that poll.
TEST(KeyState, HeldKeysInBothModesAndAcrossALateProtocolSwitch) {
  struct Step {
    std::string bytes;
    std::string held;  // letters, and '^' for Up
  };
  struct KeyCase {
    const char* name;
    std::vector<Step> steps;
  };
  const std::string reply = "\x1b[?0u";
  const std::vector<KeyCase> table = {
      {"legacy: a delivered key is held at one poll", {{"s", "S"}, {"", ""}, {"wd", "WD"}}},
      {"legacy: auto-repeat keeps a key held", {{"ss", "S"}, {"s", "S"}, {"", ""}}},
      {"exact: held from press through repeats to release",
       {{reply, ""}, {"\x1b[115u", "S"}, {"", "S"}, {"\x1b[115;1:2u", "S"}, {"\x1b[115;1:3u", ""}}},
      // Every press counts once, even when its release comes in the same read.
      {"exact: press and release between two polls count at one poll",
       {{reply + "\x1b[119u\x1b[119;1:3u", "W"}, {"", ""}}},
      {"exact: two taps between two polls count once",
       {{reply + "\x1b[119u\x1b[119;1:3u\x1b[119u\x1b[119;1:3u", "W"}, {"", ""}}},
      {"exact: the protocol's plain arrow is a press with a release",
       {{reply + "\x1b[A", "^"}, {"", "^"}, {"\x1b[1;1:3A", ""}}},
      {"exact: focus loss releases every key",
       {{reply + "\x1b[119u\x1b[97u", "WA"}, {"\x1b[O", ""}}},
      // A late reply: legacy presses read before it, not yet polled, count
      // once, as taps, rather than being held until a release that never comes
      // (or lost).
      {"late switch keeps a legacy press waiting for its poll as a tap",
       {{"s" + reply, "S"}, {"", ""}}},
      {"late switch forgets a legacy press already polled", {{"w", "W"}, {reply, ""}, {"", ""}}},
      // Keys the terminal sent in the legacy encoding after the reply (typed
      // before it took the new mode) are taps: held at one poll, never longer.
      {"legacy tap after the switch counts once",
       {{reply, ""}, {"s", "S"}, {"", ""}, {"\x1b[100u", "D"}, {"", "D"}}},
      {"legacy tap in the same read as the reply", {{reply + "s", "S"}, {"", ""}}},
      {"legacy alt, ctrl and ss3 arrow after the switch count once",
       {{reply + "\x1bw\x01\x1bOA", "WA^"}, {"", ""}}},
      {"a legacy tap does not end a held key",
       {{reply + "\x1b[119u", "W"}, {"w", "W"}, {"\x1b[119;1:3u", ""}}},
  };
  const int probes[] = {'W', 'A', 'S', 'D', kUp};
  for (const auto& c : table) {
    InputParser parser;
    KeyState keys;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
      std::vector<InputEvent> events;
      parser.feed(c.steps[n].bytes, events);
      for (const auto& e : events) {
        if (e.kind == Kind::kKittyFlags) {
          keys.set_exact();
        } else {
          keys.apply(e);
        }
      }
      std::string held;
      for (int vk : probes) {
        if (keys.poll(vk)) held += vk == kUp ? '^' : static_cast<char>(vk);
      }
      EXPECT_EQ(held, c.steps[n].held) << c.name << ", step " << n + 1;
    }
  }
}

// Pointer state from SGR reports, fed as a terminal sends them. Each step
// feeds one report and checks the cell, the pixel and the buttons held after it.
TEST(PointerState, PositionAndButtonsFromReports) {
  struct Step {
    std::string report;
    long long row, col, px_x, px_y;
    std::string held;  // 'L', 'M', 'R' for the buttons held
  };
  struct PointerCase {
    const char* name;
    int cell_w, cell_h;
    bool in_pixels;
    std::vector<Step> steps;
  };
  const std::vector<PointerCase> table = {
      {"cells: press, drag and release of the left button",
       10,
       20,
       false,
       {{"\x1b[<35;5;3M", 3, 5, 40, 40, ""},
        {"\x1b[<0;5;3M", 3, 5, 40, 40, "L"},
        {"\x1b[<32;7;4M", 4, 7, 60, 60, "L"},
        {"\x1b[<0;7;4m", 4, 7, 60, 60, ""}}},
      {"cells with no cell size known count 8 x 16 pixels",
       0,
       0,
       false,
       {{"\x1b[<2;2;2M", 2, 2, 8, 16, "R"}}},
      {"pixels: the cell is the one under the pixel",
       10,
       20,
       true,
       {{"\x1b[<1;25;41M", 3, 3, 24, 40, "M"}, {"\x1b[<1;25;41m", 3, 3, 24, 40, ""}}},
      {"pixels without a cell size are read as cells",
       0,
       20,
       true,
       {{"\x1b[<35;9;9M", 9, 9, 64, 160, ""}}},
      {"the wheel moves the pointer and presses nothing",
       10,
       20,
       false,
       {{"\x1b[<64;2;3M", 3, 2, 10, 40, ""}, {"\x1b[<65;4;3M", 3, 4, 30, 40, ""}}},
      {"motion with no button reported releases the buttons held",
       10,
       20,
       false,
       {{"\x1b[<0;1;1M\x1b[<2;1;1M", 1, 1, 0, 0, "LR"}, {"\x1b[<35;2;1M", 1, 2, 10, 0, ""}}},
  };
  for (const auto& c : table) {
    InputParser parser;
    PointerState pointer;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
      const Step& step = c.steps[n];
      std::vector<InputEvent> events;
      parser.feed(step.report, events);
      for (const auto& e : events) pointer.apply(e, c.cell_w, c.cell_h, c.in_pixels);
      const Pointer& p = pointer.pointer();
      std::string held;
      if (pointer.button(0)) held += 'L';
      if (pointer.button(1)) held += 'M';
      if (pointer.button(2)) held += 'R';
      const std::string where = std::string(c.name) + ", step " + std::to_string(n + 1);
      EXPECT_EQ(p.cell_row, step.row) << where;
      EXPECT_EQ(p.cell_col, step.col) << where;
      EXPECT_EQ(p.px_x, step.px_x) << where;
      EXPECT_EQ(p.px_y, step.px_y) << where;
      EXPECT_EQ(p.has_pixels, c.in_pixels && c.cell_w > 0 && c.cell_h > 0) << where;
      EXPECT_EQ(p.left_down, pointer.button(0)) << where;
      EXPECT_EQ(held, step.held) << where;
    }
  }
  // A focus loss releases the buttons and keeps the position.
  PointerState pointer;
  InputParser parser;
  std::vector<InputEvent> events;
  parser.feed("\x1b[<0;6;2M", events);
  for (const auto& e : events) pointer.apply(e, 10, 20, false);
  pointer.release_all();
  EXPECT_FALSE(pointer.button(0));
  EXPECT_FALSE(pointer.pointer().left_down);
  EXPECT_EQ(pointer.pointer().cell_col, 6);
}

// Quick clicks: reports fed at given times (ms) through QuickClicks (100 ms) into a
// PointerState; after each step, the buttons held and the pointer's column.
TEST(QuickClicks, EachButtonChangesAtLeastTheSpacingApart) {
  struct Step {
    double at;
    std::string reports;
    std::string held;  // 'L', 'M', 'R'
    long long col;
  };
  struct ClickCase {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<ClickCase> table = {
      {"a tap is held until 100 ms after its press",
       {{0, "\x1b[<0;5;2M\x1b[<0;5;2m", "L", 5}, {99, "", "L", 5}, {100, "", "", 5}}},
      {"a long press is released when it ends",
       {{0, "\x1b[<0;5;2M", "L", 5}, {150, "\x1b[<0;5;2m", "", 5}}},
      {"motion after a tap moves the pointer at once, the button keeps its time",
       {{0, "\x1b[<2;5;2M\x1b[<2;5;2m", "R", 5},
        {40, "\x1b[<35;9;2M", "R", 9},
        {120, "", "", 9},
        {130, "\x1b[<35;10;2M", "", 10}}},
      {"a quick second click is seen: released, then pressed again, each in its time",
       {{0, "\x1b[<0;1;1M\x1b[<0;1;1m", "L", 1},
        {50, "\x1b[<0;1;1M", "L", 1},
        {100, "", "", 1},
        {150, "", "", 1},
        {200, "", "L", 1},
        {210, "\x1b[<0;1;1m", "L", 1},
        {300, "", "", 1}}},
      {"buttons keep their own times",
       {{0, "\x1b[<0;1;1M\x1b[<0;1;1m", "L", 1},
        {30, "\x1b[<2;1;1M\x1b[<2;1;1m", "LR", 1},
        {100, "", "R", 1},
        {130, "", "", 1}}},
      {"the wheel presses nothing", {{0, "\x1b[<64;3;3M", "", 3}, {1, "", "", 3}}},
  };
  for (const auto& c : table) {
    InputParser parser;
    QuickClicks clicks(100);
    PointerState pointer;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
      const Step& step = c.steps[n];
      std::vector<InputEvent> events;
      parser.feed(step.reports, events);
      for (const auto& e : events) {
        pointer.move(e, 10, 20, false);
        clicks.feed(e);
      }
      clicks.update(step.at, pointer);
      std::string held;
      if (pointer.button(0)) held += 'L';
      if (pointer.button(1)) held += 'M';
      if (pointer.button(2)) held += 'R';
      const std::string where = std::string(c.name) + ", step " + std::to_string(n + 1);
      EXPECT_EQ(held, step.held) << where;
      EXPECT_EQ(pointer.pointer().left_down, pointer.button(0)) << where;
      EXPECT_EQ(pointer.pointer().cell_col, step.col) << where;
    }
  }
}

}  // namespace
}  // namespace gongjv::term
