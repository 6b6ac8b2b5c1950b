/*
 * Builds real folder trees, runs system programs on them and turns the answers into maps a scan
 * can be compared with. TempTree's makers create entries below one temporary root, which the
 * destructor deletes, or keeps after a failure. The du, find, mkfs and loop-mount helpers and the
 * tree's cleanup go through run(), which forks a program found at a fixed path and collects its
 * output and status. Paths printed by du and find become map keys as lossy UTF-8 text, as by_path
 * does with its root path, so results can be looked up side by side. Many helpers record a failed
 * expectation and still return a value, so callers go on after an error.
 */
#include "support/support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "scanner/scan_tree.h"
#include "util/path.h"
#include "util/text.h"

// POSIX leaves this declaration to the program; run() reads it to build the child's environment.
extern char** environ;

namespace kestrin::test {

const std::vector<std::string>& view_keys() {
  static const std::vector<std::string> keys = {
      "name",  "path",       "size",     "shared",          "is_dir",
      "tier",  "rule_name",  "children", "truncated_count", "truncated_size",
      "loose", "unreadable", "touched"};
  return keys;
}

const std::vector<std::string>& explanation_keys() {
  static const std::vector<std::string> keys = {"path",
                                                "name",
                                                "size",
                                                "shared",
                                                "is_dir",
                                                "tier",
                                                "title",
                                                "what",
                                                "regenerates",
                                                "cleaner_display",
                                                "owner",
                                                "owner_installed",
                                                "modified_days",
                                                "protected",
                                                "cleanable",
                                                "from_rule",
                                                "cleaner_runs",
                                                "cleaner_missing",
                                                "cautious_inside",
                                                "kept_reason",
                                                "grew",
                                                "came_back"};
  return keys;
}

std::string make_temp_dir(std::string_view prefix) {
  std::string base = ::testing::TempDir();
  if (base.empty() || base.back() != '/') base += '/';
  // mkdtemp replaces the six X's in place, so this has to be a writable string; afterwards it
  // holds the name of the folder made.
  std::string pattern = base + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return {};
  }
  // A temporary folder reached through a symbolic link (TMPDIR=/tmp on a system where /tmp
  // links elsewhere) would make every path a scan reports differ from the one the test built.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(pattern, ec);
  // The folder exists by now, so when its path cannot be resolved the unresolved one is still a
  // usable answer.
  return ec ? pattern : real.string();
}

TempTree::TempTree() : root_(make_temp_dir("kestrin-test")) {
  // mkdtemp creates the folder with mode 0700, which would shut out a child running as another
  // user.
  if (!root_.empty()) ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
  if (root_.empty()) return;
  // This asks about the test running now, so any failed expectation in it keeps the tree, even one
  // that has nothing to do with the files.
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept the test tree at " << root_ << "\n";
    return;
  }
  // coreutils cope with closed folders (as root) and with paths too long for one call.
  run({"/bin/chmod", "-R", "u+rwx", root_});
  // The chmod has to come first: an unprivileged rm cannot empty a folder that lacks write or
  // search permission for its owner.
  run({"/bin/rm", "-rf", root_});
}

std::string TempTree::dir(const std::string& rel, unsigned mode) const {
  const std::string p = *this / rel;
  // The umask may take bits away from mkdir's mode, so the mode asked for is set by a separate
  // chmod. That also allows closed folders, such as mode 0.
  EXPECT_EQ(::mkdir(p.c_str(), 0755), 0) << p << ": " << std::strerror(errno);
  ::chmod(p.c_str(), mode);
  return p;
}

std::string TempTree::file(const std::string& rel, std::size_t bytes) const {
  // Real bytes are written instead of stretching the file to its size, so it holds data and no
  // hole.
  return file_text(rel, std::string(bytes, 'x'));
}

