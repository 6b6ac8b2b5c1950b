// Checks the scanner against du on a whole tree, folder by folder.
//
//   du -0 -xlB1 DIR | kestrin_du_check DIR
//
// Prints the number of folders compared, every disagreement, and whether the scan found its root
// in memory or read it from the disk (the two thread counts of the scan); exits 1 on any
// disagreement.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "platform/fs.h"
#include "scanner/scan.h"
#include "util/path.h"
#include "util/text.h"

namespace {

void collect(const kestrin::scanner::Node& node, const std::string& p,
             std::map<std::string, std::uint64_t>& out) {
  if (!node.is_dir) return;
  out[p] = node.size;
  for (const kestrin::scanner::Node& child : node.children)
    collect(child, kestrin::util::path::join(p, child.name), out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: du -0 -xlB1 DIR | %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  kestrin::platform::Meta meta;
  if (kestrin::platform::stat_path(dir, meta) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  kestrin::scanner::ScanCounters counters;
  const kestrin::scanner::Node tree = kestrin::scanner::scan_dir(dir, meta, counters);
  std::map<std::string, std::uint64_t> scanned;
  collect(tree, kestrin::util::text::lossy_utf8(dir), scanned);

  const std::string du(std::istreambuf_iterator<char>(std::cin), {});
  std::size_t compared = 0, bad = 0;
  for (std::size_t start = 0; start < du.size();) {
    std::size_t end = du.find('\0', start);
    if (end == std::string::npos) end = du.size();
    const std::string line = du.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::uint64_t expected = std::stoull(line.substr(0, tab));
    const std::string p = kestrin::util::text::lossy_utf8(line.substr(tab + 1));
    ++compared;
    const auto it = scanned.find(p);
    if (it == scanned.end()) {
      ++bad;
      std::printf("missing folder: %s (du %llu)\n", p.c_str(),
                  static_cast<unsigned long long>(expected));
    } else if (it->second != expected) {
      ++bad;
      std::printf("size differs: %s: scan %llu, du %llu\n", p.c_str(),
                  static_cast<unsigned long long>(it->second),
                  static_cast<unsigned long long>(expected));
    }
  }
  if (compared != scanned.size()) {
    ++bad;
    std::printf("folder count differs: scan %zu, du %zu\n", scanned.size(), compared);
  }
  std::printf("%zu folders compared with du, %zu disagreements (the scan's root %s)\n", compared,
              bad, counters.from_disk ? "read from the disk" : "in memory");
  return bad == 0 ? 0 : 1;
}
