// Matching paths to rules and classifying them, with the macOS rules compiled against a real
// temporary home folder (the requires_sibling checks look at the disk).

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rules/rules.h"
#include "support/support.h"
#include "util/path.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// A fresh home folder, removed afterwards unless the test failed (then it is kept and named, to
// look at).
class RulesWithHome : public testing::Test {
 protected:
  void SetUp() override {
    home_ = home_tree_.root();
    ASSERT_FALSE(home_.empty());
    pack_ = rules::macos_rules_in_force(home_);
  }

  // `rel` under the home folder; an absolute `rel` stands as it is, "" is the home folder.
  std::string at(std::string_view rel) const {
    if (rel.starts_with("/")) return std::string(rel);
    return rel.empty() ? home_ : home_ + "/" + std::string(rel);
  }

  // 1-based number of the matched rule, 0 for none.
  std::size_t matched(std::string_view rel) const {
    const rules::Rule* rule = pack_.match_path(at(rel));
    return rule == nullptr ? 0 : static_cast<std::size_t>(rule - pack_.all_rules.data()) + 1;
  }

  void make_dir(std::string_view rel) const { fs::create_directories(at(rel)); }
  void make_file(std::string_view rel) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel)) << "x";
  }

  test::TempTree home_tree_;
  std::string home_;
  rules::RulePack pack_;
};

