// The platform-free half of the console toolkit: palettes, escape-sequence
// colours, centred text, clickable labels and folder paths. Everything that
// touches the console goes through the ToolkitIO table (toolkit_io.h).
#include "gongjv/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

#include "folders.h"
#include "gongjv/terminal.h"
#include "layout.h"
#include "toolkit_io.h"

namespace gongjv {

std::string in_str(long long n) { return std::to_string(n); }

// ---- IO table ----------------------------------------------------------------

ToolkitIO real_toolkit_io() {
  return ToolkitIO{&ycgb, &ycbj, &wz, &GetActiveWindowSize, &ydgb, &de, &axj};
}

ToolkitIO& toolkit_io() {
  static ToolkitIO io = real_toolkit_io();
  return io;
}

namespace {

using gongjv::toolkit_io;

// Text already written must be on the console before the cursor moves or the
// attribute changes; on Windows those calls bypass the stream.
void move_to(long long row, long long col) {
  std::cout.flush();
  toolkit_io().move(row, col);
}

void set_attribute(int attribute) {
  std::cout.flush();
  toolkit_io().attribute(attribute);
}

void write(const std::string& text) { std::cout << text; }

long long length(const std::string& text) { return static_cast<long long>(text.size()); }

long long window_cols() { return toolkit_io().window_size().second; }

constexpr int kLabelDoneAttribute = 15;  // bright white, left set by every label
constexpr long long kLeftButton = 0x01;  // VK_LBUTTON

}  // namespace

// ---- Text colours ------------------------------------------------------------

namespace {
constexpr int kEightColours[8] = {15, 2, 10, 3, 11, 9, 14, 12};  // indices 2..9
constexpr int kFiveColours[5] = {15, 10, 11, 14, 4};             // indices 1..5
constexpr int kFallbackColour = 7;
}  // namespace

int djde1(int index) {
  if (index >= 2 && index <= 9) return kEightColours[index - 2];
  return kFallbackColour;
}

void djde2(int index) { set_attribute(djde1(index)); }

int pzde1(int index) {
  if (index >= 1 && index <= 5) return kFiveColours[index - 1];
  return kFallbackColour;
}

void pzde2(int index) { set_attribute(pzde1(index)); }

void SetColor256(int colour) { std::cout << "\033[38;5;" << colour << "m"; }

void ResetColor() { std::cout << "\033[0m"; }

// ---- Centred text ------------------------------------------------------------

std::pair<long long, long long> ydgb_zj_hl(std::string text) {
  return gongjv::layout::centred_span(window_cols(), length(text));
}

void ydgb_zj(int row, std::string text) { move_to(row, ydgb_zj_hl(std::move(text)).first); }

void ydgb_zj(int row, int width) {
  move_to(row, gongjv::layout::centred_start(window_cols(), width));
}

void ydgb_zj_sc(int row, std::string text) {
  move_to(row, ydgb_zj_hl(text).first);
  write(text);
}

// ---- Clickable labels --------------------------------------------------------

bool pdbj(int row, int column, int from, int to, int colour, std::string text) {
  auto& io = toolkit_io();
  io.hide_cursor();
  io.mouse_on();
  const auto [pointer_row, pointer_col] = io.pointer(true, true);
  const bool over = pointer_row == row && from <= pointer_col && pointer_col <= to;

  move_to(row, column);
  // colour x 16 in unsigned arithmetic, defined for every colour; only the
  // low 16 bits reach the console.
  set_attribute(over ? static_cast<int>(static_cast<unsigned>(colour) << 4) : colour);
  write(text);
  bool pressed = false;
  if (over) {
    std::cout.flush();
    pressed = io.key_down(kLeftButton);
  }
  set_attribute(kLabelDoneAttribute);
  return pressed;
}

bool pddj_zj(int row, int colour, std::string text) {
  const auto [start, end] = ydgb_zj_hl(text);
  return pdbj(row, static_cast<int>(start), static_cast<int>(start), static_cast<int>(end), colour,
              std::move(text));
}

namespace {

// Draws "left[" and "]right" around the label's place, then the label itself.
bool bracketed_label(int row, const gongjv::layout::BracketLayout& b, int colour, std::string label,
                     const std::string& left, const std::string& right) {
  move_to(row, b.left);
  write(left);
  write("[");
  move_to(row, b.close);
  write("]");
  write(right);
  return pdbj(row, static_cast<int>(b.label), static_cast<int>(b.hover_from),
              static_cast<int>(b.hover_to), colour, std::move(label));
}

}  // namespace

bool pddj_kh(int row, int column, int colour, std::string label, std::string left,
             std::string right) {
  const auto b = gongjv::layout::bracket_at(column, length(left), length(label));
  return bracketed_label(row, b, colour, std::move(label), left, right);
}

bool pddj_zj_kh(int row, int colour, std::string label, std::string left, std::string right) {
  const auto b = gongjv::layout::bracket_centred(window_cols(), length(left), length(label));
  return bracketed_label(row, b, colour, std::move(label), left, right);
}

// ---- A press, once ------------------------------------------------------------

bool axyc(long long code) {
  // What the previous call for each virtual-key code found.
  static std::array<bool, 256> was_down{};
  if (code < 0 || code >= static_cast<long long>(was_down.size())) return false;
  const bool down = toolkit_io().key_down(code);
  const bool press = down && !was_down[static_cast<std::size_t>(code)];
  was_down[static_cast<std::size_t>(code)] = down;
  return press;
}

// ---- Starting a full-screen program ---------------------------------------------

namespace {

// Writes text to standard output; 0 when it got there, 1 after saying it did not.
int print(std::string_view name, std::string_view text) {
  std::cout << text << std::flush;
  if (std::cout.good() && std::fflush(stdout) == 0) return 0;
  std::cerr << name << ": cannot write to standard output\n";
  return 1;
}

int usage_error(const ProgramText& program, const std::string& what) {
  std::cerr << program.name << ": " << what << '\n' << program.usage;
  return kExitUsage;
}

}  // namespace

int read_command_line(const ProgramText& program, int argc, char** argv,
                      std::vector<std::string>* operands) {
  std::vector<std::string> found;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool option = arg.size() > 1 && arg[0] == '-';
    if (option && argc > 2) {
      // An option stands alone: help, the version, or nothing the program knows.
      if (arg != "--help" && arg != "-h" && arg != "--version")
        return usage_error(program, "unknown option '" + arg + "'");
      return usage_error(program,
                         "unexpected argument '" + std::string(argv[i == 1 ? 2 : 1]) + "'");
    }
    if (arg == "--help" || arg == "-h") return print(program.name, program.help);
    if (arg == "--version") {
      return print(program.name,
                   std::string(program.name) + " " + std::string(program.version) + "\n");
    }
    if (option) return usage_error(program, "unknown option '" + arg + "'");
    if (static_cast<int>(found.size()) >= program.most_operands)
      return usage_error(program, "unexpected argument '" + arg + "'");
    found.push_back(arg);
  }
  if (operands != nullptr) *operands = std::move(found);
  return -1;
}

