#include "console_platform.h"

#include <iostream>
#include <string>
#include <string_view>

#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "map.h"

namespace game {
namespace {

// The console as the loop sees it: held keys, waits and frames.
class ConsolePlatform final : public Platform {
 public:
  bool key_held(int vk) override { return gongjv::term::key_held(vk); }
  void wait_ms(int ms) override { gongjv::term::sleep_ms(ms); }
  void show_frame(std::string_view frame) override {
    ydgb(1, 1);
    std::cout.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    std::cout.flush();
  }
  bool screen_lost() override { return gongjv::term::take_redraw(kFrameCols, kFrameLines); }
  void finish(int ms, std::string_view text) override {
    cd(ms);
    // The user's screen back first: the text stays in view after the game.
    gongjv::term::close();
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
  }
};

}  // namespace

int play_on_console(LoopState start) {
  world_map();  // built now, so that the first frame does not wait for it
  // Keys and the size come from the terminal the frames are drawn on; every way out gives it back.
  if (!gongjv::start_full_screen("jichuan")) return kNoTerminal;
  biaoti(80, 27, std::string(kTitle));
  ggb();
  ConsolePlatform platform;
  return run(platform, std::move(start));
}

}  // namespace game
