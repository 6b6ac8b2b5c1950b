// The ncdu export of arbitrary trees: always strict JSON, in the form ncdu 1.18 reads (no raw
// control characters, no \u escape above U+007F), holding every node with its name and sizes.
// Names are made the way the scanner makes them: any bytes, decoded with U+FFFD replacements.

#include <cstdint>
#include <sstream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "check.h"
#include "scanfile/ncdu_export.h"
#include "util/text.h"

namespace {

using kestrin::scanner::Node;
using nlohmann::json;

constexpr int kMaxDepth = 8;

// A folder's size is its own blocks, its loose entries and its children, as the scanner counts.
kestrin::scanner::Node make_node(FuzzedDataProvider& in, int depth, std::uint64_t& loose) {
  kestrin::scanner::Node node;
  node.name = kestrin::util::text::lossy_utf8(in.ConsumeRandomLengthString(48));
  node.mtime = in.ConsumeIntegral<std::int64_t>();
  node.is_dir = depth == 0 || in.ConsumeBool();
  loose = 0;
  if (!node.is_dir) {
    node.size = in.ConsumeIntegralInRange<std::uint64_t>(0, 1ull << 40) * 512;
    return node;
  }
  node.own = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20) * 512;
  loose = in.ConsumeIntegralInRange<std::uint64_t>(0, 1ull << 40) * 512;
  node.size = node.own + loose;
  const int children = depth < kMaxDepth ? in.ConsumeIntegralInRange(0, 5) : 0;
  for (int i = 0; i < children && in.remaining_bytes() > 0; ++i) {
    std::uint64_t ignored = 0;
    node.children.push_back(make_node(in, depth + 1, ignored));
    node.size += node.children.back().size;
  }
  return node;
}

std::uint64_t loose_of(const kestrin::scanner::Node& node) {
  std::uint64_t rest = node.size - node.own;
  for (const kestrin::scanner::Node& child : node.children) rest -= child.size;
  return rest;
}

void expect_same(const json& item, const kestrin::scanner::Node& node, const std::string& name) {
  if (!node.is_dir) {
    CHECK(item.is_object());
    CHECK(item.at("name") == name && item.at("dsize") == node.size);
    CHECK(item.at("mtime") == (node.mtime < 0 ? 0 : node.mtime));
    return;
  }
  CHECK(item.is_array() && !item.empty());
  CHECK(item[0].at("name") == name && item[0].at("dsize") == node.own);
  const std::uint64_t loose = loose_of(node);
  CHECK(item.size() == node.children.size() + 1 + (loose > 0 ? 1 : 0));
  for (std::size_t i = 0; i < node.children.size(); ++i)
    expect_same(item[i + 1], node.children[i], node.children[i].name);
  if (loose > 0) {
    CHECK(item.back().at("name") == kestrin::scanfile::kSmallerFilesName);
    CHECK(item.back().at("dsize") == loose);
  }
}

// Escapes only for control characters; everything else is written as it is.
void check_escapes(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    CHECK(c >= 0x20 || c == '\n');
    if (c != '\\') continue;
    CHECK(i + 1 < text.size());
    if (text[i + 1] == 'u') {
      CHECK(i + 5 < text.size() && text.compare(i + 2, 2, "00") == 0);
      const unsigned value = std::stoul(text.substr(i + 4, 2), nullptr, 16);
      CHECK(value < 0x20 || value == 0x7F);
      i += 5;
    } else {
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string root_path = in.ConsumeRandomLengthString(64);
  const auto timestamp = in.ConsumeIntegral<std::int64_t>();
  std::uint64_t ignored = 0;
  const kestrin::scanner::Node root = make_node(in, 0, ignored);

  std::ostringstream out;
  kestrin::scanfile::write_ncdu_export(out, root, root_path, timestamp);
  const std::string text = out.str();
  check_escapes(text);

  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    std::fprintf(stderr, "not JSON: %s\n", e.what());
    CHECK(false);
  }
  CHECK(doc.is_array() && doc.size() == 4 && doc[0] == 1 && doc[1] == 2);
  CHECK(doc[2].at("progname") == "kestrin" &&
        doc[2].at("timestamp") == (timestamp < 0 ? 0 : timestamp));
  expect_same(doc[3], root, kestrin::util::text::lossy_utf8(root_path));
  return 0;
}
