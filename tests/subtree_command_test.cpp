#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "history/history.h"
#include "map/compare.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"
#include "util/path.h"
#include "views/limits.h"
#include "views/view_node.h"

namespace kestrin {
namespace {

using nlohmann::json;
using test::make_app;
using Kind = commands::CommandReply::Kind;

// Children must be complete when passed in, since their sizes are added once, here; trees are
// therefore built from the leaves up. For example, a folder with 0 bytes of its own around an
// "inner" of 70 has size 70.
scanner::Node folder(std::string name, std::uint64_t own,
                     std::vector<scanner::Node> children = {}) {
  scanner::Node n{std::move(name), std::move(children), own, 1700000000, true};
  // Reads n.children because the parameter has already been moved from.
  for (const auto& c : n.children) n.size += c.size;
  return n;
}
scanner::Node file(std::string name, std::uint64_t size) {
  return {std::move(name), {}, size, 1700000000, false};
}

// /r holds "wide" (70 folders of sizes 70..1, each with one folder inside), "deep" (a chain five
// levels down), "big.iso" (a file) and "fifty" (50 files of sizes 50..1).
scanner::Node sample_tree() {
  std::vector<scanner::Node> wide;
  for (int i = 70; i >= 1; --i)
    wide.push_back(folder("w" + std::to_string(i), 0, {folder("inner", i)}));
  // Built from the innermost folder outwards, one byte per level: d5 is 1, d4 is 2, and so on up
  // to d1 with 5.
  scanner::Node deep = folder("d5", 1);
  for (int level = 4; level >= 1; --level)
    deep = folder("d" + std::to_string(level), 1, {std::move(deep)});
  std::vector<scanner::Node> fifty;
  for (int i = 50; i >= 1; --i) fifty.push_back(file("f" + std::to_string(i), i));
  // Once sorted by size, the children come out as big.iso (200000000), wide (2485 + 4096 = 6581),
  // fifty (1275 + 4096 = 5371) and deep (5 + 4096 = 4101). Tests that read children[0] of the root
  // rely on big.iso being first.
  scanner::Node root =
      folder("r", 4096,
             {folder("wide", 4096, std::move(wide)), folder("deep", 4096, {std::move(deep)}),
              file("big.iso", 200000000), folder("fifty", 4096, std::move(fifty))});
  return root;
}

struct SubtreeTest : ::testing::Test {
  test::TempTree home;
  commands::AppHandle app = make_app(home.root());

