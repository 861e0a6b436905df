// What the benchmarks' summaries are computed from: the best time of each benchmark in this run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints the runs as the console reporter does and keeps each benchmark's best CPU time per
// iteration, so that a summary after the run can compare runs of the same process.
class BestTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      double ns = r.GetAdjustedCPUTime() * (1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit));
      auto it = times_.find(r.run_name.function_name);
      if (it == times_.end() || ns < it->second)
        times_[r.run_name.function_name] = ns;  // best repetition
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ns(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& kv : times_) v.push_back(kv.first);
    return v;
  }

 private:
  std::map<std::string, double> times_;
};
