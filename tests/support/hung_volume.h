#pragma once
// A real filesystem that does not answer: a FUSE mount served by a thread of the test that
// answers every request at once except `statfs`, which it holds until release(), as a network
// filesystem whose server is gone holds it. Speaks the kernel's FUSE protocol on /dev/fuse
// itself, so it needs no library; needs the power to mount (root, in CI) and /dev/fuse.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::test {

class HungFuse {
 public:
  // What statfs answers once released: `blocks` blocks of `block_size` bytes, `free` of them free
  // and `available` free to any user.
  struct Figures {
    std::uint64_t blocks = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;
    std::uint32_t block_size = 4096;
  };

  // Mounts an empty folder at `where` (which must exist) while this lives. ok() says whether it
  // was granted, why() what the system answered.
  HungFuse(std::string where, Figures figures);
  // Releases, unmounts and waits for the serving thread.
  ~HungFuse();
  HungFuse(const HungFuse&) = delete;
  HungFuse& operator=(const HungFuse&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  // Answers the statfs requests held, and every later one at once.
  void release();
  // How many statfs requests have arrived.
  int asked() const;

 private:
  void serve();
  void reply(std::uint64_t unique, int error, const void* body, std::size_t size);
  void answer_statfs(std::uint64_t unique);

  std::string where_;
  Figures figures_;
  int fd_ = -1;
  bool ok_ = false;
  std::string why_;
  mutable std::mutex mutex_;
  bool released_ = false;
  int asked_ = 0;
  std::vector<std::uint64_t> held_;  // statfs requests not answered yet
  std::thread server_;
};

}  // namespace kestrin::test
