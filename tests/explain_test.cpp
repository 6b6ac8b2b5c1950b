// The `explain` command on hand-built trees (so sizes and modification times are exact), with the
// macOS rules in force plus a few test rules whose owners live in the scratch home.

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/records.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using nlohmann::ordered_json;

// These texts are compared in full with the record's "what", so a change of even one character in
// the command's wording has to be made here too. Adjacent literals join without a separator, which
// is why the pieces end in a space.
constexpr std::string_view kCacheText =
    "The name says cache: almost certainly rebuildable scratch data. No specific rule yet — check "
    "what app it belongs to before cleaning.";
constexpr std::string_view kTempOrLogText =
    "Looks like temporary or log data. Usually safe to clean, but no specific rule covers it yet.";
constexpr std::string_view kOtherFolderText =
    "No rule covers this folder yet. Check the last-touched date and drill in — if it belongs to "
    "an app you no longer use, it's probably a leftover.";
// Expected for Documents/logs and Documents/Cache, whose names alone would otherwise earn the log
// or cache text and the safe tier.
constexpr std::string_view kInsideYourFilesText =
    "Inside a folder of your own files. No rule describes this item on its own, so Kestrin treats "
    "it as yours and never one-click cleans it.";
constexpr std::string_view kOtherFileText =
    "A large file with no matching rule. Check what created it before deleting.";
// Here the name alone puts a folder in the your-files tier: the record still says from_rule false,
// yet is not cleanable.
constexpr std::string_view kMediaLibraryText =
    "The name says media library: your own photos or music. No specific rule covers it — Kestrin "
    "maps what is inside, but never one-click cleans it.";

// Builds the rule text the fixture hands to make_state, one rule per owner situation. The rules
// only name owners; OwnerLineSaysWhetherTheOwnerIsStillThere decides which of them exist by
// creating files, links and a desktop entry.
std::string owner_rules() {
  std::string out;
  const auto owned = [&](std::string_view pattern, std::string_view owner) {
    out += test::rule_toml(pattern,
                           "name = \"Owned\"\nwhat = \"An owned place.\"\n"
                           "safety = \"safe\"\nowner = \"" +
                               std::string(owner) + "\"");
  };
  owned("~/owned-bin", "binary:kestrin-owner-tool");
  owned("~/linked-bin", "binary:kestrin-linked-tool");
  owned("~/dangling-bin", "binary:kestrin-dangling-tool");
  owned("~/missing-bin", "binary:kestrin-missing-tool");
  owned("~/owned-app", "app:Kestrin Test App");
  owned("~/missing-app", "app:Kestrin Gone App");
  // An owner with a prefix other than "binary:" or "app:" is expected to give a null owner line,
  // although a binary of that name does exist in that test.
  owned("~/odd-owner", "brew:kestrin-owner-tool");
  return out;
}

// The size is taken as given and not summed from children, so whoever nests nodes must give each
// parent its total. The fixed default time keeps trees repeatable, but its age in days grows with
// the calendar.
scanner::Node folder(std::string name, std::uint64_t size, std::int64_t mtime = 1'700'000'000) {
  return scanner::Node{std::move(name), {}, size, mtime, true};
}
scanner::Node file(std::string name, std::uint64_t size, std::int64_t mtime = 1'700'000'000) {
  return scanner::Node{std::move(name), {}, size, mtime, false};
}

// Each test gets a fresh scratch home and state, puts a hand-built tree in place with store(),
// then asks the command about paths in it. Nodes need not exist on disk: apart from the owner
// test, these tests create none of the files they ask about.
class ExplainTest : public ::testing::Test {
 protected:
  ExplainTest() : state(test::make_state(home.root(), owner_rules())) {}

  // Stores a tree rooted at the scratch home whose root holds `children`.
  void store(std::vector<scanner::Node> children) {
    // The root is named after the last component of the scratch home's path. Its size starts at 0
    // and adds up direct children only, so two folders of 4096 give 8192, and deeper levels must
    // already be counted in their parents.
    scanner::Node root = folder(std::filesystem::path(home.root()).filename().string(), 0);
    for (const auto& c : children) root.size += c.size;
    root.children = std::move(children);
    scanner::sort_tree(root);
    // Replaces the whole tree, so a second call would drop the first one's children.
    state->map.stored.write()->tree = std::move(root);
  }

