#include "lib/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

namespace kestrin {

std::optional<std::string> home_directory() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') return std::string(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

Result<std::shared_ptr<AppState>> prepare_app_state() {
  auto home = home_directory();
  if (!home) return Error{"home dir"};
  auto pack = compile(builtin_pack_text(), *home);
  if (!pack) return Error{"rules pack must parse: " + pack.error()};
  return std::make_shared<AppState>(std::move(*home), std::move(pack).value());
}

int run(const RunOptions& options) {
  auto state = prepare_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return EXIT_FAILURE;
  }
  (void)options;
  std::cerr << "kestrin: the application window is not available in this build yet\n";
  return EXIT_FAILURE;
}

}  // namespace kestrin
