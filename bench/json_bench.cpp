// Reading JSON: an object of 80,000 members (about 1.1 MB, as a page's call
// or a release feed may carry) read by parse_json, which keeps the members'
// order, against the JSON library's own unordered reader on the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr std::size_t kMembers = 80000;

// {"m40000":0,"m40001":1,...}: keys in no sorted order.
const std::string& wide_object() {
  static const std::string text = [] {
    std::string t = "{";
    for (std::size_t i = 0; i < kMembers; ++i) {
      if (i) t += ',';
      t += "\"m" + std::to_string((i * 7919 + kMembers / 2) % kMembers) + "\":" + std::to_string(i);
    }
    return t + "}";
  }();
  return text;
}

void BM_ReadWideObject(benchmark::State& state) {
  const std::string& text = wide_object();
  for (auto _ : state) {
    nimbo::Result<nimbo::Json> read = nimbo::parse_json(text);
    if (!read.ok() || read.value().size() != kMembers) return state.SkipWithError("the object was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadWideObject)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReferenceUnorderedRead(benchmark::State& state) {
  const std::string& text = wide_object();
  for (auto _ : state) {
    nlohmann::json read = nlohmann::json::parse(text);
    if (read.size() != kMembers) return state.SkipWithError("the object was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReferenceUnorderedRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nimbo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("80,000-member object vs the unordered reader", "BM_ReadWideObject",
                       "BM_ReferenceUnorderedRead", "goal <= 2");
  benchmark::Shutdown();
  return 0;
}
