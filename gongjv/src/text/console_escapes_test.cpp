// The escape-to-console translation, driven against a sink that records its
// calls.
#include "console_escapes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using gongjv::detail::ConsoleSink;
using gongjv::detail::EscapeTranslator;
using gongjv::detail::nearest_console_colour;

// Writes every call as one short word: T(text) A(attribute in hex) M(row,col)
// R(rows,cols) J(mode) K(mode) C(1 shown / 0 hidden).
class RecordingSink final : public ConsoleSink {
 public:
  void text(std::string_view gbk) override { calls.push_back("T(" + std::string(gbk) + ")"); }
  void attribute(std::uint16_t value) override {
    char hex[16];
    // At least two digits, so 6 reads A(06), while 0x8004 keeps all four as A(8004).
    std::snprintf(hex, sizeof hex, "A(%02X)", value);
    calls.push_back(hex);
    current = value;
  }
  void move_to(int row, int col) override {
    calls.push_back("M(" + std::to_string(row) + "," + std::to_string(col) + ")");
  }
  void move_by(int rows, int cols) override {
    calls.push_back("R(" + std::to_string(rows) + "," + std::to_string(cols) + ")");
  }
  void erase_display(int mode) override { calls.push_back("J(" + std::to_string(mode) + ")"); }
  void erase_line(int mode) override { calls.push_back("K(" + std::to_string(mode) + ")"); }
  void cursor_visible(bool visible) override { calls.push_back(visible ? "C(1)" : "C(0)"); }

  std::string joined() const {
    std::string all;
    for (const std::string& call : calls) all += (all.empty() ? "" : " ") + call;
    return all;
  }
  // What reaches the screen: each text with the attribute it was written in
  // (texts that follow each other joined), and the other calls; attribute
  // calls themselves are left out.
  std::string rendered() const {
    std::string all;
    std::string attribute = "07";
    bool after_text = false;
    for (const std::string& call : calls) {
      if (call.rfind("A(", 0) == 0) {
        // Takes what lies between "A(" and the closing parenthesis: A(08) gives 08. Since
        // after_text is left alone here, an attribute call between two texts does not by itself
        // keep them apart.
        attribute = call.substr(2, call.size() - 3);
        continue;
      }
      const bool is_text = call.rfind("T(", 0) == 0;
      const std::string piece = is_text ? call.substr(2, call.size() - 3) : call;
      if (is_text && after_text && all.size() >= 3 && all.substr(all.size() - 2) == attribute) {
        // The last three characters are the @ and two hex digits, so the new text goes in before
        // them: #@08 and a further # become ##@08.
        all.insert(all.size() - 3, piece);
      } else {
        all += (all.empty() ? "" : " ") + piece + (is_text ? "@" + attribute : "");
      }
      // Another kind of call clears this, so texts on both sides of a cursor move stay separate
      // even in one attribute.
      after_text = is_text;
    }
    return all;
  }

  std::vector<std::string> calls;
  std::uint16_t current = 0x07;  // the attribute the console has
};

// Translates `input` on a console at attribute 07 (reset 07), in one feed.
std::string translate(const std::string& input, std::uint16_t current = 0x07) {
  RecordingSink sink;
  EscapeTranslator translator(sink);
  translator.begin(current, 0x07);
  translator.feed(input);
  // Without end(), held text and a colour change with no text after it could be missing from the
  // calls.
  translator.end();
  return sink.joined();
}

