#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

#include <cerrno>

#include <xfs/xfs.h>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/volume.h"

namespace kestrin::platform {
namespace {

// statfs(2) f_type values of the filesystems that share blocks between files. ZFS and bcachefs
// are not in <linux/magic.h>; their values are the ones their own sources define.
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kBcachefsMagic = 0xCA451A4E;

// XFS shares blocks only when it was made with reflinks (mkfs.xfs -m reflink=1, the default
// since xfsprogs 5.1); its geometry, which any user may ask for, says so.
bool xfs_has_reflinks(int fd) {
  xfs_fsop_geom geometry{};
  if (::ioctl(fd, XFS_IOC_FSGEOMETRY, &geometry) != 0) {
    // Kernels before 5.1 know only the first form, which carries the same flags.
    xfs_fsop_geom_v1 v1{};
    if (::ioctl(fd, XFS_IOC_FSGEOMETRY_V1, &v1) != 0) return false;
    return (v1.flags & XFS_FSOP_GEOM_FLAGS_REFLINK) != 0;
  }
  return (geometry.flags & XFS_FSOP_GEOM_FLAGS_REFLINK) != 0;
}

bool shares_blocks(int fd, unsigned long type) {
  switch (type) {
    case BTRFS_SUPER_MAGIC:
    case kZfsMagic:
    case kBcachefsMagic:
      return true;
    case XFS_SUPER_MAGIC:
      return xfs_has_reflinks(fd);
    default:
      return false;
  }
}

}  // namespace

Result<VolumeUse> volume_use(const std::string& dir) {
  if (dir.find('\0') != std::string::npos) return Error{error_text(ENOENT)};  // names no file
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Error{error_text(errno)};
  struct statfs fs {};
  struct statvfs vfs {};
  if (::fstatfs(fd.get(), &fs) != 0 || ::fstatvfs(fd.get(), &vfs) != 0)
    return Error{error_text(errno)};
  VolumeUse out;
  const std::uint64_t blocks = vfs.f_blocks > vfs.f_bfree ? vfs.f_blocks - vfs.f_bfree : 0;
  out.used = blocks * vfs.f_frsize;
  out.shares_blocks = shares_blocks(fd.get(), static_cast<unsigned long>(fs.f_type));
  return out;
}

}  // namespace kestrin::platform