  // Asks for a path relative to the scratch home. A failure is recorded with that path and a null
  // record is returned, so the caller's loop is not stopped here.
  ordered_json explain(std::string_view rel) {
    auto result = commands::explain_command(state->map, home / std::string(rel));
    EXPECT_TRUE(result.ok()) << rel << ": " << (result.ok() ? "" : result.error());
    return result.ok() ? result.value() : ordered_json();
  }

  // Must stay declared before `state`: members are built in declaration order and the state is
  // made from home.root(). It is also destroyed after it.
  test::TempTree home;
  std::unique_ptr<commands::AppState> state;
};

TEST_F(ExplainTest, FailsBeforeAScanAndForPathsTheTreeDoesNotHold) {
  // Has to come before store(), since the state holds no tree only until then.
  auto before = commands::explain_command(state->map, home.root());
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "no scan yet");

  store({folder("kept", 4096)});
  // Four ways to miss: outside the home, a name not in the tree, a path below a childless folder,
  // and a sibling that merely shares the root's spelling. With a root of /tmp/a the last is
  // /tmp/ax/kept, which a plain prefix comparison would let through.
  for (const std::string& p : {std::string("/elsewhere/kept"), home / "never-recorded",
                               home / "kept/below", home.root() + "x/kept"}) {
    auto result = commands::explain_command(state->map, p);
    ASSERT_FALSE(result.ok()) << p;
    EXPECT_EQ(result.error(), "path not in tree") << p;
  }
}

TEST_F(ExplainTest, RecordHasEveryKeyInOrderAndTakesTheRulesTexts) {
  // Built from the inside out, because each level is moved into its parent. The 9000 is repeated
  // at each level since folder() does not add up sizes.
  scanner::Node containers = folder("Containers", 9000);
  containers.children.push_back(folder("com.docker.docker", 9000));
  scanner::Node library = folder("Library", 9000);
  library.children.push_back(std::move(containers));
  store({std::move(library)});

  const std::string p = home / "Library/Containers/com.docker.docker";
  // Taking the long texts from the loaded rule lets them be reworded without touching this test,
  // while the title, tier and cleaner are pinned as literals below.
  const rules::Rule* rule = state->map.rules.match_path(p);
  ASSERT_NE(rule, nullptr);
  auto result = commands::explain_command(state->map, p);
  ASSERT_TRUE(result.ok()) << result.error();
  const ordered_json& r = result.value();

  // ordered_json iterates in insertion order, so comparing the key lists checks the order as well
  // as the set of keys.
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  EXPECT_EQ(keys, test::explanation_keys());
  EXPECT_EQ(r["path"], p);
  EXPECT_EQ(r["name"], "com.docker.docker");
  EXPECT_EQ(r["size"], 9000);
  EXPECT_EQ(r["is_dir"], true);
  EXPECT_EQ(r["tier"], "caution");
  EXPECT_EQ(r["title"], "Docker Desktop data");
  EXPECT_EQ(r["what"], rule->what);
  EXPECT_EQ(r["regenerates"], ordered_json(*rule->regenerates));
  EXPECT_EQ(r["cleaner_display"], "docker system prune");
  // No desktop entry names Docker.
  EXPECT_EQ(r["owner"], "Docker — not installed (orphaned?)");
  EXPECT_EQ(r["owner_installed"], false);
  // Only the type is checked, because the node's time is fixed and the number of days depends on
  // when the test runs.
  EXPECT_TRUE(r["modified_days"].is_number_integer());
  EXPECT_EQ(r["protected"], false);
  EXPECT_EQ(r["cleanable"], true);
  EXPECT_EQ(r["from_rule"], true);
  // The text the page receives keeps that order too.
  EXPECT_TRUE(r.dump().starts_with("{\"path\":"));
}