  void store(scanner::Node tree, std::string root) {
    scanner::sort_tree(tree);  // as a scan stores it
    app.state->map.stored.write()->tree = std::move(tree);
    app.state->map.stored.write()->root = std::move(root);
  }
  // Compares the stored tree with a scan that stored every path and every folder's files with
  // a size of 20 digits, the widest a record can carry.
  void compare_everything(const std::string& root) {
    auto map = app.state->map.stored.write();
    history::Comparison comparison;
    comparison.scan.real_root = root;
    const std::function<void(const scanner::Node&, const std::string&)> keep =
        [&](const scanner::Node& node, const std::string& path) {
          comparison.was[path] = UINT64_MAX;
          comparison.files_was[path] = UINT64_MAX;
          for (const auto& child : node.children) keep(child, util::path::join(path, child.name));
        };
    keep(*map->tree, root);
    map->comparison = std::move(comparison);
  }
  commands::CommandReply subtree(const std::string& path, std::uint64_t depth, std::uint64_t top) {
    return commands::dispatch(app, "subtree", {{"path", path}, {"depth", depth}, {"top", top}});
  }
  json view(const std::string& path, std::uint64_t depth, std::uint64_t top) {
    auto reply = subtree(path, depth, top);
    EXPECT_EQ(reply.kind, Kind::ok) << path << ": " << reply.error;
    return json(reply.value);
  }
};

// Counts the levels of children below a record: 0 for an empty list, otherwise one more than the
// deepest child.
std::size_t depth_of(const json& v) {
  std::size_t deepest = 0;
  for (const auto& c : v["children"]) deepest = std::max(deepest, 1 + depth_of(c));
  return deepest;
}

// A tree `levels` deep with `fan` children in every folder, files at the bottom, each name
// `stem` followed by its place; the first children are the largest.
scanner::Node grid(const std::string& name, std::size_t fan, int levels, const std::string& stem) {
  if (levels == 0) return file(name, 4096);
  std::vector<scanner::Node> children;
  for (std::size_t i = 0; i < fan; ++i) {
    children.push_back(grid(stem + std::to_string(10 + i), fan, levels - 1, stem));
    children.back().size *= fan - i;
  }
  return folder(name, 4096, std::move(children));
}

// Walks `view` beside the tree it was made of, breadth first, and checks every record: its
// children are the node's first ones in order, and with truncated_count and truncated_size they
// account for all of the node's children. Levels are filled in order: records hold every child
// asked for, then at most one holds some, then none hold any. Returns the number of records.
std::size_t check_view(const json& view, const scanner::Node& node, std::uint32_t depth,
                       std::uint64_t top) {
  struct Step {
    const json* record;
    const scanner::Node* node;
    std::uint32_t level;
  };
  std::vector<Step> steps{{&view, &node, 0}};
  bool cut = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto [record, from, level] = steps[i];
    const json& shown = (*record)["children"];
    const std::size_t asked = level < depth ? std::min<std::size_t>(top, from->children.size()) : 0;
    if (cut) {
      EXPECT_EQ(shown.size(), 0u) << (*record)["path"];
    }
    if (shown.size() < asked) cut = true;
    EXPECT_LE(shown.size(), asked) << (*record)["path"];
    std::uint64_t shown_size = 0, all = 0;
    for (std::size_t k = 0; k < from->children.size(); ++k) {
      all += from->children[k].size;
      if (k >= shown.size()) continue;
      EXPECT_EQ(shown[k]["name"], from->children[k].name);
      shown_size += shown[k]["size"].get<std::uint64_t>();
      steps.push_back({&shown[k], &from->children[k], level + 1});
    }
    EXPECT_EQ(shown.size() + (*record)["truncated_count"].get<std::size_t>(), from->children.size())
        << (*record)["path"];
    EXPECT_EQ(shown_size + (*record)["truncated_size"].get<std::uint64_t>(), all)
        << (*record)["path"];
  }
  return steps.size();
}

TEST_F(SubtreeTest, KeepsEveryReplyWithinItsBytesAndTheFirstRingWhole) {
  // A folder path of about `bytes` bytes, of components of 255.
  const auto deep_path = [](std::size_t bytes) {
    std::string path;
    while (path.size() + 256 <= bytes) path += "/" + std::string(255, 'p');
    return path;
  };
  const std::string long_stem(253, 'n');
  struct Case {
    const char* what;
    std::size_t fan;
    int levels;
    std::string stem;  // of every name below the root
    std::string root;
    std::uint32_t depth;
    std::uint64_t top;
    bool whole;             // every record asked for fits
    bool compared = false;  // beside an earlier scan that stored every path, as large as can be
  };
  const std::vector<Case> cases = {
      {"the largest view of a wide tree", 64, 3, "entry", "/r", 3, 64, false},
      {"the page's view of a wide tree", 64, 3, "entry", "/r", 2, 48, true},
      {"the page's view of 255-byte names", 48, 2, long_stem, deep_path(600), 2, 48, true},
      {"255-byte names below a path of 4,000 bytes", 48, 2, long_stem, deep_path(4000), 2, 48,
       false},
      {"names JSON writes six times as long", 48, 2, std::string(253, '\x01'), "/r", 2, 48, false},
      {"the largest view of a wide tree, compared", 64, 3, "entry", "/r", 3, 64, false, true},
      {"the page's view of a wide tree, compared", 64, 3, "entry", "/r", 2, 48, true, true},
      {"names JSON writes six times as long, compared", 48, 2, std::string(253, '\x01'), "/r", 2,
       48, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(grid("r", c.fan, c.levels, c.stem), c.root);
    if (c.compared) compare_everything(c.root);
    const auto reply = subtree(c.root, c.depth, c.top);
    ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
    EXPECT_LE(reply.value.dump().size(), views::kMaxViewBytes);
    const auto map = app.state->map.stored.read();
    const std::size_t records = check_view(reply.value, *map->tree, c.depth, c.top);
    // The first ring is never cut.
    EXPECT_EQ(reply.value["children"].size(), std::min<std::size_t>(c.fan, c.top));
    const auto earlier =
        c.compared ? std::optional(map::earlier_sizes(*map->comparison, c.root)) : std::nullopt;
    const nlohmann::ordered_json unbounded =
        views::to_json(views::build_view(*map->tree, c.root, app.state->map.rules, c.depth, c.top,
                                         nullptr, SIZE_MAX, earlier ? &*earlier : nullptr));
    if (c.whole) {
      EXPECT_EQ(reply.value, unbounded);
    } else {
      EXPECT_LT(records, check_view(unbounded, *map->tree, c.depth, c.top));
    }
  }
}

TEST_F(SubtreeTest, NeedsAScanFirst) {
  // Even an empty or malformed path gets this error, so the missing tree is reported before the
  // path is judged.
  for (const std::string path : {"/r", "", "not a path"})
    EXPECT_EQ(subtree(path, 2, 48).error, "no scan yet") << path;
}

TEST_F(SubtreeTest, FailsForPathsOutsideTheTree) {
  store(sample_tree(), "/r");
  // "/rx" shares only a text prefix with the root, and "/r/deep/.." would name the root if ".."
  // were resolved, yet both fail.
  for (const std::string path :
       {"/", "/rx", "/r/nothing", "/r/big.iso/below", "/r/deep/..", "r", ""}) {
    const auto reply = subtree(path, 2, 48);
    EXPECT_EQ(reply.kind, Kind::failed) << path;
    EXPECT_EQ(reply.error, "path not in tree") << path;
  }
}

TEST_F(SubtreeTest, WritesEveryRecordWithItsKeysInOrder) {
  store(sample_tree(), "/r");
  const auto reply = subtree("/r", 1, 1);
  ASSERT_EQ(reply.kind, Kind::ok);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "shared", "is_dir", "tier",
                                            "rule_name", "children", "truncated_count",
                                            "truncated_size", "loose", "unreadable"}));
  const std::string compact = reply.value.dump();
  EXPECT_EQ(compact.find(' '), std::string::npos);
  EXPECT_EQ(compact.rfind(R"({"name":"r","path":"/r","size":)", 0), 0u) << compact;
  EXPECT_NE(
      compact.find(
          R"("children":[{"name":"big.iso","path":"/r/big.iso","size":200000000,"shared":0,"is_dir":false,)"),
      std::string::npos)
      << compact;
}

