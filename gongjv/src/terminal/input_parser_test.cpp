#include "input_parser.h"

#include "gongjv/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gongjv::term {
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
InputEvent signal_key(Kind kind, int vk, int mods) { return key(kind, vk, mods); }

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
      // Legacy bytes: each byte is a press; letters fold to upper case.
      {"lower letters", "wasd", {press('W'), press('A'), press('S'), press('D')}},
      {"upper letter is the same key", "W", {press('W', kModShift)}},
      {"digits", "09", {press('0'), press('9')}},
      {"enter tab backspace space",
       "\r\n\t\x7f\x08 ",
       {press(kReturn), press(kReturn), press(kTab), press(kBack), press(kBack), press(kSpace)}},
      {"ctrl letter", "\x17", {press('W', kModCtrl)}},
      {"punctuation and utf-8 text dropped", ",.;\xe4\xbd\xa0w", {press('W')}},
      {"alt+key legacy form", "\x1bw", {press('W', kModAlt)}},
      {"esc esc then a sequence", "\x1b\x1b[A", {press(kEscape), press(kUp)}},
      // Legacy arrows, normal and application cursor mode.
      {"csi arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {press(kUp), press(kDown), press(kRight), press(kLeft)}},
      {"ss3 arrows", "\x1bOA\x1bOD", {press(kUp), press(kLeft)}},
      {"ss3 function key dropped", "\x1bOPw", {press('W')}},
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
      {"kitty ctrl+c is the interrupt key",
       "\x1b[99;5u",
       {signal_key(Kind::kInterrupt, 'C', kModCtrl)}},
      {"kitty ctrl+z is the suspend key",
       "\x1b[122;5:1u",
       {signal_key(Kind::kSuspend, 'Z', kModCtrl)}},
      {"kitty ctrl+c release is only a key", "\x1b[99;5:3u", {release('C', kModCtrl)}},
      {"kitty ctrl+alt+c is not the interrupt", "\x1b[99;7u", {press('C', kModCtrl | kModAlt)}},
      // Replies to queries.
      {"kitty flags reply", "\x1b[?11u", {simple(Kind::kKittyFlags, 11)}},
      {"kitty flags reply zero", "\x1b[?0u", {simple(Kind::kKittyFlags, 0)}},
      {"device attributes", "\x1b[?62;22c", {simple(Kind::kDeviceAttributes, 62)}},
      {"secondary attributes dropped", "\x1b[>1;2c", {}},
      {"mode report", "\x1b[?1016;2$y", {mode(1016, 2)}},
      {"mode report unknown", "\x1b[?1016;0$y", {mode(1016, 0)}},
      {"cursor position report dropped", "\x1b[12;40Rs", {press('S')}},
      // Focus.
      {"focus in and out", "\x1b[I\x1b[O", {simple(Kind::kFocusIn), simple(Kind::kFocusOut)}},
      // SGR mouse.
      {"mouse press motion release",
       "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m",
       {mouse(0, 10, 5, false), mouse(32, 11, 5, false), mouse(0, 11, 5, true)}},
      {"mouse large pixel coordinates", "\x1b[<35;1234;567M", {mouse(35, 1234, 567, false)}},
      {"mouse report missing a field dropped", "\x1b[<0;10Mw", {press('W')}},
      {"legacy mouse report bytes are not keys", "\x1b[M Sw\x1b[M#AAd", {press('D')}},
      // Strings and unknown sequences are consumed without a trace.
      {"osc with bel", "\x1b]11;rgb:0000/0000/0000\x07w", {press('W')}},
      {"osc with st", "\x1b]2;title\x1b\\a", {press('A')}},
      {"dcs", "\x1bP1$r0m\x1b\\d", {press('D')}},
      {"apc", "\x1b_Gi=1;OK\x1b\\s", {press('S')}},
      {"function key dropped", "\x1b[15~\x1b[2;5~w", {press('W')}},
      {"esc cancels an open sequence", "\x1b[12\x1b[A", {press(kUp)}},
      {"can cancels an open sequence", "\x1b[12\x18w", {press('W')}},
      {"runaway csi dropped", "\x1b[1;" + std::string(200, '1') + "As", {press('S')}},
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
  EXPECT_EQ(out, std::vector<InputEvent>{press('W')});
  EXPECT_TRUE(p.has_pending_bytes());
  p.flush(out);
  EXPECT_FALSE(p.has_pending_bytes());
  EXPECT_EQ(out, (std::vector<InputEvent>{press('W'), press(kEscape)}));
  // After the flush, the parser is back at the start.
  out.clear();
  p.feed("s", out);
  EXPECT_EQ(out, std::vector<InputEvent>{press('S')});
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
  EXPECT_EQ(out, std::vector<InputEvent>{press('U')});

  // An unterminated string is dropped the same way.
  InputParser q;
  out.clear();
  q.feed("\x1b]2;tit", out);
  EXPECT_TRUE(q.has_pending_bytes());
  q.flush(out);
  q.feed("a", out);
  EXPECT_EQ(out, std::vector<InputEvent>{press('A')});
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

}  // namespace
}  // namespace gongjv::term
