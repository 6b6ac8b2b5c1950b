// The FreeDesktop Trash, moved into by hand: items on the home's filesystem go to
// $XDG_DATA_HOME/Trash, items on another filesystem to that filesystem's own Trash at its top
// folder ($topdir/.Trash/$uid, else $topdir/.Trash-$uid), each as files/<name> with its record
// info/<name>.trashinfo. The record comes first and is on the disk before the item moves, so
// that nothing sits in a Trash without its way back; the item is moved by a rename relative to
// its folder, held open since it was checked, so that nothing but the entry checked moves
// (decision 0013). The cache of folder sizes (directorysizes) is not written: its readers check
// each entry against its record and count what it lacks themselves.

#include <fcntl.h>
#include <glib.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/trash.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// Names tried for one item ("name", "name.2", ...) before the Trash is called full of them.
constexpr int kMostNames = 10000;

// A place on the way to the Trash, or the item, that the system refused to open or look at.
Error failed(std::string what, int err) {
  return Error{error_text(std::move(what) + " cannot be reached", err)};
}

Error unrecorded(int err) {
  return Error{"The Trash could not record where this came from (" + system_text(err) +
                   "); nothing was moved.",
               ErrorKind::unrecorded};
}

// Whether the entry `name` of `dir` is still the one measured as `meta`; the error number of the
// look otherwise, or -1 for another entry.
int same_entry(int dir, const char* name, const Meta& meta) {
  Meta now;
  if (const int err = stat_at(dir, name, now); err != 0) return err;
  return now.dev == meta.dev && now.ino == meta.ino && now.kind == meta.kind ? 0 : -1;
}

// Whether the open folder `fd` is the top folder of a mount; `parent_dev` decides where the
// system cannot say (a different device is a different filesystem).
bool is_mount_top(int fd, std::uint64_t parent_dev) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) return false;
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parent_dev;
}

std::uint64_t device_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

// The folder `name` inside `dir`, made with mode 0700 when missing, opened without following a
// link. Returns the descriptor or -errno.
int folder_in(int dir, const char* name) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return -errno;
  const int fd = ::openat(dir, name, kFolderFlags);
  return fd >= 0 ? fd : -errno;
}

// A Trash folder's two parts.
struct Trash {
  UniqueFd files;
  UniqueFd info;
  bool home = false;  // the home's Trash: records hold absolute paths
  std::string where;  // the Trash folder's absolute path
};

Result<Trash> parts_of(UniqueFd trash, std::string_view where, bool home) {
  Trash out;
  out.home = home;
  out.where = std::string(where);
  out.files.reset(folder_in(trash.get(), "files"));
  if (!out.files.valid()) return failed(std::string(where) + "/files", -out.files.get());
  out.info.reset(folder_in(trash.get(), "info"));
  if (!out.info.valid()) return failed(std::string(where) + "/info", -out.info.get());
  return out;
}

// The nearest folder of `path` (itself or above) that exists, for the device it lies on.
std::uint64_t device_at_or_above(std::string path) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    const auto up = util::path::parent(path);
    if (!up || *up == path) return 0;
    path = std::string(*up);
  }
}

