#pragma once
// Kestrin's own programs and how one becomes another. `kestrin` itself holds only the terminal
// commands, so that they start without loading the web server or the window toolkit; showing the
// page is the work of kestrin-app (browser mode, and the way into the window) and kestrin-window.

#include <string>
#include <string_view>

#include "util/result.h"

namespace kestrin::app {

inline constexpr std::string_view kAppProgram = "kestrin-app";
inline constexpr std::string_view kWindowProgram = "kestrin-window";
// The window program's flag for a launch that asks for what can be freed once its scan is done.
inline constexpr std::string_view kFreeFlag = "--free";

// The path of the program `name`: beside the running one (a build folder, or the folder where the
// installed helper programs lie), else at the installed helpers' place as seen from the running
// program's folder.
Result<std::string> own_program(std::string_view name);

// Becomes the program `name` (see own_program) with the arguments `argv` after its own path.
// Returns only on failure, having said why on standard error; the result is the process status.
int become_program(std::string_view name, int argc, const char* const* argv);

}  // namespace kestrin::app