TEST_F(SubtreeTest, JoinsChildPathsToThePathAsAsked) {
  store(sample_tree(), "/r");
  struct Case {
    std::string asked;
    std::string child;
  };
  // A slash is added only when the asked path does not end in one: "/r" and "/r/" both give
  // "/r/big.iso", while "//r//" keeps its doubled slashes.
  for (const Case& c : {Case{"/r", "/r/big.iso"}, Case{"/r/", "/r/big.iso"},
                        Case{"//r//", "//r//big.iso"}, Case{"/r/./deep", "/r/./deep/d1"}}) {
    const json v = view(c.asked, 2, 48);
    EXPECT_EQ(v["path"], c.asked);
    EXPECT_EQ(v["children"][0]["path"], c.child) << c.asked;
  }
  EXPECT_EQ(view("/r/", 2, 48)["children"][0]["children"], json::array());
  EXPECT_EQ(view("/r/wide/", 2, 48)["children"][0]["children"][0]["path"], "/r/wide/w70/inner");
}

TEST_F(SubtreeTest, ClampsDepthToThreeAndTopToSixtyFour) {
  store(sample_tree(), "/r");
  EXPECT_EQ(view("/r", 10, 500), view("/r", 3, 64));
  // Values at the top of their types must be clamped as well, not wrapped round to something
  // small.
  EXPECT_EQ(view("/r", UINT32_MAX, UINT64_MAX), view("/r", 3, 64));
  // The chain is five levels deep, so only the clamp can stop it at three.
  EXPECT_EQ(depth_of(view("/r/deep", 10, 500)), 3u);
  const json wide = view("/r/wide", 1, 500);
  EXPECT_EQ(wide["children"].size(), 64u);
  // 70 folders less the 64 shown leaves the six smallest, w6 to w1, which add up to 21.
  EXPECT_EQ(wide["truncated_count"], 6);
  EXPECT_EQ(wide["truncated_size"], 6 + 5 + 4 + 3 + 2 + 1);
}

