#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/home.h"

namespace kestrin::platform {

std::optional<std::string> home_directory() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
    return std::string(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

}  // namespace kestrin::platform