std::string TempTree::file_text(const std::string& rel, const std::string& content) const {
  const std::string p = *this / rel;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // string; hence an expectation followed by an explicit return.
  EXPECT_GE(fd, 0) << p << ": " << std::strerror(errno);
  if (fd < 0) return p;
  // One write has to take the whole content: a short write fails the test and is not continued.
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  return p;
}

std::string TempTree::allocated(const std::string& rel, std::uint64_t bytes) const {
  const std::string p = *this / rel;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << p << ": " << std::strerror(errno);
  if (fd < 0) return p;
  // posix_fallocate returns the error number and leaves errno alone, so errno is not printed here.
  // A length of 0 is refused with EINVAL and therefore fails the test.
  EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(bytes)), 0) << p;
  ::close(fd);
  return p;
}

std::string TempTree::link(const std::string& rel, const std::string& target) const {
  const std::string p = *this / rel;
  // The target is stored as given: it is not put below the root and need not exist, so dangling
  // links can be made.
  EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p << ": " << std::strerror(errno);
  return p;
}

std::string TempTree::hard_link(const std::string& rel, const std::string& existing_rel) const {
  const std::string p = *this / rel;
  // Both names are taken relative to the root. The leading :: matters, because a plain link would
  // find the member function of that name.
  EXPECT_EQ(::link((*this / existing_rel).c_str(), p.c_str()), 0)
      << p << ": " << std::strerror(errno);
  return p;
}

std::string TempTree::fifo(const std::string& rel) const {
  const std::string p = *this / rel;
  EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0) << p << ": " << std::strerror(errno);
  return p;
}

std::uint64_t blocks_of(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  // On Linux these are units of 512 bytes, whatever the filesystem's block size. A path that
  // cannot be examined gives 0 above, the same answer as a file without blocks.
  return static_cast<std::uint64_t>(st.st_blocks);
}

