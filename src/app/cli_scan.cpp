#include "app/cli_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cli_text.h"
#include "commands/records.h"
#include "history/history.h"
#include "map/compare.h"
#include "map/history_items.h"
#include "map/reclaimable.h"
#include "map/stored_map.h"
#include "platform/fs.h"
#include "rules/rules.h"
#include "scanfile/ncdu_export.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "util/text.h"
#include "views/format_day.h"
#include "views/format_size.h"
#include "views/limits.h"
#include "views/view_node.h"

namespace kestrin::app {
namespace {

// Redraws "scanning: N entries, M unreadable" on standard error at the progress cadence while it
// lives, when standard error is a terminal; otherwise does nothing. Erases its line when stopped.
class ProgressLine {
 public:
  ProgressLine(const scanner::ScanCounters& counters, std::ostream& err)
      : counters_(counters), err_(err) {
    if (::isatty(STDERR_FILENO) == 1) thread_ = std::thread([this] { loop(); });
  }
  ~ProgressLine() { stop(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    err_ << "\r\033[K" << std::flush;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      err_ << "\r\033[Kscanning: " << counters_.entries.load(std::memory_order_relaxed)
           << " entries, " << counters_.errors.load(std::memory_order_relaxed) << " unreadable"
           << std::flush;
      wake_.wait_for(lock, views::kProgressInterval, [this] { return stopping_; });
    }
  }

