#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <set>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/mounts.h"
#include "platform/volumes.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

constexpr const char* kMountTable = "/proc/self/mountinfo";

// One field of a mountinfo line with its octal escapes (a backslash and three digits) decoded.
std::string decoded(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The whole text of a file of the proc filesystem, whose size is not known before it is read.
Result<std::string> read_table(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{error_text(errno)};
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{error_text(errno)};
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::vector<MountEntry> mountinfo_entries(std::string_view table) {
  // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fourth field is
  // the root, the fifth the mount point.
  std::vector<MountEntry> out;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    std::string_view root;
    for (int field = 0; field < 4; ++field) {
      const std::size_t space = line.find(' ');
      if (field == 3) root = line.substr(0, space);
      line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    const std::string_view point = line.substr(0, line.find(' '));
    if (!point.empty()) out.push_back({decoded(root), decoded(point)});
  }
  return out;
}

std::vector<std::string> mountinfo_mount_points(std::string_view table) {
  std::vector<std::string> out;
  for (MountEntry& entry : mountinfo_entries(table)) out.push_back(std::move(entry.point));
  return out;
}

Result<bool> is_volume_top(const std::string& dir) {
  const auto real = real_path(dir);
  if (!real) return Error{real.error()};
  const auto table = read_table(kMountTable);
  if (!table) return Error{table.error()};
  const auto entries = mountinfo_entries(*table);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (util::path::equal(it->point, *real)) return it->root == "/";
  return false;
}

Result<std::vector<std::string>> mounts_inside(const std::string& root) {
  const auto real = real_path(root);
  if (!real) return Error{real.error()};
  const auto table = read_table(kMountTable);
  if (!table) return Error{table.error()};
  std::vector<std::string> out;
  for (const std::string& point : mountinfo_mount_points(*table)) {
    const auto below = util::path::relative_components(point, *real);
    if (!below || below->empty()) continue;
    std::string at = root;
    for (const std::string_view part : *below) at = util::path::join(at, part);
    out.push_back(std::move(at));
  }
  return out;
}

namespace {

// Filesystems that keep files on a disk (or a stick, a card, a disc).
bool keeps_files_on_a_disk(std::string_view type) {
  static const std::set<std::string_view> kTypes = {
      "ext2",  "ext3",    "ext4",     "xfs",     "btrfs",   "bcachefs", "f2fs",
      "jfs",   "nilfs2",  "reiserfs", "vfat",    "msdos",   "exfat",    "ntfs",
      "ntfs3", "fuseblk", "hfs",      "hfsplus", "iso9660", "udf",      "zfs"};
  return kTypes.contains(type);
}

// Places of the system's own, where a filesystem is the system's business, not the person's.
bool system_place(std::string_view point) {
  for (const std::string_view place : {"/boot", "/efi", "/snap", "/proc", "/sys", "/dev",
                                       "/var/lib/docker", "/var/lib/containers", "/var/snap"})
    if (util::path::equal(point, place) || util::path::has_prefix(point, place)) return true;
  const bool media = util::path::has_prefix(point, "/run/media");
  return !media && (util::path::equal(point, "/run") || util::path::has_prefix(point, "/run"));
}

// The fields of a mountinfo line, split at single spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    out.push_back(line.substr(0, space));
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  }
  return out;
}

// The first line of a small file of sysfs, or "" when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the block device "major:minor" (or the disk it is a part of) can be taken out.
bool removable_device(const std::string& device_number) {
  const std::string sys = "/sys/dev/block/" + device_number;
  const auto real = real_path(sys);
  if (!real) return false;
  if (real->find("/usb") != std::string::npos) return true;
  for (const std::string& dir : {*real, std::string(util::path::parent(*real).value_or(""))})
    if (!dir.empty() && first_line(dir + "/removable") == "1") return true;
  return false;
}

// The label udev gives the device `source` (a link in /dev/disk/by-label leads to it), or "".
std::string label_of(const std::string& source) {
  const auto device = real_path(source);
  if (!device) return {};
  const int fd = open_dir("/dev/disk/by-label", FollowLinks::yes);
  if (fd < 0) return {};
  DirListing listing(fd);
  while (const char* name = listing.next()) {
    const auto target = real_path(util::path::join("/dev/disk/by-label", name));
    // udev writes characters outside a plain set as \xNN.
    if (target && *target == *device) {
      std::string label;
      const std::string_view raw(name);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw.substr(i, 2) == "\\x" && i + 3 < raw.size() &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 3])) != 0) {
          label.push_back(
              static_cast<char>(std::stoi(std::string(raw.substr(i + 2, 2)), nullptr, 16)));
          i += 3;
        } else {
          label.push_back(raw[i]);
        }
      }
      return label;
    }
  }
  return {};
}

}  // namespace

std::vector<MountLine> mountinfo_lines(std::string_view table) {
  // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the optional fields
  // end at " - ", after which come the type and the source.
  std::vector<MountLine> out;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    const auto fields = fields_of(line);
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
    out.push_back({std::string(fields[2]), decoded(fields[3]), decoded(fields[4]),
                   decoded(fields[dash + 1]), decoded(fields[dash + 2])});
  }
  return out;
}

std::vector<MountLine> volume_lines(const std::vector<MountLine>& lines) {
  std::vector<MountLine> out;
  const auto worth = [](const MountLine& m) {
    if (!keeps_files_on_a_disk(m.fstype) || system_place(m.point)) return false;
    if (m.fstype != "zfs" && !m.source.starts_with("/dev/")) return false;
    return m.root == "/" || m.fstype == "btrfs" || m.fstype == "zfs";
  };
  // The root's filesystem is listed as the root, wherever else it is mounted too.
  std::string root_device;
  for (const MountLine& m : lines)
    if (m.point == "/" && worth(m)) root_device = m.device_number;
  std::set<std::string> listed;
  for (const MountLine& m : lines) {
    if (!worth(m)) continue;
    if (m.device_number == root_device && m.point != "/") continue;
    if (!listed.insert(m.device_number).second) continue;
    out.push_back(m);
  }
  return out;
}

Result<std::vector<Volume>> mounted_volumes() {
  const auto table = read_table(kMountTable);
  if (!table) return Error{table.error()};
  std::vector<Volume> out;
  for (const MountLine& m : volume_lines(mountinfo_lines(*table)))
    out.push_back(
        {m.point, m.source, m.fstype, label_of(m.source), removable_device(m.device_number)});
  return out;
}

}  // namespace kestrin::platform