TEST_F(ExplainTest, OwnerLineSaysWhetherTheOwnerIsStillThere) {
  test::write_file(home / ".local/bin/kestrin-owner-tool", "#!/bin/sh\n",
                   test::FileMode::executable);
  // The target has another name and sits outside the bin folders, so only the link in .cargo/bin
  // can make kestrin-linked-tool count as installed.
  test::write_file(home / "elsewhere/real-tool", "#!/bin/sh\n", test::FileMode::executable);
  test::make_dirs(home / ".cargo/bin");
  std::filesystem::create_symlink(home / "elsewhere/real-tool",
                                  home / ".cargo/bin/kestrin-linked-tool");
  test::make_dirs(home / ".bun/bin");
  // "nowhere" is not created: the link itself exists but leads to nothing, and the owner must be
  // reported as not found.
  std::filesystem::create_symlink(home / "nowhere", home / ".bun/bin/kestrin-dangling-tool");
  // An application is installed when a desktop entry carries its name.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Stops here when the variable is unset, since building a std::string from a null pointer is
  // undefined.
  ASSERT_NE(data_home, nullptr);
  const std::string entry = std::string(data_home) + "/applications/kestrin-test-app.desktop";
  test::write_file(entry, "[Desktop Entry]\nType=Application\nName=Kestrin Test App\n");
  // The entry's place comes from the environment and not from `home`, so it is removed here,
  // however the test ends, to keep it from making the application look installed elsewhere.
  struct RemoveEntry {
    std::string path;
    ~RemoveEntry() { std::filesystem::remove(path); }
  } remove_entry{entry};

  std::vector<scanner::Node> children;
  for (const char* name : {"owned-bin", "linked-bin", "dangling-bin", "missing-bin", "owned-app",
                           "missing-app", "odd-owner", ".next"})
    children.push_back(folder(name, 4096));
  store(std::move(children));

  // The expected values are JSON so that one table can hold a string, a boolean or null.
  struct Case {
    const char* rel;
    ordered_json owner;
    ordered_json installed;
  };
  const Case cases[] = {
      {"owned-bin", "kestrin-owner-tool — still installed", true},
      {"linked-bin", "kestrin-linked-tool — still installed", true},
      {"dangling-bin", "kestrin-dangling-tool — not found (orphaned?)", false},
      {"missing-bin", "kestrin-missing-tool — not found (orphaned?)", false},
      {"owned-app", "Kestrin Test App — still installed", true},
      {"missing-app", "Kestrin Gone App — not installed (orphaned?)", false},
      {"odd-owner", nullptr, nullptr},  // neither "binary:" nor "app:"
      {".next", nullptr, nullptr},      // a rule without an owner
  };
  for (const auto& c : cases) {
    const auto r = explain(c.rel);
    EXPECT_EQ(r["owner"], c.owner) << c.rel;
    EXPECT_EQ(r["owner_installed"], c.installed) << c.rel;
    // Shows that the null owners come from a matched rule that yields none, not from the lack of a
    // rule.
    EXPECT_EQ(r["from_rule"], true) << c.rel;
  }
}

