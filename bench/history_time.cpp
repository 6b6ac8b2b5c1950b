// Scans a folder as a scan job does and times what the history adds to it: storing the scan (the
// items listed under the map's lock, then one transaction), the database's bytes per stored item,
// `compare` with that scan followed by the root's view as the page asks it (depth 2, top 48, as
// JSON), and `history` once 100 scans of the folder are stored.
//   kestrin_history_time DIR DB_FILE
//     ->  "ENTRIES ITEMS SCAN_S STORE_S DB_BYTES_PER_ITEM COMPARE_VIEW_MS HISTORY_MS"
// (the last two are medians of 25 calls). DB_FILE and its -wal and -shm files are replaced. For
// `make bench`.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history/history.h"
#include "map/compare.h"
#include "map/history_items.h"
#include "map/stored_map.h"
#include "map/subtree.h"
#include "platform/fs.h"
#include "platform/home.h"
#include "rules/rules.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "timing.h"
#include "views/view_node.h"

namespace {

using kestrin::bench::Clock;
using kestrin::bench::median;
using kestrin::bench::ms_since;

std::uint64_t file_bytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrin;
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrin_history_time DIR DB_FILE\n");
    return EXIT_FAILURE;
  }
  const std::string db = argv[2];
  for (const char* end : {"", "-wal", "-shm"}) (void)::unlink((db + end).c_str());
  const auto home = platform::home_directory();
  auto pack = rules::compile_packs_in_force(home ? *home : "/");
  if (!pack) {
    std::fprintf(stderr, "rules: %s\n", pack.error().c_str());
    return EXIT_FAILURE;
  }
  map::MapState state(home ? *home : "/", std::move(pack).value());
  const std::string root = platform::real_path(argv[1]).value_or(argv[1]);

  scanner::ScanCounters counters;
  const auto started = Clock::now();
  auto tree = scanner::scan_tree(root, counters, map::scan_skip_list(state), &state.noted);
  const double scan_ms = ms_since(started);
  if (!tree) {
    std::fprintf(stderr, "%s: %s\n", argv[1], tree.error().c_str());
    return EXIT_FAILURE;
  }
  {
    auto stored = state.stored.write();
    stored->tree = std::move(tree).value();
    stored->root = root;
  }

  // Nothing is thinned: every scan stays, as the question asks of 100.
  history::History history(db, history::Retention{1000, 1'000'000});
  if (!history.on()) {
    std::fprintf(stderr, "history: %s\n", history.off_reason().c_str());
    return EXIT_FAILURE;
  }
  history::ScanSummary scan;
  scan.root = scan.real_root = root;
  scan.host = "bench";
  scan.started = static_cast<std::int64_t>(std::time(nullptr)) - 100 * 60;
  scan.duration_ms = static_cast<std::int64_t>(scan_ms);
  scan.entries = counters.entries.load();
  scan.errors = counters.errors.load();

  // Storing, as the scan job's store does it: the items under the read lock, then the write.
  const auto store_started = Clock::now();
  std::vector<history::StoredItem> items;
  {
    const auto map = state.stored.read();
    items = map::items_to_store(state, *map);
    scan.total = map->tree->size;
  }
  const auto id = history.add_scan(scan, items);
  const double store_ms = ms_since(store_started);
  if (!id) {
    std::fprintf(stderr, "storing: %s\n", id.error().c_str());
    return EXIT_FAILURE;
  }
  const std::uint64_t db_bytes = file_bytes(db) + file_bytes(db + "-wal");

  std::vector<double> compare_ms;
  std::size_t view_bytes = 0;
  for (int i = 0; i < 25; ++i) {
    const auto t0 = Clock::now();
    const auto compared = map::set_comparison(state, history, *id);
    const auto view = map::subtree(state, root, 2, 48);
    if (!compared || !view) {
      std::fprintf(stderr, "compare: %s\n", (!compared ? compared.error() : view.error()).c_str());
      return EXIT_FAILURE;
    }
    view_bytes += views::to_json(*view).dump().size();
    compare_ms.push_back(ms_since(t0));
  }

  // 99 more scans of the same folder, a minute apart, then the list of them.
  for (int i = 1; i < 100; ++i) {
    scan.started += 60;
    if (auto more = history.add_scan(scan, items); !more) {
      std::fprintf(stderr, "storing: %s\n", more.error().c_str());
      return EXIT_FAILURE;
    }
  }
  std::vector<double> history_ms;
  std::size_t listed = 0;
  for (int i = 0; i < 25; ++i) {
    const auto t0 = Clock::now();
    const auto scans = history.scans(root);
    history_ms.push_back(ms_since(t0));
    if (!scans) {
      std::fprintf(stderr, "history: %s\n", scans.error().c_str());
      return EXIT_FAILURE;
    }
    listed = scans->size();
  }
  std::printf("%llu %zu %.3f %.3f %.1f %.3f %.3f\n", static_cast<unsigned long long>(scan.entries),
              items.size(), scan_ms / 1000, store_ms / 1000,
              static_cast<double>(db_bytes) / static_cast<double>(items.size()), median(compare_ms),
              median(history_ms));
  return view_bytes > 0 && listed == 100 ? EXIT_SUCCESS : EXIT_FAILURE;
}
