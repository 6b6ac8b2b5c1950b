#pragma once
// The application window: GTK 3 with a WebKit view showing the embedded page. Only the window
// program links this; the rest of the app never loads a toolkit.

#include <memory>

#include "shell/gtk/single_instance.h"
#include "shell/shell.h"
#include "util/result.h"

namespace kestrin::shell {

// Connects to the display and builds the window with its web view (not yet shown). Fails when
// there is no usable display or the window cannot be built. With a `claim` this program holds,
// later launches' hand-overs bring the window forward and go to the shell's open handler.
Result<std::unique_ptr<Shell>> make_window_shell(std::unique_ptr<WindowClaim> claim = nullptr);

}  // namespace kestrin::shell
