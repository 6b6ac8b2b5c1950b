/*
 * Opens a folder and reads its filesystem's block counts through that one descriptor, as byte
 * figures or an Error.
 */
#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs.h"
#include "platform/volume_system.h"

namespace kestrin::platform {
namespace {

// `blocks` x `size`, or none past 64 bits: a figure is never shown wrapped round.
bool bytes(std::uint64_t blocks, std::uint64_t size, std::uint64_t& out) {
  return !__builtin_mul_overflow(blocks, size, &out);
}

}  // namespace

Result<UniqueFd> open_volume_folder(const std::string& dir) {
  // c_str() would end at the NUL, so "a\0b" would open "a".
  if (dir.find('\0') != std::string::npos) return Error{error_text(ENOENT)};  // names no file
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Error{error_text(errno)};
  return fd;
}

Result<DiskStats> statvfs_figures(int fd) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return Error{error_text(errno)};
  // Unsigned: were f_bfree the larger, the difference would wrap to a huge count.
  const std::uint64_t in_use = vfs.f_blocks > vfs.f_bfree ? vfs.f_blocks - vfs.f_bfree : 0;
  DiskStats out;
  // With 4096-byte blocks, f_blocks 1000 and f_bfree 300 give total 4096000 and used 2867200.
  if (!bytes(vfs.f_blocks, vfs.f_frsize, out.total) ||
      !bytes(vfs.f_bavail, vfs.f_frsize, out.free) || !bytes(in_use, vfs.f_frsize, out.used))
    return Error{"the filesystem reports more bytes than can be counted"};
  return out;
}

}  // namespace kestrin::platform
