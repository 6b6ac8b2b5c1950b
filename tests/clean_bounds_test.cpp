// What a clean may take along, on real trees in a scratch home with the rules in force on Linux:
// never another filesystem mounted inside the item (a tmpfs, a bind mount of the home's own
// Documents), and never a protected place however deep or far down the list it lies, whether the
// stored tree holds it or it was made after the scan. Every refusal leaves the home, the mounted
// filesystems and the Trash exactly as they were.

#include <filesystem>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "commands/clean.h"
#include "map/clean.h"
#include "map/explain.h"
#include "map/reclaimable.h"
#include "map/subtree.h"
#include "scanfile/ncdu_export.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::write_file;

constexpr std::string_view kAcrossAMount =
    " — unmount it first; Kestrin never cleans across a mount.";

class CleanBounds : public ::testing::Test {
 protected:
  CleanBounds() : state(test::make_state_in_force(home.root())) {}

  std::string at(std::string_view rel) const { return home / std::string(rel); }
  void scan() { test::store_scan(*state, home.root()); }
  const scanner::Node* node(std::string_view rel) {
    return scanner::find_node(*state->map.stored.read()->tree, home.root(), at(rel));
  }
  bool cleanable(std::string_view rel) {
    const auto explained = map::explain(state->map, at(rel));
    EXPECT_TRUE(explained.ok()) << rel;
    return explained.ok() && explained->cleanable;
  }
  bool listed_as_reclaimable(std::string_view rel) {
    const auto found = map::find_reclaimable(state->map);
    EXPECT_TRUE(found.ok());
    for (const auto& item : found->items)
      if (item.path == at(rel)) return true;
    return false;
  }

  // Asks for a clean of `rel` as the page does (the answer at once, then the job) and expects
  // the job to refuse it with `error`, and the answer at once too unless only the disk can tell
  // (`at_once` false).
  void expect_refused(std::string_view rel, const std::string& error, bool at_once = true) {
    const Status answer = map::check_clean(state->map, at(rel));
    if (at_once) {
      ASSERT_FALSE(answer.ok()) << rel;
      EXPECT_EQ(answer.error(), error) << rel;
    }
    const auto job = commands::clean_path_command(*state, at(rel));
    ASSERT_FALSE(job.ok()) << rel << " was cleaned";
    EXPECT_EQ(job.error(), error) << rel;
    EXPECT_TRUE(test::trash_entries(at(rel)).empty()) << rel;
  }

  test::TempTree home;
  std::unique_ptr<commands::AppState> state;
};

