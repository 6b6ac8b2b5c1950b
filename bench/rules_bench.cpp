// Cost of rule matching and classification: both run once for every node of every view.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rules/rules.h"

namespace {

const kestrin::rules::RulePack& pack() {
  static const kestrin::rules::RulePack p = kestrin::rules::macos_rules_in_force("/Users/ann");
  return p;
}

// A mix of what a view shows: exact hits, children and basename hits, and ordinary items.
const std::vector<std::string>& paths() {
  static const std::vector<std::string> p = {
      "/Users/ann/.npm",
      "/Users/ann/Library/Caches/SomeApp",
      "/Users/ann/code/app/node_modules",
      "/Users/ann/code/app/src/index.js",
      "/Users/ann/Documents/report.pdf",
      "/Users/ann/Pictures/Trip.photoslibrary",
      "/Users/ann/code/proj/Cache",
      "/Users/ann/.cache/tool/data/blob",
  };
  return p;
}

void BM_MatchPath(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pack().match_path(paths()[i++ % paths().size()]));
  }
}
BENCHMARK(BM_MatchPath);

void BM_ClassifyFolder(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pack().classify(paths()[i++ % paths().size()], true));
  }
}
BENCHMARK(BM_ClassifyFolder);

// The macOS pack and the common pack compiled from their text, as a pack the user names is.
void BM_CompileMacosPacks(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kestrin::rules::compile_pack(kestrin::rules::macos_pack_text(), "/Users/ann"));
    benchmark::DoNotOptimize(
        kestrin::rules::compile_pack(kestrin::rules::common_pack_text(), "/Users/ann"));
  }
}
BENCHMARK(BM_CompileMacosPacks);

}  // namespace
