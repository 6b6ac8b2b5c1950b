#pragma once
// Full Disk Access: the probe and the privacy skip list that a scan uses when access is missing.
// Only macOS guards folders so (full_disk_access_macos.cpp); elsewhere access always counts as
// granted and nothing is skipped, without a look at the disk (full_disk_access_linux.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

// On macOS: true when some privacy-guarded probe folder under `home` can be listed, or when none
// of them exists; false when at least one exists and none can be listed. Probes the disk at every
// call. Elsewhere always true.
bool fda_granted(std::string_view home);

// On macOS the 46 privacy-protected folders under `home`, in a fixed order, that a scan without
// Full Disk Access must leave out; elsewhere none.
std::vector<std::string> skip_list(std::string_view home);

// What a scan passes to the scanner: empty when access is granted, the skip list otherwise.
std::vector<std::string> scan_skip_paths(std::string_view home);

// Opens the system settings pane where Full Disk Access is granted. There is no such pane outside
// macOS: there it always fails with "Full Disk Access settings exist only on macOS".
Status open_full_disk_access();

}  // namespace kestrin::platform
