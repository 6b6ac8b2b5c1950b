#include "commands/clean.h"

#include <cstdint>
#include <system_error>
#include <thread>

#include "commands/history_job.h"
#include "commands/records.h"
#include "map/clean.h"
#include "scanner/node.h"
#include "util/log.h"

namespace kestrin::commands {

namespace {

// The clean under the clean lock, with the item's size in the map just before it (0 when the map
// holds no such item, which the clean then refuses).
Result<map::Cleaned> run_clean(AppState& state, std::string_view path, map::CleanWay way,
                               std::uint64_t& before) {
  const std::lock_guard one_clean_at_a_time(state.clean_lock);
  {
    const auto map = state.map.stored.read();
    const scanner::Node* node =
        map->tree ? scanner::find_node(*map->tree, map->root, path) : nullptr;
    before = node ? node->size : 0;
  }
  return map::clean(state.map, path, {state.counters, state.cleaner, state.closing}, way);
}

}  // namespace

Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path,
                                                  map::CleanWay way) {
  std::uint64_t before = 0;
  auto done = run_clean(state, path, way, before);
  if (!done) return Error{done.error()};
  return clean_record(*done);
}

Status start_clean(const AppHandle& app, std::string path, map::CleanWay way) {
  AppState& state = *app.state;
  if (state.cleaning.exchange(true, std::memory_order_acq_rel))
    return Error{"a clean is already running"};
  // The checks answer at once; the job makes them again, under the clean lock, before it acts.
  if (auto checked = map::check_clean(state.map, path); !checked) {
    state.cleaning.store(false);
    state.cleaning.notify_all();
    return checked;
  }
  state.cleaner.reset();
  try {
    std::thread([app, path = std::move(path), way] {
      std::uint64_t before = 0;
      auto outcome = run_clean(*app.state, path, way, before);
      if (outcome) app.state->storing.fetch_add(1);  // the record below, after the event
      app.state->cleaning.store(false);
      app.state->cleaning.notify_all();
      if (outcome) {
        util::log_line("clean-done emitted: " +
                       send_event(app, "clean-done", clean_record(*outcome)));
        record_clean(app, path, before, *outcome);
        app.state->storing.fetch_sub(1);
        app.state->storing.notify_all();
      } else {
        util::log_line("clean error: " + outcome.error());
        (void)send_event(app, "clean-error", outcome.error());
      }
    }).detach();
  } catch (const std::system_error&) {
    state.cleaning.store(false);
    state.cleaning.notify_all();
    return Error{"failed to spawn thread"};
  }
  return Done{};
}

Result<nlohmann::ordered_json> restore_command(AppState& state, std::string_view path) {
  // A clean may be moving things this very moment; the command thread never waits for one.
  std::unique_lock one_at_a_time(state.clean_lock, std::try_to_lock);
  if (!one_at_a_time.owns_lock() || state.cleaning.load())
    return Error{"A clean is running — undo when it has finished."};
  if (state.scanning.load()) return Error{"a scan is already running"};
  auto done = map::restore(state.map, path, state.counters);
  if (!done) return Error{done.error()};
  return restore_record(*done);
}

void cancel_clean(AppState& state) {
  if (state.cleaning.load()) state.cleaner.stop();
}

}  // namespace kestrin::commands
