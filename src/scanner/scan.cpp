#include "scanner/scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/fs.h"
#include "scanner/entry.h"
#include "scanner/task_pool.h"
#include "util/text.h"

namespace kestrin::scanner {
namespace {

struct Context {
  std::int64_t root_dev;
  ScanCounters& counters;
  const SkipRules& skip;
  const NotedNames& noted;
};

struct Subfolder {
  std::string path;
  std::string name;  // as text
  std::int64_t mtime;
  std::uint64_t blocks;
};

// One folder's listing, read completely before any subfolder is entered.
struct Listing {
  std::uint64_t loose = 0;  // bytes of the entries without a node of their own
  std::uint8_t noted = 0;   // the folder's Node::noted
  std::vector<Subfolder> subfolders;
  std::vector<Node> finished;  // large files and leaf folders, in listing order
};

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

// How many entries a folder's listing counts before it adds them to the shared count.
constexpr std::uint64_t kPublishEvery = 512;

// Lists the folder at `path` and reads the metadata of every entry. Returns 0, or the error
// number when the folder cannot be opened. Kept apart from the recursion so that the folder's
// descriptor and listing buffer are released before any subfolder is entered: a scan holds at
// most one open folder per thread, however deep or wide the tree.
[[gnu::noinline]] int list_folder(const Context& ctx, const std::string& path, Listing& out) {
  const int fd = platform::open_dir(path, platform::FollowLinks::no);
  if (fd < 0) return -fd;
  platform::DirListing listing(fd);
  ScanCounters& counters = ctx.counters;
  std::string full_path;
  // A link (or any entry but a file or folder) with a noted name leaves the folder's marks
  // unknown: whether a link counts depends on its target, which the disk is asked about.
  bool others_noted = false;
  // Entries are counted here and published in batches: a counter that every thread wrote for
  // every entry would keep its cache line moving between the cores.
  std::uint64_t unpublished = 0;
  const auto publish = [&] {
    counters.entries.fetch_add(unpublished, std::memory_order_relaxed);
    unpublished = 0;
  };
  while (const char* name = listing.next()) {
    if (counters.cancel.load(std::memory_order_relaxed)) break;
    if (++unpublished == kPublishEvery) publish();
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
    switch (entry_role(meta, path, name, ctx.root_dev, ctx.skip, full_path)) {
      case EntryRole::loose:
        out.loose += allocated_bytes(meta);
        break;
      case EntryRole::file_node:
      case EntryRole::leaf_folder:
        out.finished.push_back(entry_node(name, meta));
        break;
      case EntryRole::folder:
        out.subfolders.push_back(
            {std::move(full_path), util::text::lossy_utf8(name), meta.mtime, meta.blocks});
        break;
      case EntryRole::left_out:
        break;
    }
  }
  publish();
  if (!ctx.noted.empty() && !others_noted) out.noted |= NotedNames::kListed;
  return 0;
}

// Starts the node of a folder and lists it. Returns false when the node is already complete:
// the scan was cancelled (an empty node of size 0) or the folder cannot be opened (its own size,
// no children). `path` is consumed: a folder's path is not kept while its subfolders are scanned,
// so a deep chain does not hold every ancestor's path at once.
// NOLINTNEXTLINE(performance-unnecessary-value-param): by value so the caller's copy goes away.
bool begin_folder(const Context& ctx, std::string path, Node& node, Listing& listing,
                  std::string name, std::int64_t mtime, std::uint64_t blocks) {
  node.name = std::move(name);
  node.mtime = mtime;
  node.is_dir = true;
  // A cancelled scan still returns a well-formed (empty, size 0) node; the caller discards it.
  if (ctx.counters.cancel.load(std::memory_order_relaxed)) return false;
  node.own = blocks * 512;
  if (const int err = list_folder(ctx, path, listing); err != 0) {
    log_closed(err, path);
    ctx.counters.errors.fetch_add(1, std::memory_order_relaxed);
    node.size = node.own;
    return false;
  }
  node.noted = listing.noted;
  return true;
}

// Completes a folder whose children so far are its entered subfolders, in listing order.
void end_folder(Node& node, Listing& listing) {
  node.children.reserve(node.children.size() + listing.finished.size());
  for (Node& finished : listing.finished) node.children.push_back(std::move(finished));
  node.size = listing.loose + node.own;
  for (const Node& child : node.children) node.size += child.size;
}

// Below this depth a folder's subfolders are scanned by one thread with an explicit stack. The
// pool's nested waits cost about 2 KiB of thread stack per level, so unbounded recursion would
// overflow on a pathologically deep tree; trees of real use put next to nothing that deep.
constexpr unsigned kMaxParallelDepth = 256;

Node scan_chain(const Context& ctx, Subfolder top) {
  struct Frame {
    Node node;
    Listing listing;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  // Pushes a frame for `sub`, or returns its node when it is complete at once.
  const auto enter = [&](Subfolder& sub) -> std::optional<Node> {
    Frame frame;
    if (!begin_folder(ctx, std::move(sub.path), frame.node, frame.listing, std::move(sub.name),
                      sub.mtime, sub.blocks))
      return std::move(frame.node);
    frame.node.children.reserve(frame.listing.subfolders.size());
    stack.push_back(std::move(frame));
    return std::nullopt;
  };
  if (auto done = enter(top)) return std::move(*done);
  for (;;) {
    Frame& frame = stack.back();
    if (frame.next < frame.listing.subfolders.size()) {
      Subfolder& sub = frame.listing.subfolders[frame.next++];
      if (auto done = enter(sub)) stack.back().node.children.push_back(std::move(*done));
      continue;
    }
    Frame finished = std::move(frame);
    stack.pop_back();
    end_folder(finished.node, finished.listing);
    if (stack.empty()) return std::move(finished.node);
    stack.back().node.children.push_back(std::move(finished.node));
  }
}

Node scan_folder(const Context& ctx, std::string path, std::string name, std::int64_t mtime,
                 std::uint64_t blocks, unsigned depth);

// Scans the subfolders of the folder `node` at `depth`, whose listing is `listing`, and completes
// the node.
void scan_below(const Context& ctx, Node& node, Listing& listing, unsigned depth) {
  // Every subfolder is its own task, so the pool can spread wide and deep trees alike.
  auto& subfolders = listing.subfolders;
  node.children.resize(subfolders.size());
  parallel_for_each_index(subfolders.size(), [&](std::size_t i) {
    Subfolder& sub = subfolders[i];
    node.children[i] = depth + 1 < kMaxParallelDepth
                           ? scan_folder(ctx, std::move(sub.path), std::move(sub.name), sub.mtime,
                                         sub.blocks, depth + 1)
                           : scan_chain(ctx, std::move(sub));
  });
  end_folder(node, listing);
}

Node scan_folder(const Context& ctx, std::string path, std::string name, std::int64_t mtime,
                 std::uint64_t blocks, unsigned depth) {
  Node node;
  Listing listing;
  if (begin_folder(ctx, std::move(path), node, listing, std::move(name), mtime, blocks))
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
  const SkipRules skip(skip_paths);
  static const NotedNames none;
  const Context ctx{root_meta.dev, counters, skip, noted != nullptr ? *noted : none};
  Node root;
  Listing listing;
  if (!begin_folder(ctx, path, root, listing, root_name(path), root_meta.mtime, root_meta.blocks))
    return root;
  // A folder without subfolders is done here: the pool is started only for work to spread.
  if (listing.subfolders.empty()) {
    end_folder(root, listing);
    return root;
  }
  run_in_task_pool([&] { scan_below(ctx, root, listing, 0); });
  return root;
}

}  // namespace kestrin::scanner
