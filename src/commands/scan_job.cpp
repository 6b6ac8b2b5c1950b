#include "commands/scan_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "platform/fs.h"
#include "platform/full_disk_access.h"
#include "platform/home.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "util/log.h"
#include "util/path.h"
#include "util/text.h"
#include "views/limits.h"
#include "views/ncdu_import.h"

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
  const nlohmann::ordered_json payload = {
      {"entries", state.counters.entries.load(std::memory_order_relaxed)},
      {"errors", state.counters.errors.load(std::memory_order_relaxed)},
  };
  (void)send_event(app, "scan-progress", payload);  // a lost report is made good by the next one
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

// The small files that the rules' conditions ask about, which a scan file's tree has no node for:
// a sibling condition's file beside the named item, a child condition's file anywhere.
std::vector<views::NotedName> condition_files(const rules::RulePack& rules) {
  std::vector<views::NotedName> out;
  const auto entry = [&](const std::string& name) -> views::NotedName& {
    const auto it = std::find_if(out.begin(), out.end(),
                                 [&](const views::NotedName& n) { return n.name == name; });
    return it != out.end() ? *it : out.emplace_back(views::NotedName{name, {}});
  };
  std::vector<std::string> anywhere;
  for (const rules::Rule& rule : rules.all_rules) {
    if (rule.requires_child) anywhere.push_back(*rule.requires_child);
    if (rule.requires_sibling && rule.kind == rules::PatternKind::basename)
      entry(*rule.requires_sibling).beside.push_back(rule.value);
  }
  for (const std::string& name : anywhere) entry(name).beside.clear();
  return out;
}

// The rules for a tree read from a scan file: the same rules, with that machine's homes read as
// homes, and the file (not this disk) asked whether an entry is there: the tree for folders and
// large files, `noted` for the small files the conditions name. `tree` is where the stored tree
// lives; it is read only by callers that hold its lock.
rules::RulePack rules_for_scan_file(const rules::RulePack& rules,
                                    const std::optional<scanner::Node>* tree, std::string root,
                                    std::vector<std::string> noted) {
  rules::RulePack pack = rules;
  pack.home_real.clear();  // this user's home on this disk has nothing to do with the file
  pack.other_homes = platform::home_places();
  using NotedFiles = std::unordered_set<std::string, util::path::Hash, util::path::Equal>;
  pack.has_entry = [tree, root = std::move(root),
                    files =
                        std::make_shared<const NotedFiles>(std::make_move_iterator(noted.begin()),
                                                           std::make_move_iterator(noted.end()))](
                       std::string_view folder, std::string_view name) {
    if (files->contains(util::path::join(folder, name))) return true;
    const scanner::Node* node =
        tree->has_value() ? scanner::find_node(**tree, root, folder) : nullptr;
    return node != nullptr && std::any_of(node->children.begin(), node->children.end(),
                                          [&](const scanner::Node& c) { return c.name == name; });
  };
  return pack;
}

// What the scan stores: the tree, the real path it was scanned from and that folder's device;
// for a tree read from a scan file, the path the export names and where it came from.
struct ScannedRoot {
  scanner::Node tree;
  std::string path;
  std::int64_t device = 0;
  std::optional<ScanFile> file;
  std::vector<std::string> noted;  // of a scan file: the small files the rules' conditions name
};

// A scan file (an export) instead of a folder: read into the tree, the reading counted and
// cancelled like a scan.
Result<ScannedRoot> read_scan_file(AppState& state, const std::string& path) {
  auto read = views::read_ncdu_file(path, &state.counters, condition_files(state.rules));
  pause_for_testing();
  if (state.counters.cancel.load()) return Error{"cancelled"};
  if (!read) {
    if (read.error() == "cancelled") return Error{"cancelled"};
    return Error{util::text::lossy_utf8(path) + ": " + read.error()};
  }
  return ScannedRoot{
      std::move(read->tree), std::move(read->root_path), 0,
      ScanFile{util::text::lossy_utf8(path), std::move(read->made_by), read->timestamp},
      std::move(read->noted)};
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
// A cancelled scan yields "cancelled" and its partial tree is dropped here.
Result<ScannedRoot> scan_for_job(AppState& state, const std::string& path) {
  if (names_a_file(path)) return read_scan_file(state, path);
  if (const auto asked = scanner::scan_target(path); !asked) return Error{asked.error()};
  auto real = platform::real_path(path);
  if (!real) return Error{util::text::lossy_utf8(path) + ": " + real.error()};
  const auto target = scanner::scan_target(*real);
  if (!target) return Error{target.error()};

  const std::vector<std::string> skip = scan_skip_list(state);
  ScannedRoot scanned{scanner::scan_tree(*real, *target, state.counters, skip, &state.noted),
                      *real,
                      target->dev,
                      std::nullopt,
                      {}};
  pause_for_testing();
  // Checked after the scanner returned: a cancel that comes after the walk but before this point
  // still discards the finished tree.
  if (state.counters.cancel.load()) return Error{"cancelled"};
  return scanned;
}

void scan_thread(const AppHandle& app, const std::string& path) {
  AppState& state = *app.state;
  auto scanned = scan_for_job(state, path);
  if (!scanned) {
    end_job(state);
    util::log_line("scan error: " + scanned.error());
    (void)send_event(app, "scan-error", scanned.error());
    return;
  }

  util::log_line("scan complete: " + std::to_string(state.counters.entries.load()) + " entries");
  std::optional<scanner::Node> previous;
  {
    // The root is replaced inside the tree's write lock (the documented lock order), so a reader
    // never pairs the new tree with the previous root path.
    auto stored = state.tree.write();
    previous = std::exchange(*stored, std::move(scanned->tree));
    *state.root.write() = scanned->path;
    state.root_device = scanned->device;
    state.scan_file = std::move(scanned->file);
    state.scan_file_rules.reset();
    if (state.scan_file)
      state.scan_file_rules =
          rules_for_scan_file(state.rules, &*stored, scanned->path, std::move(scanned->noted));
  }
  previous.reset();  // a large tree takes a while to free; not under the lock
  end_job(state);
  const std::string outcome = send_event(app, "scan-done", scanned->path);
  util::log_line("scan-done emitted: " + outcome);
}

}  // namespace

std::vector<std::string> scan_skip_list(const AppState& state) {
  std::vector<std::string> skip = platform::scan_skip_paths(state.home);
  if (state.home_real != state.home) {
    for (auto& p : platform::scan_skip_paths(state.home_real)) skip.push_back(std::move(p));
  }
  return skip;
}

Status start_scan(const AppHandle& app, std::string path) {
  AppState& state = *app.state;
  if (state.scanning.exchange(true, std::memory_order_acq_rel))
    return Error{"a scan is already running"};
  state.counters.entries.store(0, std::memory_order_relaxed);
  state.counters.errors.store(0, std::memory_order_relaxed);
  state.counters.cancel.store(false);
  report_progress(app);

  // If a thread cannot be created the job is given up: with `scanning` false again, a ticker that
  // did start ends at its next check.
  try {
    std::thread([app] { progress_ticker(app); }).detach();
    std::thread([app, path = std::move(path)] { scan_thread(app, path); }).detach();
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
