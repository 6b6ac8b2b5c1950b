#pragma once
// The application as the command tests use it: a state with the macOS rules in force (optionally
// followed by extra rules written as TOML) for a scratch home, a real scan stored in it, and an
// event recorder in place of a shell.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/events.h"

namespace kestrin::test {

// An AppState as start-up makes it, with `home` as its home folder and the rules in force on macOS
// (rules::macos_rules_in_force, whose places the tests name), `extra_rules` (a pack's text) after
// them. Throws when the extra rules do not compile. `user_path` is the PATH it was started with:
// none unless a test gives one, so that no program of the test machine's PATH is found.
std::unique_ptr<commands::AppState> make_state(const std::string& home,
                                               std::string_view extra_rules = {},
                                               std::string user_path = {});

// An AppState with the rules in force on this system (rules::compile_packs_in_force).
std::unique_ptr<commands::AppState> make_state_in_force(const std::string& home,
                                                        std::string user_path = {});

// Scans `root` with the real scanner and stores the sorted tree and its root, as a scan job does.
void store_scan(commands::AppState& state, const std::string& root);

// One [[rule]] table. `fields` holds the TOML lines after `pattern` (name, what, safety...).
std::string rule_toml(std::string_view pattern, std::string_view fields);

struct Event {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as sent, keys in the order they were built
};

// Records every event; safe to emit into from any thread.
class RecordingSink : public commands::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload, payload.dump()});
    }
    changed_.notify_all();
  }

  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `done(events)` holds; false after `timeout`.
  template <class Pred>
  bool wait_until(Pred done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }

  // How many events named `name` have arrived.
  std::size_t count(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const Event& e) { return e.name == name; }));
  }

  // Waits until `n` events that end a scan job ("scan-done" or "scan-error") have arrived and
  // returns those, in order (fewer, with a failed assertion, after `timeout`).
  std::vector<Event> wait_for_outcomes(std::size_t n,
                                       std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    const bool arrived =
        changed_.wait_for(lock, timeout, [&] { return outcomes_in(events_).size() >= n; });
    EXPECT_TRUE(arrived) << "fewer than " << n << " scan outcomes arrived";
    return outcomes_in(events_);
  }

  // The first event that ends a scan job, once it has arrived.
  Event wait_for_outcome() {
    auto all = wait_for_outcomes(1);
    return all.empty() ? Event{} : all.front();
  }

  std::vector<Event> outcomes() const {
    const std::lock_guard lock(mutex_);
    return outcomes_in(events_);
  }

 private:
  static std::vector<Event> outcomes_in(const std::vector<Event>& all) {
    std::vector<Event> out;
    for (const auto& e : all)
      if (e.name == "scan-done" || e.name == "scan-error") out.push_back(e);
    return out;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// An application handle for make_state(home) with a RecordingSink for its events.
commands::AppHandle make_app(const std::string& home);

// clean_path through the command table, as the page sends it, and then the job's outcome: a
// refusal is the command's own failed reply; otherwise "clean-done" comes back as an ok reply
// with the outcome record (keys in their order) and "clean-error" as a failed reply. `app` must
// have a RecordingSink; one clean at a time.
commands::CommandReply clean_and_wait(const commands::AppHandle& app, const std::string& path);

inline RecordingSink& recorder(const commands::AppHandle& app) {
  return static_cast<RecordingSink&>(*app.events);
}

// Starts a scan through the command table and returns what its outcome carries (the path
// scanned), after a failed expectation when the scan failed. `app` must have a RecordingSink.
std::string scan_through_the_table(const commands::AppHandle& app, const std::string& path);

}  // namespace kestrin::test
