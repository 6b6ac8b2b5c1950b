// The kestrin-window program: the page in the application window. `kestrin` becomes this program
// when a display is there, so that only this program loads GTK and WebKit.

#include "app/run_app.h"
#include "shell/gtk/window_shell.h"

int main() {
  return kestrin::app::run_shell([] { return kestrin::shell::make_window_shell(); });
}