// An attribute call is expected only where text, an erase or end() needs a changed attribute. The
// high hex digit is the background: 92;103 is bright green, 2 + 8 = A, on bright yellow, 6 + 8 =
// E, hence A(EA). In 1;34 bold adds 8 to blue 1, and 22 takes it away, so 09 becomes 01.
TEST(EscapeTranslation, EachSequenceBecomesItsConsoleCalls) {
  struct Case {
    const char* name;
    std::string input;
    std::string calls;
  };
  const Case cases[] = {
      {"plain text", "ab\ncd", "T(ab\ncd)"},
      {"GBK text", "\xD7\xF8\xB1\xEA:(1,1)", "T(\xD7\xF8\xB1\xEA:(1,1))"},
      // The game's cells: 256-colour text colour, then reset.
      {"floor", "\033[38;5;76m \033[0m", "A(06) T( ) A(07)"},
      {"wall", "\033[38;5;246m#\033[0m", "A(08) T(#) A(07)"},
      {"border", "\033[38;5;192m+\033[0m", "T(+)"},  // nearest is light grey: no change
      {"runs of one colour go out as one text",
       "\033[38;5;246m#\033[0m\033[38;5;246m#\033[0m\033[38;5;76m \033[0m",
       "A(08) T(##) A(06) T( ) A(07)"},
      {"colour without text changes the console at the end", "\033[38;5;196m", "A(0C)"},
      {"reset alone changes nothing", "\033[m", ""},
      {"16 colours", "\033[31;44mx", "A(14) T(x)"},
      {"bright 16 colours", "\033[92;103mx", "A(EA) T(x)"},
      {"bold and normal", "\033[1;34mx\033[22my", "A(09) T(x) A(01) T(y)"},
      {"default colours", "\033[31;42mx\033[39mz\033[49mw", "A(24) T(x) A(27) T(z) A(07) T(w)"},
      {"24-bit colour", "\033[38;2;250;10;10mx", "A(0C) T(x)"},
      {"256-colour background", "\033[48;5;21mx", "A(97) T(x)"},
      {"unknown SGR numbers are ignored", "\033[4;5;7mx", "T(x)"},
      {"cursor position", "a\033[3;10Hb", "T(a) M(3,10) T(b)"},
      {"cursor position defaults", "\033[H\033[;5f\033[0;0H", "M(1,1) M(1,5) M(1,1)"},
      {"relative moves", "\033[A\033[2B\033[3C\033[0D", "R(-1,0) R(2,0) R(0,3) R(0,-1)"},
      {"erase display", "\033[2J\033[J\033[1J", "J(2) J(0) J(1)"},
      {"erase line", "\033[K\033[2K", "K(0) K(2)"},
      {"erase in a colour", "\033[41m\033[2J", "A(47) J(2)"},
      {"erase scrollback is not ours", "\033[3J", ""},
      {"cursor show and hide", "\033[?25l\033[?25h", "C(0) C(1)"},
      {"other private modes are dropped", "\033[?1049h\033[?1000;1006h", ""},
      {"unknown CSI is dropped", "a\033[5nb\033[1 qc", "T(abc)"},
      {"OSC title with BEL is dropped", "a\033]0;title\007b", "T(ab)"},
      {"OSC with ST is dropped", "a\033]2;t\033\\b", "T(ab)"},
      {"two-byte escapes are dropped", "a\0337\0338\033(Bb", "T(ab)"},
      {"a broken sequence drops, its byte stays", "\033[31\nx", "T(\nx)"},
      {"escape then escape", "\033\033[31mx", "A(04) T(x)"},
      {"huge numbers do not overflow", "\033[99999999999;1Hx", "M(999999,1) T(x)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(c.input), c.calls) << c.name;
  }
}

// 0x1E is text colour E on background 1: index 246 replaces the low digit with 8, giving 18, and
// the reset goes to the 07 passed to begin(), not back to 1E. In 0x8007 the code 31 changes 7 to
// 4, red in console order, and leaves 0x8000 set.
TEST(EscapeTranslation, ColoursCountFromTheConsoleAttributeAtEachFeed) {
  // A background set by the console (de) stays when only the text colour changes.
  EXPECT_EQ(translate("\033[38;5;246m#\033[0m", 0x1E), "A(18) T(#) A(07)");
  // Bits above the colours stay.
  EXPECT_EQ(translate("\033[31mx", 0x8007), "A(8004) T(x)");
}

TEST(EscapeTranslation, SequencesSplitBetweenFeedsAreJoined) {
  const std::string input = "a\033[38;5;246m#\033[0m\033]0;t\033\\\033[2;3Hb";
  const std::string whole = "a@07 #@08 M(2,3) b@07";
  // Cuts from 1 to size - 1 leave both halves non-empty and split each escape sequence at every
  // position.
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    RecordingSink sink;
    EscapeTranslator translator(sink);
    translator.begin(0x07, 0x07);
    translator.feed(input.substr(0, cut));
    // Ending the first half may send text or colours earlier than one feed would, so the calls
    // differ with the cut; rendered() is the same for all cuts.
    translator.end();
    // The second half must count from what the console has now: after a cut right behind 246m that
    // is 08, and the reset has to bring it back to 07.
    translator.begin(sink.current, 0x07);
    translator.feed(input.substr(cut));
    translator.end();
    EXPECT_EQ(sink.rendered(), whole) << "cut at " << cut;
  }
}

TEST(EscapeTranslation, NearestConsoleColour) {
  // The first 16 swap red and blue and keep intensity, so 9 gives 12. From 16 on the index is 16 +
  // 36r + 6g + b with levels 0 to 5: 196 is 16 + 36 * 5, full red, hence 12. From 232 the greys
  // run from dark to light; -1 and 256 lie just outside the range.
  const std::pair<int, int> cases[] = {
      {0, 0},   {1, 4},   {4, 1},    {7, 7},    {8, 8},    {9, 12},   {12, 9},   {15, 15},
      {16, 0},  {21, 9},  {46, 10},  {196, 12}, {201, 13}, {226, 14}, {231, 15}, {232, 0},
      {244, 8}, {250, 7}, {255, 15}, {76, 6},   {246, 8},  {-1, 7},   {256, 7},
  };
  for (const auto& [index, colour] : cases) {
    EXPECT_EQ(nearest_console_colour(index), colour) << "index " << index;
  }
}

}  // namespace
