#pragma once
// Helpers shared by the back-end tests: an event recorder and a ready application handle
// (temporary trees come from support.h).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/events.h"
#include "support.h"

namespace kestrin::testing {

struct Event {
  std::string name;
  nlohmann::json payload;
};

// Records every event; safe to emit into from any thread.
class RecordingSink : public commands::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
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

// An application handle with `home` as its home folder and the built-in pack, as start-up makes it.
inline commands::AppHandle make_app(const std::string& home) {
  auto rules = rules::compile_pack(rules::builtin_pack_text(), home);
  EXPECT_TRUE(rules.ok());
  return {std::make_shared<commands::AppState>(home, std::move(rules).value()),
          std::make_shared<RecordingSink>()};
}

inline RecordingSink& recorder(const commands::AppHandle& app) {
  return static_cast<RecordingSink&>(*app.events);
}

}  // namespace kestrin::testing
