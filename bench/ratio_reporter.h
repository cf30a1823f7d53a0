// The console report of a benchmark program, and the ratios it ends with: a
// measured benchmark's time over its reference's, both from the same run.
// A benchmark run with repetitions counts by its median.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace nimbo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else {
        times_.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line "ratio <what> <measured / reference>"; `goal` is shown beside it when given.
  void print_ratio(const char* what, const char* measured, const char* reference, const char* goal = nullptr) const {
    const auto m = times_.find(measured), r = times_.find(reference);
    if (m == times_.end() || r == times_.end() || r->second <= 0) return;
    std::printf("ratio %-44s %6.3f  (%s%s%s / %s)\n", what, m->second / r->second, goal ? goal : "",
                goal ? "; " : "", measured, reference);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace nimbo::bench