TEST_F(SubtreeTest, SumsTheChildrenLeftOut) {
  store(sample_tree(), "/r");
  const json fifty = view("/r/fifty", 2, 48);
  ASSERT_EQ(fifty["children"].size(), 48u);
  // Child i has size 50 - i, so the last one shown has 3 and those of 2 and 1 are left out.
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(fifty["children"][i]["size"], 50 - i);
  EXPECT_EQ(fifty["truncated_count"], 2);
  EXPECT_EQ(fifty["truncated_size"], 2 + 1);

  // Depth 0 shows no children, so all four are left out and their sum is the root's size without
  // its own 4096 bytes.
  const json flat = view("/r", 0, 48);
  EXPECT_EQ(flat["children"], json::array());
  EXPECT_EQ(flat["truncated_count"], 4);
  EXPECT_EQ(flat["truncated_size"], flat["size"].get<std::uint64_t>() - 4096);

  const json none = view("/r/fifty", 2, 0);
  EXPECT_EQ(none["children"], json::array());
  EXPECT_EQ(none["truncated_count"], 50);
  EXPECT_EQ(none["truncated_size"], 50 * 51 / 2);

  // At the last level, the nodes below are summed up too.
  const json last = view("/r/wide", 1, 1)["children"][0];
  EXPECT_EQ(last["children"], json::array());
  EXPECT_EQ(last["truncated_count"], 1);
  EXPECT_EQ(last["truncated_size"], 70);
}

TEST_F(SubtreeTest, DescribesAFileNode) {
  store(sample_tree(), "/r");
  const json big = view("/r/big.iso", 3, 64);
  EXPECT_EQ(big["name"], "big.iso");
  EXPECT_EQ(big["size"], 200000000);
  EXPECT_EQ(big["is_dir"], false);
  EXPECT_EQ(big["children"], json::array());
  EXPECT_EQ(big["truncated_count"], 0);
  EXPECT_EQ(big["truncated_size"], 0);
}

TEST_F(SubtreeTest, KeepsSizesOfSixtyFourBits) {
  store(folder("r", 0, {file("huge", UINT64_MAX - 1), file("one", 1)}), "/r");
  const auto reply = subtree("/r", 1, 1);
  ASSERT_EQ(reply.kind, Kind::ok);
  EXPECT_NE(reply.value.dump().find(R"("truncated_size":1,)"), std::string::npos);
  EXPECT_EQ(reply.value["size"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(reply.value["children"][0]["size"].get<std::uint64_t>(), UINT64_MAX - 1);
}

TEST_F(SubtreeTest, ColoursEveryRecordWithItsTierAndLabel) {
  store(folder("r", 0,
               {folder("__pycache__", 30), folder("BuildCache", 20), folder("stuff", 10),
                file("notes-cache.bin", 200000000)}),
        "/r");
  const json v = view("/r", 1, 64);
  std::vector<std::string> seen;
  for (const auto& child : v["children"])
    seen.push_back(child["name"].get<std::string>() + " " + child["tier"].get<std::string>() + " " +
                   (child["rule_name"].is_null() ? "null" : child["rule_name"].get<std::string>()));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "notes-cache.bin unknown null",  // names are read for folders only
                      "__pycache__ safe Python bytecode cache",
                      "BuildCache safe looks like a cache/log folder",
                      "stuff unknown null",
                  }));
}

