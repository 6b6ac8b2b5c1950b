#pragma once
// Start-up: the home folder, the built-in rules pack and the shared state, then the shell.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "platform/result.h"

namespace kestrin {

// HOME when set and not empty, otherwise the user account database; none when neither has one.
std::optional<std::string> home_directory();

// Start-up steps 1 to 3: the home folder ("home dir" when there is none), the compiled built-in
// pack ("rules pack must parse" and the reader's error) and the initial AppState. The pack text
// is a parameter only so that tests can hand in a broken one.
Result<std::shared_ptr<AppState>> prepare_app_state(std::string_view pack_text = builtin_pack_text());

struct RunOptions {
  enum class Mode { window, serve };
  Mode mode = Mode::window;
  std::uint16_t port = 0;                 // 0: any free port
  std::string listen_address = "127.0.0.1";
  bool open_browser = false;
};

// Prepares the back end and runs the chosen shell until it ends. Returns the process status;
// fatal start-up errors are written to standard error.
int run(const RunOptions& options);

}  // namespace kestrin
