// The game's time budgets: building the map (once, before the first frame) and building one
// frame. After the run a summary compares each best CPU time with its budget and says whether it
// is within it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "best_times.h"
#include "loop.h"
#include "map.h"

namespace {

constexpr double kMapBuildBudgetMs = 15;
constexpr double kFrameBuildBudgetUs = 20;

void BM_MapBuild(benchmark::State& state) {
  static std::string rows[game::kMapRows];
  for (auto _ : state) {
    game::build_maze(rows);
    benchmark::DoNotOptimize(rows[500].data());
  }
}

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
}

// One line of the summary: the best time against its budget.
void report(const char* what, double time, double budget, const char* unit) {
  if (time <= 0) return;
  std::printf("%s: %.2f %s, %.0f%% of the %.0f %s budget: %s\n", what, time, unit,
              100.0 * time / budget, budget, unit, time <= budget ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("map_build", BM_MapBuild)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("frame_build", BM_FrameBuild)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestTimes times;
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  std::printf("\n==== budgets, from this run's CPU time ====\n");
  report("map build", times.ns("map_build") / 1e6, kMapBuildBudgetMs, "ms");
  report("frame build", times.ns("frame_build") / 1e3, kFrameBuildBudgetUs, "us");
  return 0;
}
