/*
 * Hands an event to the application's sink and turns a missing sink or a thrown exception into a
 * returned text, sparing the calling thread.
 */
#include "commands/events.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace kestrin::commands {

std::string send_event(const AppHandle& app, std::string_view event,
                       const nlohmann::ordered_json& payload) {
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

}  // namespace kestrin::commands