// A folder's entries without a node of their own are one child, "N files", placed by its size
// among the others, so that the children and what is summed up cover the whole folder but for
// its own blocks: no part of a ring is left blank. Through a real scan of real files.
TEST(SubtreeOfAScan, ShowsTheFilesOfAFolderAsOneChildThatNamesNoEntry) {
  test::TempTree t;
  t.dir("small");
  for (int i = 1; i <= 5; ++i) t.file("small/f" + std::to_string(i), std::size_t{1000} * i);
  t.dir("three");
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    t.file(std::string("three/") + name, 5'000'000);
  t.dir("mix");
  t.allocated("mix/big.img", scanner::kLargeFileBytes);
  for (int i = 1; i <= 4; ++i) t.file("mix/s" + std::to_string(i), 20'000);
  t.link("mix/link", "big.img");
  t.dir("named");
  t.dir("named/3 files");
  t.file("named/3 files/inside", 200'000);
  for (const char* name : {"x", "y", "z"}) t.file(std::string("named/") + name, 4'000);
  t.dir("links");
  t.file("links/a", 50'000);
  t.hard_link("links/a2", "links/a");
  t.hard_link("links/c", "small/f1");
  t.dir("empty");
  commands::AppHandle app = make_app(t.root());
  test::store_scan(*app.state, t.root());
  const auto view = [&](const std::string& path, std::uint64_t depth, std::uint64_t top) {
    const auto reply =
        commands::dispatch(app, "subtree", {{"path", path}, {"depth", depth}, {"top", top}});
    EXPECT_EQ(reply.kind, Kind::ok) << path << ": " << reply.error;
    return json(reply.value);
  };

  struct Case {
    std::string folder;
    std::string files;     // the name of its "N files" child; "" for none
    std::size_t children;  // records in its view, that child included
  };
  const std::vector<Case> cases = {
      {"small", "5 files", 1}, {"three", "3 files", 1}, {"mix", "5 files", 2},
      {"named", "3 files", 2}, {"links", "3 files", 1}, {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = t / c.folder;
    const json v = view(folder, 2, 48);
    ASSERT_EQ(v["children"].size(), c.children);
    std::uint64_t shown = v["truncated_size"];
    std::uint64_t previous = UINT64_MAX;
    const json* files = nullptr;
    for (const json& child : v["children"]) {
      EXPECT_LE(child["size"].get<std::uint64_t>(), previous) << "placed by size";
      previous = child["size"];
      shown += child["size"].get<std::uint64_t>();
      if (child["loose"] == true) files = &child;
    }
    EXPECT_EQ(v["size"], test::du_alone(folder));
    if (c.files.empty()) {
      // The folder's own blocks are all that is left: the page draws them itself.
      EXPECT_EQ(files, nullptr);
      EXPECT_EQ(shown, v["size"].get<std::uint64_t>() - test::blocks_of(folder) * 512);
      continue;
    }
    // The folder's own blocks are in its files' child: the children hold the whole folder.
    EXPECT_EQ(shown, v["size"]);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ((*files)["name"], c.files);
    EXPECT_EQ((*files)["path"], folder + "/" + std::string(1, '\0'));
    EXPECT_EQ((*files)["is_dir"], false);
    EXPECT_EQ((*files)["tier"], "unknown");
    EXPECT_EQ((*files)["rule_name"], nullptr);
    EXPECT_EQ((*files)["children"], json::array());
    EXPECT_EQ(v["loose"], false);
  }
  EXPECT_EQ(view(t / "three", 2, 48)["children"][0]["size"],
            3 * test::blocks_of(t / "three/a.bin") * 512 + test::blocks_of(t / "three") * 512);

  // Past `top`, or at depth 0, the child is summed up like any other.
  const json cut = view(t / "mix", 2, 1);
  ASSERT_EQ(cut["children"].size(), 1u);
  EXPECT_EQ(cut["children"][0]["name"], "big.img");
  EXPECT_EQ(cut["truncated_count"], 1);
  EXPECT_EQ(cut["truncated_size"], 4 * test::blocks_of(t / "mix/s1") * 512 +
                                       test::blocks_of(t / "mix/link") * 512 +
                                       test::blocks_of(t / "mix") * 512);
  const json flat = view(t / "named", 0, 48);
  EXPECT_EQ(flat["truncated_count"], 2);
  EXPECT_EQ(flat["truncated_size"], flat["size"]);

  // A folder that really holds an entry called "3 files": the child that stands for its files
  // has a path of its own, which no command takes for that entry, nor for anything else.
  const json named = view(t / "named", 2, 48);
  EXPECT_EQ(named["children"][0]["path"], t / "named/3 files");
  EXPECT_EQ(named["children"][0]["loose"], false);
  EXPECT_EQ(named["children"][0]["is_dir"], true);
  const std::string files_path = named["children"][1]["path"];
  const auto before = test::listing(t.root());
  for (const char* command : {"subtree", "explain", "clean_path", "reveal", "refresh_path"}) {
    const auto reply =
        commands::dispatch(app, command, {{"path", files_path}, {"depth", 2}, {"top", 48}});
    EXPECT_EQ(reply.kind, Kind::failed) << command;
    EXPECT_EQ(reply.error, "path not in tree") << command;
  }
  EXPECT_EQ(test::listing(t.root()), before);
  const auto real = commands::dispatch(app, "explain", {{"path", t / "named/3 files"}});
  ASSERT_EQ(real.kind, Kind::ok) << real.error;
  EXPECT_EQ(real.value["is_dir"], true);
}

}  // namespace
}  // namespace kestrin
