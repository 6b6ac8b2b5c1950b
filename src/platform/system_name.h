#pragma once
// Which system the program was built for, so that the page can choose its words (the file
// manager's name, the privacy settings it mentions). The one place that tells them apart.

#include <string_view>

namespace kestrin::platform {

// "linux" or "macos".
constexpr std::string_view system_name() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

}  // namespace kestrin::platform
