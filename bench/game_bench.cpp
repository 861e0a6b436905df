// The game's time budgets: building the map before main, and one frame.
#include <benchmark/benchmark.h>

#include <string>

#include "loop.h"
#include "map.h"

namespace {

void BM_MapBuild(benchmark::State& state) {
  static std::string rows[kMapRows];
  for (auto _ : state) {
    game::build_maze(rows);
    benchmark::DoNotOptimize(rows[500].data());
  }
  state.SetLabel("budget 15 ms");
}
BENCHMARK(BM_MapBuild)->Unit(benchmark::kMillisecond);

void BM_FrameBuild(benchmark::State& state) {
  game::LoopState s;
  s.row = 461;
  s.col = 325;
  game::recompute_view(s);
  game::build_frame(s);  // the buffer reaches its full size once, as in the game
  for (auto _ : state) {
    game::build_frame(s);
    benchmark::DoNotOptimize(s.frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.frame.size()));
  state.SetLabel("budget 20 us");
}
BENCHMARK(BM_FrameBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
