// Scans a folder as `kestrin scan` does and times what the map asks first of the stored tree:
// the view of its root, two levels deep with at most 48 children a folder, classified by the
// rules in force, and that view as the JSON the page receives.
//   kestrin_view_time DIR   ->   "ENTRIES FOLDERS SCAN_SECONDS VIEW_MS VIEW_AND_JSON_MS"
// (the view times are medians of 25 builds). For `make bench`'s scale series.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/home.h"
#include "rules/rules.h"
#include "scanner/entry.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "timing.h"
#include "views/view_node.h"

namespace {

using kestrin::bench::Clock;
using kestrin::bench::median;
using kestrin::bench::ms_since;

std::uint64_t folders(const kestrin::scanner::Node& node) {
  std::uint64_t n = node.is_dir ? 1 : 0;
  for (const auto& child : node.children) n += folders(child);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrin;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrin_view_time DIR\n");
    return EXIT_FAILURE;
  }
  const std::string dir = argv[1];
  const auto home = platform::home_directory();
  const auto pack = rules::compile_packs_in_force(home ? *home : "/");
  if (!pack) {
    std::fprintf(stderr, "rules: %s\n", pack.error().c_str());
    return EXIT_FAILURE;
  }
  const scanner::NotedNames noted(rules::condition_names(*pack));
  scanner::ScanCounters counters;
  const auto started = Clock::now();
  const auto tree = scanner::scan_tree(dir, counters, {}, &noted);
  const double scan_ms = ms_since(started);
  if (!tree) {
    std::fprintf(stderr, "%s: %s\n", argv[1], tree.error().c_str());
    return EXIT_FAILURE;
  }
  std::vector<double> view_ms, json_ms;
  std::size_t bytes = 0;
  for (int i = 0; i < 25; ++i) {
    const auto t0 = Clock::now();
    const views::ViewNode view = views::build_view(*tree, dir, *pack, 2, 48);
    view_ms.push_back(ms_since(t0));
    const auto t1 = Clock::now();
    bytes += views::to_json(view).dump().size();
    json_ms.push_back(ms_since(t1) + view_ms.back());
  }
  std::printf("%llu %llu %.3f %.3f %.3f\n",
              static_cast<unsigned long long>(counters.entries.load()),
              static_cast<unsigned long long>(folders(*tree)), scan_ms / 1000, median(view_ms),
              median(json_ms));
  return bytes > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
