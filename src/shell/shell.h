#pragma once
// The two ways of showing the page: the application window (GTK + WebKit) and browser mode (a
// local HTTP server). Both adapt the same command handler and carry the same events; neither
// knows anything about commands beyond "name and JSON arguments in, reply out".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/commands.h"
#include "lib/events.h"
#include "platform/result.h"

namespace kestrin {

// Runs one command to completion. A shell calls it on its one command thread, never on the
// thread that paints the window or accepts connections, one call at a time in arrival order.
using CommandHandler = std::function<CommandReply(std::string_view command, const nlohmann::json& args)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Where the back end sends events for the page. Valid from construction; emit() may be called
  // from any thread, also after run() has returned (the events are then dropped).
  virtual std::shared_ptr<EventSink> events() = 0;

  // Shows the page and serves commands until the window closes or the server is stopped.
  // Returns the process status.
  virtual int run(CommandHandler handler) = 0;
};

// Connects to the display and builds the window with its web view (not yet shown). Fails when
// there is no usable display or the window cannot be built.
Result<std::unique_ptr<Shell>> make_window_shell();

struct BrowserOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string listen_address = "127.0.0.1";
  bool open_browser = false;
};

// Binds the server socket. Fails when the address cannot be bound.
Result<std::unique_ptr<Shell>> make_browser_shell(const BrowserOptions& options);

}  // namespace kestrin
