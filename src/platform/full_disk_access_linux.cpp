// Linux guards no folder behind a Full Disk Access grant: access always counts as granted, nothing
// is skipped, and nothing here looks at the disk.

#include "platform/full_disk_access.h"

namespace kestrin::platform {

bool fda_granted(std::string_view /*home*/) { return true; }

std::vector<std::string> skip_list(std::string_view /*home*/) { return {}; }

std::vector<std::string> scan_skip_paths(std::string_view /*home*/) { return {}; }

Status open_full_disk_access() { return Error{"Full Disk Access settings exist only on macOS"}; }

}  // namespace kestrin::platform
