#include "commands/scan_job.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "platform/fs.h"
#include "platform/full_disk_access.h"
#include "scanner/scan.h"
#include "scanner/scan_tree.h"
#include "util/log.h"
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

// Sends an event; returns "ok" or why the sink refused it.
std::string send(const AppHandle& app, std::string_view event, const nlohmann::json& payload) {
  if (!app.events) return "no event sink";
  try {
    app.events->emit(event, payload);
    return "ok";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void progress_ticker(const AppHandle& app) {
  const AppState& state = *app.state;
  while (state.scanning.load(std::memory_order_acquire)) {
    nlohmann::json payload = {
        {"entries", state.counters.entries.load(std::memory_order_relaxed)},
        {"errors", state.counters.errors.load(std::memory_order_relaxed)},
    };
    (void)send(app, "scan-progress", payload);  // a lost report is made good by the next one
    std::this_thread::sleep_for(views::kProgressInterval);  // resumes after signal interruptions
  }
}

// Decides what to skip and scans. A cancelled scan yields "cancelled" and its partial tree is
// dropped here.
Result<scanner::Node> scan_for_job(AppState& state, const std::string& path) {
  const std::vector<std::string> skip = platform::scan_skip_paths(state.home);
  auto tree = scanner::scan_tree(path, state.counters, skip);
  if (!tree) return tree;
  pause_for_testing();
  // Checked after the scanner returned: a cancel that comes after the walk but before this point
  // still discards the finished tree.
  if (state.counters.cancel.load()) return Error{"cancelled"};
  return tree;
}

void scan_thread(const AppHandle& app, const std::string& path) {
  AppState& state = *app.state;
  auto tree = scan_for_job(state, path);
  if (!tree) {
    state.scanning.store(false);
    util::log_line("scan error: " + tree.error());
    (void)send(app, "scan-error", tree.error());
    return;
  }

  util::log_line("scan complete: " + std::to_string(state.counters.entries.load()) + " entries");
  std::optional<scanner::Node> previous;
  {
    // The root is replaced inside the tree's write lock (the documented lock order), so a reader
    // never pairs the new tree with the previous root path.
    auto stored = state.tree.write();
    previous = std::exchange(*stored, std::move(*tree));
    *state.root.write() = path;
  }
  previous.reset();  // a large tree takes a while to free; not under the lock
  state.scanning.store(false);
  const std::string outcome = send(app, "scan-done", path);
  util::log_line("scan-done emitted: " + outcome);
}

}  // namespace

Status start_scan(const AppHandle& app, std::string path) {
  AppState& state = *app.state;
  if (state.scanning.exchange(true, std::memory_order_acq_rel))
    return Error{"a scan is already running"};
  state.counters.entries.store(0, std::memory_order_relaxed);
  state.counters.errors.store(0, std::memory_order_relaxed);
  state.counters.cancel.store(false);

  // If a thread cannot be created the job is given up: with `scanning` false again, a ticker that
  // did start ends at its next check.
  try {
    std::thread([app] { progress_ticker(app); }).detach();
    std::thread([app, path = std::move(path)] { scan_thread(app, path); }).detach();
  } catch (const std::system_error&) {
    state.scanning.store(false);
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
