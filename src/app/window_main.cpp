// The kestrin-window program: the page in the application window. `kestrin` becomes this program
// when a display is there, so that only this program loads GTK and WebKit.

#include <string>

#include "app/run_app.h"
#include "shell/gtk/window_shell.h"

// `kestrin-window [PATH]`: PATH, a folder or a scan file, is opened at once (`kestrin view`).
int main(int argc, char** argv) {
  const std::string open_path = argc > 1 ? argv[1] : "";
  return kestrin::app::run_shell([] { return kestrin::shell::make_window_shell(); }, open_path);
}
