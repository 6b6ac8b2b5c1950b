#include "app/run_app.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/programs.h"
#include "commands/commands.h"
#include "commands/history_job.h"
#include "commands/scan_job.h"
#include "platform/home.h"
#include "platform/installed.h"
#include "shell/http/browser_shell.h"
#include "util/log.h"

namespace kestrin::app {
namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

using ShellMaker = std::function<Result<std::unique_ptr<shell::Shell>>()>;

// Builds a shell with `make_shell` and serves the command table over `state` through it until it
// ends, starting the scan of `open_path` first unless it is empty. Returns the process status.
// A later launch's path: a scan of it replaces the running one, if any. Off the shell's thread,
// since a stopped scan takes a moment to wind down.
void open_handed_over(const commands::AppHandle& app, const std::string& path,
                      shell::StartView view) {
  try {
    std::thread([app, path, view] {
      commands::AppState& state = *app.state;
      commands::cancel_scan(state);
      state.scanning.wait(true);
      state.show_free.store(view == shell::StartView::free);
      if (auto started = commands::start_scan(app, path); !started)
        (void)commands::send_event(app, "scan-error", started.error());
    }).detach();
  } catch (const std::system_error& e) {
    util::log_line(std::string("no thread to open a handed-over path on: ") + e.what());
  }
}

int serve(std::shared_ptr<commands::AppState> state, const ShellMaker& make_shell,
          const RunOptions& options) {
  const std::string& open_path = options.open_path;
  const shell::StartView view = options.view;
  auto shell = make_shell();
  if (!shell) {
    std::cerr << "the application failed to run: " << shell.error() << '\n';
    return EXIT_FAILURE;
  }
  // The shell owns the event channel; background work reaches it and the state through `app`.
  commands::AppHandle app{std::move(state), (*shell)->events()};
  (*shell)->set_open_handler([app](const std::string& path, shell::StartView asked) {
    open_handed_over(app, path, asked);
  });
  // A history that could not be opened is said at once; the shell holds it for the page.
  commands::say_history_off(app);
  if (!open_path.empty()) {
    app.state->show_free.store(view == shell::StartView::free);
    const auto file_history = options.keep_in_history ? commands::ScanFileHistory::kept
                                                      : commands::ScanFileHistory::left_out;
    if (auto started = commands::start_scan(app, open_path, file_history); !started) {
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
    std::optional<std::string_view> pack_text, HistoryUse history) {
  auto home = platform::home_directory();
  if (!home) return Error{"home dir"};
  auto pack =
      pack_text ? rules::compile_pack(*pack_text, *home) : rules::compile_packs_in_force(*home);
  if (!pack) return Error{"rules pack must parse: " + pack.error()};
  return std::make_shared<commands::AppState>(
      std::move(*home), std::move(pack).value(), platform::user_search_path(),
      history == HistoryUse::on ? history::History::open_default()
                                : history::History::off("turned off with --no-history"));
}

int run_shell(const std::function<Result<std::unique_ptr<shell::Shell>>()>& make_shell,
              const RunOptions& options) {
  auto state = prepare_app_state(std::nullopt, options.history);
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }
  return serve(std::move(state).value(), make_shell, options);
}

std::vector<std::string> window_arguments(const RunOptions& options) {
  std::vector<std::string> out{std::string(kWindowProgram)};
  if (options.history == HistoryUse::off) out.emplace_back("--no-history");
  if (options.keep_in_history) out.emplace_back("--keep-in-history");
  if (options.view == shell::StartView::free) out.emplace_back(kFreeFlag);
  if (!options.open_path.empty()) {
    out.emplace_back("--");  // a path is never read as a flag
    out.push_back(options.open_path);
  }
  return out;
}

RunOptions window_options(int argc, const char* const* argv) {
  RunOptions out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--" && i + 1 < argc) {
      out.open_path = argv[i + 1];
      break;
    }
    if (arg == "--no-history") {
      out.history = HistoryUse::off;
    } else if (arg == "--keep-in-history") {
      out.keep_in_history = true;
    } else if (arg == kFreeFlag) {
      out.view = shell::StartView::free;
    } else {
      out.open_path = arg;
    }
  }
  return out;
}

int run_app(const RunOptions& options) {
  // Checked here first, so that a broken start-up says so the same way in either mode (the window
  // program checks again for itself).
  // The window program opens the history itself: this process, which becomes it, does not.
  const bool window = options.mode == RunOptions::Mode::window && has_display();
  auto state = prepare_app_state(std::nullopt, window ? HistoryUse::off : options.history);
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }

  if (options.mode == RunOptions::Mode::window) {
    if (window) {
      const std::vector<std::string> args = window_arguments(options);
      std::vector<const char*> argv;
      argv.reserve(args.size());
      for (const std::string& arg : args) argv.push_back(arg.c_str());
      return become_program(kWindowProgram, static_cast<int>(argv.size()), argv.data());
    }
    std::cerr << "kestrin: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting "
                 "browser mode instead\n";
  }
  const shell::BrowserOptions browser{options.port, options.listen_address, options.open_browser};
  return serve(
      std::move(state).value(), [&] { return shell::make_browser_shell(browser); }, options);
}

}  // namespace kestrin::app
