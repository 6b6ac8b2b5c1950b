// The kestrin-window program: the page in the application window. `kestrin` becomes this program
// when a display is there, so that only this program loads GTK and WebKit.

#include "app/run_app.h"
#include "shell/gtk/window_shell.h"

// `kestrin-window [--no-history] [--keep-in-history] [[--] PATH]`: PATH, a folder or a scan file,
// is opened at once (`kestrin view`); the flags are those of `kestrin` (app::window_arguments).
int main(int argc, char** argv) {
  return kestrin::app::run_shell([] { return kestrin::shell::make_window_shell(); },
                                 kestrin::app::window_options(argc, argv));
}
