// The maze game in a web page: the one game loop against the browser. The page
// (web/jichuan_page.js) holds the keys and shows the frames in its terminal
// (Module.gongjvTerminal, web/terminal_page.js); the loop yields to the browser
// between passes (Asyncify).
#include <emscripten.h>

#include <string>
#include <string_view>

#include "gongjv/textout.h"
#include "loop.h"
#include "map.h"

// Whether the page holds the key with this virtual-key code.
EM_JS(int, web_key_held, (int vk), { return Module.gongjvTerminal.keyHeld(vk) ? 1 : 0; });
// Hands bytes to the page's terminal.
EM_JS(void, web_write, (const char* data, int size),
      { Module.gongjvTerminal.write(HEAPU8.slice(data, data + size)); });

namespace {

// Writes text to the page's terminal as a terminal gets it: GBK becomes UTF-8.
void write_text(std::string_view prefix, std::string_view gbk) {
  const std::string bytes = std::string(prefix) + gongjv::gbk_to_utf8(gbk);
  web_write(bytes.data(), static_cast<int>(bytes.size()));
}

// The page as the loop sees it: the same bytes the terminal build writes.
class BrowserPlatform final : public game::Platform {
 public:
  bool key_held(int vk) override { return web_key_held(vk) != 0; }
  // Browsers fire timers late (a busy machine, a page in the background): each wait lasts
  // only what is left of its time since the previous one ended, so the game keeps its pace;
  // once more than kMaxBehindMs behind, the time starts afresh rather than racing to catch up.
  void wait_ms(int ms) override {
    const double now = emscripten_get_now();
    due_ = (due_ == 0 || due_ + ms < now - kMaxBehindMs) ? now + ms : due_ + ms;
    if (due_ > now) emscripten_sleep(static_cast<unsigned>(due_ - now + 0.5));
  }
  void show_frame(std::string_view frame) override { write_text("\x1b[1;1H", frame); }
  void finish(int ms, std::string_view text) override {
    emscripten_sleep(static_cast<unsigned>(ms));
    write_text("\x1b[H\x1b[2J", text);
  }

 private:
  // Less than one poll's worth of passes: no run of passes between two yields polls twice.
  static constexpr double kMaxBehindMs = game::kPollEvery * game::kPassWaitMs - 5;
  double due_ = 0;  // when the current wait ends, in emscripten_get_now() milliseconds
};

#ifdef JICHUAN_WEB_TEST_HOOKS
// The test build starts beside the goal; the key that steps onto it is kept here.
int goal_key = 0;

// A state one step from the goal and the key of that step. The goal test reads
// the map with row and column exchanged, so the goal is the cell (r, c) whose
// cell (c, r) is the marker.
game::LoopState beside_goal() {
  const game::WorldMap& map = game::world_map();
  const auto cell = [&map](int r, int c) { return map.at(r, c); };
  game::LoopState s;
  struct Step {
    int key, dr, dc;
  };
  constexpr Step kSteps[] = {
      {game::kKeyS, 1, 0}, {game::kKeyW, -1, 0}, {game::kKeyD, 0, 1}, {game::kKeyA, 0, -1}};
  for (int r = 1; r + 1 < game::kMapRows; ++r) {
    for (int c = 1; c + 1 < map.cols(); ++c) {
      if (cell(r, c) != '.') continue;
      for (const Step& step : kSteps) {
        const int gr = r + step.dr, gc = c + step.dc;
        const char goal = cell(gc, gr);
        if (cell(gr, gc) == '.' && (goal == 'O' || goal == 'o')) {
          s.row = r;
          s.col = c;
          goal_key = step.key;
          game::recompute_view(s);
          return s;
        }
      }
    }
  }
  return s;
}
#endif

}  // namespace

extern "C" {

// Plays one game in the page's terminal; the promise the page gets resolves at the win.
EMSCRIPTEN_KEEPALIVE int jichuan_play() {
  web_write("\x1b[?25l", 6);  // the cursor hidden, as on every console
  BrowserPlatform platform;
#ifdef JICHUAN_WEB_TEST_HOOKS
  return game::run(platform, beside_goal());
#else
  return game::run(platform);
#endif
}

#ifdef JICHUAN_WEB_TEST_HOOKS
// Test build only: the virtual-key code of the step onto the goal (0 before the first game).
EMSCRIPTEN_KEEPALIVE int jichuan_test_goal_key() { return goal_key; }
#endif
}
