// Reads a scan export the way `kestrin view` does and prints what it holds:
//   kestrin_read_export FILE   ->   "ENTRIES SIZE" (the root's size in bytes)
// For `make bench`, beside the time `ncdu -f` takes to load the same file.

#include <cstdio>
#include <cstdlib>

#include "scanfile/ncdu_import.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrin_read_export FILE\n");
    return EXIT_FAILURE;
  }
  const auto read = kestrin::scanfile::read_ncdu_file(argv[1]);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", argv[1], read.error().c_str());
    return EXIT_FAILURE;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(read->entries),
              static_cast<unsigned long long>(read->tree.size));
  return EXIT_SUCCESS;
}
