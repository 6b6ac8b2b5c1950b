// refresh_path and list_folders through the command table, on real trees: a refreshed folder and
// every folder above it agree with du again, and nothing else in the map moves.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/list_folders.h"
#include "scanner/node.h"
#include "scanner/scan.h"
#include "support/app.h"
#include "support/support.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using commands::CommandReply;
using Kind = CommandReply::Kind;
using nlohmann::json;
using test::TempTree;

// The tests build a small tree on disk, store a scan of it, change the disk behind the map's back
// and send commands through the same dispatch table. After a refresh_path call they compare the
// sizes in the stored map with du for the refreshed folder and with the earlier sizes for what
// lies above and beside it. The fixture makes the tree and the app but stores no scan, so a test
// that needs a map must call test::store_scan first. The list_folders tests work without a scan,
// on trees of their own.
class RefreshTest : public ::testing::Test {
 protected:
  RefreshTest() {
    t.dir("a");
    t.dir("a/b");
    t.dir("a/b/deep");
    t.dir("a/c");
    t.file("a/b/one", 10'000);
    t.file("a/b/deep/two", 30'000);
    t.file("a/c/three", 5'000);
  }

  CommandReply refresh(const std::string& rel) {
    return commands::dispatch(app, "refresh_path", json{{"path", t / rel}});
  }

  // Answers 0 both for a folder the map does not hold and for one of size 0, so a test that must
  // tell them apart asks find_node itself. An empty `rel` stands for the root.
  std::uint64_t stored(const std::string& rel) {
    // The node found below lies in the tree reached through `held`, so `held` must outlive the
    // read of n->size.
    const auto held = app.state->map.stored.read();
    const auto* tree = &held->tree;
    const scanner::Node* n = scanner::find_node(**tree, t.root(), rel.empty() ? t.root() : t / rel);
    return n != nullptr ? n->size : 0;
  }

  // Declared before `app`, which is built from its root; in the other order t.root() would be
  // called on a tree not yet made.
  TempTree t;
  commands::AppHandle app = test::make_app(t.root());
};

TEST_F(RefreshTest, AFolderAndEveryFolderAboveItFollowTheDisk) {
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> change;
    const char* added;  // a file whose allocated size a/b and every folder above grow by, or null
  };
  const std::vector<Case> cases = {
      {"a file added", [](const TempTree& tree) { tree.file("a/b/added", 20'480); }, "a/b/added"},
      {"a file removed", [](const TempTree& tree) { fs::remove(tree / "a/b/one"); }, nullptr},
      {"a file replaced by a larger one",
       [](const TempTree& tree) { tree.file("a/b/one", 81'920); }, nullptr},
      {"a subfolder removed", [](const TempTree& tree) { fs::remove_all(tree / "a/b/deep"); },
       nullptr},
      {"a subfolder added",
       [](const TempTree& tree) {
         tree.dir("a/b/new");
         tree.file("a/b/new/four", 12'000);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one tree and their changes add up, so each starts from a new scan that takes
    // in what the earlier ones left on disk.
    test::store_scan(*app.state, t.root());
    const std::uint64_t sibling = stored("a/c");
    // The refreshed folder comes first because before[0] is the base for `delta`; the empty name
    // at the end is the root.
    const std::vector<std::string> on_the_way = {"a/b", "a", ""};
    std::vector<std::uint64_t> before;
    for (const auto& rel : on_the_way) before.push_back(stored(rel));

    c.change(t);
    t.file("a/c/unseen", 40'960);  // beside the refreshed folder: stays as the scan saw it
    const auto reply = refresh("a/b");
    ASSERT_EQ(reply.kind, Kind::ok) << reply.error;

    const auto du = test::du_folders(t.root());
    EXPECT_EQ(reply.value.get<std::uint64_t>(), du.at(t / "a/b"));
    EXPECT_EQ(stored("a/b"), du.at(t / "a/b"));
    // Signed, since the cases that remove something make the folder smaller.
    const auto delta =
        static_cast<std::int64_t>(stored("a/b")) - static_cast<std::int64_t>(before[0]);
    if (c.added != nullptr) {
      // Blocks are counted in units of 512 bytes, so this compares allocated sizes and not the
      // 20,480 bytes written.
      EXPECT_EQ(delta, static_cast<std::int64_t>(test::blocks_of(t / c.added) * 512));
    }
    // The folders above are checked by growth and not against du: du already counts a/c/unseen in
    // "a" and the root, while the map must not know of it yet.
    for (std::size_t i = 0; i < on_the_way.size(); ++i)
      EXPECT_EQ(
          static_cast<std::int64_t>(stored(on_the_way[i])) - static_cast<std::int64_t>(before[i]),
          delta)
          << "/" << on_the_way[i];
    EXPECT_EQ(stored("a/c"), sibling);
    // If it stayed, the next scan would count it and writing the same 40,960 bytes again would
    // change nothing, so the sibling check would no longer prove anything.
    fs::remove(t / "a/c/unseen");
  }
}

TEST_F(RefreshTest, AFolderThatIsGoneLeavesTheMapAndTheRootRefreshesWhole) {
  test::store_scan(*app.state, t.root());
  const std::uint64_t deep = stored("a/b/deep"), root = stored("");
  fs::remove_all(t / "a/b/deep");
  auto reply = refresh("a/b/deep");
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  // A folder gone from disk is a successful refresh with size 0, not an error.
  EXPECT_EQ(reply.value.get<std::uint64_t>(), 0u);
  // Asked of the map directly, because stored() would answer 0 for a node left behind with size 0
  // as well.
  EXPECT_EQ(scanner::find_node(*app.state->map.stored.read()->tree, t.root(), t / "a/b/deep"),
            nullptr);
  EXPECT_EQ(stored(""), root - deep);

  // The root: everything below it is measured again, and it keeps its name.
  t.file("a/c/more", 65'536);
  const std::string name = app.state->map.stored.read()->tree->name;
  reply = commands::dispatch(app, "refresh_path", json{{"path", t.root()}});
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  EXPECT_EQ(reply.value.get<std::uint64_t>(), test::du_folders(t.root()).at(t.root()));
  // a/c/more was written after the scan, so this agrees with du only if the refresh of the root
  // went down into a/c.
  EXPECT_EQ(stored("a/c"), test::du_folders(t.root()).at(t / "a/c"));
  EXPECT_EQ(app.state->map.stored.read()->tree->name, name);
}

TEST_F(RefreshTest, RefusesWhatItCannotRefresh) {
  // Has to come before store_scan, as this answer is given only while no map is stored.
  EXPECT_EQ(refresh("a").error, "no scan yet");
  // Its own node lets the lookup find "a/big", so the refusal below is about its being a file and
  // not "path not in tree".
  t.allocated("a/big", scanner::kLargeFileBytes);  // a file with a node of its own
  test::store_scan(*app.state, t.root());
  const std::string before = app.state->map.stored.read()->tree->name;

  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"outside the tree", "/", "path not in tree"},
      {"not in the tree", t / "a/none", "path not in tree"},
      {"a file", t / "a/big", "only a folder can be refreshed"},
  };
  for (const auto& c : cases) {
    const auto reply = commands::dispatch(app, "refresh_path", json{{"path", c.path}});
    EXPECT_EQ(reply.kind, Kind::failed) << c.name;
    EXPECT_EQ(reply.error, c.error) << c.name;
  }

  // A folder on the way swapped for a link since the scan: the refresh does not follow it.
  fs::rename(t / "a/b", t / "a/b-moved");
  t.link("a/b", t / "a/c");
  // The stored tree still holds a/b/deep, so the lookup alone would let this pass; the refusal
  // comes from what is on disk now.
  EXPECT_EQ(refresh("a/b/deep").error,
            "A folder on the way to this one changed on disk since the scan — scan again.");

  app.state->scanning = true;
  EXPECT_EQ(refresh("a").error, "a scan is already running");
  app.state->scanning = false;
}

TEST(ListFolders, NamesTheFoldersOfAFolderForATypedPath) {
  TempTree home;
  // "bad\xff" is not valid UTF-8, which a JSON string must be, and the expected answers leave it
  // out.
  for (const char* d : {"b", "a", ".hidden", "a/inner", "bad\xff"}) home.dir(d);
  home.file("f", 10);
  home.link("toa", home / "a");
  home.link("tof", home / "f");
  home.link("dangling", home / "none");
  const auto app = test::make_app(home.root());

  struct Case {
    std::string path;
    json answer;           // the folders; or the error text when a string
    std::string prefix{};  // sent when not empty
  };
  // In name order, with hidden folders included. "toa" is there because it links to a folder;
  // "tof" links to a file and "dangling" to nothing, so neither is listed.
  const json top = {".hidden", "a", "b", "toa"};
  const std::vector<Case> cases = {
      {home.root(), top},
      {home.root() + "/", top},
      {"~", top},
      {"~/", top},
      {"~/a", {"inner"}},
      {home / "a/inner", json::array()},
      {"~", {"toa"}, "to"},
      {"~", {"toa"}, "TO"},
      {"~", {".hidden"}, "."},
      {"~", json::array(), "x"},
      {"a", "not an absolute path"},
      {"", "not an absolute path"},
      {home / "none", "It does not exist (No such file or directory, os error 2)"},
      {home / "f", "A part of its path is a file, not a folder (Not a directory, os error 20)"},
  };
  for (const auto& c : cases) {
    json args{{"path", c.path}};
    // An empty prefix in the table means the key is left out, not sent as an empty string.
    if (!c.prefix.empty()) args["prefix"] = c.prefix;
    const auto reply = commands::dispatch(app, "list_folders", args);
    // In the table, names in braces become a JSON array and bare text stays a string, which is how
    // an expected error is told from expected folders.
    if (c.answer.is_string()) {
      EXPECT_EQ(reply.kind, Kind::failed) << c.path;
      EXPECT_EQ(reply.error, c.answer.get<std::string>()) << c.path;
    } else {
      ASSERT_EQ(reply.kind, Kind::ok) << c.path << ": " << reply.error;
      EXPECT_EQ(json(reply.value), (json{{"folders", c.answer}, {"more", false}})) << c.path;
    }
  }
}

TEST(ListFolders, StopsAtItsBound) {
  TempTree t;
  for (std::size_t i = 0; i < commands::kListedFolders + 5; ++i) {
    std::string name = std::to_string(i);
    // Padded to four digits so that name order is number order: 7 becomes "0007". A number of more
    // than four digits would make 4 - name.size() wrap.
    t.dir(std::string(4 - name.size(), '0') + name);
  }
  const auto app = test::make_app(t.root());
  const auto reply = commands::dispatch(app, "list_folders", json{{"path", t.root()}});
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  EXPECT_EQ(reply.value["more"], true);
  // Asserted, not just expected, because front() and back() below need a list that is not empty.
  ASSERT_EQ(reply.value["folders"].size(), commands::kListedFolders);
  EXPECT_EQ(reply.value["folders"].front(), "0000");
  EXPECT_EQ(reply.value["folders"].back(), "0199");
  // A prefix finds the folders past the bound.
  const auto found =
      commands::dispatch(app, "list_folders", json{{"path", t.root()}, {"prefix", "020"}});
  ASSERT_EQ(found.kind, Kind::ok) << found.error;
  // All five lie past the first 200 names, so the prefix has to be applied before the list is cut,
  // and `more` is false because nothing that matches was left out.
  EXPECT_EQ(json(found.value),
            (json{{"folders", {"0200", "0201", "0202", "0203", "0204"}}, {"more", false}}));
}

}  // namespace
}  // namespace kestrin
