#pragma once

#include <cstdint>
#include <string>

namespace kestrin::views {

// A byte count in decimal units, the same text the page shows: "999 B", "1 KB", "2 MB",
// "9.9 GB", "10 GB". Rounds half up after choosing the unit, so 999,500 bytes read "1000 KB".
std::string format_size(std::uint64_t bytes);

}  // namespace kestrin::views
