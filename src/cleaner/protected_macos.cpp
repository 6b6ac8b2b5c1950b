// The shared protected places (protected.cpp) already name the Mac's personal folders and
// libraries: macOS adds none of its own.

#include "cleaner/system_places.h"

namespace kestrin::cleaner {

std::span<const std::string_view> system_protected_under_home() { return {}; }

std::span<const std::string_view> system_trees() { return {}; }

std::span<const std::string_view> system_managed_trees() { return {}; }

}  // namespace kestrin::cleaner