bool start_full_screen(std::string_view name) {
  const char* refusal = nullptr;
  // Frames sent into a file or a pipe would be drawn blind; frames sent to another terminal
  // would be drawn where nobody types the keys.
  if (!term::output_is_terminal()) {
    refusal = "standard output is not a terminal";
  } else if (!term::output_is_controlling_terminal()) {
    refusal = "standard output is not the controlling terminal";
  }
  if (refusal != nullptr) {
    std::cerr << name << ": " << refusal << '\n';
    return false;
  }
  // The program's own screen first: the session asks the terminal its questions there.
  term::use_own_screen();
  std::string why;
  if (!term::open(&why)) {
    std::cerr << name << ": " << why << '\n';
    return false;
  }
  EnableAnsi();
  ycgb();
  return true;
}

// ---- Folder paths ------------------------------------------------------------

std::string wjcc(std::string folder, std::string name) {
  // The separator is the platform's own. On Windows that is the backslash; on
  // POSIX a backslash is an ordinary file-name byte, and joining with it would
  // name a file beside the folder instead of inside it, so the slash is used.
  std::string path = folder + gongjv::detail::kPathSeparator + name;
  // The folder text is one name, spaces and all; nothing is normalised.
  if (!folder.empty()) gongjv::detail::make_folders(folder);
  return path;
}

}  // namespace gongjv
