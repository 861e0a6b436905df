#include "gongjv/console.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"
#include "toolkit_io.h"

namespace {

namespace fs = std::filesystem;
using gongjv::layout::attribute_sgr;
using Pair = std::pair<long long, long long>;

// Collects everything written to std::cout while alive.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// A console whose pointer, window size and left button the test sets. Cursor
// moves and attribute changes are written into the output as "@row,col" and
// "{attribute}", so the capture shows every step in order.
struct FakeConsole {
  Pair pointer{1, 1};
  Pair window{27, 80};
  bool button = false;
  int hides = 0;
  int mouse_ons = 0;
  std::vector<std::pair<bool, bool>> pointer_calls;
  std::vector<int> attributes;  // every attribute set, in order
};
FakeConsole fake;

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeConsole{};
    gongjv::toolkit_io() = gongjv::ToolkitIO{
        [] { ++fake.hides; },
        [] { ++fake.mouse_ons; },
        [](bool client, bool cells) {
          fake.pointer_calls.emplace_back(client, cells);
          return fake.pointer;
        },
        [] { return fake.window; },
        [](long long row, long long col) { std::cout << '@' << row << ',' << col; },
        [](int attribute) {
          fake.attributes.push_back(attribute);
          std::cout << '{' << attribute << '}';
        },
        [](long long code) { return code == 0x01 && fake.button; },
    };
  }
  void TearDown() override { gongjv::toolkit_io() = gongjv::real_toolkit_io(); }
  CoutCapture out;
};

// ---- numbers and escape sequences ---------------------------------------------

// ---- a full-screen program's command line ---------------------------------------

TEST(CommandLine, HelpVersionOperandsAndWrongUsage) {
  const gongjv::ProgramText program = {.name = "prog",
                                       .version = "1.2",
                                       .help = "HELP\n",
                                       .usage = "Usage: prog [x]\n",
                                       .most_operands = 1};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{}, -1, "", "", {}},
      {{"notes"}, -1, "", "", {"notes"}},
      {{"-"}, -1, "", "", {"-"}},  // "-" is an operand, not an option
      {{"--help"}, 0, "HELP\n", "", {}},
      {{"-h"}, 0, "HELP\n", "", {}},
      {{"--version"}, 0, "prog 1.2\n", "", {}},
      {{"-x"}, 2, "", "prog: unknown option '-x'\nUsage: prog [x]\n", {}},
      {{"--help", "a"}, 2, "", "prog: unexpected argument 'a'\nUsage: prog [x]\n", {}},
      {{"a", "--version"}, 2, "", "prog: unexpected argument 'a'\nUsage: prog [x]\n", {}},
      {{"-x", "a"}, 2, "", "prog: unknown option '-x'\nUsage: prog [x]\n", {}},
      {{"a", "b"}, 2, "", "prog: unexpected argument 'b'\nUsage: prog [x]\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& w : words) argv.push_back(w.data());
    std::ostringstream err;
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    std::vector<std::string> operands = {"left over"};
    int status = 0;
    std::string out;
    {
      CoutCapture capture;
      status = read_command_line(program, static_cast<int>(argv.size()), argv.data(), &operands);
      out = capture.text();
    }
    std::cerr.rdbuf(old_err);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(out, c.out) << what;
    EXPECT_EQ(err.str(), c.err) << what;
    if (c.status < 0) {
      EXPECT_EQ(operands, c.operands) << what;
    }
  }
  // A program that takes no operand refuses the first.
  const gongjv::ProgramText none = {.name = "game", .usage = "Usage: game\n"};
  std::string word = "a", name = "game";
  char* argv[] = {name.data(), word.data()};
  std::ostringstream err;
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  EXPECT_EQ(read_command_line(none, 2, argv, nullptr), 2);
  std::cerr.rdbuf(old_err);
  EXPECT_EQ(err.str(), "game: unexpected argument 'a'\nUsage: game\n");
}

TEST(InStr, DecimalText) {
  EXPECT_EQ(in_str(0), "0");
  EXPECT_EQ(in_str(7), "7");
  EXPECT_EQ(in_str(80), "80");
  EXPECT_EQ(in_str(1000), "1000");
  EXPECT_EQ(in_str(LLONG_MAX), "9223372036854775807");
  // No caller passes a negative number; it still gets its sign.
  EXPECT_EQ(in_str(-42), "-42");
  EXPECT_EQ(in_str(LLONG_MIN), "-9223372036854775808");
}

