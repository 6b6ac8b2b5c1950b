#pragma once
// Events that a shell holds while nothing can take them: the window's page is loading, or no
// event stream of browser mode is open. The next taker gets them in the order they were sent.

#include <cstddef>
#include <deque>
#include <string>

namespace kestrin::shell {

// Bounded: past kMaxHeld the oldest event is dropped for the newest. Not thread-safe; its owner's
// thread or lock guards it.
class HeldEvents {
 public:
  // A scan reports progress every 150 ms, so this is minutes of progress.
  static constexpr std::size_t kMaxHeld = 2048;

  void hold(std::string event);
  // Everything held, oldest first; nothing is held afterwards.
  std::deque<std::string> drain();
  void clear() { events_.clear(); }

 private:
  std::deque<std::string> events_;
};

}  // namespace kestrin::shell
