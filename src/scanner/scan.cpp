#include "scanner/scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/fs.h"
#include "scanner/entry.h"
#include "scanner/links.h"
#include "scanner/ramp.h"
#include "scanner/task_pool.h"
#include "util/text.h"

namespace kestrin::scanner {
namespace {

// How many listed folders a scan keeps open at once so that their subfolders are opened by name
// relative to them: resolving one name instead of the whole path saves the kernel a lookup per
// component of every folder's path. Past the budget a folder closes after its listing and its
// subfolders are opened by path, so deep and wide trees cannot run the process out of
// descriptors.
constexpr int kHeldFolders = 256;

// How many entries a thread counts before it adds them to the shared counts.
constexpr std::uint64_t kPublishEvery = 256;

// The entries and bytes that the threads of a scan have counted and not yet added to the shared
// counts, one tally per thread slot of the pool, each on a cache line of its own: a counter that
// every thread wrote for every folder would keep its line moving between the cores.
class Tallies {
 public:
  explicit Tallies(ScanCounters& shared) : shared_(shared), tallies_(task_pool_slots()) {}
  Tallies(const Tallies&) = delete;
  Tallies& operator=(const Tallies&) = delete;
  // Every count reaches the shared ones: the scan's tasks have all returned by then.
  ~Tallies() {
    for (Tally& tally : tallies_) publish(tally);
  }

  // Adds `n` entries holding `bytes` counted by the running thread. The bytes go with the
  // entries, so the shared byte count lags its entries by as little.
  void add(std::uint64_t n, std::uint64_t bytes) {
    Tally& tally = tallies_[task_pool_slot()];
    tally.bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (tally.count.fetch_add(n, std::memory_order_relaxed) + n >= kPublishEvery) publish(tally);
  }

 private:
  struct alignas(64) Tally {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> bytes{0};
  };

  void publish(Tally& tally) {
    shared_.entries.fetch_add(tally.count.exchange(0, std::memory_order_relaxed),
                              std::memory_order_relaxed);
    shared_.bytes.fetch_add(tally.bytes.exchange(0, std::memory_order_relaxed),
                            std::memory_order_relaxed);
  }

  ScanCounters& shared_;
  std::vector<Tally> tallies_;
};

struct Context {
  std::int64_t root_dev;
  const MountPoints& mounts;
  ScanCounters& counters;
  const SkipRules& skip;
  const NotedNames& noted;
  std::atomic<int>& held;  // folders kept open, at most kHeldFolders
  Tallies& tallies;
  platform::ListingEnd listing_end;  // one filesystem for every listed folder: the root's
  ListingGate* gate;                 // for a walk read from the disk, otherwise null
};

struct Subfolder {
  std::string path;
  std::string name;  // as text
  std::int64_t mtime;
  std::uint64_t blocks;
  std::uint64_t ino;
};

// A listed folder's descriptor, kept while its subfolders are scanned; counts against the
// scan's budget of open folders. Opened, and closed, by one thread; threads of another
// descriptor table (task_pool_descriptor_table) cannot use it.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&& other) noexcept
      : fd_(std::move(other.fd_)),
        held_(std::exchange(other.held_, nullptr)),
        table_(other.table_) {}
  HeldFolder& operator=(HeldFolder&&) = delete;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() { reset(); }

  // The descriptor where the running thread can use it, otherwise -1 (open by path instead).
  int fd() const { return table_ == task_pool_descriptor_table() ? fd_.get() : -1; }

  // Keeps `fd` open when the budget allows, otherwise closes it.
  void keep(int fd, std::atomic<int>& held) {
    if (held.fetch_add(1, std::memory_order_relaxed) < kHeldFolders) {
      fd_.reset(fd);
      held_ = &held;
      table_ = task_pool_descriptor_table();
      return;
    }
    held.fetch_sub(1, std::memory_order_relaxed);
    ::close(fd);
  }

  void reset() {
    if (held_ == nullptr) return;
    fd_.reset();
    held_->fetch_sub(1, std::memory_order_relaxed);
    held_ = nullptr;
  }

