// The maze game: walk from the top-left corner to the goal with W, A, S and D.
#include <iostream>
#include <string>

#include "game/loop.h"
#include "game/map.h"
#include "gongjv/console.h"
#include "gongjv/terminal.h"
#include "gongjv/textout.h"

namespace {

// The console as the loop sees it: held keys, waits and frames.
class ConsolePlatform final : public game::Platform {
 public:
  bool key_held(int vk) override { return gongjv::term::key_held(vk); }
  void wait_ms(int ms) override { gongjv::term::sleep_ms(ms); }
  void show_frame(std::string_view frame) override {
    ydgb(1, 1);
    std::cout.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    std::cout.flush();
  }
  bool screen_lost() override {
    return gongjv::term::take_redraw(game::kFrameCols, game::kFrameLines);
  }
  void finish(int ms, std::string_view text) override {
    cd(ms);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
  }
};

}  // namespace

int main() {
  gongjv::install_console_text();
  game::world_map();  // built now, so that the first frame does not wait for it
  // The frames need a screen: into a file or a pipe the game would run blind.
  if (!gongjv::term::output_is_terminal()) {
    std::cerr << "jichuan: standard output is not a terminal\n";
    return 1;
  }
  std::string why;
  if (!gongjv::term::open(&why)) {
    std::cerr << "jichuan: " << why << '\n';
    return 1;
  }
  EnableAnsi();
  biaoti(80, 27, std::string(game::kTitle));
  ycgb();
  ggb();
  ConsolePlatform platform;
  return game::run(platform);
}
