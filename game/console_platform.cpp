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
  // The frames need a screen: into a file or a pipe the game would run blind.
  if (!gongjv::term::output_is_terminal()) {
    std::cerr << "jichuan: standard output is not a terminal\n";
    return kNoTerminal;
  }
  // Keys and the size come from the controlling terminal: frames sent to another would be drawn
  // where nobody plays.
  if (!gongjv::term::output_is_controlling_terminal()) {
    std::cerr << "jichuan: standard output is not the controlling terminal\n";
    return kNoTerminal;
  }
  std::string why;
  // The game's own screen first: the session asks the terminal its questions there.
  gongjv::term::use_own_screen();
  if (!gongjv::term::open(&why)) {
    std::cerr << "jichuan: " << why << '\n';
    return kNoTerminal;
  }
  EnableAnsi();
  biaoti(80, 27, std::string(kTitle));
  ycgb();
  ggb();
  ConsolePlatform platform;
  return run(platform, std::move(start));
}

}  // namespace game
