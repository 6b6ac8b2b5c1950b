#pragma once
// Where the user's home folder is.

#include <optional>
#include <string>

namespace kestrin::platform {

// HOME when set and not empty, otherwise the user account database; none when neither has one.
std::optional<std::string> home_directory();

}  // namespace kestrin::platform
