#pragma once
// The mounted volumes a person would pick a scan from: the root, the home when it is a volume of
// its own, other local disks and removable ones, each once. Not the filesystems the kernel makes
// up, nor those held in memory, nor the read-only images of packages (snap), nor the layers and
// mounts of containers, nor a second mount of a filesystem already listed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

// One line of /proc/self/mountinfo, with the fields a volume needs, escapes decoded.
struct MountLine {
  std::string device_number;  // "major:minor" of the filesystem
  std::string root;           // the folder of the filesystem shown there ("/": its top)
  std::string point;          // where it is mounted
  std::string fstype;         // "ext4", "vfat", "fuseblk"...
  std::string source;         // "/dev/sda1", or what the filesystem calls its source
};

// The lines of a table in the form of /proc/self/mountinfo, in its order; a line without the
// fields after its " - " separator is passed over.
std::vector<MountLine> mountinfo_lines(std::string_view table);

// Of `lines`, the ones worth listing as volumes, in the table's order: a filesystem on a block
// device (or a ZFS dataset) of a type that keeps files on a disk, shown from its own top (or, for
// btrfs, any subvolume), not at a place of the system's own (/boot, /efi, /snap, /proc, /sys,
// /dev, /run except /run/media, container stores under /var/lib) and not mounted again: of the
// mounts of one filesystem the first is kept, the root's where "/" is one of them.
std::vector<MountLine> volume_lines(const std::vector<MountLine>& lines);

struct Volume {
  std::string point;   // mount point
  std::string device;  // the source in the table ("/dev/sdb1")
  std::string fstype;
  std::string label;  // the filesystem's label as udev names it (/dev/disk/by-label); may be empty
  bool removable = false;  // the disk says it can be taken out, or hangs on USB
};

// The volumes of volume_lines(/proc/self/mountinfo), with what udev and sysfs say of their
// devices. Asks no filesystem anything (their figures are disk_stats's, which may block): reads
// only the table, /sys and /dev. An error when the table cannot be read.
Result<std::vector<Volume>> mounted_volumes();

}  // namespace kestrin::platform
