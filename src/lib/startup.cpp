/*
 * Brings the program up in a fixed order: home folder, rules compiled against it, shared state,
 * then a window or browser shell. A failure in any of these steps ends the start with a message
 * and a failure status. Once the shell runs, each command it receives goes to dispatch together
 * with a handle to the state and the shell's event channel.
 */
#include "lib/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "lib/commands.h"
#include "shell/shell.h"

namespace kestrin {

std::optional<std::string> home_directory() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') return std::string(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; the buffer is then 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry yields 0 with `found` null, so both are tested. The strings of `entry`
  // live in `buffer`, hence the copy returned.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

Result<std::shared_ptr<AppState>> prepare_app_state(std::string_view pack_text) {
  auto home = home_directory();
  if (!home) return Error{"home dir"};
  // Must come before the return below, which moves `home` away.
  auto pack = compile(pack_text, *home);
  if (!pack) return Error{"rules pack must parse: " + pack.error()};
  return std::make_shared<AppState>(std::move(*home), std::move(pack).value());
}

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

}  // namespace

int run(const RunOptions& options) {
  auto state = prepare_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }

  auto mode = options.mode;
  if (mode == RunOptions::Mode::window && !has_display()) {
    std::cerr << "kestrin: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting browser mode instead\n";
    mode = RunOptions::Mode::serve;
  }
  auto shell = mode == RunOptions::Mode::window
                   ? make_window_shell()
                   : make_browser_shell({options.port, options.listen_address, options.open_browser});
  if (!shell) {
    std::cerr << "the application failed to run: " << shell.error() << '\n';
    return EXIT_FAILURE;
  }

  // The shell owns the event channel; background work reaches it and the state through `app`.
  AppHandle app{std::move(state).value(), (*shell)->events()};
  // The handler captures its own copy of `app`, sharing ownership of the state.
  return (*shell)->run([app](std::string_view command, const nlohmann::json& args) { return dispatch(app, command, args); });
}

}  // namespace kestrin
