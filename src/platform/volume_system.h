#pragma once
// What disk_stats shares between the systems, for volume_linux.cpp and volume_macos.cpp.

#include <string>

#include "platform/fd.h"
#include "platform/volume.h"

namespace kestrin::platform {

// Opens the folder `dir` to ask its filesystem (links followed): an error where it is none.
Result<UniqueFd> open_volume_folder(const std::string& dir);

// The figures of fstatvfs on `fd`, shares_blocks left false.
Result<DiskStats> statvfs_figures(int fd);

}  // namespace kestrin::platform
