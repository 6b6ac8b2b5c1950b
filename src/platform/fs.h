#pragma once
// Entry metadata and folder listing, the two file-system calls the scanner makes per entry and
// per folder. Failures come back as error numbers (0 = success): the scanner counts them and
// goes on, and only the command layer turns one into a message (`error_text`).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "util/result.h"

namespace kestrin::platform {

enum class Kind : std::uint8_t { regular, directory, other };

// What the scanner needs of one entry, read without following a symbolic link.
struct Meta {
  Kind kind = Kind::other;
  std::uint64_t blocks = 0;  // allocated 512-byte blocks
  std::int64_t mtime = 0;    // seconds since the epoch
  std::int64_t dev = 0;      // device number; compare only values that came from this module
  std::uint64_t ino = 0;     // inode number, unique on `dev`
  std::uint64_t nlink = 1;   // hard links to the inode (names of it in all folders)
  bool dataless = false;     // contents not present locally (a cloud placeholder); never on Linux
  // A filesystem is mounted at this folder (a bind mount of the same device included). Set only
  // where the system marks mount points in an entry's metadata (mount_roots_marked).
  bool mount_root = false;
};

// Metadata of `name` inside the open folder `dir_fd`, not following a symbolic link and not
// triggering an automount. Returns 0 or the error number.
int stat_at(int dir_fd, const char* name, Meta& out) noexcept;

// Metadata of `path` itself (a final symbolic link is not followed). 0 or the error number.
int stat_path(const std::string& path, Meta& out) noexcept;

enum class FollowLinks { yes, no };

// Opens a folder for listing. With FollowLinks::no a path whose last component is a symbolic
// link is refused (ELOOP), so a folder swapped for a link after its metadata was read is never
// followed. Paths longer than the system allows in one call are opened component by component.
// Returns the descriptor, or -errno.
int open_dir(const std::string& path, FollowLinks follow);

// Opens the folder `name` (one component) inside the open folder `dir_fd` for listing, refusing
// a symbolic link as open_dir does with FollowLinks::no. Resolves one name instead of a whole
// path. Returns the descriptor, or -errno.
int open_dir_at(int dir_fd, const char* name);

// Opens the folder at the absolute path `path` from "/" one component at a time, never through a
// symbolic link or a file of another type, with O_PATH (a folder that may be entered but not
// listed counts). `step`, when given, sees each folder opened below "/" with the folder above it
// and its component (a view into `path`). Returns the descriptor, or -errno: ELOOP for a link on
// the way, ENOTDIR for a file, EINVAL for a path that is not absolute or holds "." or "..".
int open_folder_without_links(
    std::string_view path,
    const std::function<void(int folder, int above, std::string_view component)>& step = {});

// Gives the calling thread a descriptor table of its own that holds only standard input, output
// and error. Descriptors the thread opens afterwards are valid in this thread only, and opening
// and closing them no longer takes the lock of the table the process's threads share. Only for a
// thread that holds no descriptor of its own yet and hands none to other threads. False where the
// system refuses; the thread then goes on sharing the process's table.
bool own_descriptor_table() noexcept;

// The 512-byte blocks that the calling thread has had read from a disk so far: a read served
// from memory adds nothing. Only reads that the thread sends to a block device count: not those
// of network and FUSE filesystems, nor a read that another thread had already started. 0 where
// the system does not count them.
std::uint64_t blocks_read_by_this_thread() noexcept;

// How a listing knows it has reached the end of a folder.
enum class ListingEnd {
  empty_read,  // a read that returns nothing: right on every filesystem
  // The end mark of the filesystem, where it has one, and otherwise an empty read. Only for
  // folders of a filesystem for which `ends_are_marked` says yes.
  marked,
};

// Whether the filesystem that holds the folder at `path` marks the end of every folder it
// lists, so that listings of its folders may end without the read that would return nothing
// (ListingEnd::marked). On Linux that is ext4: after the last entry of a hash-ordered folder (a
// folder of one block or more) the reported offset is the largest one, which no entry's own
// offset can take. A filesystem whose offsets may take any value, or the answer unknown: false.
bool ends_are_marked(const std::string& path) noexcept;

// Whether stat_at and stat_path mark mount points (Meta::mount_root): on Linux, where statx
// reports its mount-root attribute (Linux 5.8 and later). Where they do not, the mount points
// are read from the system's table instead (platform/mounts.h). Asked once; the answer is kept.
bool mount_roots_marked() noexcept;

// The entries of an open folder, "." and ".." left out, in the order the system returns them.
// Owns the descriptor and closes it on destruction. The read buffer lives inside the object,
// so keep it on a stack frame that does not recurse (it is about 32 KiB).
class DirListing {
 public:
  explicit DirListing(int fd, ListingEnd end = ListingEnd::empty_read) noexcept
      : fd_(fd), end_(end) {}
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  int fd() const noexcept { return fd_.get(); }

  // Gives the folder's descriptor up, open, for the caller to keep after the listing.
  int release_fd() noexcept { return fd_.release(); }

  // The next entry's name (valid until the next call), or null at the end. A read failure ends
  // the listing early and is not reported: the entries already returned stand.
  const char* next() noexcept;

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;
  UniqueFd fd_;
  ListingEnd end_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool done_ = false;
  alignas(8) char buf_[kBufferBytes];
};

// Whether something is at `path`: false when nothing is (the path or a folder on it is missing),
// an error when the question cannot be answered (no permission on the way, a loop of links...).
// With FollowLinks::yes a link counts only when its target exists.
Result<bool> exists(const std::string& path, FollowLinks follow);

// The absolute path of `path` with every symbolic link, "." and ".." resolved (the folder the
// kernel would reach), or `error_text` of the reason. The item must exist.
Result<std::string> real_path(const std::string& path);

// An error as a person reads it: plain words first, then the system's own text and the error
// number in parentheses: "That folder does not exist (No such file or directory, os error 2)".
std::string error_text(std::string_view plain, int err);

// `error_text` with the plain words for the error number alone ("It does not exist (No such file
// or directory, os error 2)"), for a failure that nothing more is known of.
std::string error_text(int err);

// The part in parentheses: the system's description and the number ("No such file or directory,
// os error 2").
std::string system_text(int err);

}  // namespace kestrin::platform