TEST(EscapeColours, ExactBytes) {
  struct Case {
    int colour;
    std::string bytes;
  };
  for (const Case& c : {Case{196, "\x1b[38;5;196m"}, Case{0, "\x1b[38;5;0m"},
                        Case{-1, "\x1b[38;5;-1m"}, Case{300, "\x1b[38;5;300m"}}) {
    CoutCapture out;
    SetColor256(c.colour);
    EXPECT_EQ(out.text(), c.bytes) << c.colour;
  }
  CoutCapture out;
  ResetColor();
  EXPECT_EQ(out.text(), std::string("\x1b[0m"));
}

// ---- palettes -------------------------------------------------------------------

TEST_F(ToolkitTest, PalettesAndTheirSetters) {
  // index -> attribute; everything outside the tables falls back to 7.
  struct Palette {
    const char* name;
    int (*attribute_of)(int);
    void (*set)(int);
    std::vector<std::pair<int, int>> cases;
  };
  const Palette palettes[] = {
      {"djde",
       djde1,
       djde2,
       {{INT_MIN, 7},
        {-3, 7},
        {0, 7},
        {1, 7},
        {2, 15},
        {3, 2},
        {4, 10},
        {5, 3},
        {6, 11},
        {7, 9},
        {8, 14},
        {9, 12},
        {10, 7},
        {INT_MAX, 7}}},
      {"pzde",
       pzde1,
       pzde2,
       {{INT_MIN, 7},
        {-1, 7},
        {0, 7},
        {1, 15},
        {2, 10},
        {3, 11},
        {4, 14},
        {5, 4},
        {6, 7},
        {INT_MAX, 7}}},
  };
  for (const Palette& palette : palettes) {
    for (const auto& [index, attribute] : palette.cases) {
      EXPECT_EQ(palette.attribute_of(index), attribute) << palette.name << "1(" << index << ")";
      CoutCapture set;
      palette.set(index);
      EXPECT_EQ(set.text(), std::string("{").append(std::to_string(attribute)).append("}"))
          << palette.name << "2(" << index << ")";
    }
  }
}

// ---- attribute -> SGR -------------------------------------------------------------

