#pragma once
// Helpers shared by the back-end tests: temporary folders, an event recorder and a ready
// application handle.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/events.h"

namespace kestrin::testing {

// A fresh folder under the system's temporary folder, reachable by every user (tests that drop
// to an unprivileged user read below it). Removed afterwards unless the test failed, so that a
// failure can be looked at.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "kept test folder %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rest) const { return path_ + "/" + std::string(rest); }

  // Creates the folder `rel` (and its parents) below this one; returns its path.
  std::string mkdir(std::string_view rel) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // Writes `bytes` bytes into the file `rel`; returns its path.
  std::string file(std::string_view rel, std::size_t bytes = 0) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }

 private:
  std::string path_;
};

struct Event {
  std::string name;
  nlohmann::json payload;
};

// Records every event; safe to emit into from any thread.
class RecordingSink : public EventSink {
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

  // Waits until an event that ends a scan job ("scan-done" or "scan-error") has arrived and
  // returns it; a failed assertion and an empty event after `timeout`.
  Event wait_for_outcome(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    Event found;
    const bool arrived = changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.name == "scan-done" || e.name == "scan-error") return found = e, true;
      return false;
    });
    EXPECT_TRUE(arrived) << "no scan-done or scan-error arrived";
    return found;
  }

  // The events that end a scan job, in order.
  std::vector<Event> outcomes() const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == "scan-done" || e.name == "scan-error") out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// An application handle with `home` as its home folder and the given pack.
inline AppHandle make_app(const std::string& home, RulePack rules = {}) {
  return {std::make_shared<AppState>(home, std::move(rules)), std::make_shared<RecordingSink>()};
}

inline RecordingSink& recorder(const AppHandle& app) {
  return static_cast<RecordingSink&>(*app.events);
}

}  // namespace kestrin::testing
