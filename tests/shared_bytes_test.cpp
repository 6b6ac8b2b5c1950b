// Bytes that hard links from elsewhere keep on the disk: every folder's shared bytes against a
// listing of the disk, after the scan, the tree's edits and an export read back; what a clean gave
// back (freed, reclaimed, in the Trash) on real trees; and, on a loop-mounted ext4 image, a real
// pnpm project measured against du and the volume's free space.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/clean.h"
#include "commands/commands.h"
#include "map/clean.h"
#include "platform/installed.h"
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

namespace fs = std::filesystem;
using test::TempTree;

std::map<std::string, std::uint64_t> shared_in_tree(const scanner::Node& tree,
                                                    const std::string& root) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& [p, node] : test::by_path(tree, root))
    if (node->is_dir) out[p] = scanner::shared_bytes(*node);
  return out;
}

using test::link_entry;

void make(const TempTree& t, const std::vector<std::string>& lines) { test::make_tree(t, lines); }

scanner::Node sorted_scan(const std::string& root) {
  auto tree = test::scan(root).tree;
  scanner::sort_tree(tree);
  return tree;
}

// Every folder of a scan, and of its export read back, holds as shared what the disk says.
TEST(SharedBytes, EveryFolderHoldsWhatNamesOutsideItKeep) {
  struct Shape {
    const char* name;
    std::vector<std::string> tree;
  };
  const std::vector<Shape> shapes = {
      {"two names in one folder: nothing shared",
       {"dir scan", "dir scan/a", "file scan/a/f 10000", "name scan/a/g scan/a/f"}},
      {"names in sibling folders: each shares, their parent does not",
       {"dir scan", "dir scan/a", "dir scan/b", "file scan/a/f 20000", "name scan/b/g scan/a/f",
        "file scan/b/plain 3000"}},
      {"the other name outside the scan: shared up to the root",
       {"dir outside", "file outside/f 30000", "dir scan", "dir scan/a", "dir scan/a/deep",
        "name scan/a/deep/g outside/f", "name scan/a/h outside/f"}},
      {"three names below, a fourth outside",
       {"dir scan", "dir scan/a", "dir scan/b", "dir scan/b/x", "dir elsewhere",
        "file scan/a/f 50000", "name scan/b/x/g scan/a/f", "name scan/b/h scan/a/f",
        "name elsewhere/i scan/a/f"}},
      {"a large file with a node of its own and a name beside",
       {"dir scan", "dir scan/big", "dir scan/other", "large scan/big/f",
        "name scan/other/h scan/big/f"}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempTree t;
    make(t, shape.tree);
    const std::string root = t / "scan";
    const scanner::Node tree = sorted_scan(root);
    const auto disk = test::shared_folders(root);
    EXPECT_EQ(shared_in_tree(tree, root), disk);

    const std::string file = t / "export.json";
    {
      std::ofstream out(file, std::ios::binary);
      scanfile::write_ncdu_export(out, tree, root, 1'700'000'000);
    }
    const auto read = scanfile::read_ncdu_file(file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(shared_in_tree(read->tree, root), disk);
  }
}

// The view and the explanation carry a node's shared bytes; a large linked file shares itself.
TEST(SharedBytes, TheViewAndTheExplanationCarryThem) {
  TempTree t;
  make(t, {"dir home", "dir home/proj", "dir home/store", "file home/store/blob 40000",
           "name home/proj/blob home/store/blob", "large home/proj/big", "dir home/keep",
           "name home/keep/big home/proj/big"});
  auto state = test::make_state(t / "home");
  test::store_scan(*state, t / "home");
  const commands::AppHandle app{std::move(state), std::make_shared<test::RecordingSink>()};
  const std::uint64_t blob = test::blocks_of(t / "home/store/blob") * 512;

  const auto view =
      commands::dispatch(app, "subtree", {{"path", t / "home"}, {"depth", 2}, {"top", 8}});
  ASSERT_EQ(view.kind, commands::CommandReply::Kind::ok) << view.error;
  EXPECT_EQ(view.value["shared"], 0);  // every name is inside the home
  std::map<std::string, std::uint64_t> shared;
  for (const auto& child : view.value["children"]) {
    shared[child["name"]] = child["shared"];
    for (const auto& inner : child["children"]) shared[inner["path"]] = inner["shared"];
  }
  EXPECT_EQ(shared.at("proj"), blob + scanner::kLargeFileBytes);
  EXPECT_EQ(shared.at("store"), blob);
  EXPECT_EQ(shared.at(t / "home/proj/big"), scanner::kLargeFileBytes);

  const auto explained = commands::dispatch(app, "explain", {{"path", t / "home/proj"}});
  ASSERT_EQ(explained.kind, commands::CommandReply::Kind::ok) << explained.error;
  EXPECT_EQ(explained.value["shared"], blob + scanner::kLargeFileBytes);
}

// The tree edits a clean, a refresh and the Trash make keep every folder's shared bytes what the
// disk says, also of folders off the edited way whose inodes lost a name.
TEST(SharedBytes, TreeEditsKeepThemAsTheDiskSays) {
  TempTree t;
  make(t,
       {"dir scan", "dir scan/a", "dir scan/a/in", "dir scan/b", "dir scan/c", "dir scan/c/d",
        "file scan/a/in/f 60000", "name scan/b/g scan/a/in/f", "name scan/c/d/h scan/a/in/f",
        "file scan/a/in/solo 8000", "name scan/c/solo scan/a/in/solo", "file scan/b/plain 5000"});
  const std::string root = t / "scan";
  auto tree = sorted_scan(root);
  ASSERT_EQ(shared_in_tree(tree, root), test::shared_folders(root));

  const auto rescan = [&](const std::string& rel) { return test::scan_again(t / rel); };
  const auto replace = [&](const std::string& rel, scanner::LeftNames left) {
    const std::string item = t / rel;
    const auto parts = *util::path::relative_components(item, root);
    scanner::replace_node(tree, parts, rescan(rel), left);
  };
  struct Step {
    const char* what;
    std::function<void()> edit;
  };
  const std::vector<Step> steps = {
      {"a folder's names are deleted: the folders holding the others share less",
       [&] {
         fs::remove_all(t / "scan/c/d");
         replace("scan/c/d", scanner::LeftNames::deleted);
       }},
      {"a folder moves into a new folder, as into a Trash made by the move",
       [&] {
         t.dir("scan/trash");
         fs::rename(t / "scan/a/in", t / "scan/trash/in");
         replace("scan/a/in", scanner::LeftNames::elsewhere);
         scanner::add_node(tree, {}, *rescan("scan/trash"));
       }},
      {"the Trash is emptied: what it shared with b and c is theirs alone",
       [&] {
         fs::remove_all(t / "scan/trash/in");
         replace("scan/trash", scanner::LeftNames::deleted);
       }},
      {"a folder gains a name of an inode held elsewhere",
       [&] {
         t.hard_link("scan/b/solo2", "scan/c/solo");
         replace("scan/b", scanner::LeftNames::elsewhere);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    EXPECT_EQ(shared_in_tree(tree, root), test::shared_folders(root));
  }
}

// An allowed cleaner that is a real, harmless program: python3 running `code`, asked where it
// cleans with an answer of `item`.
std::string python_rule(const std::string& pattern, const std::string& item,
                        const std::string& code) {
  return test::rule_toml(pattern,
                         "name = \"Junk\"\nwhat = \"w\"\nsafety = \"safe\"\n"
                         "cleaner_display = \"junk-tool clean\"\n"
                         "cleaner_cmd = [\"python3\", \"-c\", \"" +
                             code +
                             "\"]\n"
                             "cleaner_locate = [\"python3\", \"-c\", \"print('" +
                             item + "')\"]");
}

// Everything below `root` but `item`, each entry with its size and inode.
std::map<std::string, std::string> listing_without(const std::string& root,
                                                   const std::string& item) {
  auto all = test::listing(root);
  const std::string rel = fs::path(item).lexically_relative(root).string();
  std::erase_if(all, [&](const auto& entry) {
    return entry.first == rel || entry.first.starts_with(rel + "/");
  });
  return all;
}

// The three figures of a clean, on an item with links inside it and to a file outside it, by a
// move to the Trash, an owner's command that removes the item and one that removes nothing.
TEST(CleanOutcome, FreedReclaimedAndInTheTrashAsTheTreeAndTheLinksSay) {
  if (!platform::find_program("python3", {test::process_home(), {}, {}}))
    GTEST_SKIP() << "no python3";
  enum class By { trash, removing, idle };
  struct Case {
    const char* name;
    By by;
    bool across;  // the item holds a name of a file in ~/docs
  };
  const std::vector<Case> cases = {
      {"Trash, links inside only", By::trash, false},
      {"Trash, a link across", By::trash, true},
      {"a cleaner that removes it, links inside only", By::removing, false},
      {"a cleaner that removes it, a link across", By::removing, true},
      {"a cleaner that removes nothing", By::idle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree home;
    const std::string item = home / "junk";
    const std::string ran = home / "../" + fs::path(home.root()).filename().string() + "-ran";
    test::write_file(item + "/own", std::string(40'000, 'o'));
    test::write_file(item + "/inner/pair", std::string(24'000, 'p'));
    link_entry(item + "/inner/pair", item + "/pair-again");
    test::write_file(home / "docs/kept", std::string(16'000, 'k'));
    if (c.across) link_entry(home / "docs/kept", item + "/inner/kept");
    const std::string code = c.by == By::removing ? "import shutil; shutil.rmtree('" + item + "')"
                                                  : "open('" + ran + "', 'a').write('ran')";
    auto state = test::make_state(
        home.root(),
        c.by == By::trash
            ? test::rule_toml("~/junk", "name = \"Junk\"\nwhat = \"w\"\nsafety = \"safe\"")
            : python_rule("~/junk", item, code));
    test::store_scan(*state, home.root());
    const std::uint64_t size = test::du_alone(item);
    const std::uint64_t kept = c.across ? test::blocks_of(home / "docs/kept") * 512 : 0;
    const auto outside = listing_without(home.root(), item);
    const auto whole = test::listing(home.root());

    const auto done = commands::clean_path_command(*state, item);
    ASSERT_TRUE(done.ok()) << done.error();
    const auto& o = done.value();
    switch (c.by) {
      case By::trash:
        EXPECT_EQ(o["method"], "trash");
        EXPECT_EQ(o["freed"], size);
        EXPECT_EQ(o["reclaimed"], 0);
        EXPECT_EQ(o["in_trash"], size - kept);
        break;
      case By::removing:
        EXPECT_EQ(o["method"], "official-cleaner");
        EXPECT_EQ(o["freed"], size);
        EXPECT_EQ(o["reclaimed"], size - kept);
        EXPECT_EQ(o["in_trash"], 0);
        EXPECT_EQ(o["detail"], "junk-tool clean");
        break;
      case By::idle:
        EXPECT_EQ(o["method"], "official-cleaner");
        EXPECT_EQ(o["freed"], 0);
        EXPECT_EQ(o["reclaimed"], 0);
        EXPECT_EQ(o["in_trash"], 0);
        EXPECT_EQ(o["detail"], "junk-tool clean ran but freed nothing");
        EXPECT_EQ(test::listing(home.root()), whole);
        break;
    }
    EXPECT_EQ(listing_without(home.root(), item), outside);
    {
      const auto map = state->map.stored.read();
      EXPECT_EQ(shared_in_tree(*map->tree, home.root()), test::shared_folders(home.root()));
    }
    if (c.by != By::idle) continue;

    // What the cleaner left goes to the Trash when asked, and the cleaner does not run again.
    ASSERT_EQ(test::read_file(ran), "ran");
    const auto moved = commands::clean_path_command(*state, item, map::CleanWay::to_trash);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved.value()["method"], "trash");
    EXPECT_EQ(moved.value()["freed"], size);
    EXPECT_EQ(moved.value()["in_trash"], size - kept);
    EXPECT_EQ(test::read_file(ran), "ran");
    EXPECT_EQ(test::trash_entries(item).size(), 1u);
    EXPECT_EQ(listing_without(home.root(), item), outside);
    fs::remove(ran);
  }
}

// The volume's free blocks, once everything written is on the disk.
std::uint64_t free_bytes(const std::string& mount) {
  const int fd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << mount;
  if (fd < 0) return 0;
  EXPECT_EQ(::syncfs(fd), 0);
  struct statvfs stats {};
  EXPECT_EQ(::fstatvfs(fd, &stats), 0);
  ::close(fd);
  return static_cast<std::uint64_t>(stats.f_bfree) * stats.f_frsize;
}

std::uint64_t folders_below(const std::string& p) {
  std::uint64_t n = 1;
  for (const auto& entry : fs::recursive_directory_iterator(p))
    if (entry.is_directory() && !entry.is_symlink()) ++n;
  return n;
}

// A real pnpm project's node_modules on an ext4 volume of its own: its shared bytes are what du
// counts of it alone less what du counts of it after the store; an owner's command that removes
// it gives the volume back `reclaimed`, a move to the Trash nothing, and emptying the Trash the
// app's way its `reclaimed`, each within 4 KiB per folder removed.
TEST(CleanOutcome, APnpmProjectOnItsOwnVolumeGivesBackWhatWasReclaimed) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  if (test::run({"/bin/sh", "-c", "command -v pnpm"}).status != 0)
    GTEST_SKIP() << "pnpm is not installed (npm install -g pnpm)";
  if (!platform::find_program("python3", {test::process_home(), {}, {}}))
    GTEST_SKIP() << "no python3";
  TempTree scratch;
  const std::string image = scratch / "volume.img";
  const test::Ran made = test::run({"/sbin/mkfs.ext4", "-q", "-F", image, "64M"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The volume holds the home's data folder, so the home's Trash is on it too.
  const std::string home = test::process_home();
  const std::string data = home + "/.local/share";
  const test::ScratchMount mounted(test::Mounted::image, data, image);
  if (!mounted.ok()) GTEST_SKIP() << mounted.why();
  const std::string trash = test::trash_folder();
  test::make_dirs(trash + "/files");
  test::make_dirs(trash + "/info");

  // A package of a few files, from a local tarball, installed into two projects.
  const std::string package = scratch / "pkg/package";
  test::write_file(package + "/package.json", R"({"name":"blob","version":"1.0.0"})");
  for (int i = 1; i <= 6; ++i)
    test::write_file(package + "/lib/part" + std::to_string(i) + ".js",
                     std::string(30'000 * i, static_cast<char>('a' + i)));
  ASSERT_EQ(
      test::run({"/bin/tar", "czf", scratch / "blob.tgz", "-C", scratch / "pkg", "package"}).status,
      0);
  for (const char* project : {"a", "b"}) {
    const std::string dir = data + "/" + project;
    test::write_file(dir + "/package.json",
                     R"({"name":"p","version":"1.0.0","dependencies":{"blob":"file:)" +
                         scratch / "blob.tgz" + R"("}})");
    const test::Ran installed = test::run({"/bin/sh", "-c",
                                           "cd \"$0\" && pnpm install --offline --store-dir \"$1\" "
                                           "--config.package-import-method=hardlink",
                                           dir, data + "/store"});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  }

  const std::string removes = data + "/a/node_modules";
  const std::string emptier =
      "import os, shutil; t = '" + trash +
      "'; [shutil.rmtree(os.path.join(t, d, n)) if os.path.isdir(os.path.join(t, d, n)) "
      "else os.remove(os.path.join(t, d, n)) for d in ('files', 'info') "
      "for n in os.listdir(os.path.join(t, d))]";
  auto state = test::make_state(
      home, python_rule("~/.local/share/a/node_modules", removes,
                        "import shutil; shutil.rmtree('" + removes + "')") +
                test::rule_toml("~/.local/share/Trash",
                                "name = \"Trash\"\nwhat = \"w\"\nsafety = \"caution\"\n"
                                "cleaner_display = \"empty it\"\n"
                                "cleaner_cmd = [\"python3\", \"-c\", \"" +
                                    emptier + "\"]\ncleaner_empties_trash = true"));
  (void)free_bytes(data);
  test::store_scan(*state, data);
  const auto shared_of = [&](const std::string& p) {
    const auto reply = commands::explain_command(state->map, p);
    EXPECT_TRUE(reply.ok()) << reply.error();
    return reply.ok() ? reply.value()["shared"].get<std::uint64_t>() : 0;
  };
  // du counting the store first leaves of node_modules only what no name in the store holds.
  const auto du_after_store = [&](const std::string& modules) {
    const test::Ran du = test::run({"/usr/bin/du", "-sxB1", data + "/store", modules});
    EXPECT_EQ(du.status, 0) << du.err;
    std::istringstream lines(du.out);
    std::uint64_t store = 0, rest = 0;
    std::string skip;
    lines >> store >> skip >> rest;
    return rest;
  };
  for (const char* project : {"a", "b"}) {
    const std::string modules = data + "/" + project + "/node_modules";
    EXPECT_EQ(shared_of(modules), test::du_alone(modules) - du_after_store(modules)) << modules;
    EXPECT_GT(shared_of(modules), 180'000u * 3);
  }
  constexpr std::uint64_t kSlack = 4096;
  const auto gained_since = [&](std::uint64_t free_before) {
    return static_cast<double>(free_bytes(data)) - static_cast<double>(free_before);
  };

  // The owner's command removes a's node_modules: the volume gains what was reclaimed.
  const std::uint64_t folders_a = folders_below(removes);
  std::uint64_t before = free_bytes(data);
  const auto removed = commands::clean_path_command(*state, removes);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed.value()["method"], "official-cleaner");
  const auto reclaimed = removed.value()["reclaimed"].get<std::uint64_t>();
  EXPECT_LT(reclaimed, removed.value()["freed"].get<std::uint64_t>());
  EXPECT_NEAR(gained_since(before), static_cast<double>(reclaimed),
              static_cast<double>(kSlack * folders_a));

  // b's node_modules goes to the Trash: nothing comes back yet.
  const std::string trashed = data + "/b/node_modules";
  const std::uint64_t folders_b = folders_below(trashed);
  const std::uint64_t shared_b = shared_of(trashed);  // all in the store now that a's are gone
  EXPECT_EQ(shared_b, test::du_alone(trashed) - du_after_store(trashed));
  before = free_bytes(data);
  const auto moved = commands::clean_path_command(*state, trashed);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["method"], "trash");
  EXPECT_EQ(moved.value()["reclaimed"], 0);
  const auto waiting = moved.value()["in_trash"].get<std::uint64_t>();
  EXPECT_EQ(waiting, moved.value()["freed"].get<std::uint64_t>() - shared_b);
  EXPECT_NEAR(gained_since(before), 0.0, static_cast<double>(kSlack));

  // Emptied the app's way, the Trash gives back what it held that no name outside kept.
  before = free_bytes(data);
  const auto emptied = commands::clean_path_command(*state, trash);
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  EXPECT_EQ(emptied.value()["method"], "official-cleaner");
  const auto back = emptied.value()["reclaimed"].get<std::uint64_t>();
  EXPECT_NEAR(gained_since(before), static_cast<double>(back),
              static_cast<double>(kSlack * (folders_b + 1)));
  EXPECT_NEAR(static_cast<double>(back), static_cast<double>(waiting),
              static_cast<double>(kSlack * 2));
  // The store now holds its files alone.
  EXPECT_EQ(shared_of(data + "/store"), 0u);
  const auto map = state->map.stored.read();
  EXPECT_EQ(shared_in_tree(*map->tree, data), test::shared_folders(data));
}

}  // namespace
}  // namespace kestrin