// Filesystems that keep no Trash of their own: held in memory, made up by the kernel, or layered
// over others. An item there is refused rather than moved anywhere.
bool keeps_no_trash(int top) {
  struct statfs fs;
  if (::fstatfs(top, &fs) != 0) return true;
  switch (fs.f_type) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The system's own mounts: a Trash at their top would be shared by every account and emptied by
// none, so their items are refused as on a filesystem that keeps no Trash.
bool is_system_mount(std::string_view top) {
  for (const std::string_view place :
       {"/", "/boot", "/boot/efi", "/efi", "/usr", "/var", "/tmp", "/var/tmp", "/opt", "/srv"})
    if (top == place) return true;
  for (const std::string_view place : {"/proc", "/sys", "/dev", "/run"})
    if (util::path::equal(top, place) || util::path::has_prefix(top, place)) return true;
  return false;
}

// The Trash of the filesystem whose top folder is `top` (at `top_path`): $top/.Trash/$uid where
// $top/.Trash is a real folder with the sticky bit, else $top/.Trash-$uid, which must be a
// folder of this user's, not a link.
Result<Trash> volume_trash(int top, std::string_view top_path) {
  if (keeps_no_trash(top) || is_system_mount(top_path))
    return Error{"the filesystem at " + std::string(top_path) + " keeps no Trash"};
  const std::string uid = std::to_string(::getuid());
  const std::string base = top_path == "/" ? "" : std::string(top_path);
  struct stat shared;
  if (::fstatat(top, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    const UniqueFd common(::openat(top, ".Trash", kFolderFlags));
    UniqueFd own(common.valid() ? folder_in(common.get(), uid.c_str()) : -1);
    struct stat st;
    if (own.valid() && ::fstat(own.get(), &st) == 0 && st.st_uid == ::getuid())
      return parts_of(std::move(own), base + "/.Trash/" + uid, false);
  }
  const std::string name = ".Trash-" + uid;
  UniqueFd own(folder_in(top, name.c_str()));
  if (!own.valid()) return failed(base + "/" + name, -own.get());
  struct stat st;
  if (::fstat(own.get(), &st) != 0 || st.st_uid != ::getuid())
    return Error{base + "/" + name + " belongs to another user"};
  return parts_of(std::move(own), base + "/" + name, false);
}

// The Trash that takes `item`: the home's when it lies on the item's filesystem.
Result<Trash> trash_for(const TrashItem& item) {
  const std::string home = util::path::join(g_get_user_data_dir(), "Trash");
  if (device_at_or_above(home) == static_cast<std::uint64_t>(item.meta.dev)) {
    if (::g_mkdir_with_parents(home.c_str(), 0700) != 0) return failed(home, errno);
    UniqueFd trash(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash.valid()) return failed(home, errno);
    if (device_of(trash.get()) == static_cast<std::uint64_t>(item.meta.dev))
      return parts_of(std::move(trash), home, true);
  }
  return volume_trash(item.top.get(), std::string_view(item.path).substr(0, item.top_length));
}

// `path` as a record holds it: every byte but the unreserved ones of a URI and "/" as %XX.
std::string percent_encoded(std::string_view path) {
  constexpr std::string_view kKept = "-_.!~*'()/";
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x80 && std::isalnum(byte) != 0) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string record_text(const TrashItem& item, bool home) {
  std::string_view original = item.path;
  if (!home) {  // relative to the filesystem's top folder
    original.remove_prefix(item.top_length);
    while (original.starts_with('/')) original.remove_prefix(1);
  }
  const std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char date[32];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) date[0] = '\0';
  return "[Trash Info]\nPath=" + percent_encoded(original) + "\nDeletionDate=" + date + "\n";
}

// Writes `text` whole to `fd`, flushes it and reads it back. 0 or the error number.
int write_record(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return errno;
  std::string back(text.size() + 1, '\0');
  const ssize_t n = ::pread(fd, back.data(), back.size(), 0);
  if (n < 0) return errno;
  back.resize(static_cast<std::size_t>(n));
  return back == text ? 0 : EIO;
}

// The record of `item`, written under a name that neither info/ nor files/ holds yet, on the
// disk with its folder's entry. Answers the name in files/.
Result<std::string> reserve_name(const Trash& trash, const TrashItem& item) {
  const std::string text = record_text(item, trash.home);
  // Room for ".<number>.trashinfo" within a name's 255 bytes.
  const std::string base = item.name.substr(0, NAME_MAX - kInfoSuffix.size() - 6);
  for (int i = 1; i <= kMostNames; ++i) {
    const std::string name = i == 1 ? base : base + "." + std::to_string(i);
    struct stat st;
    if (::fstatat(trash.files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return failed("The Trash's files", errno);
    const std::string record = name + std::string(kInfoSuffix);
    const UniqueFd fd(::openat(trash.info.get(), record.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return unrecorded(errno);
    }
    int err = write_record(fd.get(), text);
    if (err == 0 && ::fsync(trash.info.get()) != 0) err = errno;
    if (err != 0) {
      ::unlinkat(trash.info.get(), record.c_str(), 0);
      return unrecorded(err);
    }
    return name;
  }
  return Error{"the Trash holds too many items named " + item.name};
}

// The folder that holds the item at the absolute path `path`, opened component by component
// from "/" through no symbolic link. With `tops`, the top folder of the filesystem it lies on is
// kept there as well.
Result<UniqueFd> folder_of(const std::string& path, TrashItem* tops) {
  const auto parts = util::path::components(path);
  if (parts.size() < 2 || parts.front() != "/")
    return Error{"not an absolute path to an item: " + path};
  for (const std::string_view part : parts)
    if (part == "." || part == "..") return Error{"a path with \".\" or \"..\": " + path};
  if (tops != nullptr) {
    tops->top.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!tops->top.valid()) return failed("\"/\"", errno);
  }
  // Every folder down to the item's own; the component views point into `path`.
  const std::string_view folder_path(path.data(),
                                     static_cast<std::size_t>(parts.back().data() - path.data()));
  UniqueFd folder(open_folder_without_links(folder_path, [&](int next, int above,
                                                             std::string_view component) {
    if (tops == nullptr || !is_mount_top(next, device_of(above))) return;
    tops->top.reset(::fcntl(next, F_DUPFD_CLOEXEC, 0));
    tops->top_length = static_cast<std::size_t>(component.data() - path.data()) + component.size();
  }));
  if (!folder.valid()) {
    const int err = -folder.get();
    if (err == ENOTDIR || err == ELOOP)
      return Error{path + ": a folder on the way is no longer a folder", ErrorKind::changed};
    return failed(path, err);
  }
  if (tops != nullptr && !tops->top.valid()) return failed(path, errno);
  return folder;
}

// Whether the item's path still leads to the folder held for it, through no link.
bool still_its_folder(const TrashItem& item) {
  const auto now = folder_of(item.path, nullptr);
  struct stat held;
  struct stat found;
  return now && ::fstat(item.folder.get(), &held) == 0 && ::fstat(now->get(), &found) == 0 &&
         held.st_dev == found.st_dev && held.st_ino == found.st_ino;
}

// `text` with each %XX turned back into its byte; none when an escape is broken.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0)
      return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The original path a record's text names: its "Path" key in the "[Trash Info]" group, decoded,
// and for a volume's Trash joined to the top folder of that volume. None when it names none.
std::optional<std::string> recorded_path(std::string_view text, std::string_view trash) {
  bool in_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      in_group = line == "[Trash Info]";
      continue;
    }
    if (!in_group || !line.starts_with("Path=")) continue;
    auto path = percent_decoded(line.substr(5));
    if (!path || path->empty() || path->starts_with('/')) return path;
    // A volume's Trash is $top/.Trash-$uid or $top/.Trash/$uid.
    auto top = util::path::parent(trash);
    if (top && util::path::file_name(*top) == ".Trash") top = util::path::parent(*top);
    if (!top) return std::nullopt;
    return util::path::join(*top, *path);
  }
  return std::nullopt;
}

// The whole of the small file `name` in `dir`, read through no link; the error number otherwise.
int read_small_file(int dir, const char* name, std::string& out) {
  const UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // A record is a few lines; a longer file is no record.
    if (out.size() + static_cast<std::size_t>(n) > (64u << 10)) return EFBIG;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<TrashItem> open_trash_item(const std::string& path) {
  TrashItem item;
  auto folder = folder_of(path, &item);
  if (!folder) return Error{folder.error(), folder.error_kind()};
  item.path = path;
  item.name = std::string(*util::path::file_name(path));
  if (const int err = stat_at(folder->get(), item.name.c_str(), item.meta); err != 0)
    return failed(path, err);
  item.folder = std::move(*folder);
  return item;
}

Result<Trashed> move_to_trash(const TrashItem& item) {
  // The file manager puts an item back by its path in one call: a longer one could not return.
  if (item.path.size() >= PATH_MAX)
    return Error{error_text("Its path is too long to be put back from the Trash", ENAMETOOLONG)};
  const Error another{item.path + " is another item now", ErrorKind::changed};
  if (const int same = same_entry(item.folder.get(), item.name.c_str(), item.meta); same != 0)
    return same < 0 ? another : failed(item.path, same);
  auto trash = trash_for(item);
  if (!trash) return Error{trash.error(), trash.error_kind()};
  for (;;) {
    const auto name = reserve_name(*trash, item);
    if (!name) return Error{name.error(), name.error_kind()};
    const std::string record = *name + std::string(kInfoSuffix);
    const auto drop_record = [&] { ::unlinkat(trash->info.get(), record.c_str(), 0); };

    // The last look before the move, at the item and the way to it; what could still slip in
    // between is caught after it.
    const int same = same_entry(item.folder.get(), item.name.c_str(), item.meta);
    if (same != 0 || !still_its_folder(item)) {
      drop_record();
      return same > 0 ? failed(item.path, same) : another;
    }
    if (::renameat2(item.folder.get(), item.name.c_str(), trash->files.get(), name->c_str(),
                    RENAME_NOREPLACE) != 0) {
      const int err = errno;
      drop_record();
      // On the home's filesystem but under another mount of it (a bind mount): the rename cannot
      // cross mounts, the Trash at the mount's top can take it.
      if (err == EXDEV && trash->home) {
        trash =
            volume_trash(item.top.get(), std::string_view(item.path).substr(0, item.top_length));
        if (!trash) return Error{trash.error(), trash.error_kind()};
        continue;
      }
      return Error{error_text(item.path + " could not be moved to the Trash", err)};
    }
    if (same_entry(trash->files.get(), name->c_str(), item.meta) == 0)
      return Trashed{trash->where, *name, item.path, item.meta};
    // Another entry took the item's place in the instant before the rename: it goes back, and
    // its record with it. Where its name is taken again it stays in the Trash, with a true
    // record.
    if (::renameat2(trash->files.get(), name->c_str(), item.folder.get(), item.name.c_str(),
                    RENAME_NOREPLACE) == 0)
      drop_record();
    return another;
  }
}

Status restore_from_trash(const Trashed& moved) {
  const std::string& original = moved.original;
  const std::string shown = util::text::lossy_utf8(original);
  const auto nothing_moved = [&](std::string why, ErrorKind kind = ErrorKind::failed) {
    return Error{std::move(why) + " Nothing was moved.", kind};
  };
  const UniqueFd trash(::open(moved.trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd files(trash.valid() ? ::openat(trash.get(), "files", kFolderFlags) : -1);
  const UniqueFd info(trash.valid() ? ::openat(trash.get(), "info", kFolderFlags) : -1);
  if (!files.valid() || !info.valid())
    return nothing_moved("The Trash at " + util::text::lossy_utf8(moved.trash) +
                         " cannot be opened (" + system_text(errno) + ").");

  const int same = same_entry(files.get(), moved.name.c_str(), moved.meta);
  if (same == ENOENT)
    return nothing_moved(shown + " is no longer in the Trash.", ErrorKind::changed);
  if (same < 0)
    return nothing_moved("The Trash holds another item under the name of " + shown + ".",
                         ErrorKind::changed);
  if (same > 0)
    return nothing_moved("The Trash's copy of " + shown + " cannot be read (" + system_text(same) +
                         ").");

  const std::string record = moved.name + std::string(kInfoSuffix);
  std::string text;
  if (const int err = read_small_file(info.get(), record.c_str(), text); err != 0)
    return nothing_moved(
        "The Trash's record of " + shown + " cannot be read (" + system_text(err) + ").",
        err == ENOENT ? ErrorKind::changed : ErrorKind::failed);
  if (const auto path = recorded_path(text, moved.trash); !path || *path != original)
    return nothing_moved("The Trash's record of " + shown + " names another place now.",
                         ErrorKind::changed);

  auto folder = folder_of(original, nullptr);
  if (!folder)
    return nothing_moved("The folder " + shown + " was in is gone or has changed.",
                         ErrorKind::changed);
  const std::string name(*util::path::file_name(original));
  if (::renameat2(files.get(), moved.name.c_str(), folder->get(), name.c_str(), RENAME_NOREPLACE) !=
      0) {
    const int err = errno;
    if (err == EEXIST)
      return nothing_moved("Something else is at " + shown + " now.", ErrorKind::changed);
    return nothing_moved("Putting " + shown + " back failed (" + system_text(err) + ").");
  }
  // Another entry may have taken the Trash's name in the instant before the rename: it goes back.
  if (same_entry(folder->get(), name.c_str(), moved.meta) != 0) {
    (void)::renameat2(folder->get(), name.c_str(), files.get(), moved.name.c_str(),
                      RENAME_NOREPLACE);
    return nothing_moved("The Trash holds another item under the name of " + shown + ".",
                         ErrorKind::changed);
  }
  // The record goes with the item it describes; a record left behind is only a stale line for
  // the file manager, never a reason to call the item not back.
  ::unlinkat(info.get(), record.c_str(), 0);
  return Done{};
}

}  // namespace kestrin::platform
