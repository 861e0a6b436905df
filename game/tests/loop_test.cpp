#include "loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "map.h"

namespace {

using game::kKeyA;
using game::kKeyD;
using game::kKeyS;
using game::kKeyW;

char map_at(std::int64_t row, std::int64_t col) { return game::world_map().at(row, col); }

// A console that records what the loop does with it; `held` says which keys
// are down at each key poll (numbered from 1).
class FakeConsole : public game::Platform {
 public:
  std::function<std::set<int>(int poll)> held = [](int) { return std::set<int>{}; };
  int pass = 1;   // the pass in progress (1-based)
  int polls = 0;  // key polls seen so far
  std::vector<int> poll_passes;
  std::vector<int> key_order;  // every key asked for, in order
  struct Frame {
    int pass;
    std::string text;
  };
  std::vector<Frame> frames;  // every frame, or only the last one without keep_frames
  bool keep_frames = true;
  int frame_count = 0;
  std::vector<std::string> statuses;  // the end of every frame's text
  int waits = 0;
  bool lose_screen_at_next_pass = false;
  std::optional<std::pair<int, std::string>> finished;

  bool key_held(int vk) override {
    if (vk == kKeyW) {
      ++polls;
      poll_passes.push_back(pass);
      current_ = held(polls);
    }
    key_order.push_back(vk);
    return current_.count(vk) != 0;
  }
  void wait_ms(int ms) override {
    EXPECT_EQ(ms, 5);
    ++waits;
    ++pass;
  }
  void show_frame(std::string_view frame) override {
    ++frame_count;
    if (!keep_frames) frames.clear();
    frames.push_back({pass, std::string(frame)});
    statuses.emplace_back(frame.substr(frame.rfind('\n') + 1));
  }
  bool screen_lost() override { return std::exchange(lose_screen_at_next_pass, false); }
  void finish(int ms, std::string_view text) override { finished.emplace(ms, std::string(text)); }

 private:
  std::set<int> current_;
};

// Runs `passes` passes, or fewer when the goal test fires; true on the goal.
bool run_passes(game::LoopState& s, FakeConsole& console, int passes) {
  for (int i = 0; i < passes; ++i) {
    if (game::run_pass(s, console)) return true;
  }
  return false;
}

// A state with the player at (row, col) and the view window following it.
game::LoopState at(std::int64_t row, std::int64_t col) {
  game::LoopState s;
  s.row = row;
  s.col = col;
  game::recompute_view(s);
  return s;
}

std::string status_line(std::int64_t row, std::int64_t col) {
  return std::string(game::kStatusPrefix) + std::to_string(col) + "," + std::to_string(row) + ")  ";
}

// A frame decoded back into what the screen shows: 26 box lines of 52
// characters and the status line. Fails the test on any unexpected byte.
struct Screen {
  std::vector<std::string> box;
  std::string status;
};

Screen decode(const std::string& frame) {
  static const std::vector<std::pair<std::string, char>> kTokens = {
      {"\033[38;5;76m \033[0m", ' '},   // floor
      {"\033[38;5;246m#\033[0m", '#'},  // wall
      {"\033[38;5;123mw\033[0m", 'w'},
      {"\033[38;5;192m+\033[0m", '+'},  // border piece
  };
  const std::string border = "\033[38;5;192m" + std::string(52, '+') + "\033[0m";
  Screen screen;
  std::size_t pos = 0;
  for (int line = 0; line < 26; ++line) {
    const std::size_t end = frame.find('\n', pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line " << line + 1 << " has no line feed";
      return screen;
    }
    const std::string text = frame.substr(pos, end - pos);
    pos = end + 1;
    if (line == 0 || line == 25) {
      EXPECT_EQ(text, border) << "line " << line + 1;
      screen.box.push_back(std::string(52, '+'));
      continue;
    }
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
      bool matched = false;
      for (const auto& [bytes, glyph] : kTokens) {
        if (text.compare(i, bytes.size(), bytes) == 0) {
          shown += glyph;
          i += bytes.size();
          matched = true;
          break;
        }
      }
      if (!matched) {
        EXPECT_NE(text[i], '\033') << "unknown sequence on line " << line + 1;
        shown += text[i++];
      }
    }
    EXPECT_EQ(shown.size(), 52u) << "line " << line + 1;
    screen.box.push_back(shown);
  }
  screen.status = frame.substr(pos);
  return screen;
}

