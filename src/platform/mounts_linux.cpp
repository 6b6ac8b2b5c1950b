#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/mounts.h"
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

}  // namespace kestrin::platform
