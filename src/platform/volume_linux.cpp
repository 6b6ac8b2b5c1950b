#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <cerrno>

#include <xfs/xfs.h>

#include "platform/fs.h"
#include "platform/volume_system.h"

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

Result<DiskStats> disk_stats(const std::string& dir) {
  const auto fd = open_volume_folder(dir);
  if (!fd) return Error{fd.error()};
  struct statfs fs {};
  if (::fstatfs(fd->get(), &fs) != 0) return Error{error_text(errno)};
  auto out = statvfs_figures(fd->get());
  if (!out) return out;
  out->shares_blocks = shares_blocks(fd->get(), static_cast<unsigned long>(fs.f_type));
  return out;
}

}  // namespace kestrin::platform
