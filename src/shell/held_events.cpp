/*
 * A queue that hold() fills one event at a time and drain() empties by a swap.
 */
#include "shell/held_events.h"

#include <utility>

namespace kestrin::shell {

void HeldEvents::hold(std::string event) {
  // Equality suffices, as each call adds one event.
  if (events_.size() == kMaxHeld) events_.pop_front();
  events_.push_back(std::move(event));
}

std::deque<std::string> HeldEvents::drain() {
  std::deque<std::string> out;
  out.swap(events_);
  return out;
}

}  // namespace kestrin::shell
