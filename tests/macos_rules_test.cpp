// The rules in force on macOS (the macOS pack, then the common pack): the rules they hold, in
// order, their texts, and the layout of the two documents.

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rules/rules.h"

namespace kestrin {
namespace {

// Checks the rules macOS uses by building the whole pack once for a made-up home folder and
// comparing it with tables written out by hand. One group of tests looks rules up by number and
// checks their fields, totals, cleaners and texts; the other reads the raw text of the two packs
// line by line and checks header, sections and key order. The number of a rule is its place in the
// joined list, so adding, removing or moving a rule shifts the later numbers in these tables. The
// home path is fixed, so the expanded paths don't depend on the machine.
const std::string kHome = "/Users/ann";

// Built on the first call and kept until the program ends, so the tests share one pack and the
// references handed out by rule_no stay valid. Nothing here changes the pack, so the tests can run
// in any order.
const rules::RulePack& macos_rules() {
  static const rules::RulePack pack = rules::macos_rules_in_force(kHome);
  return pack;
}

// The rule with 1-based number `no`, counting in the order of the rules in force.
const rules::Rule& rule_no(std::size_t no) { return macos_rules().all_rules.at(no - 1); }

// Swaps only the leading "~" for the home folder and keeps the slash after it: "~/.npm" becomes
// "/Users/ann/.npm". Values that don't begin with "~", such as ".ShipIt" or "node_modules", come
// back unchanged, so the same call serves every pattern kind.
std::string home_expanded(std::string_view value) {
  return value.starts_with("~") ? kHome + std::string(value.substr(1)) : std::string(value);
}

// One expected rule, with the fields that HoldsEveryRuleInOrder compares. The string views point
// at literals, which live as long as the program, so a row owns only its command words. Fields
// left out here, such as cleaner_display, requires_child and the descriptive texts, are covered by
// the other tests.
struct Row {
  // Place in the joined list, counted from 1. The row is matched to its rule by this number and
  // not by its position in the table.
  std::size_t no;
  rules::PatternKind kind;
  std::string_view value;  // "~" stands for the home folder
  std::string_view name;
  rules::Tier safety;
  // Holds the prefix as well as the name, as in "binary:pnpm" or "app:Docker"; Census counts
  // owners by that prefix.
  std::string_view owner;                // empty: none
  // One element per argument, so {"npm", "cache", "clean", "--force"} is a program and three
  // arguments, compared word by word.
  std::vector<std::string> cleaner_cmd;  // empty: none
  std::string_view requires_sibling;     // empty: none
};

// Numbers 1 to 62 come from the macOS pack and 63 to 99 from the common pack, as the section
// counts further down add up. The order of the rows themselves plays no part: 61 and 62 stand
// after 81 here, next to the other build tools, and are still compared with rules 61 and 62.
const std::vector<Row> kRows = {
    {1,
     rules::PatternKind::exact,
     "~/Library/pnpm",
     "pnpm store",
     rules::Tier::caution,
     "binary:pnpm",
     {"pnpm", "store", "prune"},
     ""},
    {2,
     rules::PatternKind::exact,
     "~/Library/Caches/pnpm",
     "pnpm cache",
     rules::Tier::safe,
     "binary:pnpm",
     {},
     ""},
    {3,
     rules::PatternKind::exact,
     "~/.electron",
     "Electron binary cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {4,
     rules::PatternKind::exact,
     "~/Library/Caches/electron",
     "Electron download cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {5,
     rules::PatternKind::exact,
     "~/Library/Caches/node-gyp",
     "node-gyp headers cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {6,
     rules::PatternKind::exact,
     "~/.node-gyp",
     "node-gyp headers cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {7,
     rules::PatternKind::exact,
     "~/Library/Caches/pip",
     "pip download cache",
     rules::Tier::safe,
     "binary:python3",
     {"python3", "-m", "pip", "cache", "purge"},
     ""},
    {8,
     rules::PatternKind::exact,
     "~/.cache/pip",
     "pip download cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {9,
     rules::PatternKind::exact,
     "~/.cache/huggingface",
     "Hugging Face model cache",
     rules::Tier::caution,
     "",
     {},
     ""},
    {10,
     rules::PatternKind::exact,
     "~/.rustup/toolchains",
     "Rust toolchains",
     rules::Tier::caution,
     "binary:rustup",
     {},
     ""},
    {11,
     rules::PatternKind::exact,
     "~/Library/Developer/Xcode/DerivedData",
     "Xcode DerivedData",
     rules::Tier::safe,
     "",
     {},
     ""},
    {12,
     rules::PatternKind::exact,
     "~/Library/Developer/Xcode/Archives",
     "Xcode archives",
     rules::Tier::caution,
     "",
     {},
     ""},
    {13,
     rules::PatternKind::exact,
     "~/Library/Developer/Xcode/iOS DeviceSupport",
     "iOS device support files",
     rules::Tier::safe,
     "",
     {},
     ""},
    {14,
     rules::PatternKind::exact,
     "~/Library/Developer/Xcode/watchOS DeviceSupport",
     "watchOS device support files",
     rules::Tier::safe,
     "",
     {},
     ""},
    {15,
     rules::PatternKind::exact,
     "~/Library/Developer/CoreSimulator/Caches",
     "iOS Simulator caches",
     rules::Tier::safe,
     "",
     {},
     ""},
    {16,
     rules::PatternKind::exact,
     "~/Library/Developer/CoreSimulator/Devices",
     "iOS Simulator devices",
     rules::Tier::caution,
     "",
     {},
     ""},
    {17,
     rules::PatternKind::exact,
     "~/Library/Caches/com.apple.dt.Xcode",
     "Xcode download cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {18,
     rules::PatternKind::exact,
     "~/Library/Containers/com.docker.docker",
     "Docker Desktop data",
     rules::Tier::caution,
     "app:Docker",
     {},
     ""},
    {19,
     rules::PatternKind::exact,
     "~/.docker",
     "Docker CLI config & caches",
     rules::Tier::caution,
     "binary:docker",
     {},
     ""},
    {20,
     rules::PatternKind::exact,
     "~/.ollama/models",
     "Ollama models",
     rules::Tier::caution,
     "binary:ollama",
     {},
     ""},
    {21,
     rules::PatternKind::exact,
     "~/UTM",
     "UTM virtual machines",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {22,
     rules::PatternKind::exact,
     "~/Virtual Machines.localized",
     "VMware/Parallels virtual machines",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {23,
     rules::PatternKind::exact,
     "~/Library/CloudStorage",
     "Cloud drives (Google Drive, Dropbox, OneDrive)",
     rules::Tier::system,
     "",
     {},
     ""},
    {24,
     rules::PatternKind::exact,
     "~/Library/Mobile Documents",
     "iCloud Drive",
     rules::Tier::system,
     "",
     {},
     ""},
    {25, rules::PatternKind::exact, "~/Library", "User Library", rules::Tier::system, "", {}, ""},
    {26,
     rules::PatternKind::exact,
     "~/Library/Caches",
     "User app caches",
     rules::Tier::safe,
     "",
     {},
     ""},
    {27,
     rules::PatternKind::children_of,
     "~/Library/Caches",
     "App cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {28,
     rules::PatternKind::exact,
     "~/Library/Logs",
     "App log files",
     rules::Tier::safe,
     "",
     {},
     ""},
    {29,
     rules::PatternKind::exact,
     "~/Library/Application Support",
     "Application Support",
     rules::Tier::system,
     "",
     {},
     ""},
    {30,
     rules::PatternKind::exact,
     "~/Library/Application Support/MobileSync/Backup",
     "iPhone/iPad backups",
     rules::Tier::caution,
     "",
     {},
     ""},
    {31,
     rules::PatternKind::exact,
     "~/Library/Application Support/Steam/steamapps",
     "Steam game files",
     rules::Tier::caution,
     "app:Steam",
     {},
     ""},
    {32,
     rules::PatternKind::exact,
     "~/Library/Application Support/Slack/Cache",
     "Slack cache",
     rules::Tier::safe,
     "app:Slack",
     {},
     ""},
    {33,
     rules::PatternKind::exact,
     "~/Library/Application Support/Slack/Service Worker",
     "Slack service worker cache",
     rules::Tier::safe,
     "app:Slack",
     {},
     ""},
    {34,
     rules::PatternKind::exact,
     "~/Library/Application Support/discord/Cache",
     "Discord cache",
     rules::Tier::safe,
     "app:Discord",
     {},
     ""},
    {35,
     rules::PatternKind::exact,
     "~/Library/Caches/com.spotify.client",
     "Spotify cache",
     rules::Tier::safe,
     "app:Spotify",
     {},
     ""},
    {36,
     rules::PatternKind::exact,
     "~/Library/Caches/Google",
     "Google app caches (Chrome)",
     rules::Tier::safe,
     "",
     {},
     ""},
    {37,
     rules::PatternKind::exact,
     "~/Library/Caches/Firefox",
     "Firefox cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {38,
     rules::PatternKind::exact,
     "~/Library/Caches/com.apple.Safari",
     "Safari cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {39,
     rules::PatternKind::suffix,
     ".ShipIt",
     "App updater staging",
     rules::Tier::safe,
     "",
     {},
     ""},
    {40,
     rules::PatternKind::exact,
     "~/Library/Mail",
     "Mail messages & attachments",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {41,
     rules::PatternKind::exact,
     "~/Library/Messages",
     "iMessage history & attachments",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {42,
     rules::PatternKind::exact,
     "~/Library/Photos",
     "Photos support data",
     rules::Tier::system,
     "",
     {},
     ""},
    {43,
     rules::PatternKind::suffix,
     ".photoslibrary",
     "Photos library",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {44,
     rules::PatternKind::exact,
     "~/Library/Application Support/AddressBook",
     "Contacts database",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {45,
     rules::PatternKind::exact,
     "~/Library/Calendars",
     "Calendars database",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {46,
     rules::PatternKind::exact,
     "~/Library/Reminders",
     "Reminders database",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {47, rules::PatternKind::exact, "~/.Trash", "Trash", rules::Tier::safe, "", {}, ""},
    {48,
     rules::PatternKind::exact,
     "~/Library/Caches/Homebrew",
     "Homebrew download cache",
     rules::Tier::safe,
     "binary:brew",
     {},
     ""},
    {49,
     rules::PatternKind::exact,
     "~/.cache",
     "Unix tool caches (~/.cache)",
     rules::Tier::safe,
     "",
     {},
     ""},
    {50,
     rules::PatternKind::children_of,
     "~/.cache",
     "CLI tool cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {51,
     rules::PatternKind::exact,
     "~/Documents",
     "Documents",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {52, rules::PatternKind::exact, "~/Desktop", "Desktop", rules::Tier::your_files, "", {}, ""},
    {53,
     rules::PatternKind::exact,
     "~/Downloads",
     "Downloads",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {54,
     rules::PatternKind::exact,
     "~/Pictures",
     "Pictures & photo libraries",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {55,
     rules::PatternKind::exact,
     "~/Music",
     "Music library",
     rules::Tier::your_files,
     "",
     {},
     ""},
    {56,
     rules::PatternKind::exact,
     "~/.vscode/extensions",
     "VS Code extensions",
     rules::Tier::caution,
     "app:Visual Studio Code",
     {},
     ""},
    {57,
     rules::PatternKind::exact,
     "~/Library/Application Support/Code/Cache",
     "VS Code cache",
     rules::Tier::safe,
     "app:Visual Studio Code",
     {},
     ""},
    {58,
     rules::PatternKind::exact,
     "~/Library/Application Support/Code/CachedData",
     "VS Code cached data",
     rules::Tier::safe,
     "app:Visual Studio Code",
     {},
     ""},
    {59,
     rules::PatternKind::basename,
     "DerivedData",
     "Xcode DerivedData (project-local)",
     rules::Tier::safe,
     "",
     {},
     ""},
    {60,
     rules::PatternKind::basename,
     "Pods",
     "CocoaPods dependencies",
     rules::Tier::safe,
     "",
     {},
     "Podfile"},
    {63,
     rules::PatternKind::exact,
     "~/.npm",
     "npm package cache",
     rules::Tier::safe,
     "binary:npm",
     {"npm", "cache", "clean", "--force"},
     ""},
    {64,
     rules::PatternKind::basename,
     "node_modules",
     "Node.js project dependencies",
     rules::Tier::caution,
     "binary:node",
     {},
     "package.json"},
    {65,
     rules::PatternKind::exact,
     "~/.yarn",
     "Yarn cache & data",
     rules::Tier::safe,
     "binary:yarn",
     {},
     ""},
    {66,
     rules::PatternKind::exact,
     "~/.bun/install/cache",
     "Bun package cache",
     rules::Tier::safe,
     "binary:bun",
     {"bun", "pm", "cache", "rm"},
     ""},
    {67,
     rules::PatternKind::basename,
     ".next",
     "Next.js build output",
     rules::Tier::safe,
     "",
     {},
     ""},
    {68, rules::PatternKind::basename, ".nuxt", "Nuxt build output", rules::Tier::safe, "", {}, ""},
    {69, rules::PatternKind::basename, ".turbo", "Turborepo cache", rules::Tier::safe, "", {}, ""},
    {70,
     rules::PatternKind::basename,
     ".parcel-cache",
     "Parcel bundler cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {71,
     rules::PatternKind::exact,
     "~/.hermes",
     "Hermes agent data",
     rules::Tier::caution,
     "",
     {},
     ""},
    {72,
     rules::PatternKind::exact,
     "~/.cache/uv",
     "uv package cache",
     rules::Tier::safe,
     "binary:uv",
     {"uv", "cache", "clean"},
     ""},
    {73,
     rules::PatternKind::basename,
     "__pycache__",
     "Python bytecode cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {74,
     rules::PatternKind::basename,
     ".venv",
     "Python virtual environment",
     rules::Tier::caution,
     "",
     {},
     ""},
    {75,
     rules::PatternKind::basename,
     "venv",
     "Python virtual environment",
     rules::Tier::caution,
     "",
     {},
     ""},
    {76,
     rules::PatternKind::exact,
     "~/miniconda3/pkgs",
     "Conda package cache",
     rules::Tier::safe,
     "binary:conda",
     {},
     ""},
    {77,
     rules::PatternKind::exact,
     "~/anaconda3/pkgs",
     "Conda package cache",
     rules::Tier::safe,
     "binary:conda",
     {},
     ""},
    {78,
     rules::PatternKind::exact,
     "~/.cargo/registry",
     "Cargo package registry cache",
     rules::Tier::safe,
     "binary:cargo",
     {},
     ""},
    {79,
     rules::PatternKind::exact,
     "~/.cargo/git",
     "Cargo git dependency cache",
     rules::Tier::safe,
     "binary:cargo",
     {},
     ""},
    {80,
     rules::PatternKind::basename,
     "target",
     "Rust build directory",
     rules::Tier::caution,
     "",
     {},
     "Cargo.toml"},
    {81,
     rules::PatternKind::exact,
     "~/go/pkg/mod",
     "Go module cache",
     rules::Tier::safe,
     "binary:go",
     {"go", "clean", "-modcache"},
     ""},
    {61,
     rules::PatternKind::exact,
     "~/.gradle",
     "Gradle caches & wrappers",
     rules::Tier::safe,
     "",
     {},
     ""},
    {62,
     rules::PatternKind::exact,
     "~/.m2",
     "Maven repository cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {82,
     rules::PatternKind::exact,
     "~/.ivy2",
     "Ivy/sbt dependency cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {83,
     rules::PatternKind::exact,
     "~/.pub-cache",
     "Dart/Flutter package cache",
     rules::Tier::safe,
     "binary:dart",
     {},
     ""},
    {84, rules::PatternKind::exact, "~/.gem", "RubyGems cache", rules::Tier::caution, "", {}, ""},
    {85,
     rules::PatternKind::exact,
     "~/.composer/cache",
     "Composer cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {86,
     rules::PatternKind::basename,
     ".terraform",
     "Terraform providers & modules",
     rules::Tier::safe,
     "",
     {},
     ""},
    {87,
     rules::PatternKind::exact,
     "~/.lmstudio",
     "LM Studio data",
     rules::Tier::caution,
     "app:LM Studio",
     {},
     ""},
    {88, rules::PatternKind::exact, "~/Movies", "Movies", rules::Tier::your_files, "", {}, ""},
    {89,
     rules::PatternKind::exact,
     "~/Splice",
     "Splice sample library",
     rules::Tier::caution,
     "app:Splice",
     {},
     ""},
    {90,
     rules::PatternKind::exact,
     "~/.trae",
     "Trae editor data",
     rules::Tier::caution,
     "app:Trae",
     {},
     ""},
    {91,
     rules::PatternKind::exact,
     "~/.gemini",
     "Gemini CLI data",
     rules::Tier::caution,
     "",
     {},
     ""},
    {92,
     rules::PatternKind::exact,
     "~/.antigravity",
     "Antigravity editor data",
     rules::Tier::caution,
     "",
     {},
     ""},
    {93, rules::PatternKind::exact, "~/.codeium", "Codeium data", rules::Tier::caution, "", {}, ""},
    {94,
     rules::PatternKind::exact,
     "~/.cursor",
     "Cursor editor data",
     rules::Tier::caution,
     "app:Cursor",
     {},
     ""},
    {95,
     rules::PatternKind::basename,
     ".gradle",
     "Project Gradle cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {96,
     rules::PatternKind::basename,
     ".tox",
     "tox test environments",
     rules::Tier::safe,
     "",
     {},
     ""},
    {97,
     rules::PatternKind::basename,
     ".pytest_cache",
     "pytest cache",
     rules::Tier::safe,
     "",
     {},
     ""},
    {98, rules::PatternKind::basename, ".mypy_cache", "mypy cache", rules::Tier::safe, "", {}, ""},
    {99, rules::PatternKind::basename, ".ruff_cache", "ruff cache", rules::Tier::safe, "", {}, ""},
};

// Walks the expected table and looks up each rule by the number in its row, so a rule that has
// moved shows up as a mismatch in kind, value or name at its old number.
TEST(MacosRules, HoldsEveryRuleInOrder) {
  const rules::RulePack& pack = macos_rules();
  // Both sizes are asserted before the loop because rule_no throws when a number is out of range;
  // a short pack then stops here with a clear count. A new rule needs a new row and both totals
  // raised.
  ASSERT_EQ(pack.rule_count(), 99u);
  ASSERT_EQ(kRows.size(), 99u);
  for (const Row& row : kRows) {
    const rules::Rule& rule = rule_no(row.no);
    // Adds the number and name to any failure in this pass, since the comparisons below don't say
    // which row they belong to.
    SCOPED_TRACE("rule " + std::to_string(row.no) + " " + std::string(row.name));
    EXPECT_EQ(rule.kind, row.kind);
    // The pack was loaded with the home folder already filled in, so the "~" of the table has to
    // be expanded before the two can match.
    EXPECT_EQ(rule.value, home_expanded(row.value));
    EXPECT_EQ(rule.name, row.name);
    EXPECT_EQ(rule.safety, row.safety);
    // A missing owner is turned into an empty string to match the table's way of writing "none".
    // Missing and present-but-empty look the same here; Census tells them apart, because it tests
    // whether the field is there and would count an empty owner among other_owners.
    EXPECT_EQ(rule.owner.value_or(""), row.owner);
    EXPECT_EQ(rule.cleaner_cmd.value_or(std::vector<std::string>{}), row.cleaner_cmd);
    EXPECT_EQ(rule.requires_sibling.value_or(""), row.requires_sibling);
  }
}

// Counts the rules by kind, tier, owner and optional field in one pass, then compares the totals.
// The totals back each other up: the kinds (78 + 17 + 2 + 2) and the tiers (56 + 24 + 14 + 5) both
// come to 99, so changing the tier of one rule moves two numbers.
TEST(MacosRules, Census) {
  const rules::RulePack& pack = macos_rules();
  std::map<rules::PatternKind, int> kinds;
  std::map<rules::Tier, int> tiers;
  int binary_owners = 0, app_owners = 0, other_owners = 0;
  int displays = 0, commands = 0, siblings = 0;
  // Kind and value together make a pattern. Rules 26 and 27 both have "~/Library/Caches", one
  // exact and one for its children, and that is no repeat; the same goes for 49 and 50 with
  // "~/.cache".
  std::set<std::pair<rules::PatternKind, std::string>> patterns;
  std::map<std::string, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < pack.all_rules.size(); ++i) {
    const rules::Rule& r = pack.all_rules[i];
    // A map entry starts at zero the first time it is touched, so no kind or tier has to be set up
    // beforehand, and a tier that never occurs reads as 0 below.
    ++kinds[r.kind];
    ++tiers[r.safety];
    if (r.owner) {
      if (r.owner->starts_with("binary:"))
        ++binary_owners;
      else if (r.owner->starts_with("app:"))
        ++app_owners;
      else
        ++other_owners;
    }
    displays += r.cleaner_display ? 1 : 0;
    commands += r.cleaner_cmd ? 1 : 0;
    siblings += r.requires_sibling ? 1 : 0;
    // A command that can be run has to come with the text shown for it and with a way to ask where
    // it cleans. The reverse isn't required: 13 rules show a cleaner but only 6 carry a command.
    if (r.cleaner_cmd) {
      EXPECT_TRUE(r.cleaner_display) << "rule " << i + 1 << " runs a cleaner it does not show";
      EXPECT_TRUE(r.cleaner_locate) << "rule " << i + 1 << " cannot ask where its cleaner cleans";
    }
    // Inserting into the set fails when the same kind and value are already there, so the second
    // of two equal patterns is the one reported.
    EXPECT_TRUE(patterns.emplace(r.kind, r.value).second)
        << "rule " << i + 1 << " repeats a pattern";
    // Numbers are added in rising order, so each list is already sorted when it is compared at the
    // end.
    by_name[r.name].push_back(i + 1);
  }
  EXPECT_EQ(kinds[rules::PatternKind::exact], 78);
  EXPECT_EQ(kinds[rules::PatternKind::basename], 17);
  EXPECT_EQ(kinds[rules::PatternKind::suffix], 2);
  EXPECT_EQ(kinds[rules::PatternKind::children_of], 2);
  EXPECT_EQ(pack.exact_paths.size(), 78u);  // no two exact rules name the same path
  // The rules that are not exact paths: 17 by basename, 2 by suffix and 2 for children of a
  // folder. With the 78 exact paths they make up the 99.
  EXPECT_EQ(pack.pattern_rules.size(), 21u);

  EXPECT_EQ(tiers[rules::Tier::safe], 56);
  EXPECT_EQ(tiers[rules::Tier::caution], 24);
  EXPECT_EQ(tiers[rules::Tier::your_files], 14);
  EXPECT_EQ(tiers[rules::Tier::system], 5);
  EXPECT_EQ(tiers[rules::Tier::unknown], 0);
  // Together with the total of 5 above, naming these five proves that no other rule has the system
  // tier.
  for (const std::size_t no : {23, 24, 25, 29, 42})
    EXPECT_EQ(rule_no(no).safety, rules::Tier::system) << no;

  // 18 and 13 make 31 rules with an owner; the other 68 have none. An owner with a prefix other
  // than "binary:" or "app:" would land in other_owners and fail.
  EXPECT_EQ(binary_owners, 18);
  EXPECT_EQ(app_owners, 13);
  EXPECT_EQ(other_owners, 0);
  EXPECT_EQ(displays, 13);
  EXPECT_EQ(commands, 6);
  EXPECT_EQ(siblings, 3);
  // Comparing an optional with a plain value also fails when the optional is empty, so these lines
  // check that the field is there as well as what it says.
  EXPECT_EQ(rule_no(64).requires_sibling, "package.json");
  // The two virtual environment rules look for a file inside the matched folder, while the sibling
  // rules look for one next to it. The big table has no column for requires_child, so it is
  // checked here.
  EXPECT_EQ(rule_no(74).requires_child, "pyvenv.cfg");
  EXPECT_EQ(rule_no(75).requires_child, "pyvenv.cfg");
  EXPECT_EQ(rule_no(80).requires_sibling, "Cargo.toml");
  EXPECT_EQ(rule_no(60).requires_sibling, "Podfile");

  // Lists the groups of rules that share a display name. Only these four pairs may do so; a fifth,
  // perhaps from a copied rule, would fail.
  std::vector<std::vector<std::size_t>> shared;
  for (const auto& [name, numbers] : by_name)
    if (numbers.size() > 1) shared.push_back(numbers);
  // The map hands the groups over in the order of their names, where "Conda package cache" comes
  // first, so they are sorted by rule number before the comparison.
  std::sort(shared.begin(), shared.end());
  EXPECT_EQ(shared, (std::vector<std::vector<std::size_t>>{{5, 6}, {7, 8}, {74, 75}, {76, 77}}));
}

// How the cleaner text shown to the user relates to the command that is run: the same words,
// different words, or text only with no command to run.
enum class Cleaner { same, differs, none };

// Checks each shown cleaner text against the command behind it, then checks that the rules outside
// the list show none. The list has 13 entries, 6 of them with a command, which agrees with the
// totals in Census.
TEST(MacosRules, OfficialCleaners) {
  struct Case {
    std::size_t no;
    std::string_view display;
    Cleaner relation;
  };
  const Case cases[] = {
      {63, "npm cache clean --force", Cleaner::same},
      {1, "pnpm store prune", Cleaner::same},
      {66, "bun pm cache rm", Cleaner::same},
      {7, "pip cache purge", Cleaner::differs},
      {72, "uv cache clean", Cleaner::same},
      {76, "conda clean --all", Cleaner::none},
      {77, "conda clean --all", Cleaner::none},
      {10, "rustup toolchain list (remove old ones)", Cleaner::none},
      {81, "go clean -modcache", Cleaner::same},
      {16, "xcrun simctl delete unavailable", Cleaner::none},
      {18, "docker system prune", Cleaner::none},
      {20, "ollama rm <model>", Cleaner::none},
      {48, "brew cleanup --prune=all", Cleaner::none},
  };
  // Collects the numbers handled by the cases, so the last loop knows which rules must have no
  // cleaner text.
  std::set<std::size_t> listed;
  for (const auto& c : cases) {
    listed.insert(c.no);
    const rules::Rule& rule = rule_no(c.no);
    SCOPED_TRACE("rule " + std::to_string(c.no));
    EXPECT_EQ(rule.cleaner_display, c.display);
    // Advice such as "ollama rm <model>" needs the user to fill something in, so the rule must not
    // hold a command. The pass ends here, because the assertion below demands one.
    if (c.relation == Cleaner::none) {
      EXPECT_FALSE(rule.cleaner_cmd);
      continue;
    }
    // Has to be an assertion, since the command is dereferenced right after it.
    ASSERT_TRUE(rule.cleaner_cmd);
    std::string joined;
    // Puts a space before each word but the first, so {"uv", "cache", "clean"} becomes "uv cache
    // clean" and can be compared with the shown text as a whole.
    for (const auto& word : *rule.cleaner_cmd) joined += (joined.empty() ? "" : " ") + word;
    if (c.relation == Cleaner::same) {
      EXPECT_EQ(joined, c.display);
    } else {
      // This is rule 7: it shows "pip cache purge" but runs "python3 -m pip cache purge". Should
      // the two ever become equal, the case has to be marked same.
      EXPECT_NE(joined, c.display);
    }
  }
  // Covers the other 86 rules, so a cleaner text added to a rule without a case above is noticed.
  for (std::size_t no = 1; no <= macos_rules().rule_count(); ++no)
    if (!listed.count(no)) {
      EXPECT_FALSE(rule_no(no).cleaner_display) << "rule " << no;
    }
}

// Sorts the answers to whether a folder comes back into four groups by how the text begins. The
// groups don't overlap and cover all rules: 68 yes, 8 no, 5 with only a dash and 18 worded
// otherwise make 99.
TEST(MacosRules, RegeneratesCensus) {
  const std::set<std::size_t> no_rules = {12, 21, 22, 30, 47, 51, 52, 88};
  // The same five rules that Census pins to the system tier; their text is a lone dash.
  const std::set<std::size_t> system_rules = {23, 24, 25, 29, 42};
  int yes = 0, other = 0;
  for (std::size_t no = 1; no <= macos_rules().rule_count(); ++no) {
    const rules::Rule& rule = rule_no(no);
    // Stops the test at a missing text, because the next line dereferences it.
    ASSERT_TRUE(rule.regenerates) << "rule " << no;
    const std::string& text = *rule.regenerates;
    EXPECT_FALSE(rule.what.empty()) << "rule " << no;
    // Compares two yes-or-no answers, so it fails both when a listed rule lacks the "No — "
    // opening and when an unlisted rule has it. The dash is the long one, compared byte for byte;
    // a hyphen in its place would not match.
    EXPECT_EQ(text.starts_with("No — "), no_rules.count(no) == 1) << "rule " << no << ": " << text;
    EXPECT_EQ(text == "—", system_rules.count(no) == 1) << "rule " << no << ": " << text;
    if (text.starts_with("Yes — "))
      ++yes;
    else if (!text.starts_with("No — ") && text != "—")
      ++other;
  }
  EXPECT_EQ(yes, 68);
  EXPECT_EQ(other, 18);
}

// Holds a choice of texts to their exact wording, punctuation and long dashes included. A change
// of wording in a pack has to be repeated here if the rule is in the list.
TEST(MacosRules, QuotedTextsVerbatim) {
  struct Case {
    std::size_t no;
    std::string_view what;
    std::string_view regenerates;
  };
  // Neighbouring literals are joined without anything between them, so the space at the end of
  // each piece is part of the expected text.
  const Case cases[] = {
      {63,
       "Copies of every package you've ever installed with npm, kept so reinstalls skip the "
       "download.",
       "Yes — on your next npm install (re-downloads what you use)"},
      {64,
       "Installed packages for one JavaScript project. Projects you still work on will need them "
       "again — but abandoned projects' node_modules are pure dead weight.",
       "Yes — run npm/yarn/pnpm/bun install in the project to rebuild"},
      {80,
       "Compiled artifacts for one Rust project — debug and release builds, incremental caches, "
       "dependencies. Routinely multiple GB.",
       "Yes — cargo build recompiles everything (takes time, no network needed)"},
      {11,
       "Xcode's build output and indexes for every project you've opened. The single most famous "
       "disk hog on developer Macs.",
       "Yes — Xcode rebuilds on next open/build (first build is slower)"},
      {18,
       "Docker's entire world lives in one growing virtual disk here — images, containers, "
       "volumes, build cache. It never shrinks on its own.",
       "Images re-pull from registries; local volumes/containers do not come back"},
      {23,
       "Cloud-synced files streamed on demand. Kestrin doesn't scan inside — walking it could "
       "force-download your entire drive. Manage space in the provider's own app.",
       "—"},
      {25,
       "macOS's home for app data, caches, and settings. Don't delete it wholesale — drill in: "
       "Caches and Application Support are usually where the gigabytes hide.",
       "—"},
      {27,
       "Cache folder for one app. Apps rebuild caches automatically; clearing one signs you up for "
       "a slower next launch of that app, nothing more.",
       "Yes — rebuilt as the app runs"},
      {43,
       "Your entire photo and video collection. Without Full Disk Access, Kestrin doesn't look "
       "inside — reading it would trigger a macOS privacy popup. Grant Full Disk Access to size "
       "it.",
       "Only if iCloud Photos holds a full copy"},
      {47, "Files you've already decided to delete — they still occupy disk until emptied.",
       "No — emptying is permanent (that's the point)"},
      {51, "Your documents. Kestrin will map what's inside, but never one-click cleans here.",
       "No — this is your data"},
      {60, "Installed iOS/macOS project dependencies.", "Yes — pod install rebuilds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_no(c.no).what, c.what) << "rule " << c.no;
    EXPECT_EQ(rule_no(c.no).regenerates, c.regenerates) << "rule " << c.no;
  }
}

// Splits a pack into lines without their line ends. Blank lines stay as empty strings, which keeps
// the fixed line positions of the header test right, and a newline at the very end adds no extra
// line.
std::vector<std::string> pack_lines(std::string_view text) {
  std::vector<std::string> lines;
  // The braces matter: with round brackets the compiler would read this as the declaration of a
  // function and not as a stream.
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The two packs of the rules in force on macOS, with the line of the header where the pattern
// forms start and the words for the system tier.
struct PackText {
  const char* title;
  std::string_view text;
  std::size_t forms;
  const char* system_tier;
};

// Pins the header that explains the file format to people who open a pack. Both packs use one
// layout, shifted by where the pattern forms begin, and differ in the title and in the words for
// the system tier.
TEST(MacosPackText, HeaderComment) {
  const PackText packs[] = {
      {"# kestrin rules pack — macOS v1", rules::macos_pack_text(), 2,
       "managed by macOS; explain, don't touch"},
      {"# kestrin rules pack — common v1", rules::common_pack_text(), 5,
       "managed by the system; explain, don't touch"},
  };
  for (const PackText& pack : packs) {
    SCOPED_TRACE(pack.title);
    const auto lines = pack_lines(pack.text);
    const std::size_t at = pack.forms;
    // The highest index used is at + 12, so at least at + 13 lines must exist before any of them
    // is read: 15 for the macOS pack and 18 for the common pack.
    ASSERT_GE(lines.size(), at + 13);
    EXPECT_EQ(lines[0], pack.title);
    EXPECT_EQ(lines[1], "#");
    EXPECT_EQ(lines[at], "# pattern forms:");
    EXPECT_EQ(lines[at + 5], "#");
    EXPECT_EQ(lines[at + 6], "# safety tiers: safe | caution | your-files | system");
    EXPECT_EQ(lines[at + 11], "#");
    EXPECT_EQ(lines[at + 12], "# cleaner_cmd is an argv array (never run through a shell).");

    // "#", three spaces, the term, spaces up to a column shared by the group, the description.
    const auto check_group = [&](std::size_t first,
                                 const std::vector<std::pair<std::string, std::string>>& items) {
      // Gathers the start column of each description; a set with one member at the end means that
      // they all line up.
      std::set<std::size_t> columns;
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string& line = lines[first + k];
        const std::string head = "#   " + items[k].first;
        SCOPED_TRACE(line);
        ASSERT_TRUE(line.starts_with(head));
        // Guarantees that the line is at least as long as the description, so the unsigned
        // subtraction below can't wrap around.
        ASSERT_TRUE(line.ends_with(items[k].second));
        const std::size_t column = line.size() - items[k].second.size();
        // Demands at least one space between term and description. It also keeps column -
        // head.size() from wrapping. In the tier group the longest head, "#   your-files", has 14
        // characters, so the shared column must be 15 or more.
        ASSERT_GT(column, head.size());
        // Finding nothing but spaces in the gap rules out tabs and stray characters.
        EXPECT_EQ(line.substr(head.size(), column - head.size()).find_first_not_of(' '),
                  std::string::npos);
        columns.insert(column);
      }
      EXPECT_EQ(columns.size(), 1u) << "descriptions start at different columns";
    };
    check_group(at + 1, {{"\"~/path\"", "exact path (~ expands to home)"},
                         {"\"/abs/path\"", "exact absolute path"},
                         {"\"**/name\"", "matches any item with this basename, anywhere"},
                         {"\"~/path/*\"", "matches direct children of the path"}});
    check_group(at + 7,
                {{"safe", "regenerable cache/artifact; one-click clean allowed"},
                 {"caution", "re-downloadable or rebuildable content; confirm with context"},
                 {"your-files", "personal data; never one-click cleaned"},
                 {"system", pack.system_tier}});
  }
}

// Reads both packs as plain text, because section titles are comments and the order of keys says
// nothing to a parser. It checks which sections there are, in what order, how many rules each
// holds, and that the keys of each rule follow one fixed order.
TEST(MacosPackText, SectionsAndKeyOrder) {
  // The line drawn on both sides of a section title, 25 box-drawing characters long. Each takes
  // several bytes in UTF-8, so it is built by appending strings and not by repeating a single
  // char.
  std::string rule25;
  for (int i = 0; i < 25; ++i) rule25 += "─";
  using Sections = std::vector<std::pair<std::string, int>>;
  // A list of pairs and not a map, so order counts and a title used twice would appear as two
  // entries. The counts add up to 62 and 37, the 99 rules in force, so a rule moved to another
  // section changes two numbers.
  const std::vector<std::pair<std::string_view, Sections>> packs = {
      {rules::macos_pack_text(),
       {{"JavaScript / Node", 6},
        {"Python", 3},
        {"Rust / Go / JVM / other toolchains", 1},
        {"Xcode / Apple dev", 7},
        {"Containers / VMs", 5},
        {"Cloud-synced (never walked)", 2},
        {"macOS system & Library", 26},
        {"Personal-data tiers (protected)", 5},
        {"AI / editor tooling", 3},
        {"Generic name-based signals", 2},
        {"JVM build tools", 2}}},
      {rules::common_pack_text(),
       {{"JavaScript / Node", 9},
        {"Python", 6},
        {"Rust / Go / JVM / other toolchains", 9},
        {"Containers / VMs", 1},
        {"Personal-data tiers (protected)", 2},
        {"AI / editor tooling", 5},
        {"Generic name-based signals", 5}}},
  };
  // The order in which a rule writes its keys. Optional ones may be left out; only the order of
  // those present is compared. A new key has to be given its place here.
  const std::vector<std::string> key_order = {"pattern",
                                              "name",
                                              "what",
                                              "safety",
                                              "regenerates",
                                              "cleaner_display",
                                              "cleaner_cmd",
                                              "cleaner_locate",
                                              "cleaner_empties_trash",
                                              "owner",
                                              "requires_sibling",
                                              "requires_child",
                                              "whole"};
  const std::regex section("# " + rule25 + " (.+) " + rule25);
  // Anchored at the start of the line and limited to lower-case letters and underscores, so
  // comments, indented lines and the "[[rule]]" headers are not taken for keys.
  const std::regex key_line(R"(^([a-z_]+) = )");

  for (const auto& [text, expected] : packs) {
    Sections sections;
    std::vector<std::string> keys;  // of the rule being read
    int rule_number = 0;
    // Checks the keys gathered for the rule just read and empties the list for the next. It does
    // nothing before the first rule, as there is none to check yet.
    const auto finish_rule = [&] {
      if (rule_number == 0) return;
      std::vector<std::string> sorted = keys;
      // Ranks each key by its position in key_order; one that isn't listed ranks after all that
      // are. For instance, "safety" before "what" sorts to "what", "safety", which no longer
      // equals the order read, and the check fails.
      std::sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
        return std::find(key_order.begin(), key_order.end(), a) <
               std::find(key_order.begin(), key_order.end(), b);
      });
      EXPECT_EQ(keys, sorted) << "keys of rule " << rule_number << " out of order";
      keys.clear();
    };
    for (const auto& line : pack_lines(text)) {
      std::smatch m;
      // The whole line has to fit, and the captured title opens a new section with a count of
      // zero.
      if (std::regex_match(line, m, section)) {
        sections.emplace_back(m[1], 0);
      } else if (line == "[[rule]]") {
        // The start of a rule is also the end of the one before it. Its keys are checked before
        // the number goes up, so a failure names the right rule.
        finish_rule();
        // Counted afresh for each pack: rule 1 of the common pack is number 63 in the tests above.
        ++rule_number;
        // Without a section there would be no last entry for the next line to count into.
        ASSERT_FALSE(sections.empty()) << "rule before the first section";
        ++sections.back().second;
      } else if (std::regex_search(line, m, key_line)) {
        keys.push_back(m[1]);
      }
    }
    // No "[[rule]]" line follows the last rule, so its keys are checked here.
    finish_rule();
    EXPECT_EQ(sections, expected);
  }
}

}  // namespace
}  // namespace kestrin
