#include "commands/clean.h"

#include <system_error>
#include <thread>

#include "commands/records.h"
#include "map/clean.h"
#include "util/log.h"

namespace kestrin::commands {

Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path,
                                                  map::CleanWay way) {
  const std::lock_guard one_clean_at_a_time(state.clean_lock);
  auto done = map::clean(state.map, path, {state.counters, state.cleaner, state.closing}, way);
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
      auto outcome = clean_path_command(*app.state, path, way);
      app.state->cleaning.store(false);
      app.state->cleaning.notify_all();
      if (outcome) {
        util::log_line("clean-done emitted: " + send_event(app, "clean-done", *outcome));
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