 private:
  platform::UniqueFd fd_;
  std::atomic<int>* held_ = nullptr;
  std::uint64_t table_ = 0;
};

// A listing's place in the gate of a walk read from the disk, held while it runs.
class GatePass {
 public:
  explicit GatePass(ListingGate* gate) : gate_(gate) {
    if (gate_ != nullptr) gate_->enter();
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  ~GatePass() {
    if (gate_ != nullptr) gate_->leave(entries);
  }
  std::uint64_t entries = 0;  // listed so far

 private:
  ListingGate* gate_;
};

// One folder's listing, read completely before any subfolder is entered.
struct Listing {
  std::uint64_t loose = 0;        // bytes of the entries without a node of their own and one link
  std::uint64_t loose_count = 0;  // entries without a node of their own, linked ones included
  std::vector<HardLink> links;    // the entries without a node and with more than one link
  std::uint8_t noted = 0;         // the folder's Node::noted
  std::int64_t touched = INT64_MIN;  // the newest mtime of the entries without a node
  std::vector<Subfolder> subfolders;
  std::vector<Node> finished;  // large files and leaf folders, in listing order
  HeldFolder folder;           // open while there are subfolders, budget allowing
};

// Opens the folder at `path` for listing: by its name inside the open folder `parent_fd` when
// there is one, otherwise by its whole path.
int open_folder(int parent_fd, const std::string& path) {
  if (parent_fd < 0) return platform::open_dir(path, platform::FollowLinks::no);
  const std::size_t slash = path.rfind('/');
  return platform::open_dir_at(parent_fd, path.c_str() + slash + 1);
}

void write_stderr(const std::string& line) {
  // One write per line so that lines from parallel tasks never interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The "EPERM" diagnostic for a folder that a permission failure keeps closed. The variable is
// read at every failure so that it can be switched on while the process runs.
void log_closed(int err, const std::string& path) {
  if (err != EPERM && err != EACCES) return;
  if (std::getenv("KESTRIN_LOG_EPERM") == nullptr) return;
  write_stderr("EPERM " + util::text::lossy_utf8(path) + "\n");
}

// How many entries of a long listing are counted before they go to the thread's tally.
constexpr std::uint64_t kTallyEvery = 256;

// Lists the folder at `path` (opened inside `parent_fd` when that is open) and reads the metadata
// of every entry. Returns 0, or the error number when the folder cannot be opened. Kept apart from
// the recursion so that the listing buffer is released before any subfolder is entered; the
// folder's descriptor stays open for its subfolders only within the scan's budget (HeldFolder).
[[gnu::noinline]] int list_folder(const Context& ctx, int parent_fd, const std::string& path,
                                  Listing& out) {
  GatePass pass(ctx.gate);
  const int fd = open_folder(parent_fd, path);
  if (fd < 0) return -fd;
  platform::DirListing listing(fd, ctx.listing_end);
  ScanCounters& counters = ctx.counters;
  std::string full_path;
  // A link (or any entry but a file or folder) with a noted name leaves the folder's marks
  // unknown: whether a link counts depends on its target, which the disk is asked about.
  bool others_noted = false;
  // Entries and their bytes are counted here and go to the thread's tally once per folder, or
  // in batches.
  std::uint64_t counted = 0;
  std::uint64_t bytes = 0;
  const auto tally = [&] {
    ctx.tallies.add(counted, bytes);
    pass.entries += counted;
    counted = 0;
    bytes = 0;
  };
  while (const char* name = listing.next()) {
    if (counters.cancel.load(std::memory_order_relaxed)) break;
    if (++counted == kTallyEvery) tally();
    platform::Meta meta;
    if (platform::stat_at(fd, name, meta) != 0) {
      counters.errors.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (!ctx.noted.empty()) {
      if (const std::uint8_t bit = ctx.noted.bit(name); bit != 0) {
        others_noted |= meta.kind == platform::Kind::other;
        out.noted |= bit;
      }
    }
    const EntryRole role =
        entry_role(meta, path, name, ctx.root_dev, ctx.mounts, ctx.skip, full_path);
    if (role != EntryRole::mount_point && role != EntryRole::left_out)
      bytes += is_linked(meta) ? allocated_bytes(meta) / meta.nlink : allocated_bytes(meta);
    switch (role) {
      case EntryRole::loose:
        ++out.loose_count;
        out.touched = std::max(out.touched, meta.mtime);
        if (is_linked(meta))
          out.links.push_back({meta.ino, allocated_bytes(meta), meta.nlink});
        else
          out.loose += allocated_bytes(meta);
        break;
      case EntryRole::file_node:
      case EntryRole::leaf_folder:
        out.finished.push_back(entry_node(name, meta));
        break;
      case EntryRole::mount_point:
        out.finished.push_back(mount_node(name, meta));
        break;
      case EntryRole::folder:
        out.subfolders.push_back({std::move(full_path), util::text::lossy_utf8(name), meta.mtime,
                                  meta.blocks, meta.ino});
        break;
      case EntryRole::left_out:
        break;
    }
  }
  tally();
  if (!ctx.noted.empty() && !others_noted) out.noted |= NotedNames::kListed;
  if (!out.subfolders.empty()) out.folder.keep(listing.release_fd(), ctx.held);
  return 0;
}

// Whether a folder that failed to open is one that cannot be read (Node::unreadable), rather than
// one that went, or became something else, since its parent was listed.
bool cannot_be_read(int err) { return err != ENOENT && err != ENOTDIR; }

// Starts the node of a folder and lists it. Returns false when the node is already complete:
// the scan was cancelled (an empty node of size 0) or the folder cannot be opened (its own size,
// no children, marked unreadable). `path` is consumed: a folder's path is not kept while its
// subfolders are scanned, so a deep chain does not hold every ancestor's path at once.
// NOLINTNEXTLINE(performance-unnecessary-value-param): by value so the caller's copy goes away.
bool begin_folder(const Context& ctx, int parent_fd, std::string path, Node& node, Listing& listing,
                  std::string name, std::int64_t mtime, std::uint64_t blocks) {
  node.name = std::move(name);
  node.mtime = mtime;
  node.touched = mtime;
  node.is_dir = true;
  // A cancelled scan still returns a well-formed (empty, size 0) node; the caller discards it.
  if (ctx.counters.cancel.load(std::memory_order_relaxed)) return false;
  node.own = blocks * 512;
  if (const int err = list_folder(ctx, parent_fd, path, listing); err != 0) {
    log_closed(err, path);
    ctx.counters.errors.fetch_add(1, std::memory_order_relaxed);
    node.size = node.own;
    node.unreadable = cannot_be_read(err);
    return false;
  }
  node.noted = listing.noted;
  return true;
}

// Completes a folder whose children so far are its entered subfolders, in listing order.
void end_folder(Node& node, Listing& listing) {
  listing.folder.reset();
  node.children.reserve(node.children.size() + listing.finished.size());
  for (Node& finished : listing.finished) node.children.push_back(std::move(finished));
  for (const HardLink& link : listing.links) node.links.hold(link);
  add_loose(node, listing.loose_count);
  SizeDelta size = static_cast<SizeDelta>(listing.loose) + node.own + settle_links(node);
  note_touched(node, listing.touched);
  for (const Node& child : node.children) {
    size += child.size;
    note_touched(node, child.touched);
  }
  node.size = static_cast<std::uint64_t>(size);
}

// Below this depth a folder's subfolders are scanned by one thread with an explicit stack. The
// pool's nested waits cost about 2 KiB of thread stack per level, so unbounded recursion would
// overflow on a pathologically deep tree; trees of real use put next to nothing that deep.
constexpr unsigned kMaxParallelDepth = 256;

Node scan_chain(const Context& ctx, int parent_fd, Subfolder top) {
  struct Frame {
    Node node;
    Listing listing;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  // Pushes a frame for `sub`, or returns its node when it is complete at once.
  const auto enter = [&](int parent, Subfolder& sub) -> std::optional<Node> {
    Frame frame;
    frame.node.ino = sub.ino;
    if (!begin_folder(ctx, parent, std::move(sub.path), frame.node, frame.listing,
                      std::move(sub.name), sub.mtime, sub.blocks))
      return std::move(frame.node);
    frame.node.children.reserve(frame.listing.subfolders.size());
    stack.push_back(std::move(frame));
    return std::nullopt;
  };
  if (auto done = enter(parent_fd, top)) return std::move(*done);
  for (;;) {
    Frame& frame = stack.back();
    if (frame.next < frame.listing.subfolders.size()) {
      Subfolder& sub = frame.listing.subfolders[frame.next++];
      if (auto done = enter(frame.listing.folder.fd(), sub))
        stack.back().node.children.push_back(std::move(*done));
      continue;
    }
    Frame finished = std::move(frame);
    stack.pop_back();
    end_folder(finished.node, finished.listing);
    if (stack.empty()) return std::move(finished.node);
    stack.back().node.children.push_back(std::move(finished.node));
  }
}

Node scan_folder(const Context& ctx, int parent_fd, std::string path, std::string name,
                 std::int64_t mtime, std::uint64_t blocks, unsigned depth);

// Scans the subfolders of the folder `node` at `depth`, whose listing is `listing`, and completes
// the node.
void scan_below(const Context& ctx, Node& node, Listing& listing, unsigned depth) {
  // Every subfolder is its own task, so the pool can spread wide and deep trees alike.
  auto& subfolders = listing.subfolders;
  node.children.resize(subfolders.size());
  parallel_for_each_index(subfolders.size(), [&](std::size_t i) {
    Subfolder& sub = subfolders[i];
    const int parent_fd = listing.folder.fd();
    const std::uint64_t ino = sub.ino;
    node.children[i] = depth + 1 < kMaxParallelDepth
                           ? scan_folder(ctx, parent_fd, std::move(sub.path), std::move(sub.name),
                                         sub.mtime, sub.blocks, depth + 1)
                           : scan_chain(ctx, parent_fd, std::move(sub));
    node.children[i].ino = ino;
  });
  end_folder(node, listing);
}

Node scan_folder(const Context& ctx, int parent_fd, std::string path, std::string name,
                 std::int64_t mtime, std::uint64_t blocks, unsigned depth) {
  Node node;
  Listing listing;
  if (begin_folder(ctx, parent_fd, std::move(path), node, listing, std::move(name), mtime, blocks))
    scan_below(ctx, node, listing, depth);
  return node;
}

}  // namespace

std::string root_name(std::string_view p) {
  const auto last = util::path::file_name(p);
  return util::text::lossy_utf8(last ? *last : p);
}

Node scan_dir(const std::string& path, const platform::Meta& root_meta, ScanCounters& counters,
              std::span<const std::string> skip_paths, const NotedNames* noted) {
  counters.from_disk = false;
  counters.listing_limit = 0;
  const SkipRules skip(skip_paths);
  const MountPoints mounts = MountPoints::for_scan(path);
  static const NotedNames none;
  std::atomic<int> held{0};
  // The root's own blocks count, as its parent's listing would have counted them.
  counters.bytes.fetch_add(root_meta.blocks * 512, std::memory_order_relaxed);
  Tallies tallies(counters);
  const Context ctx{root_meta.dev,
                    mounts,
                    counters,
                    skip,
                    noted != nullptr ? *noted : none,
                    held,
                    tallies,
                    platform::ends_are_marked(path) ? platform::ListingEnd::marked
                                                    : platform::ListingEnd::empty_read,
                    nullptr};
  Node root;
  root.ino = root_meta.ino;
  Listing listing;
  const std::uint64_t blocks_before = platform::blocks_read_by_this_thread();
  if (!begin_folder(ctx, -1, path, root, listing, root_name(path), root_meta.mtime,
                    root_meta.blocks))
    return root;
  // A folder without subfolders is done here: the pool is started only for work to spread.
  if (listing.subfolders.empty()) {
    end_folder(root, listing);
    finish_links(root);
    return root;
  }
  // The pool may complete the root on one of its own threads, which could neither use nor close
  // a descriptor of this thread's table: the root's subfolders are opened by path.
  listing.folder.reset();
  // The root's listing shows what the walk will wait for. Listed from memory, so are most of its
  // folders, as after an earlier scan; read from the disk, the walk needs more reads in flight
  // than threads for the processors would keep there. A tree whose top is in memory and whose
  // depths are not is walked as one in memory.
  counters.from_disk = platform::blocks_read_by_this_thread() != blocks_before;
  if (!counters.from_disk) {
    run_in_task_pool(Bound::processors, [&] { scan_below(ctx, root, listing, 0); });
    finish_links(root);
    return root;
  }
  // How many listings that disk serves best at once is found while the walk runs (ramp.h): the
  // pool has threads for the most, and the gate lets in the number the ramp stands at.
  const ListingRange range = disk_listing_range();
  ListingGate gate(range.most);
  Context gated = ctx;
  if (range.first < range.most) gated.gate = &gate;
  RampPacer pacer(gate, ThreadRamp(range.first, range.most));
  run_in_task_pool(Bound::disk, [&] { scan_below(gated, root, listing, 0); });
  pacer.stop();
  counters.listing_limit = pacer.limit();
  finish_links(root);
  return root;
}

}  // namespace kestrin::scanner