  const scanner::ScanCounters& counters_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

std::string seconds_text(double seconds) {
  char buf[32];
  (void)std::snprintf(buf, sizeof buf, "%.2f", seconds);  // cut safely if ever too long
  return buf;
}

// The rows of the records below `view`, indented by level. At the last level of the view a
// record's children are all summed; that sum would only repeat its size, so it is not shown.
void print_rows(std::ostream& out, const views::ViewNode& view, std::uint32_t level,
                std::uint32_t depth) {
  if (level >= depth) return;
  const std::string indent(static_cast<std::size_t>(level) * 2, ' ');
  for (const views::ViewNode& child : view.children) {
    std::string size = views::format_size(child.size);
    if (size.size() < 8) size.insert(0, 8 - size.size(), ' ');
    std::string tier(rules::to_string(child.tier));
    tier.resize(std::max<std::size_t>(tier.size(), 10), ' ');
    out << indent << size << "  " << tier << "  " << printable(child.name)
        << (child.is_dir ? "/" : "");
    if (child.rule_name) out << "  (" << printable(*child.rule_name) << ")";
    out << '\n';
    print_rows(out, child, level + 1, depth);
  }
  if (view.truncated_count > 0) {
    std::string size = views::format_size(view.truncated_size);
    if (size.size() < 8) size.insert(0, 8 - size.size(), ' ');
    out << indent << size << "  " << view.truncated_count << " smaller items\n";
  }
}

// The reclaimable items below the scanned folder, as the app's view of them lists them.
void print_reclaimable(std::ostream& out, const map::Reclaimable& found) {
  const auto total = [](const map::TierTotal& t) {
    return views::format_size(t.size) + " in " + std::to_string(t.count) +
           (t.count == 1 ? " item" : " items");
  };
  out << "reclaimable: " << total(found.safe) << " safe to clean, " << total(found.caution)
      << " to clean with care\n";
  for (const auto& item : found.items) {
    std::string size = views::format_size(item.size);
    if (size.size() < 8) size.insert(0, 8 - size.size(), ' ');
    std::string tier(rules::to_string(item.rule->safety));
    tier.resize(std::max<std::size_t>(tier.size(), 10), ' ');
    out << size << "  " << tier << "  " << printable(item.path) << "  ("
        << printable(item.rule->name) << ")\n";
  }
  if (found.left_out > 0) out << found.left_out << " smaller items not listed\n";
  if (found.trash) {
    out << "the Trash holds " << views::format_size(found.trash->size);
    if (found.trash->rule->cleaner_display)
      out << "; empty it with " << printable(*found.trash->rule->cleaner_display);
    out << '\n';
  }
}

// A change of size: "+100 MB", "-20 MB", "0 B".
std::string signed_size(std::int64_t by) {
  const std::uint64_t magnitude =
      by < 0 ? 0 - static_cast<std::uint64_t>(by) : static_cast<std::uint64_t>(by);
  return std::string(by > 0 ? "+" : by < 0 ? "-" : "") + views::format_size(magnitude);
}

// Whether `text` names a stored scan as `--compare` takes it: "last", or an id.
bool names_a_scan(std::string_view text) {
  if (text == "last") return true;
  if (text.empty() || text.size() > 18) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tree in `state` compared with the stored scan `asked` names ("last": the newest stored scan
// of its folder, asked before this scan is stored), and the `top` places that grew since. With
// `read_only`, a history that does not exist yet is not made.
Result<map::Growth> compare_with(map::MapState& state, const std::string& asked, std::uint64_t top,
                                 bool read_only) {
  constexpr std::string_view kNone = "no stored scan of this folder";
  if (read_only) {
    const auto there =
        platform::exists(history::default_history_file(), platform::FollowLinks::yes);
    if (there && !*there) return Error{std::string(kNone)};
  }
  history::History history = history::History::open_default();
  if (!history.on()) return Error{map::history_off_text(history)};
  std::int64_t id = 0;
  if (asked == "last") {
    const std::string root = state.stored.read()->root;
    const auto scans = history.scans(root);
    if (!scans) return Error{scans.error()};
    if (scans->empty()) return Error{std::string(kNone)};
    id = scans->front().id;
  } else {
    id = std::stoll(asked);
  }
  if (auto set = map::set_comparison(state, history, id); !set) return Error{set.error()};
  return map::growth(state, top);
}

// What grew since the compared scan, after the report: a line with the whole change, then one
// row a place, largest first.
void print_growth(std::ostream& out, const map::Growth& growth, std::uint64_t total) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t change = total >= growth.since.total
                                  ? static_cast<std::int64_t>(total - growth.since.total)
                                  : -static_cast<std::int64_t>(growth.since.total - total);
  out << "\nsince scan " << growth.since.id << " of "
      << views::format_day_time(growth.since.started, now) << ": " << signed_size(change) << " ("
      << views::format_size(growth.since.total) << " then)\n";
  if (growth.items.empty()) {
    out << "nothing grew by " << views::format_size(growth.threshold) << " or more\n";
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const map::GrowthItem& item : growth.items) {
    std::string place = printable(item.path) + (item.is_dir ? "/" : "");
    if (item.rule_name) place += "  (" + printable(*item.rule_name) + ")";
    rows.push_back({signed_size(item.by),
                    "was " + (item.was ? views::format_size(*item.was)
                                       : "< " + views::format_size(growth.threshold)),
                    std::string(rules::to_string(item.tier)), std::move(place)});
  }
  print_table(out, rows, {Align::right, Align::left, Align::left, Align::left});
}

}  // namespace

int cli_scan(const CliScanOptions& options, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& message) {
    err << "kestrin scan: " << message << '\n';
    return 1;
  };
  const bool export_to_stdout = options.export_path && *options.export_path == "-";
  if (options.json && export_to_stdout)
    return fail("--json and --export - both write to standard output");
  if (options.compare && !names_a_scan(*options.compare))
    return fail("--compare takes a stored scan's id (kestrin history lists them) or last");

  // A root that cannot be listed is refused here, as by a scan job.
  if (const auto target = scanner::scan_target(options.path); !target) return fail(target.error());

  auto pack = rules::compile_packs_in_force(options.home);
  if (!pack) return fail("rules pack must parse: " + pack.error());

  // Open the export file before scanning so that a bad destination fails at once.
  std::ofstream export_file;
  if (options.export_path && !export_to_stdout) {
    export_file.open(*options.export_path, std::ios::binary | std::ios::trunc);
    if (!export_file)
      return fail(util::text::lossy_utf8(*options.export_path) + ": " +
                  platform::error_text(errno));
  }