// The scratch home's own files: a preview cache with a folder `x` to mount on, and Documents.
void make_home(const test::TempTree& home) {
  write_file(home / ".cache/thumbnails/normal/a.png", std::string(20'000, 'p'));
  write_file(home / "Documents/report.txt", "mine");
  write_file(home / ".cache/fontconfig/f.cache", std::string(9'000, 'f'));
  fs::create_directory(home / ".cache/thumbnails/x");
}

struct MountCase {
  const char* what;
  bool bind_documents;  // else a tmpfs
  bool before_scan;     // else mounted after the scan
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.what; }

class MountInsideAnItem : public CleanBounds, public ::testing::WithParamInterface<MountCase> {};

TEST_P(MountInsideAnItem, IsALeafOfTheMapAndNoCleanTakesIt) {
  const MountCase& c = GetParam();
  make_home(home);
  std::optional<test::ScratchMount> mount;
  const auto mount_now = [&] {
    if (c.bind_documents)
      mount.emplace(test::Mounted::bind, at(".cache/thumbnails/x"), at("Documents"));
    else
      mount.emplace(test::Mounted::tmpfs, at(".cache/thumbnails/x"));
    if (mount->ok() && !c.bind_documents)
      write_file(at(".cache/thumbnails/x/other.bin"), std::string(30'000, 'o'));
  };
  if (c.before_scan) mount_now();
  if (c.before_scan && !mount->ok()) GTEST_SKIP() << mount->why();
  scan();
  if (!c.before_scan) mount_now();
  if (!mount->ok()) GTEST_SKIP() << mount->why();
  const auto disk = test::listing(home.root());  // the mounted filesystem's files included
  const auto mounted = test::listing(at(".cache/thumbnails/x"));
  ASSERT_FALSE(mounted.empty());

  if (c.before_scan) {
    const scanner::Node* leaf = node(".cache/thumbnails/x");
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->is_dir && leaf->mount_point);
    EXPECT_EQ(leaf->size, 0u);
    EXPECT_TRUE(leaf->children.empty());
    EXPECT_LT(node(".cache/thumbnails")->size, 20'000u + 30'000u);

    const auto explained = map::explain(state->map, at(".cache/thumbnails/x"));
    ASSERT_TRUE(explained.ok());
    EXPECT_EQ(explained->title, "x");
    EXPECT_EQ(explained->what, "another filesystem is mounted here");
    EXPECT_EQ(explained->tier, rules::Tier::unknown);
    EXPECT_FALSE(explained->cleanable);
    EXPECT_FALSE(cleanable(".cache/thumbnails"));
    EXPECT_FALSE(cleanable(".cache"));
    EXPECT_TRUE(cleanable(".cache/fontconfig"));
    EXPECT_FALSE(listed_as_reclaimable(".cache/thumbnails"));
    EXPECT_FALSE(listed_as_reclaimable(".cache"));

    const auto view = map::subtree(state->map, at(".cache/thumbnails"), 1, 10);
    ASSERT_TRUE(view.ok());
    const auto record = std::find_if(view->children.begin(), view->children.end(),
                                     [](const views::ViewNode& v) { return v.name == "x"; });
    ASSERT_NE(record, view->children.end());
    // A mount point is dated by its own entry, as the scan read it.
    auto json = views::to_json(*record);
    EXPECT_TRUE(json["touched"].is_number_integer());
    json.erase("touched");
    EXPECT_EQ(
        json.dump(),
        R"({"name":"x","path":")" + at(".cache/thumbnails/x") +
            R"(","size":0,"shared":0,"is_dir":true,"tier":"unknown","rule_name":"another filesystem is mounted here","children":[],"truncated_count":0,"truncated_size":0,"loose":false,"unreadable":false})");

    std::ostringstream exported;
    scanfile::write_ncdu_export(exported, *state->map.stored.read()->tree, home.root(), 0);
    EXPECT_NE(exported.str().find(R"([{"name":"x","excluded":"othfs"}])"), std::string::npos);

    expect_refused(".cache/thumbnails/x",
                   "Another filesystem is mounted here" + std::string(kAcrossAMount));
  }
  expect_refused(".cache/thumbnails",
                 "This folder holds another filesystem mounted at x" + std::string(kAcrossAMount));
  expect_refused(".cache", "This folder holds another filesystem mounted at thumbnails/x" +
                               std::string(kAcrossAMount));
  EXPECT_EQ(test::listing(home.root()), disk);
  EXPECT_EQ(test::listing(at(".cache/thumbnails/x")), mounted);
  EXPECT_FALSE(fs::exists(at(".local/share/Trash")));
}

INSTANTIATE_TEST_SUITE_P(Table, MountInsideAnItem,
                         ::testing::Values(MountCase{"tmpfs", false, true},
                                           MountCase{"bind_of_Documents", true, true},
                                           MountCase{"tmpfs_after_the_scan", false, false},
                                           MountCase{"bind_after_the_scan", true, false}),
                         [](const auto& param) { return std::string(param.param.what); });

// A mount made on the item itself after the scan: the job's fresh look refuses it (a tmpfs is on
// another device, which reads as a changed item; a bind mount of the same device is seen as a
// mount).
TEST_F(CleanBounds, AMountMadeOnTheItemAfterTheScanIsRefused) {
  make_home(home);
  // An item that may be cleaned by itself (a part of the previews is not).
  fs::create_directory(home / ".cache/x");
  scan();
  const test::ScratchMount bound(test::Mounted::bind, at(".cache/x"), at("Documents"));
  if (!bound.ok()) GTEST_SKIP() << bound.why();
  const auto disk = test::listing(home.root());
  expect_refused(".cache/x", "Another filesystem is mounted here" + std::string(kAcrossAMount),
                 false);
  EXPECT_EQ(test::listing(home.root()), disk);
}

// A mount below a protected place is found and named: the walk goes on below a guarded place
// for mounts, which hold back even the clean that guarded places do not (the Trash emptied by its
// own command).
TEST_F(CleanBounds, AMountBelowAGuardedPlaceIsNamed) {
  write_file(at(".cache/app/Trip.photoslibrary/db"), "photos");
  fs::create_directory(at(".cache/app/Trip.photoslibrary/m"));
  const test::ScratchMount mount(test::Mounted::tmpfs, at(".cache/app/Trip.photoslibrary/m"));
  if (!mount.ok()) GTEST_SKIP() << mount.why();
  scan();
  const auto disk = test::listing(home.root());
  expect_refused(".cache/app",
                 "This folder holds another filesystem mounted at "
                 "Trip.photoslibrary/m" +
                     std::string(kAcrossAMount));
  EXPECT_EQ(test::listing(home.root()), disk);
}

struct GuardCase {
  const char* what;
  const char* place;    // under ~/.cache/app
  int siblings;         // empty folders beside the top of `place`
  bool desktop_folder;  // named as the user's own in user-dirs.dirs
  bool before_scan;     // else made after the scan
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.what; }

class ProtectedPlaceInside : public CleanBounds, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ProtectedPlaceInside, KeepsEveryFolderAboveItFromAClean) {
  const GuardCase& c = GetParam();
  write_file(at(".cache/app/blob.bin"), std::string(50'000, 'b'));
  for (int i = 0; i < c.siblings; ++i) fs::create_directory(at(".cache/app/s" + std::to_string(i)));
  const std::string place = ".cache/app/" + std::string(c.place);
  if (c.desktop_folder)
    write_file(at(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/" + place + "\"\n");
  const auto make_place = [&] { write_file(at(place + "/kept.txt"), "keep me"); };
  if (c.before_scan) make_place();
  scan();
  if (!c.before_scan) make_place();
  const auto disk = test::listing(home.root());

  if (c.before_scan) {
    EXPECT_FALSE(cleanable(".cache/app"));
    EXPECT_FALSE(cleanable(".cache"));
    EXPECT_FALSE(listed_as_reclaimable(".cache/app"));
  }
  const auto holds = [](const std::string& inner) {
    return "This folder holds " + inner +
           ", which Kestrin never one-click cleans — clean what is inside it instead.";
  };
  expect_refused(".cache/app", holds(c.place), c.before_scan);
  expect_refused(".cache", holds("app/" + std::string(c.place)), c.before_scan);
  EXPECT_EQ(test::listing(home.root()), disk);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedPlaceInside,
    ::testing::Values(
        GuardCase{"five_levels_down", "a/b/c/d/Trip.photoslibrary", 0, false, true},
        GuardCase{"after_20010_sibling_folders", "zz/Trip.photoslibrary", 20'010, false, true},
        GuardCase{"desktop_folder_five_levels_down", "a/b/c/d/Docs", 0, true, true},
        GuardCase{"made_after_the_scan", "a/b/c/d/Trip.photoslibrary", 0, false, false},
        GuardCase{"made_after_the_scan_past_20010_siblings", "zz/Old.fcpbundle", 20'010, false,
                  false}),
    [](const auto& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace kestrin
