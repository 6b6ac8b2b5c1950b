#include "app/run_app.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "commands/commands.h"
#include "commands/scan_job.h"
#include "platform/home.h"
#include "platform/process.h"
#include "shell/http/browser_shell.h"
#include "util/path.h"

namespace kestrin::app {
namespace {

// The window program's name, and where an installed one lies relative to this program's folder
// (KESTRIN_WINDOW_RELPATH, set by the build; the build folder keeps both programs side by side).
constexpr std::string_view kWindowProgram = "kestrin-window";

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

// The window program beside this one (a build folder) or at its installed place.
Result<std::string> window_program() {
  const auto self = platform::own_executable();
  if (!self) return Error{"cannot tell where the kestrin program is"};
  const auto folder = util::path::parent(*self).value_or("/");
  std::string candidate;
  for (std::string_view rel : {kWindowProgram, std::string_view(KESTRIN_WINDOW_RELPATH)}) {
    candidate = util::path::join(folder, rel);
    const auto found = platform::exists(candidate, platform::FollowLinks::yes);
    if (found.ok() && *found) return candidate;
  }
  return Error{"the window program is missing (" + candidate + ")"};
}

using ShellMaker = std::function<Result<std::unique_ptr<shell::Shell>>()>;

// Builds a shell with `make_shell` and serves the command table over `state` through it until it
// ends, starting the scan of `open_path` first unless it is empty. Returns the process status.
int serve(std::shared_ptr<commands::AppState> state, const ShellMaker& make_shell,
          const std::string& open_path) {
  auto shell = make_shell();
  if (!shell) {
    std::cerr << "the application failed to run: " << shell.error() << '\n';
    return EXIT_FAILURE;
  }
  // The shell owns the event channel; background work reaches it and the state through `app`.
  commands::AppHandle app{std::move(state), (*shell)->events()};
  if (!open_path.empty()) {
    if (auto started = commands::start_scan(app, open_path); !started) {
      std::cerr << "the application failed to run: " << started.error() << '\n';
      return EXIT_FAILURE;
    }
  }
  const int status = (*shell)->run([app](std::string_view command, const nlohmann::json& args) {
    return commands::dispatch(app, command, args);
  });
  // A cleanup program still running must not outlive the application.
  commands::wind_down(*app.state);
  return status;
}

}  // namespace

Result<std::shared_ptr<commands::AppState>> prepare_app_state(
    std::optional<std::string_view> pack_text) {
  auto home = platform::home_directory();
  if (!home) return Error{"home dir"};
  auto pack =
      pack_text ? rules::compile_pack(*pack_text, *home) : rules::compile_packs_in_force(*home);
  if (!pack) return Error{"rules pack must parse: " + pack.error()};
  return std::make_shared<commands::AppState>(std::move(*home), std::move(pack).value());
}

int run_shell(const std::function<Result<std::unique_ptr<shell::Shell>>()>& make_shell,
              const std::string& open_path) {
  auto state = prepare_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }
  return serve(std::move(state).value(), make_shell, open_path);
}

int run_app(const RunOptions& options) {
  // Checked here first, so that a broken start-up says so the same way in either mode (the window
  // program checks again for itself).
  auto state = prepare_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }

  if (options.mode == RunOptions::Mode::window) {
    if (has_display()) {
      auto program = window_program();
      if (!program) {
        std::cerr << "the application failed to run: " << program.error() << '\n';
        return EXIT_FAILURE;
      }
      std::vector<std::string> argv = {*program};
      if (!options.open_path.empty()) argv.push_back(options.open_path);
      const Error failed = platform::replace_process(*program, argv);  // returns only on failure
      std::cerr << "the application failed to run: " << *program << ": " << failed.message << '\n';
      return EXIT_FAILURE;
    }
    std::cerr << "kestrin: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting "
                 "browser mode instead\n";
  }
  const shell::BrowserOptions browser{options.port, options.listen_address, options.open_browser};
  return serve(
      std::move(state).value(), [&] { return shell::make_browser_shell(browser); },
      options.open_path);
}

}  // namespace kestrin::app
