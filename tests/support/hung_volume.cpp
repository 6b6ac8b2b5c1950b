/*
 * Serves a FUSE mount from a thread that speaks the kernel protocol directly and withholds statfs
 * replies until told to give them. The constructor opens the device, mounts and only then starts
 * the thread; serve() reads one request at a time and replies through the same descriptor.
 * Requests held back are kept by their unique id under mutex_, which the thread shares with
 * release() and asked(). Teardown must release, unmount, join and close in that order.
 */
#include "support/hung_volume.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrin::test {

HungFuse::HungFuse(std::string where, Figures figures)
    : where_(std::move(where)), figures_(figures) {
  fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    why_ = std::string("/dev/fuse: ") + std::strerror(errno);
    return;
  }
  // The kernel reads rootmode as octal: 40000 is S_IFDIR, a directory.
  const std::string options = "fd=" + std::to_string(fd_) +
                              ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                              ",group_id=" + std::to_string(::getgid());
  if (::mount("kestrin-hung", where_.c_str(), "fuse.kestrin-hung", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    // errno is saved as text before close(), which may change it. The descriptor is closed here
    // because the destructor returns early when ok_ is false.
    why_ = "mount fuse: " + std::string(std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    return;
  }
  ok_ = true;
  server_ = std::thread([this] { serve(); });
}

HungFuse::~HungFuse() {
  if (!ok_) return;
  // Callers still blocked in statfs would keep the mount in use, and the join below would not
  // return.
  release();
  // Once the last user of the mount is gone, the kernel ends the connection and serve()'s read
  // fails with ENODEV.
  ::umount2(where_.c_str(), MNT_DETACH);
  server_.join();
  ::close(fd_);
}

// Under the lock a request is either already in held_ and swapped out here, or finds released_ set
// and is answered by serve(), so none is answered twice. A second call finds held_ empty.
void HungFuse::release() {
  std::vector<std::uint64_t> held;
  {
    const std::lock_guard lock(mutex_);
    released_ = true;
    held.swap(held_);
  }
  for (const std::uint64_t unique : held) answer_statfs(unique);
}

int HungFuse::asked() const {
  const std::lock_guard lock(mutex_);
  return asked_;
}

void HungFuse::reply(std::uint64_t unique, int error, const void* body, std::size_t size) {
  fuse_out_header out{};
  out.len = static_cast<std::uint32_t>(sizeof out + size);
  // FUSE wants the negated errno and a length that includes the 16-byte header: a bare ENOENT
  // reply has error -2 and len 16.
  out.error = -error;
  out.unique = unique;
  iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(body), size}};
  (void)::writev(fd_, parts, size > 0 ? 2 : 1);
}

void HungFuse::answer_statfs(std::uint64_t unique) {
  fuse_statfs_out out{};
  out.st.blocks = figures_.blocks;
  out.st.bfree = figures_.free;
  out.st.bavail = figures_.available;
  out.st.bsize = figures_.block_size;
  out.st.frsize = figures_.block_size;
  out.st.namelen = 255;
  reply(unique, 0, &out, sizeof out);
}

void HungFuse::serve() {
  // The kernel refuses reads into less than FUSE_MIN_READ_BUFFER bytes.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == ENOENT) continue;  // ENOENT: a request taken back
      return;                                           // ENODEV: unmounted
    }
    if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
    fuse_in_header in{};
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* arg = buffer.data() + sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init{};
        // The kernel's fuse_init_in may be shorter or longer than this one; what it did not send
        // stays zero.
        std::memcpy(&init, arg, std::min(sizeof init, static_cast<std::size_t>(got) - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        out.max_write = 4096;
        out.time_gran = 1;
        reply(in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr.ino = FUSE_ROOT_ID;
        out.attr.mode = S_IFDIR | 0755;
        out.attr.nlink = 2;
        reply(in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        reply(in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_RELEASEDIR:
      case FUSE_ACCESS:
      case FUSE_FLUSH:
        reply(in.unique, 0, nullptr, 0);
        break;
      case FUSE_STATFS: {
        std::unique_lock lock(mutex_);
        ++asked_;
        // Without a reply the caller stays blocked in the kernel, while the loop goes on to serve
        // other requests.
        if (!released_) {
          held_.push_back(in.unique);
          break;
        }
        lock.unlock();
        answer_statfs(in.unique);
        break;
      }
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // answered by no reply
      case FUSE_LOOKUP:
        reply(in.unique, ENOENT, nullptr, 0);
        break;
      default:
        reply(in.unique, ENOSYS, nullptr, 0);
    }
  }
}

}  // namespace kestrin::test