namespace {

// Reads both pipes to their end, closes them, returns the first one's bytes and appends the second
// one's to `err`. They are polled together because a child that fills one pipe while the parent
// waits on the other would block, and neither would move again.
std::string drain_both(int out_fd, int err_fd, std::string& err) {
  std::string out;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors and reports no events for them, so setting fd to -1 below
      // retires a finished pipe. Any event leads to a read, not just POLLIN, because a closed pipe
      // may report only POLLHUP.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return out;
}

}  // namespace

Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        As as) {
  // Everything the child needs is built before fork: between fork and exec a threaded parent's
  // child may only make async-signal-safe calls.
  std::vector<std::string> env_strings;
  // Inherited variables that `env` overrides are left out, so the child does not get both values.
  // With HOME in `env`, our own HOME entry is skipped and the new one is appended below.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string key(entry.substr(0, entry.find('=')));
    if (!env.contains(key)) env_strings.emplace_back(entry);
  }
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  // execve wants null-terminated arrays of writable pointers. They point into the strings
  // themselves, so env_strings and args must not change once their pointers are taken.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // Only root can become someone else; an unprivileged test runs the child as itself, and the
  // permission bits the tests rely on stop it just the same.
  const bool drop_to_nobody = as == As::nobody && ::geteuid() == 0;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the program, while the copies dup2 makes
  // lose that flag and survive exec. A failure here leaves status at -1, a value no finished child
  // produces.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // A program that reads its input gets end of file at once instead of waiting on the terminal.
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    if (drop_to_nobody) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. Status 125 means this step failed and 127 that exec failed; _exit skips the exit
      // handlers and stream buffers copied from the parent.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(125);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Ran ran;
  // End of file arrives only when every write end is closed, hence the parent's two closes above.
  // The output is drained before waitpid because a child stuck on a full pipe would never exit. A
  // grandchild that keeps the output open delays the return too.
  ran.out = drain_both(out_pipe[0], err_pipe[0], ran.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 128 + 9 = 137.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

std::uint64_t du_alone(const std::string& dir, const std::vector<std::string>& excluded) {
  // -s prints one total, -x stays on one filesystem and -B1 gives allocated space in bytes.
  std::vector<std::string> argv = {"/usr/bin/du", "-sxB1"};
  for (const std::string& name : excluded) argv.push_back("--exclude=" + name);
  argv.push_back(dir);
  const Ran ran = run(argv);
  EXPECT_EQ(ran.status, 0) << ran.err;
  // du prints the number, a tab and the path; stoull stops at the tab. After a failed run the 0
  // comes with a failed expectation, so it is not mistaken for an empty folder.
  return ran.status == 0 ? std::stoull(ran.out) : 0;
}

std::map<std::string, std::uint64_t> du_folders_every_link(const std::string& dir) {
  // -0 ends each record with a NUL, so a newline in a name cannot split it. -l counts an inode
  // again for each of its names.
  const Ran ran = run({"/usr/bin/du", "-0", "-xlB1", dir});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::map<std::string, std::uint64_t> out;
  for (std::size_t start = 0; start < ran.out.size();) {
    std::size_t end = ran.out.find('\0', start);
    if (end == std::string::npos) end = ran.out.size();
    const std::string line = ran.out.substr(start, end - start);
    start = end + 1;
    // Only the first tab separates the number from the path; later ones belong to the name.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[util::text::lossy_utf8(line.substr(tab + 1))] = std::stoull(line.substr(0, tab));
  }
  return out;
}

std::map<std::string, std::uint64_t> du_folders(const std::string& dir,
                                                const std::vector<std::string>& excluded) {
  // One du run counts an inode at the first folder where it meets it: each folder's own answer
  // comes from one listing of every entry instead (find reaches any depth and path length).
  const Ran ran = run({"/usr/bin/find", dir, "-xdev", "-printf", "%D %y %i %n %b %p\\0"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  struct Folder {
    std::uint64_t bytes = 0;
    std::unordered_set<std::uint64_t> inodes;  // linked ones counted here
  };
  std::map<std::string, Folder> folders;  // by raw path
  std::string root_dev;
  for (std::size_t start = 0; start < ran.out.size();) {
    std::size_t end = ran.out.find('\0', start);
    if (end == std::string::npos) end = ran.out.size();
    std::istringstream line(ran.out.substr(start, end - start));
    start = end + 1;
    std::string dev, type;
    std::uint64_t ino = 0, nlink = 0, blocks = 0;
    line >> dev >> type >> ino >> nlink >> blocks;
    // Drops the one space left before the path. Reading on with >> would instead cut the path at
    // its first space.
    line.get();
    std::string p;
    std::getline(line, p, '\0');
    // find prints the starting folder before its contents, so the first record sets the device
    // that the others have to match.
    if (root_dev.empty()) root_dev = dev;
    // The check is needed in spite of -xdev, which keeps find from descending into a mount point
    // but still lists the mount point itself.
    if (dev != root_dev) continue;  // as du -x: a mount point is left out, and all below it
    const auto below =
        util::path::relative_components(p, dir).value_or(std::vector<std::string_view>{});
    // Only components below `dir` are compared, so an excluded name higher up in the path does not
    // empty the result.
    if (std::any_of(below.begin(), below.end(), [&](std::string_view part) {
          return std::find(excluded.begin(), excluded.end(), part) != excluded.end();
        }))
      continue;  // as du --exclude=NAME: the entry and everything below it
    // A folder's link count does not stand for other names it has, so folders are never treated as
    // shared.
    const bool linked = type != "d" && nlink > 1;
    // Adds the entry to each folder from its own (a folder counts in itself) up to `dir`. A file
    // of 8 blocks at dir/a/b/x adds 8 * 512 = 4096 bytes to dir/a/b, dir/a and dir.
    for (std::string at = type == "d" ? p : std::string(util::path::parent(p).value_or(dir));;) {
      Folder& folder = folders[at];
      // Each folder remembers the linked inodes it has counted. With names a/x and b/x for one
      // inode of 4096 bytes, a and b get 4096 each and their parent gets 4096, not 8192.
      if (!linked || folder.inodes.insert(ino).second) folder.bytes += blocks * 512;
      if (at == dir) break;
      at = std::string(util::path::parent(at).value_or(dir));
    }
  }
  std::map<std::string, std::uint64_t> out;
  for (const auto& [p, folder] : folders) out[util::text::lossy_utf8(p)] = folder.bytes;
  EXPECT_EQ(out[util::text::lossy_utf8(dir)], du_alone(dir, excluded)) << dir;
  // On a small tree du itself answers for every folder, each run on that folder alone.
  if (folders.size() <= 40) {
    for (const auto& [p, folder] : folders) EXPECT_EQ(folder.bytes, du_alone(p, excluded)) << p;
  }
  return out;
}

void link_entry(const std::string& existing, const std::string& name) {
  // Flags of 0 give a symbolic link itself another name instead of following it. ASSERT leaves
  // only this function; the caller carries on.
  ASSERT_EQ(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0), 0) << name;
}

void make_tree(const TempTree& t, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string kind, p, more;
    // Words end at white space, so paths here cannot contain any. Lines are carried out in order:
    // a folder goes before its contents and an entry before its second name, as in "dir a", "file
    // a/x 4096", "name b a/x". A "file" line without a number makes stoul throw.
    words >> kind >> p >> more;
    if (kind == "dir") t.dir(p);
    if (kind == "file") t.file(p, std::stoul(more));
    if (kind == "large") t.allocated(p, scanner::kLargeFileBytes);
    if (kind == "symlink") t.link(p, std::string(200, 'x'));  // long enough to take a block
    if (kind == "fifo") t.fifo(p);
    if (kind == "name") link_entry(t / more, t / p);
  }
}

std::map<std::string, std::uint64_t> shared_folders(const std::string& dir) {
  const Ran ran = run({"/usr/bin/find", dir, "-xdev", "-printf", "%y %i %n %b %p\\0"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  struct Inode {
    std::uint64_t nlink = 0, bytes = 0;
    std::vector<std::string> names;
  };
  std::map<std::uint64_t, Inode> linked;
  std::vector<std::string> folders;
  for (std::size_t start = 0; start < ran.out.size();) {
    std::size_t end = ran.out.find('\0', start);
    if (end == std::string::npos) end = ran.out.size();
    std::istringstream line(ran.out.substr(start, end - start));
    start = end + 1;
    std::string type, p;
    std::uint64_t ino = 0, nlink = 0, blocks = 0;
    line >> type >> ino >> nlink >> blocks;
    line.get();
    std::getline(line, p, '\0');
    if (type == "d") {
      folders.push_back(p);
    } else if (nlink > 1) {
      Inode& inode = linked[ino];
      inode.nlink = nlink;
      inode.bytes = blocks * 512;
      inode.names.push_back(p);
    }
  }
  std::map<std::string, std::uint64_t> out;
  for (const std::string& folder : folders) {
    // Taking the reference creates the entry, so a folder that shares nothing is listed with 0.
    std::uint64_t& shared = out[util::text::lossy_utf8(folder)];
    for (const auto& [ino, inode] : linked) {
      const auto below = std::count_if(inode.names.begin(), inode.names.end(), [&](const auto& n) {
        return util::path::has_prefix(n, folder) && !util::path::equal(n, folder);
      });
      // An inode counts when some but not all of its names are below the folder. With 3 links, a
      // folder holding 2 of them adds the bytes once and one holding all 3 adds nothing. Names
      // outside `dir` are part of nlink, so they show up for `dir` itself as well.
      if (below > 0 && static_cast<std::uint64_t>(below) < inode.nlink) shared += inode.bytes;
    }
  }
  return out;
}

std::string make_ext4_image(const std::string& image, const std::string& size) {
  // -F makes mkfs accept a plain file instead of a block device, and the size lets it create that
  // file.
  const Ran made = run({"/sbin/mkfs.ext4", "-q", "-F", image, size});
  return made.status == 0 ? std::string() : "mkfs.ext4 failed: " + made.err;
}

ScratchMount::ScratchMount(Mounted what, std::string where, const std::string& source)
    : where_(std::move(where)) {
  if (what == Mounted::image_read_only || what == Mounted::image) {
    // Images go through the mount program because it sets up the loop device; the other kinds take
    // a single system call.
    const Ran mounted =
        run({"/bin/mount", "-o", what == Mounted::image ? "loop" : "loop,ro", source, where_});
    ok_ = mounted.status == 0;
    if (!ok_) why_ = "mounting a loop device is not allowed here: " + mounted.err;
    return;
  }
  // For tmpfs the first argument is only a label and `source` is not used; a bind mount ignores
  // the type and the options.
  ok_ = (what == Mounted::tmpfs
             ? ::mount("kestrin-test", where_.c_str(), "tmpfs", 0, "size=1m")
             : ::mount(source.c_str(), where_.c_str(), nullptr, MS_BIND, nullptr)) == 0;
  if (!ok_) why_ = std::string("mounting is not permitted here: ") + std::strerror(errno);
}

ScratchMount::~ScratchMount() {
  // Only a mount made by this object is undone; otherwise one that was already at that place could
  // be detached.
  if (ok_) ::umount2(where_.c_str(), MNT_DETACH);
}

Scanned scan(const std::string& dir, const std::vector<std::string>& skip) {
  platform::Meta meta;
  EXPECT_EQ(platform::stat_path(dir, meta), 0) << dir;
  // Fresh counters for each call, so the numbers copied out below belong to this scan alone.
  scanner::ScanCounters counters;
  Scanned out;
  out.tree = scanner::scan_dir(dir, meta, counters, skip);
  out.entries = counters.entries.load();
  out.errors = counters.errors.load();
  out.bytes = counters.bytes.load();
  out.from_disk = counters.from_disk;
  out.listing_limit = counters.listing_limit;
  return out;
}

std::optional<scanner::Node> scan_again(const std::string& dir) {
  scanner::ScanCounters counters;
  auto node = scanner::scan_tree(dir, counters);
  if (!node) return std::nullopt;
  node->name = util::path::file_name(dir).value_or("");
  return std::move(*node);
}

namespace {
// Writes a node before its children and keeps their stored order, so the same nodes in another
// order give another digest. A folder t of 8192 bytes holding a file a of 4096 gives "/t 8192 d"
// and "/t/a 4096 f", one per line.
void digest_into(const scanner::Node& node, const std::string& at, std::string& out) {
  const std::string p = at + "/" + node.name;
  out += p + " " + std::to_string(node.size) + (node.is_dir ? " d\n" : " f\n");
  for (const auto& child : node.children) digest_into(child, p, out);
}
}  // namespace

std::string digest(const scanner::Node& tree) {
  std::string out;
  digest_into(tree, "", out);
  return out;
}

namespace {
void collect(const scanner::Node& node, const std::string& p,
             std::map<std::string, const scanner::Node*>& out) {
  // The map points into the tree, so it is valid only while the tree lives and its child lists
  // stay unchanged.
  out[p] = &node;
  for (const scanner::Node& child : node.children)
    collect(child, util::path::join(p, child.name), out);
}
}  // namespace

std::map<std::string, const scanner::Node*> by_path(const scanner::Node& tree,
                                                    const std::string& root_path) {
  std::map<std::string, const scanner::Node*> out;
  // The root is filed under `root_path` and its own name is not used; names of deeper nodes are
  // joined to that.
  collect(tree, util::text::lossy_utf8(root_path), out);
  return out;
}

}  // namespace kestrin::test
