#pragma once
// Start-up: the home folder, the rules in force and the shared state, then the page in a
// window or in the user's browser.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "rules/rules.h"
#include "shell/shell.h"
#include "util/result.h"

namespace kestrin::app {

// The home folder ("home dir" when there is none), the rules in force compiled
// (rules::compile_packs_in_force; "rules pack must parse" and the reader's error) and the initial
// AppState. A pack text may be handed in instead, so that tests can give a broken one.
// With history on, the history file is opened (history::History::open_default); off
// (`--no-history`), nothing is read or stored.
enum class HistoryUse { on, off };
Result<std::shared_ptr<commands::AppState>> prepare_app_state(
    std::optional<std::string_view> pack_text = std::nullopt, HistoryUse history = HistoryUse::on);

struct RunOptions {
  enum class Mode { window, serve };
  Mode mode = Mode::window;
  std::uint16_t port = 0;  // 0: any free port
  std::string listen_address = "127.0.0.1";
  bool open_browser = false;
  std::string open_path;                // a folder or scan file to open at once; empty for none
  HistoryUse history = HistoryUse::on;  // off: `--no-history`
  bool keep_in_history = false;         // a scan file opened at once is stored too
  shell::StartView view = shell::StartView::map;  // what to show once that scan is done
};

// Prepares the back end and shows the page until the user is done. The window lives in its own
// program (the only one that links the toolkit), which this process becomes; without a display,
// browser mode runs here instead. Returns the process status; fatal start-up errors are written
// to standard error.
int run_app(const RunOptions& options);

// Prepares the back end, builds a shell with `make_shell` and serves the command table through it
// until it ends; with an `open_path`, its scan job starts before the page asks for anything (the
// page learns of it through `scan_info`, and of `view` there as "then_show"). A later launch's
// path that the shell hands over is scanned in the same way, a running scan stopped for it.
// Returns the process status.
int run_shell(const std::function<Result<std::unique_ptr<shell::Shell>>()>& make_shell,
              const RunOptions& options = {});

// The window program's command line as run_app hands over to it, and back:
// `kestrin-window [--no-history] [--keep-in-history] [--free] [-- PATH]`.
std::vector<std::string> window_arguments(const RunOptions& options);
RunOptions window_options(int argc, const char* const* argv);

}  // namespace kestrin::app