// The expected sequence, worked out from colour names: the console names its
// bits blue=1, green=2, red=4; the terminal numbers its colours in the order
// black, red, green, yellow, blue, magenta, cyan, white.
std::string expected_sgr(int attribute) {
  static const std::array<std::string, 8> console_names = {"black", "blue",    "green",  "cyan",
                                                           "red",   "magenta", "yellow", "white"};
  static const std::array<std::string, 8> terminal_order = {"black", "red",     "green", "yellow",
                                                            "blue",  "magenta", "cyan",  "white"};
  auto terminal_number = [&](int nibble) {
    const std::string& name = console_names[nibble & 7];
    for (std::size_t i = 0; i < terminal_order.size(); ++i)
      if (terminal_order[i] == name) return static_cast<int>(i);
    ADD_FAILURE() << "no terminal colour named " << name;
    return -1;
  };
  const int fg = attribute & 15, bg = (attribute >> 4) & 15;
  const int fg_code = (fg >= 8 ? 90 : 30) + terminal_number(fg);
  const int bg_code = (bg >= 8 ? 100 : 40) + terminal_number(bg);
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

TEST(AttributeSgr, AllColourPairs) {
  for (int a = 0; a < 256; ++a) EXPECT_EQ(attribute_sgr(a), expected_sgr(a)) << a;
  // Spot checks by hand: bright white on black, black on cyan, bright red on bright blue.
  EXPECT_EQ(attribute_sgr(15), "\x1b[0;97;40m");
  EXPECT_EQ(attribute_sgr(3 * 16), "\x1b[0;30;46m");
  EXPECT_EQ(attribute_sgr(0x9C), "\x1b[0;91;104m");
}

// The sequence the toolkit writes for an attribute, read by the escape translation that a
// Windows console's output goes through (console_escapes.h), gives that attribute back.
TEST(AttributeSgr, ConsoleTranslationGivesTheAttributeBack) {
  // Writes the attribute and text calls as A(attribute in hex) and T(text); any other call as ?.
  struct Sink final : gongjv::detail::ConsoleSink {
    void text(std::string_view gbk) override { add("T(" + std::string(gbk) + ")"); }
    void attribute(std::uint16_t value) override {
      char hex[16];
      std::snprintf(hex, sizeof hex, "A(%02X)", value);
      add(hex);
    }
    void move_to(int, int) override { add("?"); }
    void move_by(int, int) override { add("?"); }
    void erase_display(int) override { add("?"); }
    void erase_line(int) override { add("?"); }
    void cursor_visible(bool) override { add("?"); }
    void add(const std::string& call) { calls += (calls.empty() ? "" : " ") + call; }
    std::string calls;
  };
  for (int attribute = 0; attribute < 256; ++attribute) {
    Sink sink;
    gongjv::detail::EscapeTranslator translator(sink);
    translator.begin(0x5A, 0x07);  // a console at attribute 5A, reset to 07
    translator.feed(attribute_sgr(attribute) + "x");
    translator.end();
    char expected[16];
    std::snprintf(expected, sizeof expected, "A(%02X) T(x)", attribute);
    EXPECT_EQ(sink.calls, attribute == 0x5A ? "T(x)" : expected) << "attribute " << attribute;
  }
}

#ifndef _WIN32
TEST(TerminalWindow, TopmostIsRefused) {
  EXPECT_FALSE(SetWindowTopMost(nullptr, true, false));
  EXPECT_FALSE(SetWindowTopMost(nullptr, false, true));
  ASSERT_NE(gongjv_terminal_window(), nullptr);
  EXPECT_EQ(gongjv_terminal_window(), gongjv_terminal_window());
  EXPECT_FALSE(SetWindowTopMost(gongjv_terminal_window(), true, true));
}
#endif

// ---- pointer and window arithmetic ------------------------------------------------

TEST(PointerPosition, CellsPixelsAndOrigins) {
  using gongjv::layout::pointer_position;
  struct Case {
    long long x, y;  // the pointer on the screen
    bool client, cells;
    Pair want;
    int w = 8, h = 16;            // the font's cell
    long long ox = 100, oy = 50;  // the client area's origin on the screen
  };
  const Case cases[] = {
      // client cells: the top-left cell, then x 15 / y 16 in an 8 x 16 font
      {.x = 100, .y = 50, .client = true, .cells = true, .want = {1, 1}},
      {.x = 115, .y = 66, .client = true, .cells = true, .want = {2, 2}},
      // less than a cell left of / above the client area still counts as cell 1
      {.x = 93, .y = 35, .client = true, .cells = true, .want = {1, 1}},
      // one cell out up to just under two cells out gives 0, further out negative
      {.x = 92, .y = 34, .client = true, .cells = true, .want = {0, 0}},
      {.x = 85, .y = 19, .client = true, .cells = true, .want = {0, 0}},
      {.x = 84, .y = 18, .client = true, .cells = true, .want = {-1, -1}},
      // screen pixels: the origin is ignored
      {.x = 0, .y = 0, .client = false, .cells = false, .want = {1, 1}},
      {.x = 639, .y = 431, .client = false, .cells = false, .want = {432, 640}},
      {.x = 639, .y = 431, .client = false, .cells = true, .want = {27, 80}},
      // client pixels
      {.x = 100, .y = 50, .client = true, .cells = false, .want = {1, 1}},
      {.x = 90, .y = 40, .client = true, .cells = false, .want = {-9, -9}},
      // a cell size of 0 counts as one pixel: pixels + 1
      {.x = 115, .y = 66, .client = true, .cells = true, .want = {17, 16}, .w = 0, .h = 0},
      {.x = 115, .y = 66, .client = true, .cells = true, .want = {17, 2}, .w = 8, .h = 0},
      {.x = 115, .y = 66, .client = false, .cells = true, .want = {5, 116}, .w = 0, .h = 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointer_position(c.x, c.y, c.ox, c.oy, c.w, c.h, c.client, c.cells), c.want)
        << "x " << c.x << " y " << c.y << " origin " << c.ox << "," << c.oy << " cell " << c.w
        << "x" << c.h << " client " << c.client << " cells " << c.cells;
  }
}

// ---- centring ------------------------------------------------------------------

TEST_F(ToolkitTest, CentredText) {
  ydgb_zj_sc(5, "0123456789");
  ydgb_zj_sc(5, "0123456789A");
  ydgb_zj(3, "abc");
  ydgb_zj(3, 7);
  ydgb_zj(3, -3);
  EXPECT_EQ(out.text(), "@5,350123456789@5,350123456789A@3,39@3,37@3,41");
  EXPECT_EQ(ydgb_zj_hl("0123456789"), Pair(35, 45));
  EXPECT_EQ(ydgb_zj_hl("0123456789A"), Pair(35, 45));
  EXPECT_EQ(ydgb_zj_hl(""), Pair(40, 40));
  // A GBK text counts its bytes: two characters are four columns.
  EXPECT_EQ(ydgb_zj_hl("\xCD\xCB\xB3\xF6"), Pair(38, 42));  // 退出
}

TEST_F(ToolkitTest, CentringWithOddWidthAndUnreadableWindow) {
  fake.window = {24, 81};  // c = 40, truncated
  EXPECT_EQ(ydgb_zj_hl("abc"), Pair(39, 41));
  fake.window = {0, 0};
  ydgb_zj_sc(2, "abcdef");
  EXPECT_EQ(out.text(), "@2,-3abcdef");
  EXPECT_EQ(ydgb_zj_hl(""), Pair(0, 0));
}

// ---- clickable labels ------------------------------------------------------------

TEST_F(ToolkitTest, LabelHoverRangeAndButton) {
  struct Case {
    Pair pointer;
    bool button;
    bool result;
    std::string trace;
  };
  // pdbj(4, 20, 20, 24, 3, "hello"): normal colour 3, highlight 48.
  const Case cases[] = {
      {.pointer = {4, 20},
       .button = true,
       .result = true,
       .trace = "@4,20{48}hello{15}"},  // on `from`
      {.pointer = {4, 24},
       .button = true,
       .result = true,
       .trace = "@4,20{48}hello{15}"},  // on `to`
      {.pointer = {4, 22},
       .button = false,
       .result = false,
       .trace = "@4,20{48}hello{15}"},  // over, button up
      {.pointer = {4, 19},
       .button = true,
       .result = false,
       .trace = "@4,20{3}hello{15}"},  // one left of the range
      {.pointer = {4, 25},
       .button = true,
       .result = false,
       .trace = "@4,20{3}hello{15}"},  // one right of the range
      {.pointer = {3, 20},
       .button = true,
       .result = false,
       .trace = "@4,20{3}hello{15}"},  // a row higher
      {.pointer = {5, 24},
       .button = true,
       .result = false,
       .trace = "@4,20{3}hello{15}"},  // a row lower
  };
  for (const Case& c : cases) {
    fake.pointer = c.pointer;
    fake.button = c.button;
    CoutCapture one;
    EXPECT_EQ(pdbj(4, 20, 20, 24, 3, "hello"), c.result)
        << "pointer " << c.pointer.first << "," << c.pointer.second;
    EXPECT_EQ(one.text(), c.trace) << "pointer " << c.pointer.first << "," << c.pointer.second;
  }
  const int calls = static_cast<int>(std::size(cases));
  EXPECT_EQ(fake.hides, calls);
  EXPECT_EQ(fake.mouse_ons, calls);
  ASSERT_EQ(fake.pointer_calls.size(), std::size(cases));
  for (const auto& call : fake.pointer_calls) EXPECT_EQ(call, std::make_pair(true, true));
}

TEST_F(ToolkitTest, LabelDrawColumnIndependentOfHoverRange) {
  fake.pointer = {2, 70};
  fake.button = true;
  EXPECT_TRUE(pdbj(2, 5, 60, 70, 12, "x"));
  // The highlight is colour * 16 whatever the number; de keeps the low 16 bits.
  EXPECT_TRUE(pdbj(2, 5, 60, 70, 0x1234, "y"));
  EXPECT_EQ(out.text(), "@2,5{192}x{15}@2,5{" + std::to_string(0x1234 * 16) + "}y{15}");
}

// colour x 16 for colours whose product leaves the int range: the low 16 bits
// that reach the console are still those of the product.
TEST_F(ToolkitTest, HighlightOfEveryColourNumberIsDefined) {
  fake.pointer = {2, 5};
  const std::pair<int, int> cases[] = {
      {1 << 27, 0x0000}, {0x08001234, 0x2340}, {INT_MAX, 0xFFF0},
      {INT_MIN, 0x0000}, {-1, 0xFFF0},         {-0x0FFF0000, 0x0000},
  };
  for (const auto& [colour, low] : cases) {
    fake.attributes.clear();
    pdbj(2, 5, 5, 5, colour, "z");
    ASSERT_EQ(fake.attributes.size(), 2u) << colour;
    EXPECT_EQ(fake.attributes[0] & 0xFFFF, low) << "colour " << colour;
    EXPECT_EQ(fake.attributes[1], 15);
  }
}

TEST_F(ToolkitTest, ButtonHeldOverLabelIsTrueOnEveryCall) {
  fake.pointer = {6, 40};
  fake.button = true;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pddj_zj(6, 2, "abcd")) << i;
  fake.button = false;
  EXPECT_FALSE(pddj_zj(6, 2, "abcd"));
}