// The screen line (0-based in the box) and column of map cell (r, c).
char shown_at(const Screen& screen, const game::LoopState& s, std::int64_t r, std::int64_t c) {
  return screen
      .box[static_cast<std::size_t>(r - s.top + 1)][static_cast<std::size_t>(c - s.left + 1)];
}

// First cell scanning from the top left for which `pred(row, col)` holds.
std::pair<int, int> find_cell(const std::function<bool(int, int)>& pred) {
  for (int r = 1; r < 998; ++r) {
    for (int c = 1; c < 998; ++c) {
      if (pred(r, c)) return {r, c};
    }
  }
  ADD_FAILURE() << "no such cell in the map";
  return {1, 1};
}

bool floor_at(int r, int c) { return map_at(r, c) == '.'; }

TEST(Frame, FirstFrameShowsTheTopLeftCornerAndTheStart) {
  game::LoopState s;
  FakeConsole console;
  ASSERT_FALSE(run_passes(s, console, 1));
  ASSERT_EQ(console.frames.size(), 1u);
  const std::string& frame = console.frames[0].text;
  EXPECT_NE(frame.back(), '\n');
  EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 26);

  const Screen screen = decode(frame);
  ASSERT_EQ(screen.box.size(), 26u);
  for (std::size_t r = 0; r < 24; ++r) {
    const std::string_view row = game::world_map().row(static_cast<std::int64_t>(r));
    for (std::size_t c = 0; c < 50; ++c) {
      const char expect = (r == 1 && c == 1) ? 'y' : (row[c] == '.' ? ' ' : row[c]);
      ASSERT_EQ(screen.box[r + 1][c + 1], expect) << "map cell " << r << "," << c;
    }
    EXPECT_EQ(screen.box[r + 1].front(), '+');
    EXPECT_EQ(screen.box[r + 1].back(), '+');
  }
  EXPECT_EQ(screen.box[2][2], 'y');  // screen line 3, column 3
  EXPECT_EQ(screen.status, "\xD7\xF8\xB1\xEA:(1,1)  ");
}

TEST(Frame, OtherCellCodesShowAsThemselvesAndThePlayerCoversAnyCell) {
  // The built-in map holds only '#', '.' and one 'O'; the goal marker shows
  // as the byte itself, uncoloured.
  game::LoopState s = at(325, 460);
  game::build_frame(s);
  const Screen screen = decode(s.frame);
  EXPECT_EQ(shown_at(screen, s, 325, 461), 'O');
  EXPECT_EQ(shown_at(screen, s, 325, 460), 'y');
  EXPECT_NE(s.frame.find("yO"), std::string::npos);  // no colour sequence around either
}

TEST(Frame, BufferKeepsItsStorageBetweenFrames) {
  game::LoopState s;
  game::build_frame(s);
  const std::size_t capacity = s.frame.capacity();
  const char* storage = s.frame.data();
  s.row = 2;
  game::build_frame(s);
  EXPECT_EQ(s.frame.data(), storage);
  EXPECT_EQ(s.frame.capacity(), capacity);
}

TEST(Loop, PollsOnEveryTenthPassAcrossTheCounterWrap) {
  game::LoopState s;
  FakeConsole console;
  run_passes(s, console, 35);
  EXPECT_EQ(console.poll_passes, (std::vector<int>{10, 20, 30}));
  for (std::ptrdiff_t i = 0; i < std::ssize(console.key_order); i += 4) {
    EXPECT_EQ(std::vector<int>(console.key_order.begin() + i, console.key_order.begin() + i + 4),
              (std::vector<int>{kKeyW, kKeyS, kKeyA, kKeyD}));
  }

  game::LoopState late;
  late.counter = 9998;
  FakeConsole wrap;
  run_passes(late, wrap, 13);
  // Counter values 9998, 9999, then 0 (wrapped, a poll), 1, ..., 10 (a poll).
  EXPECT_EQ(wrap.poll_passes, (std::vector<int>{3, 13}));
}

TEST(Loop, WallsCauseNoRedraw) {
  // At the start only the cell below is open: W, A and D push against walls.
  ASSERT_NE(map_at(0, 1), '.');
  ASSERT_NE(map_at(1, 0), '.');
  ASSERT_NE(map_at(1, 2), '.');
  game::LoopState s;
  FakeConsole console;
  console.held = [](int) { return std::set<int>{kKeyW, kKeyA, kKeyD}; };
  run_passes(s, console, 50);
  EXPECT_EQ(console.frames.size(), 1u);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 1);
  EXPECT_EQ(console.polls, 5);
}

