// A folder's newest time below it (Node::touched) against what `find` reads from the disk: after
// a scan of a tree that tar and touch dated, after refreshes that change the tree, in the view
// record, and in a tree read from ncdu's own export.

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "scanfile/ncdu_import.h"
#include "scanner/node.h"
#include "support/app.h"
#include "support/support.h"

namespace kestrin {
namespace {

using nlohmann::json;
using Kind = commands::CommandReply::Kind;

// For every folder of `dir` (one filesystem), the newest modification time in whole seconds of
// the folder itself and of any entry below it, from one `find -printf` listing.
std::map<std::string, std::int64_t> newest_by_find(const std::string& dir) {
  const test::Ran ran = test::run({"/usr/bin/find", dir, "-xdev", "-printf", "%y %T@ %p\\n"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::map<std::string, std::int64_t> out;
  std::istringstream lines(ran.out);
  std::string kind;
  std::string when;
  std::string path;
  while (lines >> kind >> when && std::getline(lines >> std::ws, path)) {
    const auto seconds = static_cast<std::int64_t>(std::floor(std::stod(when)));
    if (kind == "d") out.try_emplace(path, seconds);
    // Every folder from the entry's own (a folder) or its parent up to `dir`.
    for (std::string up = kind == "d" ? path : path.substr(0, path.rfind('/'));;
         up = up.substr(0, up.rfind('/'))) {
      auto [it, added] = out.try_emplace(up, seconds);
      if (!added && it->second < seconds) it->second = seconds;
      if (up.size() <= dir.size()) break;
    }
  }
  return out;
}

// Fails where a folder of the tree at `root` has another touched than `find` reads below it on
// the disk, or where the tree and the disk hold other folders.
void expect_dated_as_find(const scanner::Node& tree, const std::string& root,
                          const std::string& when) {
  const auto find = newest_by_find(root);
  std::size_t folders = 0;
  for (const auto& [path, node] : test::by_path(tree, root)) {
    if (!node->is_dir) continue;
    ++folders;
    const auto it = find.find(path);
    ASSERT_NE(it, find.end()) << when << ": " << path << " is not on the disk";
    EXPECT_EQ(node->touched, it->second) << when << ": " << path;
  }
  EXPECT_EQ(folders, find.size()) << when;
}

// A tree as an unpacked archive leaves it (tar keeps the times it holds), with one small file and
// one large file touched afterwards deep inside old folders, and one folder dated in the future.
class TouchedTest : public ::testing::Test {
 protected:
  TouchedTest() {
    const test::TempTree source;
    test::make_tree(source, {"dir proj", "dir proj/src", "dir proj/src/deep", "dir proj/docs",
                             "file proj/src/a.c 3000", "file proj/src/deep/b.c 100",
                             "large proj/docs/manual.pdf", "dir old", "file old/notes 10"});
    // Every folder older than what is put in it afterwards: tar gives them these times again.
    EXPECT_EQ(test::run({"/usr/bin/find", source.root(), "-exec", "/usr/bin/touch", "-h", "-d",
                         "2015-01-01", "{}", "+"})
                  .status,
              0);
    touch("2019-03-01 10:00", source / "proj/src/deep/b.c");
    touch("2018-01-01", source / "proj");
    touch("2017-05-05", source / "old/notes");
    touch("2016-01-01", source / "old");
    const std::string archive = source / "tree.tar";
    EXPECT_EQ(
        test::run({"/usr/bin/tar", "-C", source.root(), "-cf", archive, "proj", "old"}).status, 0);
    EXPECT_EQ(test::run({"/usr/bin/tar", "-C", t.root(), "-xf", archive}).status, 0);
    touch("2021-06-01 12:00", t / "proj/src/deep/b.c");  // a small file: no node of its own
    touch("2020-02-02", t / "proj/docs/manual.pdf");     // a large file: a node
    touch("2040-01-01", t / "old");                      // a folder's own time, in the future
    touch("2015-01-01", t.root());
  }

  static void touch(const std::string& when, const std::string& path) {
    const test::Ran ran = test::run({"/usr/bin/touch", "-h", "-d", when, path});
    EXPECT_EQ(ran.status, 0) << ran.err;
  }

  void expect_as_find(const std::string& when) {
    const auto held = app.state->map.stored.read();
    expect_dated_as_find(*held->tree, t.root(), when);
  }

  test::TempTree t;
  commands::AppHandle app = test::make_app(t.root());
};

TEST_F(TouchedTest, EveryFolderHasTheNewestTimeBelowIt) {
  test::store_scan(*app.state, t.root());
  expect_as_find("after the scan");

  // The view record carries it; the "N files" child, whose files are not dated one by one, not.
  const auto reply =
      commands::dispatch(app, "subtree", {{"path", t / "proj/src"}, {"depth", 1}, {"top", 10}});
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  const auto find = newest_by_find(t.root());
  EXPECT_EQ(reply.value["touched"], find.at(t / "proj/src"));
  for (const auto& child : reply.value["children"]) {
    if (child["loose"] == true) {
      EXPECT_TRUE(child["touched"].is_null());
    } else {
      EXPECT_EQ(child["touched"], find.at(child["path"].get<std::string>()));
    }
  }
}

TEST_F(TouchedTest, RefreshesThatChangeTheTreeKeepItTrue) {
  test::store_scan(*app.state, t.root());
  struct Step {
    const char* what;
    std::vector<std::string> tool;  // run before the refresh
    const char* refreshed;
  };
  const test::TempTree away;
  // The first step leaves only the scan root's own time, dated by the move, as the newest.
  const std::vector<Step> steps = {
      {"a folder that went", {"/usr/bin/mv", t / "old", away / "old"}, "old"},
      {"a file below touched",
       {"/usr/bin/touch", "-d", "2024-04-04", t / "proj/src/a.c"},
       "proj/src"},
      {"a folder moved out of its parent",
       {"/usr/bin/mv", t / "proj/src/deep", away / "deep"},
       "proj/src"},
      {"a file set back in time",
       {"/usr/bin/touch", "-d", "2000-01-01", t / "proj/src/a.c"},
       "proj"},
      {"a new folder", {"/usr/bin/mkdir", t / "proj/new"}, "proj/new"},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(test::run(step.tool).status, 0) << step.what;
    const std::string path = t / step.refreshed;
    const auto reply = commands::dispatch(app, "refresh_path", {{"path", path}});
    if (std::string(step.refreshed) == "proj/new") {
      // Not in the tree yet: its parent is refreshed instead.
      EXPECT_EQ(reply.kind, Kind::failed);
      ASSERT_EQ(commands::dispatch(app, "refresh_path", {{"path", t / "proj"}}).kind, Kind::ok);
    } else {
      ASSERT_EQ(reply.kind, Kind::ok) << step.what << ": " << reply.error;
    }
    expect_as_find(step.what);
  }
}

TEST_F(TouchedTest, ATreeReadFromNcdusExportIsDatedLikeTheDisk) {
  const test::TempTree out;
  const std::string exported = out / "scan.json";
  // -e writes every entry's mtime, small files' too.
  const test::Ran ran = test::run({"/usr/bin/ncdu", "-0", "-e", "-x", "-o", exported, t.root()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto imported = scanfile::read_ncdu_file(exported);
  ASSERT_TRUE(imported.ok()) << imported.error();
  expect_dated_as_find(imported->tree, t.root(), "read from ncdu's export");
}

}  // namespace
}  // namespace kestrin
