// Reading scan exports from any bytes: never a crash, a hang or a runaway allocation, and a tree
// that is read is one the rest of the program can trust: names a folder can hold, as UTF-8,
// folders no deeper than the limit, and every folder at least as large as what it holds, less
// what its parts share through hard links (counted once in it, once in each part).

#include <cstdint>
#include <string_view>

#include "check.h"
#include "scanfile/ncdu_import.h"
#include "scanner/node.h"
#include "util/text.h"

namespace {

using kestrin::scanner::Node;

void check_tree(const Node& node, std::size_t depth, bool root) {
  CHECK(depth <= kestrin::scanfile::kImportDepth);
  CHECK(kestrin::util::text::is_valid_utf8(node.name));
  if (!root) {
    const std::string_view name = node.name;
    CHECK(!name.empty() && name != "." && name != ".." &&
          name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos);
  }
  if (!node.is_dir) {
    CHECK(node.children.empty());
    return;
  }
  std::uint64_t held = node.own;
  const Node* previous = nullptr;
  for (const Node& child : node.children) {
    held = held + child.size < held ? UINT64_MAX : held + child.size;
    if (previous != nullptr) CHECK(previous->size >= child.size);  // largest first
    previous = &child;
    check_tree(child, depth + 1, false);
  }
  const std::uint64_t overlap = node.links.overlap();
  CHECK(node.size + overlap < node.size || node.size + overlap >= held);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  const kestrin::scanfile::ImportSource source =
      [&](char* buffer, std::size_t room) -> kestrin::util::Result<std::size_t> {
    // Small, uneven pieces, so that every place a piece can end is tried.
    const std::size_t n = std::min({room, text.size() - at, 1 + at % 13});
    text.copy(buffer, n, at);
    at += n;
    return n;
  };
  const auto read = kestrin::scanfile::read_ncdu_export(source);
  if (!read) {
    CHECK(!read.error().empty() && kestrin::util::text::is_valid_utf8(read.error()));
    return 0;
  }
  CHECK(kestrin::util::text::is_valid_utf8(read->root_path) && !read->root_path.empty());
  CHECK(kestrin::util::text::is_valid_utf8(read->made_by));
  check_tree(read->tree, 1, true);
  return 0;
}