TEST(Loop, AMoveIsDrawnInThePassAfterThePoll) {
  ASSERT_EQ(map_at(2, 1), '.');
  game::LoopState s;
  FakeConsole console;
  console.held = [](int poll) { return poll == 1 ? std::set<int>{kKeyS} : std::set<int>{}; };
  run_passes(s, console, 30);
  ASSERT_EQ(console.frames.size(), 2u);
  EXPECT_EQ(console.frames[1].pass, 11);
  EXPECT_EQ(decode(console.frames[1].text).status, status_line(2, 1));
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 1);
}

// Where the cases of KeysHeldTogether start: a floor cell with these neighbours.
bool vertical_corridor(int r, int c) {
  return floor_at(r, c) && floor_at(r - 1, c) && floor_at(r + 1, c);
}
bool wall_above_floor_below(int r, int c) {
  return floor_at(r, c) && !floor_at(r - 1, c) && floor_at(r + 1, c);
}
bool horizontal_corridor(int r, int c) {
  return floor_at(r, c) && floor_at(r, c - 1) && floor_at(r, c + 1);
}
bool corner_down_then_right(int r, int c) {
  return floor_at(r, c) && floor_at(r + 1, c) && floor_at(r + 1, c + 1) && !floor_at(r, c + 1);
}

