#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/volume.h"

namespace kestrin::platform {

// APFS clones and snapshots share blocks as well; until they are asked for here, a volume of
// this system answers that it shares none.
Result<VolumeUse> volume_use(const std::string& dir) {
  if (dir.find('\0') != std::string::npos) return Error{error_text(ENOENT)};  // names no file
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Error{error_text(errno)};
  struct statvfs vfs {};
  if (::fstatvfs(fd.get(), &vfs) != 0) return Error{error_text(errno)};
  const std::uint64_t blocks = vfs.f_blocks > vfs.f_bfree ? vfs.f_blocks - vfs.f_bfree : 0;
  return VolumeUse{blocks * vfs.f_frsize, false};
}

}  // namespace kestrin::platform
