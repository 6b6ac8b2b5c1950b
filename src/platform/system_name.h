#pragma once
// Which system the program was built for, so that the page can choose its words (the file
// manager's name, the privacy settings it mentions). The one place that tells them apart.

#include <string_view>

namespace kestrin::platform {

// "linux" or "macos": KESTRIN_SYSTEM_NAME, which src/platform/CMakeLists.txt sets for the system
// it builds for.
constexpr std::string_view system_name() { return KESTRIN_SYSTEM_NAME; }

}  // namespace kestrin::platform
