/*
 * Runs the maze as a series of passes over one LoopState: a pass draws a frame if one is due,
 * polls the keys when its count is a multiple of ten, tests for the goal and then waits. A
 * successful move recentres the view and sets redraw, so the new position appears in the following
 * pass. Drawing, input and waiting go through Platform, while the map is shared and only read.
 */
#include "loop.h"

#include <charconv>
#include <cstring>

#include "map.h"

namespace game {
namespace {

constexpr std::string_view kBorder = "\033[38;5;192m";
constexpr std::string_view kReset = "\033[0m";
constexpr std::string_view kLeftPiece = "\033[38;5;192m+\033[0m";
constexpr std::string_view kRightPiece = "\033[38;5;192m+\033[0m\n";
constexpr std::string_view kFloor = "\033[38;5;76m \033[0m";
constexpr std::string_view kWall = "\033[38;5;246m#\033[0m";
constexpr std::string_view kColoured = "\033[38;5;123mw\033[0m";
constexpr std::string_view kStatusEnd = ")  ";

// The longest rendering of one map cell.
constexpr std::size_t kMaxCell = kWall.size();
// An upper bound of the frame's length, so it is written without reallocating.
constexpr std::size_t kMaxFrame =
    2 * (kBorder.size() + kFrameCols + kReset.size() + 1) +
    kViewRows * (kLeftPiece.size() + kViewCols * kMaxCell + kRightPiece.size()) +
    kStatusPrefix.size() + 2 * 20 + 1 + kStatusEnd.size();

// Returns the position after the copied text and checks no bounds; kMaxFrame provides the room.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_border(char* out) {
  out = put(out, kBorder);
  std::memset(out, '+', kFrameCols);
  out += kFrameCols;
  out = put(out, kReset);
  *out++ = '\n';
  return out;
}

// Twenty characters hold any 64-bit value, sign included.
char* put_number(char* out, std::int64_t n) { return std::to_chars(out, out + 20, n).ptr; }

// True when the player may step onto the cell.
bool is_floor(std::int64_t row, std::int64_t col) { return world_map().at(row, col) == '.'; }

}  // namespace

void recompute_view(LoopState& s) {
  const std::int64_t map_cols = world_map().cols();
  // At column 500 the window is [475, 525); at 997 the left edge would be 972 and is pulled back
  // to 950, so the window ends at 1000.
  s.left = s.col - kViewCols / 2;
  if (s.left < 0) s.left = 0;
  if (s.left + kViewCols - 1 >= map_cols) s.left = map_cols - kViewCols;
  s.right = s.left + kViewCols;
  const std::int64_t t = s.row - kViewRows / 2;
  if (t < 0) {
    s.top = 0;
    s.bottom = kViewRows;
  } else if (t > kMapRows - kViewRows) {
    s.top = kMapRows - kViewRows;
    s.bottom = kMapRows;
  } else {
    s.top = t;
    s.bottom = s.row + kViewRows / 2;
  }
}

bool poll_keys(LoopState& s, Platform& platform) {
  bool moved = false;
  // The bounds are tested before is_floor because the map lookup checks none. W then S in an open
  // corridor ends where it began, yet the poll still counts as a move.
  if (platform.key_held(kKeyW) && s.row > 0 && is_floor(s.row - 1, s.col)) {
    --s.row;
    moved = true;
  }
  if (platform.key_held(kKeyS) && s.row <= kMapRows - 2 && is_floor(s.row + 1, s.col)) {
    ++s.row;
    moved = true;
  }
  if (platform.key_held(kKeyA) && s.col > 0 && is_floor(s.row, s.col - 1)) {
    --s.col;
    moved = true;
  }
  if (platform.key_held(kKeyD) && s.col + 1 < world_map().cols() && is_floor(s.row, s.col + 1)) {
    ++s.col;
    moved = true;
  }
  return moved;
}

void build_frame(LoopState& s) {
  std::string& frame = s.frame;
  frame.clear();
  // Full size first, so that the raw pointers stay valid while writing; the last resize cuts the
  // unused tail.
  frame.resize(kMaxFrame);
  char* const begin = frame.data();
  char* out = put_border(begin);
  const WorldMap& map = world_map();
  for (std::int64_t r = s.top; r < s.bottom; ++r) {
    out = put(out, kLeftPiece);
    const char* row = map.row(r).data();
    for (std::int64_t c = s.left; c < s.right; ++c) {
      if (r == s.row && c == s.col) {
        *out++ = 'y';
        continue;
      }
      switch (row[c]) {
        case '.': out = put(out, kFloor); break;
        case '#': out = put(out, kWall); break;
        case 'w': out = put(out, kColoured); break;
        default: *out++ = row[c]; break;
      }
    }
    out = put(out, kRightPiece);
  }
  out = put_border(out);
  out = put(out, kStatusPrefix);
  out = put_number(out, s.col);
  *out++ = ',';
  out = put_number(out, s.row);
  // The two trailing blanks cover digits left on screen when a coordinate goes from 100 to 99.
  out = put(out, kStatusEnd);
  frame.resize(static_cast<std::size_t>(out - begin));
}

bool at_goal(std::int64_t row, std::int64_t col) {
  const char cell = world_map().at(col, row);
  return cell == 'O' || cell == 'o';
}

bool run_pass(LoopState& s, Platform& platform) {
  // 10000 and 0 are both multiples of ten, so the wrap keeps the polling rhythm.
  if (s.counter == kCounterWrap) s.counter = 0;
  if (platform.screen_lost()) s.redraw = true;
  if (s.redraw) {
    build_frame(s);
    platform.show_frame(s.frame);
  }
  // Cleared before the poll, because a move sets it again for the next pass.
  s.redraw = false;
  if (s.counter % kPollEvery == 0 && poll_keys(s, platform)) {
    recompute_view(s);
    s.redraw = true;
  }
  if (at_goal(s.row, s.col)) return true;
  platform.wait_ms(kPassWaitMs);
  ++s.counter;
  return false;
}

int run(Platform& platform, LoopState state) {
  while (!run_pass(state, platform)) {
  }
  platform.finish(kEndWaitMs, kWinText);
  return 0;
}

}  // namespace game
