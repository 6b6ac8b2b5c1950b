// The directory scanner on real trees, checked against du and against its own contract.

#include "scanner/scan.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fs.h"
#include "scanner/entry.h"
#include "scanner/links.h"
#include "scanner/task_pool.h"
#include "support/support.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin {
namespace {

using test::blocks_of;
using test::by_path;
using test::scan;
using test::TempTree;

// Started with KESTRIN_TEST_SCAN_CHILD=DIR (by the unprivileged tests below), this binary scans
// DIR, prints the outcome as JSON and exits before any test runs. The child is a fresh process,
// so no task-pool state is carried across a fork.
const bool scan_child_ran = [] {
  const char* dir = std::getenv("KESTRIN_TEST_SCAN_CHILD");
  if (dir == nullptr) return false;
  platform::Meta meta;
  if (platform::stat_path(dir, meta) != 0) std::_Exit(3);
  scanner::ScanCounters counters;
  const scanner::Node tree = scanner::scan_dir(dir, meta, counters);
  nlohmann::json nodes = nlohmann::json::object();
  for (const auto& [p, node] : by_path(tree, dir))
    nodes[p] = {{"size", node->size},
                {"own", node->own},
                {"children", node->children.size()},
                {"unreadable", node->unreadable}};
  const nlohmann::json out = {
      {"entries", counters.entries.load()}, {"errors", counters.errors.load()}, {"nodes", nodes}};
  std::cout << out.dump() << std::flush;
  std::_Exit(0);
}();

std::uint64_t count_entries(const std::string& root) {
  std::uint64_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    ++n;
  return n;
}

// What a listing of `dir` says of its entries that get no node: every entry but folders and
// regular files of kLargeFileBytes or more, and their allocated bytes with each inode once.
struct Loose {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
Loose loose_entries(const std::string& dir) {
  Loose out;
  std::set<ino_t> seen;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) ADD_FAILURE() << entry.path();
    const auto bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && bytes >= scanner::kLargeFileBytes)) continue;
    ++out.count;
    if (seen.insert(st.st_ino).second) out.bytes += bytes;
  }
  return out;
}

// Every entry once, whichever way the listing finds the folder's end: folders that one read
// lists whole, and one that takes several reads of the listing's buffer.
TEST(DirListing, ListsEveryEntryOnceWhereverTheEndIsFound) {
  TempTree t;
  struct Case {
    std::string folder;
    std::size_t entries;
    std::size_t name_length;
  };
  const std::vector<Case> cases = {
      {"empty", 0, 0}, {"one", 1, 8}, {"few", 12, 30}, {"many", 1500, 200}};
  for (const Case& c : cases) {
    t.dir(c.folder);
    for (std::size_t i = 0; i < c.entries; ++i) {
      std::string name = std::to_string(i);
      name.resize(c.name_length, 'n');
      if (i % 3 == 0)
        t.dir(c.folder + "/" + name);
      else
        t.file(c.folder + "/" + name, 0);
    }
  }
  // Where this runs on ext4, the marked end is taken for real.
  const bool marked = platform::ends_are_marked(t.root());
  for (const auto end : {platform::ListingEnd::empty_read, platform::ListingEnd::marked}) {
    if (end == platform::ListingEnd::marked && !marked) continue;
    for (const Case& c : cases) {
      const int fd = platform::open_dir(t / c.folder, platform::FollowLinks::no);
      ASSERT_GE(fd, 0) << c.folder;
      platform::DirListing listing(fd, end);
      std::multiset<std::string> names;
      while (const char* name = listing.next()) names.insert(name);
      EXPECT_EQ(names.size(), c.entries) << c.folder;
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), c.entries) << c.folder;
    }
  }
  if (!marked) std::cout << "no end marks on the test folder's filesystem\n";
}

TEST(DirListing, NoEndMarksWithoutTheFilesystemThatPutsThem) {
  TempTree t;
  t.dir("mnt");
  const test::ScratchMount mnt(test::Mounted::tmpfs, t / "mnt");
  if (!mnt.ok()) GTEST_SKIP() << mnt.why();
  EXPECT_FALSE(platform::ends_are_marked(t / "mnt"));
  EXPECT_FALSE(platform::ends_are_marked(t / "missing"));
}

