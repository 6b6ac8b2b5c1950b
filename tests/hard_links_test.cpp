// Hard links counted once in every folder that holds a name of their inode: the scan against du
// run on each folder alone, on trees made by hand and by real tools (git, cp, pnpm); the tree
// after edits and after a clean into the Trash; the export as ncdu and gdu read it, and read back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/clean.h"
#include "platform/fs.h"
#include "scanfile/ncdu_export.h"
#include "scanfile/ncdu_import.h"
#include "scanner/links.h"
#include "scanner/node.h"
#include "scanner/scan_tree.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"
#include "util/path.h"

namespace kestrin {
namespace {

using test::TempTree;

std::map<std::string, std::uint64_t> folder_sizes(const scanner::Node& tree,
                                                  const std::string& root) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& [p, node] : test::by_path(tree, root))
    if (node->is_dir) out[p] = node->size;
  return out;
}

// What ncdu counts for the whole of an export: every entry's "dsize", an inode with an "ino"
// once.
std::uint64_t ncdu_total(const nlohmann::json& item, std::set<std::uint64_t>& seen) {
  if (item.is_array()) {
    std::uint64_t total = 0;
    for (const auto& entry : item) total += ncdu_total(entry, seen);
    return total;
  }
  if (item.contains("ino") && !seen.insert(item["ino"].get<std::uint64_t>()).second) return 0;
  return item.value("dsize", std::uint64_t{0});
}

// The bytes of the inodes below `root` that have several names, each inode once.
std::uint64_t linked_bytes(const std::string& root) {
  std::set<ino_t> seen;
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_nlink < 2) continue;
    if (seen.insert(st.st_ino).second) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  return total;
}

// The scan of `root` agrees with du for every folder; its export, opened by ncdu and gdu, shows
// the scan's total, and read back gives every folder the scan's size.
void expect_counted_once(const TempTree& t, const std::string& root) {
  auto scanned = test::scan(root);
  scanner::sort_tree(scanned.tree);
  EXPECT_EQ(scanned.errors, 0u);
  const auto du = test::du_folders(root);
  EXPECT_EQ(folder_sizes(scanned.tree, root), du);
  // The progress's byte count never passes the total the scan ends at, and falls short of it by
  // no more than what linked inodes hold.
  EXPECT_LE(scanned.bytes, scanned.tree.size);
  EXPECT_GE(scanned.bytes, scanned.tree.size - linked_bytes(root));

  const std::string file = t / "export.json";
  {
    std::ofstream out(file, std::ios::binary);
    scanfile::write_ncdu_export(out, scanned.tree, root, 1'700'000'000);
  }
  // ncdu reads the file and writes what it read: the links are still links, each counted once.
  const test::Ran ncdu = test::run({"/usr/bin/ncdu", "-f", file, "-o", t / "again.json"});
  ASSERT_EQ(ncdu.status, 0) << ncdu.err;
  std::ifstream again(t / "again.json");
  std::set<std::uint64_t> seen;
  EXPECT_EQ(ncdu_total(nlohmann::json::parse(again)[3], seen), scanned.tree.size);
  const test::Ran gdu = test::run({"/usr/bin/gdu", "-n", "-p", "-s", "--no-prefix", "-f", file});
  ASSERT_EQ(gdu.status, 0) << gdu.err;
  EXPECT_EQ(std::stoull(gdu.out), scanned.tree.size) << gdu.out;

  const auto read = scanfile::read_ncdu_file(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(folder_sizes(read->tree, root), du);
  std::filesystem::remove(file);
  std::filesystem::remove(t / "again.json");
}

using test::link_entry;

void make(const TempTree& t, const std::vector<std::string>& lines) { test::make_tree(t, lines); }

struct Shape {
  const char* name;
  const char* root;  // scanned, relative to the tree
  std::vector<std::string> tree;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"inside one folder",
       "scan",
       {"dir scan", "dir scan/a", "file scan/a/f 10000", "name scan/a/g scan/a/f",
        "file scan/a/plain 3000"}},
      {"across sibling folders",
       "scan",
       {"dir scan", "dir scan/a", "dir scan/b", "file scan/a/f 20000", "name scan/b/g scan/a/f",
        "file scan/b/plain 1000"}},
      {"to outside the scan",
       "scan",
       {"dir outside", "file outside/f 30000", "dir scan", "dir scan/a", "name scan/a/g outside/f",
        "name scan/a/h outside/f"}},
      {"into the Trash",
       "home",
       {"dir home", "dir home/docs", "file home/docs/report 40000", "dir home/.local",
        "dir home/.local/share", "dir home/.local/share/Trash", "dir home/.local/share/Trash/files",
        "dir home/.local/share/Trash/info",
        "name home/.local/share/Trash/files/report "
        "home/docs/report",
        "file home/.local/share/Trash/info/report.trashinfo 100"}},
      {"three links in three folders, a fourth outside",
       "scan",
       {"dir scan", "dir scan/a", "dir scan/b", "dir scan/b/x", "dir scan/c", "dir elsewhere",
        "file scan/a/f 50000", "name scan/b/x/g scan/a/f", "name scan/c/h scan/a/f",
        "name elsewhere/i scan/a/f", "file scan/b/other 7000"}},
      {"a large file with a node of its own, twice in one folder",
       "scan",
       {"dir scan", "dir scan/big", "dir scan/other", "large scan/big/f",
        "name scan/big/g scan/big/f", "name scan/other/h scan/big/f"}},
      {"a linked symbolic link and a linked fifo",
       "scan",
       {"dir scan", "dir scan/a", "dir scan/b", "symlink scan/a/s", "name scan/b/s scan/a/s",
        "fifo scan/a/p", "name scan/b/p scan/a/p"}},
  };
  return all;
}

