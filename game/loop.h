// The exploration loop: key poll, moves, the view window, the frame text and
// the goal test, run against an injected platform so tests need no console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace game {

inline constexpr int kViewRows = 24;
inline constexpr int kViewCols = 50;
// The frame's size on screen: the box and the status line.
inline constexpr int kFrameCols = kViewCols + 2;
inline constexpr int kFrameLines = kViewRows + 3;

// Virtual-key codes of the movement keys, in the order they are handled.
inline constexpr int kKeyW = 0x57;
inline constexpr int kKeyS = 0x53;
inline constexpr int kKeyA = 0x41;
inline constexpr int kKeyD = 0x44;

// Passes between key polls, the pause at the end of each pass, and the point
// where the pass counter starts again.
inline constexpr int kPollEvery = 10;
inline constexpr int kPassWaitMs = 5;
inline constexpr std::int32_t kCounterWrap = 10000;
inline constexpr int kEndWaitMs = 100;

// GBK texts of the game.
inline constexpr std::string_view kStatusPrefix = "\xD7\xF8\xB1\xEA:(";   // 坐标:(
inline constexpr std::string_view kWinText = "\xC4\xE3\xD3\xAE\xC1\xCB";  // 你赢了
inline constexpr std::string_view kTitle =
    "\xF6\xAB\xB4\xA8\xC8\xBA\xD3\xEC\xB4\xF3\xB5\xD8\xCD\xBC\xCC\xBD\xCB\xF7"
    "(\xB2\xE2\xCA\xD4)";  // 霁川群屿大地图探索(测试)

// What the loop needs of the console.
class Platform {
 public:
  virtual ~Platform() = default;
  // Whether the key with this virtual-key code is held at this poll.
  virtual bool key_held(int vk) = 0;
  // Waits `ms` milliseconds.
  virtual void wait_ms(int ms) = 0;
  // Puts the cursor at (1, 1) and writes the frame in one piece, flushed.
  virtual void show_frame(std::string_view frame) = 0;
  // True when the screen was lost (a resize, a resume) and needs a full frame.
  virtual bool screen_lost() { return false; }
  // Ends the game: waits `ms`, clears the screen, writes `text` (in a terminal,
  // on the user's screen, given back first).
  virtual void finish(int ms, std::string_view text) = 0;
};

// Everything the loop keeps between passes.
struct LoopState {
  std::int64_t row = 1;  // player, 0-based map row
  std::int64_t col = 1;  // player, 0-based map column
  std::int64_t top = 0;  // view window: rows [top, bottom), columns [left, right)
  std::int64_t bottom = kViewRows;
  std::int64_t left = 0;
  std::int64_t right = kViewCols;
  std::int32_t counter = 1;  // pass counter
  bool redraw = true;        // build and show a frame at the start of the next pass
  std::string frame;         // the one frame buffer, reused by every frame (build_frame sizes it
                             // for the longest frame at once)
};

// Moves the view window so that it follows the player, clamped to the map.
void recompute_view(LoopState& s);
// Polls W, S, A, D in that order, each moving from where the previous left;
// true when at least one move succeeded.
bool poll_keys(LoopState& s, Platform& platform);
// Builds the frame text (box, map cells, status line) into s.frame.
void build_frame(LoopState& s);
// The goal test: true when the player at (row, col) has reached the goal. It reads the map
// with row and column exchanged: the marker ('O' or 'o') of cell (col, row) counts.
bool at_goal(std::int64_t row, std::int64_t col);
// Runs one pass; true when the goal test fired in it.
bool run_pass(LoopState& s, Platform& platform);
// Runs passes until the goal test fires, then ends the game; returns 0.
int run(Platform& platform, LoopState state = LoopState());

}  // namespace game
