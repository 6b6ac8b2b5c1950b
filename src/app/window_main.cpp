// The kestrin-window program: the page in the application window. `kestrin` becomes this program
// when a display is there, so that only this program loads GTK and WebKit.

#include "app/run_app.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/window_shell.h"
#include "util/log.h"

// `kestrin-window [--no-history] [--keep-in-history] [--free] [[--] PATH]`: PATH, a folder or a
// scan file, is opened at once (`kestrin view`); --free then shows what can be freed in it; the
// flags are those of `kestrin` (app::window_arguments). Where a window of this session is open
// already, it is handed PATH (or only asked to come forward) and this program ends.
int main(int argc, char** argv) {
  namespace shell = kestrin::shell;
  const kestrin::app::RunOptions options = kestrin::app::window_options(argc, argv);
  auto claim = shell::WindowClaim::claim();
  if (claim->elsewhere()) {
    auto handed = claim->hand_over(options.open_path, options.view);
    if (handed) return 0;
    kestrin::util::log_line(handed.error() + "; opening a window of its own");
  }
  return kestrin::app::run_shell([&claim] { return shell::make_window_shell(std::move(claim)); },
                                 options);
}
