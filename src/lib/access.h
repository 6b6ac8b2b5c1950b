#pragma once
// Full Disk Access: the probe and the privacy skip list that a scan uses when access is missing.

#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// True when some privacy-guarded probe folder under `home` can be listed, or when none of them
// exists; false when at least one exists and none can be listed. Probes the disk at every call.
bool fda_granted(std::string_view home);

// The 46 privacy-protected folders under `home`, in a fixed order, that a scan without Full Disk
// Access must leave out.
std::vector<std::string> skip_list(std::string_view home);

// What a scan passes to the scanner: empty when access is granted, the skip list otherwise.
std::vector<std::string> scan_skip_paths(std::string_view home);

}  // namespace kestrin