// A click is the press: reported on the first call that finds the button down, not again until
// a call has found it up.
TEST_F(ToolkitTest, EachPressIsReportedOnce) {
  const struct {
    bool button;
    bool reported;
  } passes[] = {
      {false, false}, {true, true},   {true, false}, {true, false},
      {false, false}, {false, false}, {true, true},  {false, false},
  };
  int n = 0;
  for (const auto& p : passes) {
    fake.button = p.button;
    EXPECT_EQ(axyc(0x01), p.reported) << "pass " << n++;
  }
}

TEST_F(ToolkitTest, CentredLabel) {
  fake.pointer = {6, 42};  // "abcd" spans 38..42: the column after the text counts
  fake.button = true;
  EXPECT_TRUE(pddj_zj(6, 2, "abcd"));
  EXPECT_EQ(out.text(), "@6,38{32}abcd{15}");
}

TEST_F(ToolkitTest, EmptyCentredLabelReportsTheButtonOnTheCentre) {
  fake.pointer = {8, 40};
  fake.button = true;
  EXPECT_TRUE(pddj_zj(8, 5, ""));
  fake.pointer = {8, 41};
  EXPECT_FALSE(pddj_zj(8, 5, ""));
  EXPECT_EQ(out.text(), "@8,40{80}{15}@8,40{5}{15}");
}

