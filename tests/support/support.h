#pragma once
// Helpers for tests that work on real trees: temporary folders, file makers, running programs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/node.h"
#include "scanner/scan.h"

namespace kestrin::test {

// The keys of the explanation record, in the order it writes them.
const std::vector<std::string>& explanation_keys();

// The keys of a view record (`subtree`), in their documented order.
const std::vector<std::string>& view_keys();

// A new empty folder "<prefix>-XXXXXX" in the test temporary folder; empty (with a failed test)
// when it cannot be made. The one place tests make temporary folders.
std::string make_temp_dir(std::string_view prefix);

// A fresh folder under the system temporary folder (a real disk here, not tmpfs), mode 755 so
// that an unprivileged child can read it. Removed at the end unless the test failed; then its
// path is printed so the tree can be looked at.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string operator/(const std::string& rel) const { return root_ + "/" + rel; }

  // Makers; parents must exist. Each fails the test on error.
  std::string dir(const std::string& rel, unsigned mode = 0755) const;
  std::string file(const std::string& rel, std::size_t bytes) const;
  std::string file_text(const std::string& rel, const std::string& content) const;
  // A file whose space is reserved with fallocate: `bytes` should be a multiple of the block size.
  std::string allocated(const std::string& rel, std::uint64_t bytes) const;
  std::string link(const std::string& rel, const std::string& target) const;
  std::string hard_link(const std::string& rel, const std::string& existing_rel) const;
  std::string fifo(const std::string& rel) const;

 private:
  std::string root_;
};

// Another name `name` of the entry `existing` (a hard link, whatever its kind); fails the test
// when it cannot be made.
void link_entry(const std::string& existing, const std::string& name);

// Makes a tree in `t` from lines of "dir PATH", "file PATH BYTES", "large PATH" (a file of
// kLargeFileBytes), "symlink PATH", "fifo PATH" and "name PATH EXISTING" (another name of the
// entry EXISTING), paths relative to the tree.
void make_tree(const TempTree& t, const std::vector<std::string>& lines);

// Allocated blocks of `path` (not following links).
std::uint64_t blocks_of(const std::string& path);

struct Ran {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

enum class As { self, nobody };

// Runs `argv` (argv[0] a path) with the environment `env` added to ours (an empty value sets
// the variable to ""), capturing standard output and error. With As::nobody a test running as
// root drops the child to uid and gid 65534 before exec; an unprivileged test, already bound by
// permission bits, runs it as itself.
Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        As as = As::self);

// What `du -sxB1` answers for each folder of `dir` run on that folder alone: its allocated bytes,
// an inode with several names counted once wherever below the folder they are (paths as lossy
// UTF-8 text). Checked against du itself for the root, and for every folder of a small tree.
// An entry named one of `excluded` is left out with all below it, as du's --exclude=NAME does.
std::map<std::string, std::uint64_t> du_folders(const std::string& dir,
                                                const std::vector<std::string>& excluded = {});

// For each folder of `dir`: the bytes of its hard-linked entries (each inode once) whose link
// count is above the names of the inode below that folder, from one `find` listing: what names
// elsewhere keep on the disk when the folder goes.
std::map<std::string, std::uint64_t> shared_folders(const std::string& dir);

// What a ScratchMount mounts.
enum class Mounted {
  tmpfs,            // a small tmpfs
  bind,             // a bind mount of the folder `source`
  image_read_only,  // the filesystem image `source`, read-only, through a loop device
  image,            // the filesystem image `source`, writable, through a loop device
};

// A filesystem mounted at the folder `where` while this lives. Unmounted when it goes, lazily,
// so that nothing stays mounted after a test that failed with a folder open there. Needs the
// power to mount (root, in CI); ok() says whether it was granted, why() what the system answered.
class ScratchMount {
 public:
  ScratchMount(Mounted what, std::string where, const std::string& source = {});
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string where_;
  std::string why_;
  bool ok_ = false;
};

// Makes an empty ext4 filesystem image of `size` ("8M") at `image`, for Mounted::image. Answers
// mkfs.ext4's error, or "" once it is made.
std::string make_ext4_image(const std::string& image, const std::string& size);

// du -xlB1 of `dir`: every folder's allocated bytes with every hard link counted in full.
std::map<std::string, std::uint64_t> du_folders_every_link(const std::string& dir);

// `du -sxB1 dir` (with --exclude=NAME for each of `excluded`): the allocated bytes of `dir`, each
// inode counted once.
std::uint64_t du_alone(const std::string& dir, const std::vector<std::string>& excluded = {});

struct Scanned {
  scanner::Node tree;
  std::uint64_t entries = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;  // ScanCounters::bytes, as the progress reports last saw them
  bool from_disk = false;   // ScanCounters::from_disk
  int listing_limit = 0;    // ScanCounters::listing_limit
};

// scan_dir of `dir` with its own metadata, the way a scan job starts it.
Scanned scan(const std::string& dir, const std::vector<std::string>& skip = {});

// What a clean's rescan puts in the tree for the folder `dir`: scan_tree of it, named after its
// last component; none when it cannot be scanned (it is gone).
std::optional<scanner::Node> scan_again(const std::string& dir);

// Every node's path, size and folder flag, in tree order: equal digests mean equal trees.
std::string digest(const scanner::Node& tree);

// Every node of `tree` by full path (the root at `root_path`), with folder paths as text.
std::map<std::string, const scanner::Node*> by_path(const scanner::Node& tree,
                                                    const std::string& root_path);

}  // namespace kestrin::test
