#include "platform/volume_system.h"

namespace kestrin::platform {

// APFS clones and snapshots share blocks as well; until they are asked for here, a volume of
// this system answers that it shares none.
Result<DiskStats> disk_stats(const std::string& dir) {
  const auto fd = open_volume_folder(dir);
  if (!fd) return Error{fd.error()};
  return statvfs_figures(fd->get());
}

}  // namespace kestrin::platform
