#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/fd.h"
#include "platform/fs.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

// statx is missing under some sandboxes and old kernels; after the first ENOSYS every call
// goes straight to fstatat.
std::atomic<bool> statx_missing{false};

Kind kind_of(unsigned mode) {
  if (S_ISREG(mode)) return Kind::regular;
  if (S_ISDIR(mode)) return Kind::directory;
  return Kind::other;
}

int fstatat_meta(int dir_fd, const char* name, Meta& out) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return errno;
  out.kind = kind_of(st.st_mode);
  out.blocks = static_cast<std::uint64_t>(st.st_blocks);
  out.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.dev = static_cast<std::int64_t>(st.st_dev);
  out.ino = static_cast<std::uint64_t>(st.st_ino);
  out.nlink = static_cast<std::uint64_t>(st.st_nlink);
  out.dataless = false;
  out.mount_root = false;  // fstatat cannot tell: mount_roots_marked says no then
  return 0;
}

// A path of PATH_MAX bytes or more cannot be opened in one call: open it in pieces that can,
// each relative to the folder opened before, with `last_flags` for the final piece. Returns the
// descriptor or -errno.
int open_long_path(const std::string& path, int last_flags) {
  UniqueFd folder;  // the piece opened last; none: relative to the working folder
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start >= PATH_MAX) {
      end = start + PATH_MAX - 1;
      while (end > start && path[end] != '/') --end;
      if (end == start) return -ENAMETOOLONG;  // a single component longer than any name can be
    }
    const bool last = end == path.size();
    std::string piece = path.substr(start, end - start);
    if (piece.empty()) piece = "/";
    const int next = ::openat(folder.valid() ? folder.get() : AT_FDCWD, piece.c_str(),
                              last ? last_flags : O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return -errno;
    folder.reset(next);
    start = end;
    while (start < path.size() && path[start] == '/') ++start;
  }
  return folder.release();
}

}  // namespace

int stat_at(int dir_fd, const char* name, Meta& out) noexcept {
  if (!statx_missing.load(std::memory_order_relaxed)) {
    struct statx sx;
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_BLOCKS | STATX_MTIME | STATX_INO | STATX_NLINK,
                &sx) == 0) {
      out.kind = kind_of(sx.stx_mode);
      out.blocks = (sx.stx_mask & STATX_BLOCKS) ? sx.stx_blocks : 0;
      out.mtime = (sx.stx_mask & STATX_MTIME) ? sx.stx_mtime.tv_sec : 0;
      out.dev = static_cast<std::int64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
      out.ino = sx.stx_ino;
      // Without an inode number and a link count the entry is taken for its inode's only name.
      constexpr unsigned kLinks = STATX_INO | STATX_NLINK;
      out.nlink = (sx.stx_mask & kLinks) == kLinks ? sx.stx_nlink : 1;
      out.dataless = false;
      out.mount_root = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      return 0;
    }
    if (errno != ENOSYS) return errno;
    statx_missing.store(true, std::memory_order_relaxed);
  }
  return fstatat_meta(dir_fd, name, out);
}

int stat_path(const std::string& path, Meta& out) noexcept {
  return stat_at(AT_FDCWD, path.c_str(), out);
}

int open_dir(const std::string& path, FollowLinks follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (follow == FollowLinks::no) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd >= 0) return fd;
  if (errno == ENAMETOOLONG) return open_long_path(path, flags);
  return -errno;
}

int open_folder_without_links(
    std::string_view path,
    const std::function<void(int folder, int above, std::string_view component)>& step) {
  const auto parts = util::path::components(path);
  if (parts.empty() || parts.front() != "/") return -EINVAL;
  UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return -errno;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return -EINVAL;
    const std::string name(parts[i]);
    UniqueFd next(
        ::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return -errno;
    if (step) step(next.get(), folder.get(), parts[i]);
    folder = std::move(next);
  }
  return folder.release();
}

int open_dir_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

bool own_descriptor_table() noexcept {
  // The new table is a copy of the shared one with everything from 3 on closed in it.
  return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

std::uint64_t blocks_read_by_this_thread() noexcept {
  // The kernel's I/O accounting: the reads this thread sent to a block device, listings and
  // metadata included. Without that accounting built in, the count stays 0.
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0 || usage.ru_inblock < 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_inblock);
}

bool ends_are_marked(const std::string& path) noexcept {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  // One magic number for every ext2, ext3 and ext4 mount. Where a separate ext2 driver mounts
  // one, its offsets never reach the mark, and its listings end at an empty read as before.
  return fs.f_type == EXT4_SUPER_MAGIC;
}

bool mount_roots_marked() noexcept {
  // "/" is the root of a mount wherever it is asked (a chroot's "/" need not be, but the mask
  // still says whether the attribute is known). A kernel without statx, or one before 5.8,
  // leaves the attribute out of the mask.
  static const bool marked = [] {
    struct statx sx;
    if (::statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0)
      return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  }();
  return marked;
}

const char* DirListing::next() noexcept {
  for (;;) {
    if (pos_ >= len_) {
      if (done_ || !fd_.valid()) return nullptr;
      const ssize_t n = ::getdents64(fd_.get(), buf_, sizeof buf_);
      if (n <= 0) {  // end of the folder, or a read failure: either way nothing more to list
        done_ = true;
        return nullptr;
      }
      len_ = static_cast<std::size_t>(n);
      pos_ = 0;
    }
    const auto* entry = reinterpret_cast<const struct dirent64*>(buf_ + pos_);
    pos_ += entry->d_reclen;
    // The last entry of a read carries the offset the next read would start from: the end
    // mark once the folder has nothing more. A read cut short (a signal, a full buffer) leaves
    // the offset of an entry still to come.
    if (pos_ >= len_ && end_ == ListingEnd::marked &&
        entry->d_off == std::numeric_limits<std::int64_t>::max())
      done_ = true;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return name;
  }
}

Result<bool> exists(const std::string& path, FollowLinks follow) {
  struct stat st;
  const int rc =
      follow == FollowLinks::yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Error{error_text(errno)};
}

Result<std::string> real_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{error_text(EINVAL)};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Error{error_text(errno)};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string system_text(int err) {
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return std::string(text) + ", os error " + std::to_string(err);
}

}  // namespace kestrin::platform