TEST_F(RulesWithHome, MatchPathPrecedence) {
  // node_modules counts beside a package.json, a virtual environment with its pyvenv.cfg.
  make_file("code/app/package.json");
  make_file("\xFF/package.json");
  make_file("proj/.venv/pyvenv.cfg");
  struct Case {
    std::string_view rel;
    std::size_t rule;  // 1-based; 0 = no rule
  };
  const Case cases[] = {
      // exact rules, however the path is spelt
      {".npm", 63},
      {".npm/", 63},
      {".npm//", 63},
      {"./.npm", 63},
      {".NPM", 0},
      {"Library", 25},
      {"Library/Application Support", 29},
      {"Library/Application Support/Slack/Cache", 32},
      {".ollama/models", 20},
      {".rustup/toolchains", 10},
      // ~/Library/Caches: exact rules beat the children rule, which covers direct children only
      {"Library/Caches", 26},
      {"Library/Caches/pnpm", 2},
      {"Library/Caches/pnpm/", 2},
      {"Library/Caches/Google", 36},
      {"Library/Caches/Homebrew", 48},
      {"Library/Caches/SomeApp", 27},
      {"Library/Caches/SomeApp/data", 0},
      {"Library/Caches/.", 26},
      {"Library/Caches/..", 0},
      {"Library/Caches/../Caches", 0},  // ".." is not resolved: this is not ~/Library/Caches
      // a children rule beats basename and suffix rules, even earlier ones
      {"Library/Caches/node_modules", 27},
      {"Library/Caches/com.example.ShipIt", 27},
      {"code/app/node_modules", 64},
      {"Library/Application Support/com.example.ShipIt", 39},
      {".cache/com.example.ShipIt", 50},
      // ~/.cache
      {".cache", 49},
      {".cache/pip", 8},
      {".cache/uv", 72},
      {".cache/huggingface", 9},
      {".cache/sometool", 50},
      {".cache/sometool/sub", 0},
      // a home rule and its project-local basename twin
      {".gradle", 61},
      {"proj/.gradle", 95},
      {"Library/Developer/Xcode/DerivedData", 11},
      {"proj/DerivedData", 59},
      {"proj/__pycache__", 73},
      {"proj/.venv", 74},
      // suffix rules compare bytes, case-sensitively
      {"Pictures", 54},
      {"Pictures/Trip.photoslibrary", 43},
      {"Pictures/Trip.PhotosLibrary", 0},
      {"Music/Old.musiclibrary", 0},
      // names that are not valid UTF-8 are compared as their lossy text
      {"x/\xFF.photoslibrary", 43},
      {"\xFF/node_modules", 64},
      {"x/node_modules\xFF", 0},
      // outside the home folder
      {"/opt/web/node_modules", 0},  // no package.json beside it
      {"/Library/Caches/SomeApp", 0},
      {"/", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(matched(c.rel), c.rule) << '"' << c.rel << '"';
}

TEST_F(RulesWithHome, RequiresSiblingLooksAtTheDisk) {
  make_file("rust/Cargo.toml");
  make_dir("rust/target");
  make_dir("rustdir/Cargo.toml");  // a folder of that name counts too
  make_dir("plain/target");
  make_dir("dangling");
  fs::create_symlink("missing-file", at("dangling/Cargo.toml"));
  make_dir("linked");
  fs::create_symlink(at("rust/Cargo.toml"), at("linked/Cargo.toml"));
  make_file("wrongcase/cargo.toml");
  make_file("ios/Podfile");
  make_dir("nopod");
  make_file("sibling-is-file/Cargo.toml");

  struct Case {
    std::string_view rel;
    std::size_t rule;
  };
  const Case cases[] = {
      {"rust/target", 80},
      {"rust/target/", 80},
      {"rustdir/target", 80},
      {"linked/target", 80},
      {"plain/target", 0},
      {"dangling/target", 0},  // a link to nothing is not there
      {"wrongcase/target", 0},
      {"nowhere/target", 0},          // the parent does not even exist
      {"rust/Cargo.toml/target", 0},  // the "parent" is a file
      {"ios/Pods", 60},
      {"nopod/Pods", 0},
      {"sibling-is-file/target", 80},  // the item itself need not exist
  };
  for (const auto& c : cases) EXPECT_EQ(matched(c.rel), c.rule) << c.rel;

  const rules::Classification plain = pack_.classify(at("plain/target"), true);
  EXPECT_EQ(plain.tier, rules::Tier::unknown);
  EXPECT_EQ(plain.label, std::nullopt);
  const rules::Classification rust = pack_.classify(at("rust/target"), true);
  EXPECT_EQ(rust.tier, rules::Tier::caution);
  EXPECT_EQ(rust.label, "Rust build directory");
}

TEST_F(RulesWithHome, SiblingCheckOnlyGuardsBasenameRules) {
  make_file("rust/Cargo.toml");
  make_dir("plain");
  const std::string doc =
      "[[rule]]\npattern = \"**/target\"\nname = \"rust\"\nwhat = \"w\"\nsafety = \"caution\"\n"
      "requires_sibling = \"Cargo.toml\"\n"
      "[[rule]]\npattern = \"**/target\"\nname = \"generic\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "[[rule]]\npattern = \"~/exact/target\"\nname = \"exact\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "requires_sibling = \"Cargo.toml\"\n"
      "[[rule]]\npattern = \"**/*.bin\"\nname = \"suffix\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "requires_sibling = \"Cargo.toml\"\n";
  const auto pack = rules::compile_pack(doc, home_);
  ASSERT_TRUE(pack.ok()) << pack.error();
  const auto name_of = [&](std::string_view rel) -> std::string {
    const rules::Rule* rule = pack->match_path(at(rel));
    return rule == nullptr ? "" : rule->name;
  };
  EXPECT_EQ(name_of("rust/target"), "rust");
  EXPECT_EQ(name_of("plain/target"),
            "generic");  // the first rule does not qualify, the next one does
  EXPECT_EQ(name_of("exact/target"),
            "exact");  // no Cargo.toml there: exact rules ignore the sibling
  EXPECT_EQ(name_of("plain/a.bin"), "suffix");  // and so do suffix rules
}

// A "*" component stands for any one component, and requires_child looks inside the item, for
// every kind of rule.
TEST_F(RulesWithHome, WildcardsAndChildConditions) {
  make_file("env/pyvenv.cfg");
  make_file("proj/build/CMakeCache.txt");
  make_dir("plain/env");
  make_dir("plain/build");
  const std::string doc =
      "[[rule]]\npattern = \"~/.var/app/*/cache\"\nname = \"app cache\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n"
      "[[rule]]\npattern = \"~/.var/app/*\"\nname = \"app data\"\nwhat = \"w\"\n"
      "safety = \"your-files\"\n"
      "[[rule]]\npattern = \"**/env\"\nname = \"venv\"\nwhat = \"w\"\nsafety = \"caution\"\n"
      "requires_child = \"pyvenv.cfg\"\n"
      "[[rule]]\npattern = \"**/build\"\nname = \"cmake\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "requires_child = \"CMakeCache.txt\"\n"
      "[[rule]]\npattern = \"~/exact\"\nname = \"exact\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "requires_child = \"marker\"\n";
  const auto pack = rules::compile_pack(doc, home_);
  ASSERT_TRUE(pack.ok()) << pack.error();
  const auto name_of = [&](std::string_view rel) -> std::string {
    const rules::Rule* rule = pack->match_path(at(rel));
    return rule == nullptr ? "" : rule->name;
  };
  struct Case {
    std::string_view rel;
    std::string_view rule;
  };
  const Case cases[] = {
      {".var/app/org.example.App/cache", "app cache"},
      {".var/app/org.example.App", "app data"},
      {".var/app/org.example.App/data", ""},
      {".var/app/cache", "app data"},  // a child; "*" never stands for no component at all
      {".var/app/a/b/cache", ""},
      {"env", "venv"},
      {"plain/env", ""},  // no pyvenv.cfg inside
      {"proj/build", "cmake"},
      {"plain/build", ""},
      {"exact", ""},  // the exact rule's condition fails: nothing else names it
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(c.rel), c.rule) << c.rel;
  make_file("exact/marker");
  EXPECT_EQ(name_of("exact"), "exact");
}

// Below a place whose rule says `whole`, no name or ending names anything: an installed tool's
// own node_modules is the tool's. Place rules below it still name their places, and a name rule
// still names what lies beside such a place or below a place without `whole`.
TEST_F(RulesWithHome, NothingBelowAWholePlaceIsNamedByANameOrAnEnding) {
  // Every node_modules below stands beside a package.json; every folder holds a .git.
  struct Everything final : rules::KnownEntries {
    std::optional<bool> holds(std::string_view, std::string_view name) const override {
      return name != "marker";
    }
  };
  const Everything everything;
  const auto rule = [](std::string_view pattern, std::string_view name, std::string_view safety,
                       std::string_view more = {}) {
    return "[[rule]]\npattern = \"" + std::string(pattern) + "\"\nname = \"" + std::string(name) +
           "\"\nwhat = \"w\"\nsafety = \"" + std::string(safety) + "\"\n" + std::string(more);
  };
  const std::string doc =
      rule("~/tools", "tools", "your-files", "whole = true\n") +
      rule("~/tools/cache", "tools cache", "safe") +
      rule("~/.x/*/run", "run", "safe", "whole = true\n") +
      rule("~/apps/*", "app", "caution", "whole = true\n") +
      rule("~/marked", "marked", "your-files", "requires_child = \"marker\"\nwhole = true\n") +
      rule("~/Downloads", "Downloads", "your-files") +
      rule("~/later", "first", "your-files", "whole = true\n") +
      rule("~/later", "taken over", "your-files") +
      rule("**/node_modules", "deps", "caution", "requires_sibling = \"package.json\"\n") +
      rule("**/*.log", "log", "safe") +
      rule("**/*", "repo", "your-files", "requires_child = \".git\"\n");
  const auto pack = rules::compile_pack(doc, home_);
  ASSERT_TRUE(pack.ok()) << pack.error();
  struct Case {
    std::string_view rel;
    std::string_view rule;  // "" for none
    rules::Tier tier;       // classify's
    std::string_view label;
  };
  const auto yours = rules::Tier::your_files;
  const Case cases[] = {
      {"tools", "tools", yours, "tools"},
      {"tools/app/node_modules", "", yours, "inside tools"},
      {"tools/app/node_modules/dep/node_modules", "", yours, "inside tools"},
      {"tools/app/out.log", "", yours, "inside tools"},
      {"tools/app", "", yours, "inside tools"},  // holds a .git: still the tool's
      {"tools/cache", "tools cache", rules::Tier::safe, "tools cache"},
      {"tools/cache/node_modules", "", rules::Tier::safe, "inside tools cache"},
      {"toolsbox/node_modules", "deps", rules::Tier::caution, "deps"},
      {"Downloads/app/node_modules", "deps", rules::Tier::caution, "deps"},
      {"Downloads/app", "repo", yours, "repo"},
      // a wildcard place, and what lies beside it
      {".x/a/run/node_modules", "", rules::Tier::safe, "inside run"},
      {".x/a/run/lib/x.log", "", rules::Tier::safe, "inside run"},
      {".x/a/node_modules", "deps", rules::Tier::caution, "deps"},
      // a children place: each child is one whole, the folder above is not
      {"apps/node_modules", "app", rules::Tier::caution, "app"},
      {"apps/one/node_modules", "", rules::Tier::caution, "inside app"},
      // a place whose condition fails names nothing, and a later rule that takes the path over
      // without `whole` leaves the names to the name rules
      {"marked/node_modules", "deps", rules::Tier::caution, "deps"},
      {"later/node_modules", "deps", rules::Tier::caution, "deps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const rules::Rule* matched = pack->match_path(at(c.rel), &everything);
    EXPECT_EQ(matched == nullptr ? "" : matched->name, c.rule);
  }
  // classify asks the disk for the conditions: make what `everything` said.
  for (const Case& c : cases) {
    make_dir(std::string(c.rel) + "/.git");
    if (util::path::file_name(c.rel) == "node_modules")
      make_file(std::string(*util::path::parent(c.rel)) + "/package.json");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const rules::Classification got = pack->classify(at(c.rel), true);
    EXPECT_EQ(got.tier, c.tier);
    EXPECT_EQ(got.label, c.label);
  }
  // A part of personal data kept as one whole says so, not that it looks like a leftover.
  EXPECT_EQ(pack->classify(at("tools/app/node_modules"), true).what,
            "A part of the folder around it, which a rule describes as one whole: whatever its "
            "name says, it belongs to that folder, and Kestrin never cleans it on its own.");
}

// Among the rules that can name a path, pack order decides within each rank: place rules
// (children and wildcard) first, then name rules (basename and suffix), each the first whose
// conditions hold.
TEST_F(RulesWithHome, PackOrderWithinEachRank) {
  const std::string doc =
      "[[rule]]\npattern = \"**/*.tmp\"\nname = \"suffix first\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n"
      "[[rule]]\npattern = \"**/x.tmp\"\nname = \"basename second\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n"
      "[[rule]]\npattern = \"**/y\"\nname = \"basename, sibling absent\"\nwhat = \"w\"\n"
      "safety = \"safe\"\nrequires_sibling = \"marker\"\n"
      "[[rule]]\npattern = \"**/*y\"\nname = \"suffix after it\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n"
      "[[rule]]\npattern = \"~/p/*/q\"\nname = \"wildcard first\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n"
      "[[rule]]\npattern = \"~/p/a/*\"\nname = \"children second\"\nwhat = \"w\"\n"
      "safety = \"safe\"\n";
  const auto pack = rules::compile_pack(doc, home_);
  ASSERT_TRUE(pack.ok()) << pack.error();
  struct Case {
    std::string_view rel;
    std::string_view rule;
  };
  const Case cases[] = {
      {"d/x.tmp", "suffix first"},
      {"d/y", "suffix after it"},  // the basename rule's sibling is not there
      {"p/a/q", "wildcard first"},
      {"p/a/r", "children second"},
      {"p/a/x.tmp", "children second"},  // a place rule outranks the earlier name rules
      {"p/b/q", "wildcard first"},
  };
  for (const auto& c : cases) {
    const rules::Rule* rule = pack->match_path(at(c.rel));
    EXPECT_EQ(rule == nullptr ? "" : rule->name, c.rule) << c.rel;
  }
}

TEST_F(RulesWithHome, CatchAllPatterns) {
  const std::string doc =
      "[[rule]]\npattern = \"**/\"\nname = \"nothing\"\nwhat = \"w\"\nsafety = \"safe\"\n"
      "[[rule]]\npattern = \"**/*\"\nname = \"everything\"\nwhat = \"w\"\nsafety = \"caution\"\n";
  const auto pack = rules::compile_pack(doc, home_);
  ASSERT_TRUE(pack.ok()) << pack.error();
  for (const std::string_view rel : {"a", "a/b.txt", "/x", "x/\xFF"}) {
    const rules::Rule* rule = pack->match_path(at(rel));
    ASSERT_NE(rule, nullptr) << rel;
    EXPECT_EQ(rule->name, "everything") << rel;
  }
  for (const std::string_view p : {"/", "/a/..", ""}) EXPECT_EQ(pack->match_path(p), nullptr) << p;
}

// What the desktop says of a home, given to the pack: base directories moved by the XDG variables
// are matched as their defaults, and a renamed personal folder has its default's rule.
TEST(DesktopPlaces, MovedBasesAndRenamedFoldersAreMatchedAsTheirDefaults) {
  const std::string home = "/home/ann";
  rules::RulePack pack = rules::linux_rules_in_force(home);
  const std::size_t count = pack.rule_count();
  platform::BaseDirs bases;
  bases.cache = "/var/cache/ann";
  bases.data = "/home/ann/.local/share";  // where it is anyway
  bases.state = "/home";                  // holds the home: would move everything in it
  const std::vector<platform::UserFolder> folders = {
      {"DOCUMENTS", "/home/ann/Dokumente"},
      {"DOWNLOAD", "/home/ann/.cache"},  // a place with a rule of its own keeps it
      {"PICTURES", "/home/ann/Pictures"},
      {"SOMETHING", "/home/ann/Else"},
  };
  rules::add_desktop_places(pack, bases, folders);
  EXPECT_EQ(pack.rule_count(), count + 1);
  struct Case {
    std::string path;
    std::string rule;  // "" for none
  };
  const Case cases[] = {
      {"/var/cache/ann", "Cache folder"},
      {"/var/cache/ann/pip", "pip download cache"},
      {"/var/cache/ann/some-tool", "App cache"},
      {"/var/cache/ann//pip/", "pip download cache"},
      {"/home/ann/.cache/pip", "pip download cache"},
      {"/var/cache/annex/pip", ""},
      {"/home/ann/.local/state/nvim", "Neovim recovery and history"},
      {"/home/ann/Dokumente", "Documents"},
      {"/home/ann/.cache", "Cache folder"},
      {"/home/ann/Else", ""},
  };
  for (const Case& c : cases) {
    const rules::Rule* rule = pack.match_path(c.path);
    EXPECT_EQ(rule == nullptr ? "" : rule->name, c.rule) << c.path;
  }
  const auto inside = pack.classify("/home/ann/Dokumente/Steuer", true);
  EXPECT_EQ(inside.tier, rules::Tier::your_files);
  EXPECT_EQ(inside.label, "inside Documents");
}

constexpr std::string_view kCacheLog = "looks like a cache/log folder";
constexpr std::string_view kMedia = "media library";

TEST_F(RulesWithHome, Classify) {
  make_file("code/app/package.json");
  make_file("Documents/app/package.json");
  struct Case {
    std::string_view rel;
    bool is_dir;
    rules::Tier tier;
    std::optional<std::string_view> label;
  };
  const Case cases[] = {
      // a rule decides, folder or not
      {".npm", true, rules::Tier::safe, "npm package cache"},
      {".npm", false, rules::Tier::safe, "npm package cache"},
      {"code/app/node_modules", true, rules::Tier::caution, "Node.js project dependencies"},
      {"Library", true, rules::Tier::system, "User Library"},
      {"UTM", true, rules::Tier::your_files, "UTM virtual machines"},
      {"Pictures/Trip.photoslibrary", true, rules::Tier::your_files, "Photos library"},
      // folder heuristics on the last component
      {"misc/Cache", true, rules::Tier::safe, kCacheLog},
      {"misc/Cache/", true, rules::Tier::safe, kCacheLog},
      {"misc/GPUCache", true, rules::Tier::safe, kCacheLog},
      {"misc/cache.db", true, rules::Tier::safe, kCacheLog},
      {"misc/Logs", true, rules::Tier::safe, kCacheLog},
      {"misc/log", true, rules::Tier::safe, kCacheLog},
      {"misc/tmp", true, rules::Tier::safe, kCacheLog},
      {"misc/TEMP", true, rules::Tier::safe, kCacheLog},
      {"misc/\xC3\x89"
       "CACHE",
       true, rules::Tier::safe, kCacheLog},  // ÉCACHE
      {"misc/\xFF"
       "CACHE",
       true, rules::Tier::safe, kCacheLog},
      {"misc/catalog", true, rules::Tier::unknown, std::nullopt},
      {"misc/templates", true, rules::Tier::unknown, std::nullopt},
      {"misc/temporary", true, rules::Tier::unknown, std::nullopt},
      {"misc/blog", true, rules::Tier::unknown, std::nullopt},
      {"misc/\xD0\x9A\xD0\xAD\xD0\xA8", true, rules::Tier::unknown,
       std::nullopt},  // КЭШ: "cache", but not in English
      {"misc/Cache/inner", true, rules::Tier::unknown, std::nullopt},
      {"Pictures/Trip.PhotosLibrary", true, rules::Tier::your_files, kMedia},
      {"Music/Old.musiclibrary", true, rules::Tier::your_files, kMedia},
      {"Music/\xCE\x9C\xCE\x9F\xCE\xA5\xCE\xA3\xCE\x99\xCE\x9A\xCE\x97.MUSICLIBRARY", true,
       rules::Tier::your_files, kMedia},
      // files: rules only
      {"misc/cache.db", false, rules::Tier::unknown, std::nullopt},
      {"misc/Cache", false, rules::Tier::unknown, std::nullopt},
      // inside a place whose rule is your-files or system, that place decides
      {"Pictures/Trip.PhotosLibrary", false, rules::Tier::your_files,
       "inside Pictures & photo libraries"},
      {"Documents/logs", true, rules::Tier::your_files, "inside Documents"},
      {"Documents/Taxes/2024/cache", true, rules::Tier::your_files, "inside Documents"},
      {"Documents/app/node_modules", true, rules::Tier::caution, "Node.js project dependencies"},
      {"Library/Developer/stuff", true, rules::Tier::system, "inside User Library"},
      // inside a safe or caution place too: a part of it, whatever its name
      {"Documents/app/node_modules/x/logs", true, rules::Tier::caution,
       "inside Node.js project dependencies"},
      {"Library/Caches/SomeApp/tmp", true, rules::Tier::safe, "inside App cache"},
      {"Library/Caches/SomeApp/Old.musiclibrary", true, rules::Tier::your_files, kMedia},
      // no file name
      {"/", true, rules::Tier::unknown, std::nullopt},
      {"misc/Cache/..", true, rules::Tier::unknown, std::nullopt},
  };
  for (const auto& c : cases) {
    const rules::Classification got = pack_.classify(at(c.rel), c.is_dir);
    EXPECT_EQ(got.tier, c.tier) << '"' << c.rel << "\" dir=" << c.is_dir;
    EXPECT_EQ(got.label, c.label) << '"' << c.rel << "\" dir=" << c.is_dir;
  }
}

// The name alone gives the tier and the text together, so a text that calls an item safe to clean
// comes only with Tier::safe. `says` is a piece of the text that tells the five texts apart.
TEST(NameHint, TextIsTrueForTheTier) {
  constexpr std::string_view kCache = "The name says cache: almost certainly rebuildable";
  constexpr std::string_view kTempOrLog = "Looks like temporary or log data. Usually safe to clean";
  constexpr std::string_view kMediaText = "The name says media library";
  constexpr std::string_view kFolder = "No rule covers this folder yet.";
  constexpr std::string_view kFile = "A large file with no matching rule.";
  struct Case {
    std::string_view name;
    bool is_dir;
    rules::Tier tier;
    std::string_view label;
    std::string_view says;
  };
  const Case cases[] = {
      {"Caches", true, rules::Tier::safe, kCacheLog, kCache},
      {"GPUCache", true, rules::Tier::safe, kCacheLog, kCache},
      {"\xC3\x89"
       "CACHE",
       true, rules::Tier::safe, kCacheLog, kCache},  // ÉCACHE
      {"tmp", true, rules::Tier::safe, kCacheLog, kTempOrLog},
      {"TEMP", true, rules::Tier::safe, kCacheLog, kTempOrLog},
      {"log", true, rules::Tier::safe, kCacheLog, kTempOrLog},
      {"Logs", true, rules::Tier::safe, kCacheLog, kTempOrLog},
      // "log" and "temp" inside a longer name are no sign
      {"catalog", true, rules::Tier::unknown, {}, kFolder},
      {"blog", true, rules::Tier::unknown, {}, kFolder},
      {"dialog", true, rules::Tier::unknown, {}, kFolder},
      {"crash-logs", true, rules::Tier::unknown, {}, kFolder},
      {"templates", true, rules::Tier::unknown, {}, kFolder},
      {"Trip.PhotosLibrary", true, rules::Tier::your_files, kMedia, kMediaText},
      {"Old.musiclibrary", true, rules::Tier::your_files, kMedia, kMediaText},
      {"", true, rules::Tier::unknown, {}, kFolder},
      // files: no name makes one safe
      {"cache.db", false, rules::Tier::unknown, {}, kFile},
      {"tmp", false, rules::Tier::unknown, {}, kFile},
      {"server.log", false, rules::Tier::unknown, {}, kFile},
      {"Old.musiclibrary", false, rules::Tier::unknown, {}, kFile},
  };
  for (const auto& c : cases) {
    const rules::NameHint hint = rules::name_hint(c.name, c.is_dir);
    EXPECT_EQ(hint.tier, c.tier) << '"' << c.name << "\" dir=" << c.is_dir;
    EXPECT_EQ(hint.label, c.label) << '"' << c.name << "\" dir=" << c.is_dir;
    EXPECT_TRUE(hint.what.starts_with(c.says))
        << '"' << c.name << "\" dir=" << c.is_dir << ": " << hint.what;
  }
}

}  // namespace
}  // namespace kestrin