TEST(HardLinks, EachFolderCountsAnInodeOnceAsDuDoes) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    TempTree t;
    make(t, shape.tree);
    expect_counted_once(t, t / shape.root);
  }
}

TEST(HardLinks, ALargeLinkedFileKeepsItsNodeAndIsCountedOnce) {
  TempTree t;
  make(t, shapes()[5].tree);
  auto scanned = test::scan(t / "scan");
  const auto nodes = test::by_path(scanned.tree, t / "scan");
  const scanner::Node& big = *nodes.at(t / "scan/big");
  ASSERT_EQ(big.children.size(), 2u);
  EXPECT_EQ(big.children[0].links.held().size(), 1u);
  EXPECT_EQ(big.children[0].size, scanner::kLargeFileBytes);
  EXPECT_EQ(big.size, big.own + scanner::kLargeFileBytes);
  EXPECT_EQ(big.links.overlap(), scanner::kLargeFileBytes);
  EXPECT_EQ(scanner::loose_bytes(big), 0u);
}

// Trees whose links real tools made: a local git clone shares its objects with the original, a
// copy made with `cp -al` every file, pnpm's node_modules its store's files.
TEST(HardLinks, TreesThatRealToolsLinkAgreeWithDu) {
  TempTree t;
  t.dir("work");
  const std::string repo = t / "work/repo";
  const std::map<std::string, std::string> env = {{"GIT_AUTHOR_NAME", "t"},
                                                  {"GIT_AUTHOR_EMAIL", "t@example.org"},
                                                  {"GIT_COMMITTER_NAME", "t"},
                                                  {"GIT_COMMITTER_EMAIL", "t@example.org"}};
  ASSERT_EQ(test::run({"/usr/bin/git", "init", "-q", repo}).status, 0);
  for (int i = 0; i < 3; ++i) {
    test::write_file(repo + "/file" + std::to_string(i), std::string(5'000 * (i + 1), 'a' + i));
    ASSERT_EQ(test::run({"/usr/bin/git", "-C", repo, "add", "."}, env).status, 0);
    ASSERT_EQ(test::run({"/usr/bin/git", "-C", repo, "commit", "-qm", "c"}, env).status, 0);
  }
  const test::Ran cloned =
      test::run({"/usr/bin/git", "clone", "-q", "--local", repo, t / "work/clone"});
  ASSERT_EQ(cloned.status, 0) << cloned.err;
  ASSERT_EQ(test::run({"/bin/cp", "-al", repo, t / "work/copy"}).status, 0);
  // git's objects and the copy's files are hard links: the case is real.
  ASSERT_EQ(std::filesystem::hard_link_count(t / "work/copy/file0"), 2u);
  expect_counted_once(t, t / "work");
  expect_counted_once(t, t / "work/clone");

  const test::Ran pnpm = test::run({"/bin/sh", "-c", "command -v pnpm"});
  if (pnpm.status != 0) GTEST_SKIP() << "pnpm is not installed (npm install -g pnpm)";
  t.dir("project");
  test::write_file(t / "project/package.json",
                   R"({"name":"p","version":"1.0.0","dependencies":{"is-number":"7.0.0"}})");
  const test::Ran installed = test::run(
      {"/bin/sh", "-c",
       "cd \"$0\" && pnpm install --store-dir \"$1\" --config.package-import-method=hardlink",
       t / "project", t / "store"});
  if (installed.status != 0) GTEST_SKIP() << "pnpm could not install: " << installed.err;
  ASSERT_GE(std::filesystem::hard_link_count(
                t / "project/node_modules/.pnpm/is-number@7.0.0/node_modules/is-number/index.js"),
            2u);
  expect_counted_once(t, t / "project");
  expect_counted_once(t, t.root());
}

// What older and newer writers mark: "hlnkc" alone (ncdu before 1.16), "nlink" alone, both; an
// "ino" without either mark, or a link count of 1, is a file of its own.
TEST(HardLinks, AnExportsLinksAreCountedOnceByEitherMark) {
  struct Case {
    const char* name;
    const char* mark;
    std::uint64_t root, a;
  };
  const std::vector<Case> cases = {
      {"hlnkc", R"("hlnkc":true)", 4096 * 3 + 8192, 4096 + 8192},
      {"nlink", R"("nlink":3)", 4096 * 3 + 8192, 4096 + 8192},
      {"both", R"("hlnkc":true,"nlink":3)", 4096 * 3 + 8192, 4096 + 8192},
      {"neither", R"("x":1)", 4096 * 3 + 8192 * 3, 4096 + 8192 * 2},
      {"one link", R"("nlink":1)", 4096 * 3 + 8192 * 3, 4096 + 8192 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = std::string(R"({"name":"f","dsize":8192,"ino":77,)") + c.mark + "}";
    const std::string text = R"([1,2,{"progname":"ncdu"},[{"name":"/r","dsize":4096},)"
                             R"([{"name":"a","dsize":4096},)" +
                             entry + "," + std::string(entry).replace(9, 1, "g") +
                             R"(],[{"name":"b","dsize":4096},)" + entry + "]]]";
    std::size_t done = 0;
    const auto read = scanfile::read_ncdu_export([&](char* buffer, std::size_t size) {
      const std::size_t n = std::min(size, text.size() - done);
      std::copy_n(text.data() + done, n, buffer);
      done += n;
      return util::Result<std::size_t>(n);
    });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->tree.size, c.root);
    const auto sizes = folder_sizes(read->tree, "/r");
    EXPECT_EQ(sizes.at("/r/a"), c.a);
    EXPECT_EQ(sizes.at("/r/b"), 4096u + 8192u);
  }
}

// A tree edited the way the clean's rescan edits it, one step after another: every folder stays
// what du says of it alone.
TEST(HardLinks, TreeEditsKeepEveryFolderAsDuCountsIt) {
  TempTree t;
  make(t, {"dir scan", "dir scan/a", "dir scan/a/in", "dir scan/b", "dir scan/c", "dir scan/c/d",
           "file scan/a/in/f 60000", "name scan/b/g scan/a/in/f", "name scan/c/d/h scan/a/in/f",
           "name scan/a/twice scan/a/in/f", "file scan/a/plain 5000", "file scan/c/d/alone 9000"});
  const std::string root = t / "scan";
  auto tree = test::scan(root).tree;
  scanner::sort_tree(tree);
  ASSERT_EQ(folder_sizes(tree, root), test::du_folders(root));

  const auto rescan = [&](const std::string& rel) { return test::scan_again(t / rel); };
  const auto replace = [&](const std::string& rel) {
    const std::string item = t / rel;
    const auto parts = *util::path::relative_components(item, root);
    scanner::replace_node(tree, parts, rescan(rel));
  };
  struct Step {
    const char* what;
    std::function<void()> edit;
  };
  const std::vector<Step> steps = {
      {"a folder with a name of the inode goes",
       [&] {
         std::filesystem::remove_all(t / "scan/c/d");
         replace("scan/c/d");
       }},
      {"a folder moves into a new folder, as into a Trash made by the move",
       [&] {
         t.dir("scan/trash");
         std::filesystem::rename(t / "scan/a/in", t / "scan/trash/in");
         replace("scan/a/in");
         scanner::add_node(tree, {}, *rescan("scan/trash"));
       }},
      {"a folder gains another name of the inode",
       [&] {
         t.hard_link("scan/b/g2", "scan/b/g");
         replace("scan/b");
       }},
      {"the inode's names go from a folder: another folder now holds its last one",
       [&] {
         std::filesystem::remove(t / "scan/b/g");
         std::filesystem::remove(t / "scan/b/g2");
         std::filesystem::remove(t / "scan/a/twice");
         replace("scan/b");
         replace("scan/a");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    EXPECT_EQ(folder_sizes(tree, root), test::du_folders(root));
  }
}

// A clean into the Trash of a folder that holds a name of a file also kept elsewhere in the home:
// the map's folders stay what du says of each, nothing else in the home changed, and the Trash
// has the item with its record.
TEST(HardLinks, ACleanIntoTheTrashKeepsTheMapAsDuCountsIt) {
  const std::string& home = test::process_home();
  auto state = test::make_state(
      home, test::rule_toml("~/junk", "name = \"Junk\"\nwhat = \"w\"\nsafety = \"safe\""));
  test::write_file(home + "/docs/kept", std::string(70'000, 'k'));
  test::make_dirs(home + "/junk/inner");
  link_entry(home + "/docs/kept", home + "/junk/inner/kept");
  test::write_file(home + "/junk/own", std::string(20'000, 'o'));
  test::make_dirs(test::trash_folder() + "/files");
  test::store_scan(*state, home);
  auto before = test::snapshot(home);

  const auto moved = commands::clean_path_command(*state, home + "/junk");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["method"], "trash");
  {
    const auto map = state->map.stored.read();
    EXPECT_EQ(folder_sizes(*map->tree, home), test::du_folders(home));
  }
  const auto trashed = test::trash_entries(home + "/junk");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(trashed[0].item + "/inner/kept"));
  // Outside the item and the Trash, the home is as it was.
  auto after = test::snapshot(home);
  const std::string trash_rel = std::filesystem::relative(test::trash_folder(), home).string();
  for (auto* listing : {&before, &after})
    std::erase_if(*listing, [&](const auto& entry) {
      return entry.first.starts_with("junk") || entry.first.starts_with(trash_rel) ||
             std::string_view(trash_rel).starts_with(entry.first);
    });
  EXPECT_EQ(after, before);
  std::filesystem::remove_all(trashed[0].item);
  std::filesystem::remove(
      std::filesystem::path(test::trash_folder()) / "info" /
      (std::filesystem::path(trashed[0].item).filename().string() + ".trashinfo"));
  std::filesystem::remove_all(home + "/docs");
}

}  // namespace
}  // namespace kestrin