TEST_F(ExplainTest, ModifiedDaysCountsWholeDaysAndIsNullWithoutATime) {
  // Read before the command reads its own clock, so the cases need slack. The extra 60 seconds
  // keep in-three-days at -3: 259,260 / 86,400 is just over 3, while exactly 72 hours would drop
  // to 2 whole days a second later.
  const std::int64_t now = std::time(nullptr);
  constexpr std::int64_t kHour = 3600;
  struct Case {
    const char* name;
    std::int64_t mtime;
    ordered_json days;
  };
  // Zero and negative times count as no time, and 1 is the smallest that counts. 36 hours is
  // 129,600 / 86,400 = 1.5, cut to 1; three hours ahead is -0.125, which gives 0 where rounding
  // down would give -1.
  const Case cases[] = {
      {"epoch", 0, nullptr},
      {"before-epoch", -5 * kHour, nullptr},
      {"one-second", 1, (now - 1) / 86'400},
      {"hour-ago", now - kHour, 0},
      {"day-and-a-half-ago", now - 36 * kHour, 1},
      {"ten-days-ago", now - 240 * kHour - 60, 10},
      {"in-a-few-hours", now + 3 * kHour, 0},  // truncated toward zero
      {"in-three-days", now + 72 * kHour + 60, -3},
  };
  std::vector<scanner::Node> children;
  for (const auto& c : cases) children.push_back(folder(c.name, 4096, c.mtime));
  store(std::move(children));
  // A failed ask would also read as null here and match the first two cases; the check inside
  // explain() is what reports it.
  for (const auto& c : cases) EXPECT_EQ(explain(c.name)["modified_days"], c.days) << c.name;
}

TEST_F(ExplainTest, WithoutARuleTheTextIsTrueForTheTier) {
  struct Case {
    scanner::Node node;
    std::string_view what;
    const char* tier;
    bool cleanable;
  };
  // "cache" counts anywhere in a folder's name and in any case, as in GPUCache, while "catalog"
  // and "templates" show that merely containing "log" or starting with "temp" is not enough.
  const Case cases[] = {
      {folder("GPUCache", 4096), kCacheText, "safe", true},
      {folder("TEMP", 4096), kTempOrLogText, "safe", true},
      {folder("logs", 4096), kTempOrLogText, "safe", true},
      // files are tiered by rules only, so their names promise nothing
      {file("old.CACHE.bin", 4096), kOtherFileText, "unknown", true},
      {file("tmp", 4096), kOtherFileText, "unknown", true},
      {file("server.log", 4096), kOtherFileText, "unknown", true},
      {folder("catalog", 4096), kOtherFolderText, "unknown", true},
      {folder("templates", 4096), kOtherFolderText, "unknown", true},
      {folder("Foo.musiclibrary", 4096), kMediaLibraryText, "your-files", false},
      {folder("Stuff", 4096), kOtherFolderText, "unknown", true},
      {file("notes.txt", 4096), kOtherFileText, "unknown", true},
      {folder("EmptyCache", 0), kCacheText, "safe", false},  // nothing to free
      // inside a personal place, that place sets the tier and the name is no reason to clean
      {folder("Documents/logs", 4096), kInsideYourFilesText, "your-files", false},
      {folder("Documents/Cache", 4096), kInsideYourFilesText, "your-files", false},
  };
  std::vector<scanner::Node> children;
  scanner::Node documents = folder("Documents", 0);
  for (const auto& c : cases) {
    // A name with a slash stands for a path, so such a case becomes a child of the one Documents
    // folder instead of a child of the root.
    if (!c.node.name.starts_with("Documents/")) {
      children.push_back(c.node);
      continue;
    }
    documents.children.push_back(c.node);
    // Only the copy in the tree is renamed: "Documents/logs" loses 9 + 1 characters and becomes
    // "logs". The case keeps the full name, which the loop below uses as the path to ask for.
    documents.children.back().name = c.node.name.substr(documents.name.size() + 1);
    documents.size += c.node.size;
  }
  // Must follow the loop, once Documents holds both its children and their total of 8192.
  children.push_back(std::move(documents));
  store(std::move(children));
  for (const auto& c : cases) {
    const auto r = explain(c.node.name);
    EXPECT_EQ(r["what"], c.what) << c.node.name;
    EXPECT_EQ(r["tier"], c.tier) << c.node.name;
    EXPECT_EQ(r["cleanable"], c.cleanable) << c.node.name;
    EXPECT_EQ(r["title"], std::filesystem::path(c.node.name).filename().string());
    EXPECT_EQ(r["is_dir"], c.node.is_dir);
    // Holds inside Documents too: the folder matches a rule itself, but an item that only takes
    // its tier from there does not count as described by one.
    EXPECT_EQ(r["from_rule"], false);
    for (const char* key : {"regenerates", "cleaner_display", "owner", "owner_installed"})
      EXPECT_TRUE(r[key].is_null()) << c.node.name << " " << key;
  }
}

TEST_F(ExplainTest, ProtectedAndPersonalItemsAreNotCleanable) {
  store({folder("Old.FCPBundle", 4096), folder("UTM", 4096), folder("Documents", 4096),
         folder("Stuff", 4096)});
  // Carries whole paths and calls the command directly, because the home folder and its form with
  // trailing slashes are not names below the home.
  struct Case {
    std::string path;
    const char* tier;
    bool is_protected;
    bool from_rule;
  };
  // Either reason is enough to refuse cleaning: Old.FCPBundle is protected though its tier is
  // unknown, and UTM is personal though not protected.
  const Case cases[] = {
      {home.root(), "unknown", true, false},             // the home folder and scan root
      {home.root() + "//", "unknown", true, false},      // the same, written differently
      {home / "Old.FCPBundle", "unknown", true, false},  // protected by its name alone
      {home / "UTM", "your-files", false, true},         // personal by rule, not protected
      {home / "Documents", "your-files", true, true},
  };
  for (const auto& c : cases) {
    auto result = commands::explain_command(state->map, c.path);
    ASSERT_TRUE(result.ok()) << c.path;
    const auto& r = result.value();
    // The path comes back exactly as asked, trailing slashes included.
    EXPECT_EQ(r["path"], c.path);
    EXPECT_EQ(r["tier"], c.tier) << c.path;
    EXPECT_EQ(r["protected"], c.is_protected) << c.path;
    EXPECT_EQ(r["from_rule"], c.from_rule) << c.path;
    EXPECT_EQ(r["cleanable"], false) << c.path;
  }
  // The counterpart: an ordinary folder of the same size in the same tree is cleanable, so the
  // refusals above come from the items themselves.
  EXPECT_EQ(explain("Stuff")["cleanable"], true);
}

}  // namespace
}  // namespace kestrin
