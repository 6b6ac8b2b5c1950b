#include "lib/scan_job.h"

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

#include "lib/access.h"
#include "lib/app_state.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "scanner/scan.h"

namespace kestrin {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(150);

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

// One whole line, so that lines from several threads do not interleave.
void log_line(const std::string& message) {
  const std::string line = "[kestrin] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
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
    std::this_thread::sleep_for(kProgressInterval);  // resumes after signal interruptions
  }
}

// Decides what to skip, checks the target and runs the scanner. The tree is unsorted; a cancelled
// scan yields "cancelled" and its partial tree is dropped here.
Result<Node> scan_tree(AppState& state, const std::string& path) {
  const bool granted = fda_granted(state.home);
  const std::vector<std::string> skip = granted ? std::vector<std::string>{} : skip_list(state.home);

  // The target's own metadata, a final symbolic link not followed. A path with an embedded NUL
  // cannot name a file; handing it on would examine a shorter path.
  fs::Meta meta;
  const int status_error =
      path.find('\0') != std::string::npos ? EINVAL : fs::stat_path(path, meta);
  if (status_error != 0)
    return Error{text::lossy_utf8(path) + ": " + fs::error_text(status_error)};
  if (meta.kind != fs::Kind::directory) return Error{"scan target must be a directory"};

  Node tree = scan_dir(path, meta.dev, state.counters, meta.mtime, meta.blocks, skip);
  pause_for_testing();
  // Checked after the scanner returned: a cancel that comes after the walk but before this point
  // still discards the finished tree.
  if (state.counters.cancel.load()) return Error{"cancelled"};
  return tree;
}

void scan_thread(const AppHandle& app, const std::string& path) {
  AppState& state = *app.state;
  auto tree = scan_tree(state, path);
  if (!tree) {
    state.scanning.store(false);
    log_line("scan error: " + tree.error());
    (void)send(app, "scan-error", tree.error());
    return;
  }

  sort_tree(*tree);
  log_line("scan complete: " + std::to_string(state.counters.entries.load()) + " entries");
  std::optional<Node> previous;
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
  log_line("scan-done emitted: " + outcome);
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

}  // namespace kestrin