// Several keys held at one poll (the counter set so that the first pass polls): they apply in the
// order W, S, A, D, each from where the one before left the player.
TEST(Loop, KeysHeldTogether) {
  struct Case {
    const char* name;
    std::function<bool(int, int)> start;  // the first cell, scanning from the top left, that fits
    std::set<int> keys;
    bool redraw;  // whether the first pass draws (false: the start is already on the screen)
    int passes;
    int row_change, col_change;
    std::optional<std::size_t> frames;  // frames drawn, where the case is about redrawing
  };
  const Case cases[] = {
      {.name = "W and S in a vertical corridor: up, then straight back down; drawn again",
       .start = vertical_corridor,
       .keys = {kKeyW, kKeyS},
       .redraw = false,
       .passes = 2,
       .row_change = 0,
       .col_change = 0,
       .frames = 1},
      {.name = "W and S with a wall above and floor below: the player moves down",
       .start = wall_above_floor_below,
       .keys = {kKeyW, kKeyS},
       .redraw = true,
       .passes = 1,
       .row_change = 1,
       .col_change = 0,
       .frames = std::nullopt},
      {.name = "A and D in a horizontal corridor: left, then back right; the first frame, then the "
               "redraw",
       .start = horizontal_corridor,
       .keys = {kKeyA, kKeyD},
       .redraw = true,
       .passes = 2,
       .row_change = 0,
       .col_change = 0,
       .frames = 2},
      {.name = "S then D from the new row: the turn happens within one poll",
       .start = corner_down_then_right,
       .keys = {kKeyS, kKeyD},
       .redraw = true,
       .passes = 1,
       .row_change = 1,
       .col_change = 1,
       .frames = std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto [r, c] = find_cell(k.start);
    game::LoopState s = at(r, c);
    s.redraw = k.redraw;
    s.counter = 10;
    FakeConsole console;
    console.held = [&k](int) { return k.keys; };
    run_passes(s, console, k.passes);
    EXPECT_EQ(s.row, r + k.row_change);
    EXPECT_EQ(s.col, c + k.col_change);
    if (k.frames) {
      EXPECT_EQ(console.frames.size(), *k.frames);
    }
  }
}

TEST(View, FollowsThePlayerAndStopsAtTheBorder) {
  struct Case {
    std::int64_t row, col, top, bottom, left, right;
  };
  const Case cases[] = {
      {.row = 1, .col = 1, .top = 0, .bottom = 24, .left = 0, .right = 50},
      {.row = 12, .col = 25, .top = 0, .bottom = 24, .left = 0, .right = 50},
      {.row = 13, .col = 26, .top = 1, .bottom = 25, .left = 1, .right = 51},
      {.row = 500, .col = 500, .top = 488, .bottom = 512, .left = 475, .right = 525},
      {.row = 987, .col = 974, .top = 975, .bottom = 999, .left = 949, .right = 999},
      {.row = 988, .col = 975, .top = 976, .bottom = 1000, .left = 950, .right = 1000},
      {.row = 997, .col = 997, .top = 976, .bottom = 1000, .left = 950, .right = 1000},
  };
  for (const Case& k : cases) {
    const game::LoopState s = at(k.row, k.col);
    EXPECT_EQ(s.top, k.top) << k.row;
    EXPECT_EQ(s.bottom, k.bottom) << k.row;
    EXPECT_EQ(s.left, k.left) << k.col;
    EXPECT_EQ(s.right, k.right) << k.col;
  }
}

TEST(View, TheStatusLineShrinksWhenACoordinateLosesADigit) {
  const auto [r, c] = find_cell(
      [](int row, int col) { return col == 100 && floor_at(row, col) && floor_at(row, 99); });
  game::LoopState s = at(r, c);
  s.counter = 10;
  FakeConsole console;
  console.held = [](int) { return std::set<int>{kKeyA}; };
  run_passes(s, console, 2);
  ASSERT_EQ(console.frames.size(), 2u);
  const std::string before = decode(console.frames[0].text).status;
  const std::string after = decode(console.frames[1].text).status;
  EXPECT_EQ(before, status_line(r, 100));
  EXPECT_EQ(after, status_line(r, 99));
  EXPECT_EQ(before.size() - after.size(), 1u);
}

TEST(Goal, TheMarkerBlocksAndDoesNotEndTheGame) {
  ASSERT_EQ(map_at(325, 460), '.');
  game::LoopState s = at(325, 460);
  FakeConsole console;
  console.held = [](int) { return std::set<int>{kKeyD}; };
  EXPECT_FALSE(run_passes(s, console, 100));
  EXPECT_EQ(s.col, 460);
  EXPECT_EQ(console.frames.size(), 1u);
  EXPECT_FALSE(console.finished);
}

TEST(Loop, ALostScreenIsDrawnAgain) {
  game::LoopState s;
  FakeConsole console;
  run_passes(s, console, 5);
  console.lose_screen_at_next_pass = true;
  run_passes(s, console, 5);
  ASSERT_EQ(console.frames.size(), 2u);
  EXPECT_EQ(console.frames[1].text, console.frames[0].text);
}

// The shortest walk from (1, 1) to (461, 325) over floor cells, as keys.
std::vector<int> shortest_walk() {
  constexpr int kN = game::kMapRows;
  std::vector<int> from_cells(kN * kN, -1);
  // The cell a cell was reached from. Cells are row * kN + col; the map's border is wall, so
  // every cell reached lies inside the map.
  const auto from = [&from_cells](int cell) -> int& {
    return from_cells[static_cast<std::size_t>(cell)];
  };
  std::deque<int> todo{1 * kN + 1};
  from(todo.front()) = todo.front();
  const int goal = 461 * kN + 325;
  while (!todo.empty() && from(goal) < 0) {
    const int cell = todo.front();
    todo.pop_front();
    for (int step : {-kN, kN, -1, 1}) {
      const int next = cell + step;
      if (map_at(next / kN, next % kN) == '.' && from(next) < 0) {
        from(next) = cell;
        todo.push_back(next);
      }
    }
  }
  std::vector<int> keys;
  for (int cell = goal; cell != from(cell); cell = from(cell)) {
    const int step = cell - from(cell);
    keys.push_back(step == -kN ? kKeyW : step == kN ? kKeyS : step == -1 ? kKeyA : kKeyD);
  }
  std::reverse(keys.begin(), keys.end());
  return keys;
}

TEST(Goal, AFullPlaythroughEndsWithTheWinText) {
  const std::vector<int> walk = shortest_walk();
  ASSERT_FALSE(walk.empty());
  FakeConsole console;
  console.keep_frames = false;
  console.held = [&walk](int poll) {
    return poll <= static_cast<int>(walk.size())
               ? std::set<int>{walk[static_cast<std::size_t>(poll - 1)]}
               : std::set<int>{};
  };
  EXPECT_EQ(game::run(console), 0);

  EXPECT_EQ(console.polls, static_cast<int>(walk.size()));
  ASSERT_TRUE(console.finished);
  EXPECT_EQ(console.finished->first, 100);
  EXPECT_EQ(console.finished->second, "\xC4\xE3\xD3\xAE\xC1\xCB");  // 你赢了
  // One frame to start with and one per move, except the winning move: the
  // game ends in the pass of that move.
  ASSERT_EQ(console.frame_count, static_cast<int>(walk.size()));
  EXPECT_EQ(console.statuses.front(), status_line(1, 1));
  EXPECT_EQ(std::count(console.statuses.begin(), console.statuses.end(), status_line(461, 325)), 0);
  EXPECT_EQ(decode(console.frames.back().text).status, console.statuses.back());
  // The game ended in the pass of the last poll, before that pass's wait.
  EXPECT_EQ(console.pass, console.poll_passes.back());
}

}  // namespace
