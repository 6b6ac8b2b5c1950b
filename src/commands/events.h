#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrin::commands {

struct AppState;

// Where the back end sends named events for the page. Each shell implements it. emit() is called
// from background threads (the scan and progress threads) and must be thread-safe; it must not
// block for long.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // The payload's keys reach the page in the order the record was built.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// The application handle: what background work needs to outlive the command that started it.
struct AppHandle {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventSink> events;
};

// Sends an event through `app`'s sink; returns "ok" or why it could not be sent. Never throws.
std::string send_event(const AppHandle& app, std::string_view event,
                       const nlohmann::ordered_json& payload);

}  // namespace kestrin::commands
