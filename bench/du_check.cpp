// Checks the scanner against du on a whole tree: the root and up to FOLDERS folders (every folder
// of a smaller tree, else that many spread evenly over them in path order), each against
// `du -sxB1` run on that folder alone, which counts an inode with several names once in it.
//
//   kestrin_du_check DIR [FOLDERS]   (FOLDERS: 400 unless given)
//
// Prints the number of folders compared, every disagreement, and whether the scan found its root
// in memory or read it from the disk (the two thread counts of the scan); exits 1 on any
// disagreement.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "scanner/scan.h"
#include "util/path.h"

namespace {

// Walks the tree depth first and keys each folder by its full path, built from the names on the
// way down. Files get no entry of their own.
void collect(const kestrin::scanner::Node& node, const std::string& p,
             std::map<std::string, std::uint64_t>& out) {
  if (!node.is_dir) return;
  out[p] = node.size;
  for (const kestrin::scanner::Node& child : node.children)
    collect(child, kestrin::util::path::join(p, child.name), out);
}

// `du -sxB1 -- dir`, or nothing when du fails (a name that is not UTF-8 reaches du as text, and
// may not name the folder).
std::optional<std::uint64_t> du_alone(const std::string& dir) {
  static const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  const std::vector<std::string> argv = {"du", "-sxB1", "--", dir};
  const auto ran = kestrin::platform::run_program(argv, environment);
  if (!ran || !ran->succeeded()) return std::nullopt;
  return std::strtoull(ran->out.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [FOLDERS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::size_t most = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 400;
  kestrin::platform::Meta meta;
  if (kestrin::platform::stat_path(dir, meta) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  kestrin::scanner::ScanCounters counters;
  const kestrin::scanner::Node tree = kestrin::scanner::scan_dir(dir, meta, counters);
  std::map<std::string, std::uint64_t> scanned;
  collect(tree, dir, scanned);

  std::vector<const std::pair<const std::string, std::uint64_t>*> chosen;
  const std::size_t step = scanned.size() <= most || most == 0 ? 1 : scanned.size() / most;
  std::size_t i = 0;
  for (const auto& folder : scanned)
    if (i++ % step == 0 || folder.first == dir) chosen.push_back(&folder);

  std::size_t compared = 0, bad = 0, unnamed = 0;
  for (const auto* folder : chosen) {
    const auto expected = du_alone(folder->first);
    if (!expected) {
      ++unnamed;
      continue;
    }
    ++compared;
    if (*expected != folder->second) {
      ++bad;
      std::printf("size differs: %s: scan %llu, du %llu\n", folder->first.c_str(),
                  static_cast<unsigned long long>(folder->second),
                  static_cast<unsigned long long>(*expected));
    }
  }
  const std::string root_was = counters.from_disk ? "read from the disk; " +
                                                        std::to_string(counters.listing_limit) +
                                                        " folders listed at once at the end"
                                                  : std::string("in memory");
  std::printf(
      "%zu of %zu folders compared with du run on each alone (%zu names du could not take), %zu "
      "disagreements (the scan's root %s)\n",
      compared, scanned.size(), unnamed, bad, root_was.c_str());
  return bad == 0 && compared > 0 ? 0 : 1;
}