struct BracketCase {
  std::string name;
  std::string label;
  std::string trace;  // drawing with the pointer away from the label
  long long hover_from;
  long long hover_to;
};

TEST_F(ToolkitTest, BracketedLabelAtColumn) {
  const BracketCase c{"kh", "abc", "@9,10L[@9,15]R@9,12{4}abc{15}", 12, 14};
  fake.pointer = {1, 1};
  EXPECT_FALSE(pddj_kh(9, 10, 4, c.label, "L", "R"));
  EXPECT_EQ(out.text(), c.trace);
  fake.button = true;
  for (long long col = 10; col <= 16; ++col) {
    fake.pointer = {9, col};
    const bool inside = col >= c.hover_from && col <= c.hover_to;
    EXPECT_EQ(pddj_kh(9, 10, 4, c.label, "L", "R"), inside) << "column " << col;
  }
}

TEST_F(ToolkitTest, BracketedLabelCentred) {
  const BracketCase cases[] = {
      {"odd label", "abc", "@9,37L[@9,42]R@9,39{4}abc{15}", 39, 41},
      // an even label's hover range takes in the column of "]"
      {"even label", "ab", "@9,37L[@9,41]R@9,39{4}ab{15}", 39, 41},
  };
  for (const BracketCase& c : cases) {
    fake.pointer = {1, 1};
    fake.button = true;
    {
      CoutCapture one;
      EXPECT_FALSE(pddj_zj_kh(9, 4, c.label, "L", "R")) << c.name;
      EXPECT_EQ(one.text(), c.trace) << c.name;
    }
    for (long long col = 36; col <= 43; ++col) {
      fake.pointer = {9, col};
      const bool inside = col >= c.hover_from && col <= c.hover_to;
      EXPECT_EQ(pddj_zj_kh(9, 4, c.label, "L", "R"), inside) << c.name << " column " << col;
    }
  }
}

