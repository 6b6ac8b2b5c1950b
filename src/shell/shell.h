#pragma once
// The two ways of showing the page: the application window (GTK + WebKit) and browser mode (a
// local HTTP server). Both adapt the same command handler and carry the same events; neither
// knows anything about commands beyond "name and JSON arguments in, reply out".

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/events.h"
#include "util/result.h"

namespace kestrin::shell {

// Runs one command to completion. A shell calls it on its one command thread, never on the
// thread that paints the window or accepts connections, one call at a time in arrival order.
using CommandHandler =
    std::function<commands::CommandReply(std::string_view command, const nlohmann::json& args)>;

// What a launch asks to see once the scan it started is done: the map, or what can be freed.
enum class StartView { map, free };

// A later launch's path (a folder or a scan file; empty: the window only comes forward) and view,
// handed to the running window. Called on the shell's own thread, never on the command thread.
using OpenHandler = std::function<void(const std::string& path, StartView view)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Where the back end sends events for the page. Valid from construction; emit() may be called
  // from any thread, also after run() has returned (the events are then dropped).
  virtual std::shared_ptr<commands::EventSink> events() = 0;

  // Shows the page and serves commands until the window closes or the server is stopped.
  // Returns the process status.
  virtual int run(CommandHandler handler) = 0;

  // Where a later launch's request goes; set before run(). Only the window takes them (browser
  // mode serves every launch on its own), so the default ignores it.
  virtual void set_open_handler(const OpenHandler& /*handler*/) {}
};

}  // namespace kestrin::shell
