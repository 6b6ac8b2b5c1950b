#include "commands/scan_job.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/history_job.h"
#include "commands/records.h"
#include "map/stored_map.h"
#include "platform/fs.h"
#include "scanfile/ncdu_import.h"
#include "scanfile/scan_file.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "util/log.h"
#include "util/path.h"
#include "util/text.h"
#include "views/limits.h"

namespace kestrin::commands {
namespace {

std::mutex pause_mutex;
std::function<void()> pause_hook;

void pause_for_testing() {
  std::function<void()> hook;
  {
    const std::lock_guard lock(pause_mutex);
    hook = pause_hook;
  }
  if (hook) hook();
}

void report_progress(const AppHandle& app) {
  const AppState& state = *app.state;
  (void)send_event(app, "scan-progress",
                   progress_record(state.counters));  // a lost report is made good by the next one
}

// The first report is sent by `start_scan` itself, so even a job that ends before this thread
// first runs has one.
void progress_ticker(const AppHandle& app) {
  AppState& state = *app.state;
  for (;;) {
    std::this_thread::sleep_for(views::kProgressInterval);  // resumes after signal interruptions
    const std::lock_guard lock(state.progress_lock);
    if (!state.scanning.load(std::memory_order_acquire)) return;
    report_progress(app);
  }
}

// Marks the job ended; its last event is sent after this.
void end_job(AppState& state) {
  {
    const std::lock_guard lock(state.progress_lock);
    state.scanning.store(false);
  }
  state.scanning.notify_all();
}

// What the scan stores: the tree, the real path it was scanned from and that folder's device;
// for a tree read from a scan file, the path the export names and where it came from.
struct ScannedRoot {
  scanner::Node tree;
  std::string path;
  std::int64_t device = 0;
  std::optional<scanfile::ScanFile> file;
  std::uint64_t errors = 0;  // places that could not be read
};

// A scan file (an export) instead of a folder: read into the tree, the reading counted and
// cancelled like a scan.
Result<ScannedRoot> read_scan_file(AppState& state, const std::string& path) {
  auto read =
      scanfile::read_ncdu_file(path, &state.counters, scanfile::condition_files(state.map.rules));
  pause_for_testing();
  if (state.counters.cancel.load()) return Error{std::string(kCancelled), ErrorKind::cancelled};
  if (!read) {
    if (read.error_kind() == ErrorKind::cancelled)
      return Error{std::string(kCancelled), ErrorKind::cancelled};
    return Error{read.error()};
  }
  auto file = scanfile::scan_file_of(util::text::lossy_utf8(path), *read);
  return ScannedRoot{std::move(read->tree), std::move(read->root_path), 0, std::move(file),
                     read->unreadable};
}

// Whether `path` names a file (through links too): a scan file to read rather than a folder.
bool names_a_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  const auto real = platform::real_path(path);
  platform::Meta meta;
  return real && platform::stat_path(*real, meta) == 0 && meta.kind == platform::Kind::regular;
}

// Checks the folder as it was asked for, resolves it to its real path (links and ".." followed
// once, here, so that every path in the tree names what the kernel reaches) and scans that.
// A cancelled scan yields kCancelled (ErrorKind::cancelled) and its partial tree is dropped here.
Result<ScannedRoot> scan_for_job(AppState& state, const std::string& path) {
  if (names_a_file(path)) return read_scan_file(state, path);
  if (const auto asked = scanner::scan_target(path); !asked) return Error{asked.error()};
  auto real = platform::real_path(path);
  if (!real) return Error{real.error()};
  const auto target = scanner::scan_target(*real);
  if (!target) return Error{target.error()};

  const std::vector<std::string> skip = map::scan_skip_list(state.map);
  ScannedRoot scanned{scanner::scan_tree(*real, *target, state.counters, skip, &state.map.noted),
                      *real, target->dev, std::nullopt, 0};
  pause_for_testing();
  // Checked after the scanner returned: a cancel that comes after the walk but before this point
  // still discards the finished tree.
  if (state.counters.cancel.load()) return Error{std::string(kCancelled), ErrorKind::cancelled};
  // A root that could not be listed after all (its permissions changed since the check) is a
  // map of nothing: the check, made again, says why.
  if (scanned.tree.unreadable) {
    if (const auto again = scanner::scan_target(*real); !again) return Error{again.error()};
    return Error{"That folder could not be read"};
  }
  scanned.errors = state.counters.errors.load();
  return scanned;
}

void scan_thread(const AppHandle& app, const std::string& path, ScanFileHistory file_history) {
  AppState& state = *app.state;
  history::ScanSummary summary;
  summary.root = util::text::lossy_utf8(path);
  summary.started = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const auto began = std::chrono::steady_clock::now();
  auto scanned = scan_for_job(state, path);
  if (!scanned) {
    end_job(state);
    util::log_line("scan error: " + scanned.error());
    (void)send_event(app, "scan-error", scanned.error());
    return;
  }

  util::log_line("scan complete: " + std::to_string(state.counters.entries.load()) + " entries");
  summary.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - began)
                            .count();
  summary.real_root = scanned->path;
  if (scanned->file) summary.root = scanned->path;  // the folder the file's scan was made of
  summary.entries = state.counters.entries.load();
  summary.errors = scanned->errors;
  const bool keep = !scanned->file || file_history == ScanFileHistory::kept;
  std::uint64_t generation = 0;
  map::StoredMap previous;
  {
    // The whole record is replaced at once, so a reader never pairs the new tree with the
    // previous root or scan file.
    auto stored = state.map.stored.write();
    previous = std::exchange(
        *stored, map::StoredMap{std::move(scanned->tree), scanned->path, scanned->device,
                                std::move(scanned->file), scanned->errors});
    generation = state.scans_stored.fetch_add(1) + 1;
  }
  previous = {};  // a large tree takes a while to free; not under the lock
  if (keep) state.storing.fetch_add(1);
  end_job(state);
  const std::string outcome = send_event(app, "scan-done", scanned->path);
  util::log_line("scan-done emitted: " + outcome);
  if (keep) store_scan_later(app, std::move(summary), generation);
}

}  // namespace

Status start_scan(const AppHandle& app, std::string path, ScanFileHistory file_history) {
  AppState& state = *app.state;
  if (state.scanning.exchange(true, std::memory_order_acq_rel))
    return Error{"a scan is already running"};
  state.counters.entries.store(0, std::memory_order_relaxed);
  state.counters.errors.store(0, std::memory_order_relaxed);
  state.counters.bytes.store(0, std::memory_order_relaxed);
  state.counters.cancel.store(false);
  report_progress(app);

  // If a thread cannot be created the job is given up: with `scanning` false again, a ticker that
  // did start ends at its next check.
  try {
    std::thread([app] { progress_ticker(app); }).detach();
    std::thread([app, path = std::move(path), file_history] {
      scan_thread(app, path, file_history);
    }).detach();
  } catch (const std::system_error&) {
    end_job(state);
    return Error{"failed to spawn thread"};
  }
  return Done{};
}

void cancel_scan(AppState& state) { state.counters.cancel.store(true); }

void set_scan_job_pause_for_testing(std::function<void()> hook) {
  const std::lock_guard lock(pause_mutex);
  pause_hook = std::move(hook);
}

}  // namespace kestrin::commands