TEST(BracketLayout, PiecesOfBothForms) {
  using gongjv::layout::bracket_at;
  using gongjv::layout::bracket_centred;
  using Pieces = std::array<long long, 7>;  // left, open, label, close, right, hover from, to
  auto pieces = [](const auto& b) {
    return Pieces{b.left, b.open, b.label, b.close, b.right, b.hover_from, b.hover_to};
  };
  struct Case {
    const char* name;
    Pieces got, want;
  };
  const Case cases[] = {
      {"at column 10, left \"L\", label of 3",
       pieces(bracket_at(10, 1, 3)),
       {10, 11, 12, 15, 16, 12, 14}},
      {"at column 3, left \"ab\", label of 4",
       pieces(bracket_at(3, 2, 4)),
       {3, 5, 6, 10, 11, 6, 9}},
      {"centred in 80, left of 3, label of 2",
       pieces(bracket_centred(80, 3, 2)),
       {35, 38, 39, 41, 42, 39, 41}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// ---- folder paths ------------------------------------------------------------------

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

class WjccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("gongjv_wjcc_" + std::to_string(std::random_device{}()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);  // the folder texts below are relative
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string sep(const std::string& a, const std::string& b) { return a + kSep + b; }
  fs::path old_, dir_;
};

TEST_F(WjccTest, CreatesTheFolderAndJoins) {
  EXPECT_EQ(wjcc("data", "a.txt"), sep("data", "a.txt"));
  EXPECT_TRUE(fs::is_directory("data"));
  // The path is usable at once.
  std::ofstream(wjcc("data", "a.txt")) << "x";
  EXPECT_TRUE(fs::is_regular_file(fs::path("data") / "a.txt"));
}

TEST_F(WjccTest, ExistingFolderIsLeftUntouched) {
  fs::create_directory("data");
  std::ofstream(fs::path("data") / "keep.txt") << "kept";
  EXPECT_EQ(wjcc("data", "a.txt"), sep("data", "a.txt"));
  std::ifstream in(fs::path("data") / "keep.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator("data"), fs::directory_iterator()), 1);
}

TEST_F(WjccTest, NestedMissingFoldersAreAllCreated) {
  const std::string nested = sep(sep("x", "y"), "z");
  EXPECT_EQ(wjcc(nested, "n.txt"), sep(nested, "n.txt"));
  EXPECT_TRUE(fs::is_directory(fs::path("x") / "y" / "z"));
}

TEST_F(WjccTest, SpacesNameOneFolder) {
  EXPECT_EQ(wjcc("my notes", "a b.txt"), sep("my notes", "a b.txt"));
  EXPECT_TRUE(fs::is_directory("my notes"));
  EXPECT_FALSE(fs::exists("my"));
  EXPECT_FALSE(fs::exists("notes"));
}

TEST_F(WjccTest, SeparatorsAreNotNormalised) {
  const std::string folder = std::string("data") + kSep;
  EXPECT_EQ(wjcc(folder, "a.txt"), std::string("data") + kSep + kSep + "a.txt");
  EXPECT_TRUE(fs::is_directory("data"));
}

TEST_F(WjccTest, EmptyFolderTextCreatesNothing) {
  EXPECT_EQ(wjcc("", "a.txt"), std::string(1, kSep) + "a.txt");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WjccTest, EmptyNameStillCreatesTheFolder) {
  EXPECT_EQ(wjcc("data", ""), std::string("data") + kSep);
  EXPECT_TRUE(fs::is_directory("data"));
}

TEST_F(WjccTest, FileInTheWayIsKeptAndThePathStillReturned) {
  std::ofstream("blocked") << "file";
  EXPECT_EQ(wjcc("blocked", "a.txt"), sep("blocked", "a.txt"));
  EXPECT_TRUE(fs::is_regular_file("blocked"));
  // Below a file no folder can be made; the path comes back all the same.
  const std::string under = sep("blocked", "sub");
  EXPECT_EQ(wjcc(under, "a.txt"), sep(under, "a.txt"));
  EXPECT_TRUE(fs::is_regular_file("blocked"));
}

}  // namespace