// Folder by folder, the scan must agree with du -sxB1 of each folder alone: allocated blocks, a
// hard-linked inode once in each folder, symbolic links by their own blocks, sparse files by what
// they occupy.
TEST(ScanDir, AgreesWithDuFolderByFolder) {
  TempTree t;
  t.dir("small");
  for (std::size_t bytes : {0, 1, 4095, 4096, 10000, 100000})
    t.file("small/f" + std::to_string(bytes), bytes);
  t.dir("small/deeper");
  t.dir("small/deeper/x");
  t.dir("small/deeper/x/y");
  t.file("small/deeper/x/y/file", 5000);
  t.dir("links");
  t.hard_link("links/hard", "small/f100000");
  t.link("links/long", std::string(200, 'l'));  // too long to live in the inode: has a block
  t.link("links/to_dir", t / "small");
  t.link("links/to_big", t / "big/exact");
  t.dir("sparse");
  {
    const int fd = ::open((t / "sparse/holes").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1'000'000'000), 0);
    ASSERT_EQ(::pwrite(fd, std::string(4096, 's').data(), 4096, 512 << 20), 4096);
    ::close(fd);
  }
  t.dir("pipes");
  t.fifo("pipes/fifo");
  t.dir("big");
  t.allocated("big/exact", scanner::kLargeFileBytes);
  t.allocated("big/below", scanner::kLargeFileBytes - 4096);
  t.dir("bad\xff\xfe name");
  t.file("bad\xff\xfe name/file\xc3", 3000);
  t.dir("new\nline \"quoted\"");
  t.file("new\nline \"quoted\"/f", 1);

  // fallocate sizes are whole file-system blocks; make sure the threshold is really straddled.
  ASSERT_EQ(blocks_of(t / "big/exact"), 204'800u);
  ASSERT_EQ(blocks_of(t / "big/below"), 204'792u);
  ASSERT_EQ(blocks_of(t / "sparse/holes"), 8u);
  ASSERT_GT(blocks_of(t / "links/long"), 0u);

  const auto scanned = scan(t.root());
  const auto nodes = by_path(scanned.tree, t.root());
  const auto du = test::du_folders(t.root());

  std::map<std::string, std::uint64_t> folders;
  for (const auto& [p, node] : nodes)
    if (node->is_dir) folders[p] = node->size;
  EXPECT_EQ(folders, du);

  EXPECT_EQ(scanned.errors, 0u);
  EXPECT_EQ(scanned.entries, count_entries(t.root()));
  // The progress's byte count ends at the total: both names of the one hard link are inside,
  // the large and the sparse files count their blocks, the symbolic links theirs.
  EXPECT_EQ(scanned.bytes, du.at(t.root()));

  // Only the 100 MiB file has a node; the link to a folder is not followed.
  const scanner::Node& big = *nodes.at(t / "big");
  ASSERT_EQ(big.children.size(), 1u);
  EXPECT_EQ(big.children[0].name, "exact");
  EXPECT_FALSE(big.children[0].is_dir);
  EXPECT_EQ(big.children[0].size, scanner::kLargeFileBytes);
  EXPECT_TRUE(nodes.at(t / "links")->children.empty());
  EXPECT_EQ(nodes.at(t / "sparse")->size, blocks_of(t / "sparse") * 512 + 4096);
  EXPECT_TRUE(nodes.contains(t / "bad\xef\xbf\xbd\xef\xbf\xbd name"));
  EXPECT_EQ(nodes.at(t / "small")->own, blocks_of(t / "small") * 512);

  // Every folder counts its entries without a node, and their bytes (each inode once), as a
  // listing of it says.
  std::vector<std::string> dirs = {t.root()};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.root()))
    if (entry.is_directory() && !entry.is_symlink()) dirs.push_back(entry.path().string());
  for (const std::string& dir : dirs) {
    const Loose expected = loose_entries(dir);
    const scanner::Node& node = *nodes.at(util::text::lossy_utf8(dir));
    EXPECT_EQ(node.loose_count, expected.count) << dir;
    EXPECT_EQ(scanner::loose_bytes(node), expected.bytes) << dir;
  }
  EXPECT_EQ(nodes.at(t / "links")->loose_count, 4u);  // a hard link and three symbolic links
}

// Children: the entered subfolders in listing order, then large files and leaf folders in
// listing order.
TEST(ScanDir, ChildrenOrder) {
  TempTree t;
  t.dir("Library");
  t.allocated("Library/big", scanner::kLargeFileBytes);
  t.dir("Library/CloudStorage");
  t.dir("Library/a");
  t.dir("Library/b");
  t.allocated("Library/huge", scanner::kLargeFileBytes + 4096);
  t.dir("Library/c");
  std::vector<std::string> entered, met;
  for (const auto& entry : std::filesystem::directory_iterator(t / "Library")) {
    const std::string name = entry.path().filename();
    (name.size() == 1 ? entered : met).push_back(name);
  }
  std::vector<std::string> expected = entered;
  expected.insert(expected.end(), met.begin(), met.end());

  const auto scanned = scan(t / "Library");
  std::vector<std::string> names;
  for (const scanner::Node& child : scanned.tree.children) names.push_back(child.name);
  EXPECT_EQ(names, expected);
}

struct RoleCase {
  const char* what;
  platform::Kind kind;
  std::uint64_t blocks;
  std::int64_t dev;
  bool dataless;
  const char* dir_path;
  const char* name;
  bool skip_active;
  scanner::EntryRole expected;
  bool mount_root = false;  // the metadata marks a mount point
  bool listed = false;      // the system's table lists the folder as a mount point
};

class EntryRoleTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(EntryRoleTest, Decides) {
  const RoleCase& c = GetParam();
  const std::vector<std::string> list = {"/home/ann/Library/Mail"};
  const scanner::SkipRules skip(c.skip_active ? std::span<const std::string>(list)
                                              : std::span<const std::string>());
  platform::Meta meta;
  meta.kind = c.kind;
  meta.blocks = c.blocks;
  meta.dev = c.dev;
  meta.dataless = c.dataless;
  meta.mount_root = c.mount_root;
  const std::vector<std::string> table = {util::path::join(c.dir_path, c.name)};
  const scanner::MountPoints mounts(c.listed ? std::span<const std::string>(table)
                                             : std::span<const std::string>());
  std::string full;
  EXPECT_EQ(scanner::entry_role(meta, c.dir_path, c.name, 1, mounts, skip, full), c.expected);
  if (c.kind == platform::Kind::directory) {
    EXPECT_EQ(full, util::path::join(c.dir_path, c.name));
  }
}

using K = platform::Kind;
using R = scanner::EntryRole;
INSTANTIATE_TEST_SUITE_P(
    Table, EntryRoleTest,
    ::testing::Values(
        RoleCase{"file at the threshold", K::regular, 204'800, 1, false, "/d", "f", false,
                 R::file_node},
        RoleCase{"file one block short", K::regular, 204'799, 1, false, "/d", "f", false, R::loose},
        RoleCase{"file on another device", K::regular, 204'800, 2, false, "/d", "f", false,
                 R::file_node},
        RoleCase{"huge non-regular", K::other, 9'000'000, 1, false, "/d", "dev", false, R::loose},
        RoleCase{"folder", K::directory, 8, 1, false, "/d", "sub", false, R::folder},
        RoleCase{"on another device", K::directory, 8, 2, false, "/d", "mnt", false,
                 R::mount_point},
        RoleCase{"bind mount of the same device", K::directory, 8, 1, false, "/d", "mnt", false,
                 R::mount_point, true},
        RoleCase{"mount point from the table", K::directory, 8, 1, false, "/d/", "mnt", false,
                 R::mount_point, false, true},
        RoleCase{"mount point skipped for privacy", K::directory, 8, 1, false, "/p", "A.fcpbundle",
                 true, R::left_out, true},
        RoleCase{"file with the mark", K::regular, 8, 1, false, "/d", "f", false, R::loose, true},
        RoleCase{"dataless on another device", K::directory, 8, 2, true, "/d", "x", false,
                 R::leaf_folder},
        RoleCase{"CloudStorage under Library", K::directory, 8, 2, false, "/u/Library",
                 "CloudStorage", false, R::leaf_folder},
        RoleCase{"Mobile Documents", K::directory, 8, 1, false, "/u/Library", "Mobile Documents",
                 false, R::leaf_folder},
        RoleCase{"CloudStorage elsewhere", K::directory, 8, 1, false, "/u/library", "CloudStorage",
                 false, R::folder},
        RoleCase{"library suffix, skipping", K::directory, 8, 1, false, "/p",
                 "Holiday.photoslibrary", true, R::left_out},
        RoleCase{"library suffix, not skipping", K::directory, 8, 1, false, "/p",
                 "Holiday.photoslibrary", false, R::folder},
        RoleCase{"suffix after bad bytes", K::directory, 8, 1, false, "/p", "\xff.fcpbundle", true,
                 R::left_out},
        RoleCase{"service name", K::directory, 8, 1, false, "/a/b", "com.apple.Music", true,
                 R::left_out},
        RoleCase{"service name, other case", K::directory, 8, 1, false, "/a/b", "com.apple.music",
                 true, R::folder},
        RoleCase{"skip-list path", K::directory, 8, 1, false, "/home/ann//Library/", "Mail", true,
                 R::left_out},
        RoleCase{"skip-list path, other case", K::directory, 8, 1, false, "/home/ann/Library",
                 "mail", true, R::folder},
        RoleCase{"a file is never skipped", K::regular, 8, 1, false, "/a", "com.apple.Music", true,
                 R::loose}),
    [](const ::testing::TestParamInfo<RoleCase>& param) {
      std::string name;
      for (char c : std::string(param.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ScanDir, NamesTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/"},
      {"//", "//"},
      {"/home/ann", "ann"},
      {"/home/ann/", "ann"},
      {"/home/ann/..", "/home/ann/.."},
      {"/home/b\xff", "b\xef\xbf\xbd"},
  };
  for (const auto& [p, name] : cases) EXPECT_EQ(scanner::root_name(p), name) << p;
}

TEST(ScanDir, CloudRootTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/Users/ann/Library/CloudStorage", true},
      {"/Users/ann/Library/Mobile Documents/", true},
      {"Library/CloudStorage", true},
      {"/x/Library//CloudStorage", true},
      {"/Users/ann/library/CloudStorage", false},
      {"/Users/ann/Library/cloudstorage", false},
      {"/CloudStorage", false},
      {"CloudStorage", false},
      {"/Library/CloudStorage/x", false},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(scanner::is_cloud_root(p), expected) << p;
}

// Every folder the scan lists notes which of the asked names it holds, whatever kind of entry
// bears one; a name borne by a link leaves that folder unknown (its target decides), and a scan
// asked for no names notes nothing.
TEST(ScanDir, NotesTheAskedNamesInEveryListedFolder) {
  TempTree t;
  for (const char* folder : {"web", "plain", "linked", "empty"}) t.dir(folder);
  t.file("web/package.json", 10);
  t.dir("web/Cargo.toml");  // a folder of the name counts as much as a file
  t.file("web/other.txt", 10);
  t.file("plain/package.json.bak", 10);
  t.file("linked/Cargo.toml", 10);
  t.link("linked/package.json", "../web/package.json");
  t.file("Cargo.toml", 10);
  const std::vector<std::string> asked = {"package.json", "", "Cargo.toml", "package.json"};
  const scanner::NotedNames noted(asked);
  platform::Meta meta;
  ASSERT_EQ(platform::stat_path(t.root(), meta), 0);
  scanner::ScanCounters counters;
  const scanner::Node tree = scanner::scan_dir(t.root(), meta, counters, {}, &noted);
  const auto nodes = by_path(tree, t.root());

  struct Case {
    std::string folder;
    std::optional<bool> package_json, cargo_toml;
  };
  const std::vector<Case> cases = {
      {"", false, true},
      {"web", true, true},
      {"web/Cargo.toml", false, false},
      {"plain", false, false},
      {"linked", std::nullopt, std::nullopt},
      {"empty", false, false},
  };
  for (const Case& c : cases) {
    const std::string at = c.folder.empty() ? t.root() : t / c.folder;
    ASSERT_TRUE(nodes.contains(at)) << at;
    const scanner::Node& node = *nodes.at(at);
    EXPECT_EQ(noted.holds(node, "package.json"), c.package_json) << c.folder;
    EXPECT_EQ(noted.holds(node, "Cargo.toml"), c.cargo_toml) << c.folder;
    EXPECT_EQ(noted.holds(node, "other.txt"), std::nullopt) << c.folder;  // not asked for
  }

  const scanner::Node unnoted = scanner::scan_dir(t.root(), meta, counters);
  for (const auto& [at, node] : by_path(unnoted, t.root())) EXPECT_EQ(node->noted, 0) << at;
}

// At most seven distinct names are noted, in the order given; the rest are left to the disk.
TEST(ScanDir, NotesAtMostSevenNames) {
  std::vector<std::string> asked;
  for (char c = 'a'; c <= 'i'; ++c) asked.emplace_back(1, c);
  const scanner::NotedNames noted(asked);
  scanner::Node folder;
  folder.is_dir = true;
  folder.noted = scanner::NotedNames::kListed;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(noted.bit(asked[i]) != 0, i < scanner::NotedNames::kMost) << asked[i];
    EXPECT_EQ(noted.holds(folder, asked[i]).has_value(), i < scanner::NotedNames::kMost)
        << asked[i];
  }
}

// A home-like tree: without Full Disk Access, the name rules hold at any depth and the listed
// paths are left out of the tree and of every size; with an empty list nothing is skipped.
TEST(ScanDir, SkipRules) {
  TempTree t;
  t.dir("Pictures");
  t.dir("Pictures/Holiday.photoslibrary");
  t.file("Pictures/Holiday.photoslibrary/photo", 50'000);
  t.dir("a");
  t.dir("a/b");
  t.dir("a/b/com.apple.Music");
  t.file("a/b/com.apple.Music/song", 30'000);
  t.dir("a/com.apple.music");
  t.file("a/com.apple.music/kept", 20'000);
  t.dir("Library");
  t.dir("Library/Mail");
  t.file("Library/Mail/box", 40'000);
  t.file("Desktop", 10);

  const auto du = test::du_folders(t.root());
  const std::vector<std::string> skipped = {t / "Pictures/Holiday.photoslibrary",
                                            t / "a/b/com.apple.Music", t / "Library/Mail"};
  const std::vector<std::string> list = {t.root() + "//Library/./Mail/", t / "Desktop"};

  const auto with = scan(t.root(), list);
  const auto nodes = by_path(with.tree, t.root());
  std::uint64_t left_out = 0;
  for (const auto& p : skipped) {
    EXPECT_FALSE(nodes.contains(p)) << p;
    left_out += du.at(p);
  }
  EXPECT_TRUE(nodes.contains(t / "a/com.apple.music"));
  EXPECT_EQ(with.tree.size, du.at(t.root()) - left_out);
  EXPECT_EQ(nodes.at(t / "a/b")->size, du.at(t / "a/b") - du.at(t / "a/b/com.apple.Music"));
  // The skipped folders' own entries were listed; their contents were not.
  EXPECT_EQ(with.entries, count_entries(t.root()) - 3);

  const auto without = scan(t.root());
  EXPECT_EQ(without.tree.size, du.at(t.root()));
  EXPECT_TRUE(by_path(without.tree, t.root()).contains(t / "Library/Mail"));
}

TEST(ScanDir, CloudRootsAreRecordedButNotEntered) {
  TempTree t;
  t.dir("Library");
  t.dir("Library/CloudStorage");
  t.dir("Library/CloudStorage/Drive");
  t.file("Library/CloudStorage/Drive/doc", 70'000);
  t.dir("Library/Mobile Documents");
  t.file("Library/Mobile Documents/note", 70'000);
  t.dir("x");
  t.dir("x/CloudStorage");
  t.file("x/CloudStorage/f", 70'000);

  const auto scanned = scan(t.root());
  const auto nodes = by_path(scanned.tree, t.root());
  for (const char* leaf : {"Library/CloudStorage", "Library/Mobile Documents"}) {
    const scanner::Node& n = *nodes.at(t / leaf);
    EXPECT_TRUE(n.is_dir);
    EXPECT_TRUE(n.children.empty());
    EXPECT_EQ(n.size, blocks_of(t / leaf) * 512) << leaf;
  }
  EXPECT_EQ(nodes.at(t / "x/CloudStorage")->size,
            test::du_folders(t / "x/CloudStorage").at(t / "x/CloudStorage"));
  EXPECT_EQ(scanned.entries, 6u);  // the leaves' contents are never listed
}

// Another file system inside the tree is neither entered nor counted (its entry is), except
// where it is a cloud root, which is recorded first.
// A folder where a filesystem is mounted is a leaf of size 0 and is never entered: another
// device's (as du -x leaves it out), and a bind mount of the scan's own device too, which du -x
// would enter. The sizes agree with du told to leave the bind mount out. A cloud root on another
// device is still recorded with its own size.
TEST(ScanDir, StaysOnItsDevice) {
  TempTree t;
  t.dir("mnt");
  t.dir("bound-here");
  t.dir("elsewhere");
  t.file("elsewhere/kept", 90'000);
  t.dir("deep");
  t.dir("deep/er");
  t.dir("Library");
  t.dir("Library/CloudStorage");
  t.file("here", 9'000);
  const test::ScratchMount mnt(test::Mounted::tmpfs, t / "mnt");
  const test::ScratchMount cloud(test::Mounted::tmpfs, t / "Library/CloudStorage");
  if (!mnt.ok() || !cloud.ok()) GTEST_SKIP() << mnt.why();
  const test::ScratchMount bound(test::Mounted::bind, t / "bound-here", t / "elsewhere");
  const test::ScratchMount deep(test::Mounted::bind, t / "deep/er", t / "elsewhere");
  ASSERT_TRUE(bound.ok() && deep.ok()) << bound.why();
  t.file("mnt/there", 90'000);
  t.file("Library/CloudStorage/doc", 90'000);

  const auto scanned = scan(t.root());
  const auto nodes = by_path(scanned.tree, t.root());
  for (const char* leaf : {"mnt", "bound-here", "deep/er"}) {
    ASSERT_TRUE(nodes.contains(t / leaf)) << leaf;
    const scanner::Node& node = *nodes.at(t / leaf);
    EXPECT_TRUE(node.is_dir && node.mount_point) << leaf;
    EXPECT_EQ(node.size, 0u) << leaf;
    EXPECT_TRUE(node.children.empty()) << leaf;
  }
  EXPECT_FALSE(nodes.at(t / "Library/CloudStorage")->mount_point);
  // mnt, bound-here, elsewhere, kept, deep, er, Library, CloudStorage, here
  EXPECT_EQ(scanned.entries, 9u);
  EXPECT_EQ(scanned.errors, 0u);

  std::map<std::string, std::uint64_t> folders;
  for (const auto& [p, node] : nodes)
    if (node->is_dir && !node->mount_point) folders[p] = node->size;
  // du -x leaves the cloud root out; its own size, a tmpfs root's, is 0.
  EXPECT_EQ(folders.extract(t / "Library/CloudStorage").mapped(), 0u);
  EXPECT_EQ(folders, test::du_folders(t.root(), {"bound-here", "er"}));
  // du -x itself enters a bind mount of the same device: kestrin differs from it there on purpose.
  EXPECT_GT(test::du_folders(t.root()).at(t.root()), scanned.tree.size);
}

TEST(ScanDir, CancelAlreadySetReturnsAnEmptyNode) {
  TempTree t;
  t.dir("a");
  t.file("a/f", 1000);
  platform::Meta meta;
  ASSERT_EQ(platform::stat_path(t.root(), meta), 0);
  scanner::ScanCounters counters;
  counters.cancel = true;
  meta.mtime = 42;
  const scanner::Node n = scanner::scan_dir(t.root(), meta, counters);
  EXPECT_EQ(n.size, 0u);
  EXPECT_TRUE(n.children.empty());
  EXPECT_TRUE(n.is_dir);
  EXPECT_EQ(n.mtime, 42);
  EXPECT_EQ(n.name, scanner::root_name(t.root()));
  EXPECT_EQ(counters.entries.load(), 0u);
  EXPECT_EQ(counters.errors.load(), 0u);
}

TEST(ScanDir, CancelDuringTheScanWindsDown) {
  TempTree t;
  // Large enough that the walk is still going when the watcher sees 300 entries, even when the
  // machine is busy.
  constexpr int kFolders = 300, kFiles = 100;
  for (int i = 0; i < kFolders; ++i) {
    t.dir("d" + std::to_string(i));
    for (int j = 0; j < kFiles; ++j)
      t.file("d" + std::to_string(i) + "/f" + std::to_string(j), 100);
  }
  platform::Meta meta;
  ASSERT_EQ(platform::stat_path(t.root(), meta), 0);
  scanner::ScanCounters counters;
  std::atomic<bool> done{false}, watching{false};
  std::uint64_t seen_at_cancel = 0;
  std::thread watcher([&] {
    watching = true;
    while (!done.load() && counters.entries.load(std::memory_order_relaxed) < 300)
      std::this_thread::yield();
    seen_at_cancel = counters.entries.load();
    counters.cancel = true;
  });
  while (!watching.load()) std::this_thread::yield();
  const scanner::Node n = scanner::scan_dir(t.root(), meta, counters);
  done = true;
  watcher.join();
  const std::uint64_t total = kFolders * (kFiles + 1);
  // A machine with many cores can list the whole tree before the watcher is scheduled again;
  // then there was nothing left to cancel.
  if (seen_at_cancel >= total) GTEST_SKIP() << "the walk ended before the cancel was set";
  EXPECT_GE(counters.entries.load(), 300u);
  EXPECT_LT(counters.entries.load(), total);
  const auto full = scan(t.root());
  EXPECT_EQ(full.entries, total);
  EXPECT_LT(n.size, full.tree.size);
}

// Captures what the calling process writes to standard error while `fn` runs.
template <class Fn>
std::string capture_stderr(Fn&& fn) {
  TempTree t;
  const std::string file = t / "stderr";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  fn();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that is gone (or became a link) by the time its task opens it: counted as one
// error, recorded with the size its parent saw, and never logged as a permission failure.
TEST(ScanDir, FolderGoneOrSwappedForALinkBeforeItIsOpened) {
  TempTree t;
  t.dir("real");
  t.file("real/f", 50'000);
  t.link("swapped", t / "real");
  const std::string gone = t / "gone";
  ::setenv("KESTRIN_LOG_EPERM", "", 1);
  for (const std::string& p : {gone, t / "swapped"}) {
    scanner::ScanCounters counters;
    scanner::Node n;
    const std::string err = capture_stderr([&] {
      n = scanner::scan_dir(
          p, {.kind = platform::Kind::directory, .blocks = 8, .mtime = 7, .dev = 0}, counters);
    });
    EXPECT_EQ(err, "") << p;
    EXPECT_EQ(counters.errors.load(), 1u) << p;
    EXPECT_EQ(counters.entries.load(), 0u) << p;
    EXPECT_EQ(n.size, 4096u) << p;
    EXPECT_EQ(n.mtime, 7) << p;
    EXPECT_TRUE(n.children.empty()) << p;
  }
  ::unsetenv("KESTRIN_LOG_EPERM");
}

// The descriptors that any thread of this process holds open on `root` or below it, as
// "thread/descriptor: path". Pool threads may each have a descriptor table of their own, which
// /proc/self/fd does not show. A descriptor whose path is too long to read counts too: only a
// folder deep in a test tree has one.
std::vector<std::string> descriptors_inside(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::error_code gone;  // a thread may end while it is looked at
    for (const auto& fd : std::filesystem::directory_iterator(task.path() / "fd", gone)) {
      std::error_code unread;
      std::string target = std::filesystem::read_symlink(fd.path(), unread).string();
      if (unread == std::errc::filename_too_long) target = root + "/(too long to read)";
      if (target == root || target.starts_with(root + "/"))
        found.push_back(task.path().filename().string() + "/" + fd.path().filename().string() +
                        ": " + target);
    }
  }
  return found;
}

// An ext4 filesystem made from the folder `from` into the file `image` and mounted read-only at
// `where`: nothing of it is in memory until it is read. Needs root, a loop device and mkfs.ext4.
class FreshExt4Mount {
 public:
  FreshExt4Mount(const std::string& from, const std::string& image, const std::string& where,
                 const std::string& size = "16M", const std::string& inodes = "4096") {
    std::filesystem::create_directory(where);
    const test::Ran made =
        test::run({"/sbin/mkfs.ext4", "-q", "-F", "-N", inodes, "-d", from, image, size});
    if (made.status != 0) {
      why_ = "mkfs.ext4 failed: " + made.err;
      return;
    }
    // The loop device goes with the last use of the filesystem.
    mount_.emplace(test::Mounted::image_read_only, where, image);
  }
  bool ok() const { return mount_ && mount_->ok(); }
  const std::string& why() const { return mount_ ? mount_->why() : why_; }

 private:
  std::string why_;
  std::optional<test::ScratchMount> mount_;
};

// Scans `mnt`, whose tree is not in memory, then again: the first scan reads the disk, agrees
// with du folder by folder and leaves no folder open; the second, from memory, gives the same
// tree.
std::pair<test::Scanned, test::Scanned> scan_cold_then_warm(const std::string& mnt) {
  test::Scanned cold = scan(mnt);
  EXPECT_TRUE(cold.from_disk);
  EXPECT_THAT(descriptors_inside(mnt), ::testing::IsEmpty());
  EXPECT_EQ(cold.errors, 0u);
  EXPECT_EQ(cold.entries, count_entries(mnt));
  std::map<std::string, std::uint64_t> folders;
  for (const auto& [p, node] : by_path(cold.tree, mnt))
    if (node->is_dir) folders[p] = node->size;
  EXPECT_EQ(folders, test::du_folders(mnt));
  // Between two scans anything else on the machine may take the tree out of memory again: a
  // test run beside this one dropping every cache, or memory others need. A walk that found its
  // root gone is walked again, with the tree it just read in memory; one of three must be from
  // memory.
  test::Scanned warm = scan(mnt);
  for (int again = 0; again < 2 && warm.from_disk; ++again) warm = scan(mnt);
  EXPECT_FALSE(warm.from_disk);
  EXPECT_EQ(test::digest(warm.tree), test::digest(cold.tree));
  return {std::move(cold), std::move(warm)};
}

// A tree whose root is read from the disk is walked by the pool for such scans: the tree agrees
// with du and every folder it opened is closed. Walked again, it is in memory, and the tree is
// the same.
TEST(ScanDir, TreeReadFromTheDiskAgreesWithDuAndWithItsWalkFromMemory) {
  TempTree t;
  t.dir("src");
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "src/d" + std::to_string(i);
    t.dir(folder);
    t.dir(folder + "/inner");
    for (int j = 0; j < 25; ++j) t.file(folder + "/f" + std::to_string(j), 700 * j);
    t.file(folder + "/inner/last", 5000);
  }
  const std::string mnt = t / "mnt";
  const FreshExt4Mount disk(t / "src", t / "image", mnt);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  if (!std::filesystem::exists("/proc/self/io"))
    GTEST_SKIP() << "this kernel keeps no count of each thread's disk reads";

  scan_cold_then_warm(mnt);

  // A scan job's counters serve one scan after another: a scan that ends at its root, which has
  // no subfolders, does not keep the answer of the scan before.
  scanner::ScanCounters reused;
  reused.from_disk = true;
  platform::Meta leaf;
  ASSERT_EQ(platform::stat_path(mnt + "/d0/inner", leaf), 0);
  scanner::scan_dir(mnt + "/d0/inner", leaf, reused);
  EXPECT_FALSE(reused.from_disk);
}

// Writes what is dirty and drops the page cache, dentries and inodes of the whole system, so that
// the next read of any file, a loop device's image included, goes to its disk. Root only; false
// where it cannot.
bool drop_caches() {
  ::sync();
  std::ofstream out("/proc/sys/vm/drop_caches");
  out << "3\n" << std::flush;
  return static_cast<bool>(out);
}

// A tree of some sixteen thousand folders, with every cache dropped, the image under its filesystem
// included: every listing goes through the gate that finds how many the disk serves at once. The
// tree agrees with du folder by folder and no folder is left open; the count it ended at lies
// between the walk's first and its most. Walked again from memory, it is the same tree.
TEST(ScanDir, TreeReadWithTheCachesDroppedGoesThroughTheGateAndAgreesWithDu) {
  TempTree t;
  t.dir("src");
  for (int i = 0; i < 160; ++i) {
    const std::string top = "src/t" + std::to_string(i);
    t.dir(top);
    t.file(top + "/data", 900 * i);
    for (int j = 0; j < 100; ++j) {
      const std::string folder = top + "/d" + std::to_string(j);
      t.dir(folder);
      t.file(folder + "/a", 0);
      t.file(folder + "/b", 0);
    }
  }
  const std::string mnt = t / "mnt";
  const FreshExt4Mount disk(t / "src", t / "image", mnt, "160M", "60000");
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  if (!drop_caches()) GTEST_SKIP() << "the caches cannot be dropped here (needs root)";

  const auto [cold, warm] = scan_cold_then_warm(mnt);
  const scanner::ListingRange range = scanner::disk_listing_range();
  EXPECT_GE(cold.listing_limit, range.first);
  EXPECT_LE(cold.listing_limit, range.most);
  EXPECT_EQ(warm.listing_limit, 0);
}

// Deeper than the scanner recurses on the pool, than the folders it keeps open to open their
// subfolders by name, and with paths longer than the system accepts in one call. Every folder it
// opened is closed again.
TEST(ScanDir, VeryDeepTreeAgreesWithDu) {
  TempTree t;
  constexpr int kDepth = 500;
  int fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "deep-dir", 0755), 0);
    if (i % 50 == 0) {
      ASSERT_EQ(::close(::openat(fd, "side", O_WRONLY | O_CREAT, 0644)), 0);
    }
    const int next = ::openat(fd, "deep-dir", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(leaf, "x", 1), 1);
  ::close(leaf);
  ::close(fd);

  const auto scanned = scan(t.root());
  EXPECT_THAT(descriptors_inside(t.root()), ::testing::IsEmpty());
  EXPECT_EQ(scanned.errors, 0u);
  EXPECT_EQ(scanned.entries, kDepth + 1u + kDepth / 50);
  std::map<std::string, std::uint64_t> folders;
  for (const auto& [p, node] : by_path(scanned.tree, t.root())) folders[p] = node->size;
  EXPECT_EQ(folders, test::du_folders(t.root()));
}

// As an unprivileged user (the tests run as root, which no permission bit stops): a folder
// that cannot be opened counts one error, keeps its own size, is marked unreadable and, with
// KESTRIN_LOG_EPERM present (even empty), gives exactly one "EPERM" line; a folder that can be
// listed but not searched counts one error per entry and is not marked.
TEST(ScanDir, UnreadableFoldersAsUnprivilegedUser) {
  TempTree t;
  t.dir("open");
  t.file("open/f", 20'000);
  t.dir("closed");
  t.dir("closed/inner");
  t.file("closed/inner/f", 20'000);
  t.dir("nosearch");
  t.file("nosearch/a", 20'000);
  t.file("nosearch/b", 20'000);
  ::chmod((t / "closed").c_str(), 0);
  ::chmod((t / "nosearch").c_str(), 0644);
  // The child runs a copy of this binary that the unprivileged user can reach.
  const std::string exe = t / "scan-child";
  std::filesystem::copy_file("/proc/self/exe", exe);
  ::chmod(exe.c_str(), 0755);

  for (bool log : {true, false}) {
    std::map<std::string, std::string> env = {{"KESTRIN_TEST_SCAN_CHILD", t.root()}};
    if (log) env["KESTRIN_LOG_EPERM"] = "";
    const test::Ran ran = test::run({exe}, env, test::As::nobody);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto out = nlohmann::json::parse(ran.out);
    EXPECT_EQ(out["errors"], 3);
    EXPECT_EQ(out["entries"], 7);  // open, f, closed, nosearch, a, b, scan-child
    const auto& closed = out["nodes"][t / "closed"];
    EXPECT_EQ(closed["children"], 0);
    EXPECT_EQ(closed["size"], blocks_of(t / "closed") * 512);
    EXPECT_EQ(closed["own"], closed["size"]);
    EXPECT_EQ(closed["unreadable"], true);
    for (const std::string& readable : {t.root(), t / "open", t / "nosearch"})
      EXPECT_EQ(out["nodes"][readable]["unreadable"], false) << readable;
    EXPECT_EQ(out["nodes"][t / "nosearch"]["size"], blocks_of(t / "nosearch") * 512);
    EXPECT_EQ(ran.err, log ? "EPERM " + t / "closed" + "\n" : "");
  }
}

}  // namespace
}  // namespace kestrin