  // The map as a scan job stores it, with the same skip list (the home in both its forms) and
  // the names the rules' conditions look for noted, for the reclaimable walk below.
  map::MapState state(options.home, std::move(pack).value());
  const std::vector<std::string> skip = map::scan_skip_list(state);
  scanner::ScanCounters counters;
  const auto started_at = std::chrono::system_clock::now();
  const auto started = std::chrono::steady_clock::now();
  ProgressLine progress(counters, err);
  auto scanned = scanner::scan_tree(options.path, counters, skip, &state.noted);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  progress.stop();
  if (!scanned) return fail(scanned.error());  // changed since the check above
  {
    // Stored under the folder's real path, as a scan job stores it: the rules name real places.
    auto stored = state.stored.write();
    stored->tree = std::move(scanned).value();
    stored->root = platform::real_path(options.path).value_or(options.path);
  }

  const std::uint64_t entries = counters.entries.load();
  const std::uint64_t errors = counters.errors.load();

  // The app's own walk; its items point at the state's rules, which live as long.
  std::optional<map::Reclaimable> reclaimable;
  if (options.reclaimable) {
    auto found = map::find_reclaimable(state);
    if (!found) return fail(found.error());
    reclaimable = std::move(*found);
  }

  // Compared before this scan is stored, so that "last" is the one before it.
  std::optional<map::Growth> grown;
  std::optional<std::string> not_compared;
  if (options.compare) {
    auto found = compare_with(state, *options.compare, options.top, !options.history);
    if (found)
      grown = std::move(found).value();
    else
      not_compared = found.error();
  }

  const auto map = state.stored.read();
  const scanner::Node& tree = *map->tree;
  if (options.export_path) {
    std::ostream& dest = export_to_stdout ? out : export_file;
    scanfile::write_ncdu_export(dest, tree, options.path,
                                static_cast<std::int64_t>(std::time(nullptr)));
    if (!dest) return fail("writing the export failed: " + platform::error_text(errno));
  }

  const std::uint32_t depth = std::min(options.depth, views::kMaxViewDepth);
  const views::ViewNode view = views::build_view(tree, options.path, state.rules, depth,
                                                 std::min(options.top, views::kMaxViewTop));
  if (options.json) {
    nlohmann::ordered_json report;
    report["path"] = util::text::lossy_utf8(options.path);
    report["size"] = tree.size;
    report["entries"] = entries;
    report["errors"] = errors;
    report["seconds"] = static_cast<double>(static_cast<std::int64_t>(seconds * 1000)) / 1000;
    if (reclaimable)
      report["reclaimable"] = commands::reclaimable_json(*reclaimable);
    else
      report["view"] = views::to_json(view);
    if (grown) report["growth"] = commands::growth_record(*grown);
    out << report.dump() << '\n';
  } else {
    std::ostream& report = export_to_stdout ? err : out;
    report << printable(util::text::lossy_utf8(options.path)) << ": "
           << views::format_size(tree.size) << " in " << entries << " entries, " << errors
           << " unreadable, " << seconds_text(seconds) << " s\n";
    if (reclaimable)
      print_reclaimable(report, *reclaimable);
    else
      print_rows(report, view, 0, depth);
    if (grown) print_growth(report, *grown, tree.size);
  }
  if (not_compared)
    err << "kestrin scan: --compare " << *options.compare << ": " << *not_compared << '\n';
  out.flush();
  if (options.history) {
    history::ScanSummary summary;
    summary.root = util::text::lossy_utf8(options.path);
    summary.real_root = map->root;
    summary.started =
        std::chrono::duration_cast<std::chrono::seconds>(started_at.time_since_epoch()).count();
    summary.duration_ms = static_cast<std::int64_t>(seconds * 1000);
    summary.total = tree.size;
    summary.entries = entries;
    summary.errors = errors;
    history::History history = history::History::open_default();
    const auto items = map::items_to_store(state, *map);
    if (auto stored = history.add_scan(summary, items); !stored)
      err << "kestrin scan: " << stored.error() << '\n';
  }
  return out && !not_compared ? 0 : 1;
}

}  // namespace kestrin::app
