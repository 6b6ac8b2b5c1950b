/*
 * Carries finished scans and cleans into the history and tells the page how that went. A scan is
 * copied out of the map under its read lock, then stored with the lock released, normally on a
 * detached thread. Failures are logged and may become a "history-off" event, but do not reach the
 * caller.
 */
#include "commands/history_job.h"

#include <ctime>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/records.h"
#include "map/history_items.h"
#include "util/log.h"

namespace kestrin::commands {

void say_history_off(const AppHandle& app) {
  if (auto reason = app.state->history.take_off_notice())
    (void)send_event(app, "history-off", history_off_record(*reason));
}

void store_scan_now(const AppHandle& app, const history::ScanSummary& scan,
                    std::uint64_t generation) {
  AppState& state = *app.state;
  if (!state.history.on()) {
    say_history_off(app);
    return;
  }
  std::vector<history::StoredItem> items;
  history::ScanSummary summary = scan;
  {
    const auto map = state.map.stored.read();
    // A later scan replaced the tree meanwhile: that one stores itself.
    if (state.scans_stored.load() != generation || !map->tree) return;
    // Items and total are read under one lock, so they describe the same tree; its present size
    // replaces the total handed in.
    items = map::items_to_store(state.map, *map);
    summary.total = map->tree->size;
  }
  auto stored = state.history.add_scan(summary, items);
  if (!stored) {
    util::log_line("history: " + stored.error());
    say_history_off(app);
    return;
  }
  (void)send_event(app, "history-stored", history_stored_record(*stored, summary.real_root));
}

void store_scan_later(const AppHandle& app, history::ScanSummary scan, std::uint64_t generation) {
  AppState& state = *app.state;
  // The reference stays valid on the detached thread because that thread's own copy of `app` keeps
  // the state alive.
  const auto done = [&state] {
    state.storing.fetch_sub(1);
    state.storing.notify_all();
  };
  try {
    std::thread([app, scan = std::move(scan), generation, done] {
      store_scan_now(app, scan, generation);
      done();
    }).detach();
  } catch (const std::system_error&) {
    // No thread will lower the count now, so it is lowered here; otherwise a waiter on `storing`
    // would hang.
    util::log_line("history: no thread to store the scan");
    done();
  }
}

void record_clean(const AppHandle& app, const std::string& path, std::uint64_t before,
                  const map::Cleaned& done) {
  AppState& state = *app.state;
  if (!state.history.on()) return;
  // The last field is what remains: 500 before and 200 freed leaves 300, while 700 freed leaves 0
  // instead of wrapping round.
  const history::CleanRecord record{path, static_cast<std::int64_t>(std::time(nullptr)),
                                    std::string(clean_method_text(done.method)), before,
                                    before > done.freed ? before - done.freed : 0};
  if (auto added = state.history.add_clean(record); !added) {
    util::log_line("history: " + added.error());
    say_history_off(app);
  }
}

}  // namespace kestrin::commands
