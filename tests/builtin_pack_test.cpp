// The built-in pack: the rules it holds, in order, their texts and the layout of the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"

namespace kestrin {
namespace {

// Passed to compile() for the pack and used by home_expanded() for the expected values, so both
// sides of a comparison expand "~" to the same folder whatever account runs the tests.
const std::string kHome = "/Users/ann";

// Compiles the pack on the first call and hands the same object to every later caller, so the
// tests share one read-only pack and the references returned by rule_no() stay valid between
// calls.
const RulePack& builtin() {
  static const RulePack pack = [] {
    auto compiled = compile(builtin_pack_text(), kHome);
    // ADD_FAILURE records the error without leaving the function, which a function that returns a
    // value needs. The caller then gets an empty pack. As the initialiser runs once per process,
    // the message appears under whichever test called builtin() first, while later tests show only
    // wrong counts or an out-of-range exception from rule_no().
    if (!compiled.ok()) ADD_FAILURE() << "built-in pack: " << compiled.error();
    return compiled.ok() ? std::move(compiled).value() : RulePack{};
  }();
  return pack;
}

// The rule with 1-based number `no`, counting in pack order.
const Rule& rule_no(std::size_t no) { return builtin().all_rules.at(no - 1); }

// Replaces a leading "~" with kHome and leaves other values alone: "~/.npm" becomes
// "/Users/ann/.npm", while "node_modules" and ".ShipIt" come back unchanged.
std::string home_expanded(std::string_view value) {
  return value.starts_with("~") ? kHome + std::string(value.substr(1)) : std::string(value);
}

// The expected form of one compiled rule. Optional fields of Rule are written here as empty
// strings or vectors, which the comparison matches with value_or().
struct Row {
  // 1-based position in the pack, as rule_no() takes it. The row is checked against the rule with
  // this number, not against the one at the row's own place in the table.
  std::size_t no;
  PatternKind kind;
  std::string_view value;  // "~" stands for the home folder
  std::string_view name;
  Tier safety;
  std::string_view owner;                // empty: none
  // One element per argument, program name first, with no shell quoting: {"go", "clean",
  // "-modcache"}.
  std::vector<std::string> cleaner_cmd;  // empty: none
  std::string_view requires_sibling;     // empty: none
};

const std::vector<Row> kRows = {
    {1, PatternKind::exact, "~/.npm", "npm package cache", Tier::safe, "binary:npm", {"npm", "cache", "clean", "--force"}, ""},
    {2, PatternKind::basename, "node_modules", "Node.js project dependencies", Tier::caution, "binary:node", {}, ""},
    {3, PatternKind::exact, "~/.yarn", "Yarn cache & data", Tier::safe, "binary:yarn", {"yarn", "cache", "clean"}, ""},
    {4, PatternKind::exact, "~/Library/pnpm", "pnpm store", Tier::caution, "binary:pnpm", {"pnpm", "store", "prune"}, ""},
    {5, PatternKind::exact, "~/Library/Caches/pnpm", "pnpm cache", Tier::safe, "binary:pnpm", {}, ""},
    {6, PatternKind::exact, "~/.bun/install/cache", "Bun package cache", Tier::safe, "binary:bun", {"bun", "pm", "cache", "rm"}, ""},
    {7, PatternKind::basename, ".next", "Next.js build output", Tier::safe, "", {}, ""},
    {8, PatternKind::basename, ".nuxt", "Nuxt build output", Tier::safe, "", {}, ""},
    {9, PatternKind::basename, ".turbo", "Turborepo cache", Tier::safe, "", {}, ""},
    {10, PatternKind::basename, ".parcel-cache", "Parcel bundler cache", Tier::safe, "", {}, ""},
    {11, PatternKind::exact, "~/.hermes", "Hermes agent data", Tier::caution, "", {}, ""},
    {12, PatternKind::exact, "~/.electron", "Electron binary cache", Tier::safe, "", {}, ""},
    {13, PatternKind::exact, "~/Library/Caches/electron", "Electron download cache", Tier::safe, "", {}, ""},
    {14, PatternKind::exact, "~/Library/Caches/node-gyp", "node-gyp headers cache", Tier::safe, "", {}, ""},
    {15, PatternKind::exact, "~/.node-gyp", "node-gyp headers cache", Tier::safe, "", {}, ""},
    {16, PatternKind::exact, "~/Library/Caches/pip", "pip download cache", Tier::safe, "binary:python3", {"python3", "-m", "pip", "cache", "purge"}, ""},
    {17, PatternKind::exact, "~/.cache/pip", "pip download cache", Tier::safe, "", {}, ""},
    {18, PatternKind::exact, "~/.cache/uv", "uv package cache", Tier::safe, "binary:uv", {"uv", "cache", "clean"}, ""},
    {19, PatternKind::exact, "~/.cache/huggingface", "Hugging Face model cache", Tier::caution, "", {}, ""},
    {20, PatternKind::basename, "__pycache__", "Python bytecode cache", Tier::safe, "", {}, ""},
    {21, PatternKind::basename, ".venv", "Python virtual environment", Tier::caution, "", {}, ""},
    {22, PatternKind::basename, "venv", "Python virtual environment", Tier::caution, "", {}, ""},
    {23, PatternKind::exact, "~/miniconda3/pkgs", "Conda package cache", Tier::safe, "binary:conda", {"conda", "clean", "--all", "--yes"}, ""},
    {24, PatternKind::exact, "~/anaconda3/pkgs", "Conda package cache", Tier::safe, "binary:conda", {"conda", "clean", "--all", "--yes"}, ""},
    {25, PatternKind::exact, "~/.cargo/registry", "Cargo package registry cache", Tier::safe, "binary:cargo", {}, ""},
    {26, PatternKind::exact, "~/.cargo/git", "Cargo git dependency cache", Tier::safe, "binary:cargo", {}, ""},
    {27, PatternKind::exact, "~/.rustup/toolchains", "Rust toolchains", Tier::caution, "binary:rustup", {}, ""},
    {28, PatternKind::basename, "target", "Rust build directory", Tier::caution, "", {}, "Cargo.toml"},
    {29, PatternKind::exact, "~/go/pkg/mod", "Go module cache", Tier::safe, "binary:go", {"go", "clean", "-modcache"}, ""},
    {30, PatternKind::exact, "~/.gradle", "Gradle caches & wrappers", Tier::safe, "", {}, ""},
    {31, PatternKind::exact, "~/.m2", "Maven repository cache", Tier::safe, "", {}, ""},
    {32, PatternKind::exact, "~/.ivy2", "Ivy/sbt dependency cache", Tier::safe, "", {}, ""},
    {33, PatternKind::exact, "~/.pub-cache", "Dart/Flutter package cache", Tier::safe, "binary:dart", {}, ""},
    {34, PatternKind::exact, "~/.gem", "RubyGems cache", Tier::caution, "", {}, ""},
    {35, PatternKind::exact, "~/.composer/cache", "Composer cache", Tier::safe, "", {}, ""},
    {36, PatternKind::basename, ".terraform", "Terraform providers & modules", Tier::safe, "", {}, ""},
    {37, PatternKind::exact, "~/Library/Developer/Xcode/DerivedData", "Xcode DerivedData", Tier::safe, "", {}, ""},
    {38, PatternKind::exact, "~/Library/Developer/Xcode/Archives", "Xcode archives", Tier::caution, "", {}, ""},
    {39, PatternKind::exact, "~/Library/Developer/Xcode/iOS DeviceSupport", "iOS device support files", Tier::safe, "", {}, ""},
    {40, PatternKind::exact, "~/Library/Developer/Xcode/watchOS DeviceSupport", "watchOS device support files", Tier::safe, "", {}, ""},
    {41, PatternKind::exact, "~/Library/Developer/CoreSimulator/Caches", "iOS Simulator caches", Tier::safe, "", {}, ""},
    {42, PatternKind::exact, "~/Library/Developer/CoreSimulator/Devices", "iOS Simulator devices", Tier::caution, "", {"xcrun", "simctl", "delete", "unavailable"}, ""},
    {43, PatternKind::exact, "~/Library/Caches/com.apple.dt.Xcode", "Xcode download cache", Tier::safe, "", {}, ""},
    {44, PatternKind::exact, "~/Library/Containers/com.docker.docker", "Docker Desktop data", Tier::caution, "app:Docker", {"docker", "system", "prune", "--force"}, ""},
    {45, PatternKind::exact, "~/.docker", "Docker CLI config & caches", Tier::caution, "binary:docker", {}, ""},
    {46, PatternKind::exact, "~/.ollama/models", "Ollama models", Tier::caution, "binary:ollama", {}, ""},
    {47, PatternKind::exact, "~/.lmstudio", "LM Studio data", Tier::caution, "app:LM Studio", {}, ""},
    {48, PatternKind::exact, "~/UTM", "UTM virtual machines", Tier::your_files, "", {}, ""},
    {49, PatternKind::exact, "~/Virtual Machines.localized", "VMware/Parallels virtual machines", Tier::your_files, "", {}, ""},
    {50, PatternKind::exact, "~/Library/CloudStorage", "Cloud drives (Google Drive, Dropbox, OneDrive)", Tier::system, "", {}, ""},
    {51, PatternKind::exact, "~/Library/Mobile Documents", "iCloud Drive", Tier::system, "", {}, ""},
    {52, PatternKind::exact, "~/Library", "User Library", Tier::system, "", {}, ""},
    {53, PatternKind::exact, "~/Library/Caches", "User app caches", Tier::safe, "", {}, ""},
    {54, PatternKind::children_of, "~/Library/Caches", "App cache", Tier::safe, "", {}, ""},
    {55, PatternKind::exact, "~/Library/Logs", "App log files", Tier::safe, "", {}, ""},
    {56, PatternKind::exact, "~/Library/Application Support", "Application Support", Tier::system, "", {}, ""},
    {57, PatternKind::exact, "~/Library/Application Support/MobileSync/Backup", "iPhone/iPad backups", Tier::caution, "", {}, ""},
    {58, PatternKind::exact, "~/Library/Application Support/Steam/steamapps", "Steam game files", Tier::caution, "app:Steam", {}, ""},
    {59, PatternKind::exact, "~/Library/Application Support/Slack/Cache", "Slack cache", Tier::safe, "app:Slack", {}, ""},
    {60, PatternKind::exact, "~/Library/Application Support/Slack/Service Worker", "Slack service worker cache", Tier::safe, "app:Slack", {}, ""},
    {61, PatternKind::exact, "~/Library/Application Support/discord/Cache", "Discord cache", Tier::safe, "app:Discord", {}, ""},
    {62, PatternKind::exact, "~/Library/Caches/com.spotify.client", "Spotify cache", Tier::safe, "app:Spotify", {}, ""},
    {63, PatternKind::exact, "~/Library/Caches/Google", "Google app caches (Chrome)", Tier::safe, "", {}, ""},
    {64, PatternKind::exact, "~/Library/Caches/Firefox", "Firefox cache", Tier::safe, "", {}, ""},
    {65, PatternKind::exact, "~/Library/Caches/com.apple.Safari", "Safari cache", Tier::safe, "", {}, ""},
    {66, PatternKind::suffix, ".ShipIt", "App updater staging", Tier::safe, "", {}, ""},
    {67, PatternKind::exact, "~/Library/Mail", "Mail messages & attachments", Tier::your_files, "", {}, ""},
    {68, PatternKind::exact, "~/Library/Messages", "iMessage history & attachments", Tier::your_files, "", {}, ""},
    {69, PatternKind::exact, "~/Library/Photos", "Photos support data", Tier::system, "", {}, ""},
    {70, PatternKind::suffix, ".photoslibrary", "Photos library", Tier::your_files, "", {}, ""},
    {71, PatternKind::exact, "~/Library/Application Support/AddressBook", "Contacts database", Tier::your_files, "", {}, ""},
    {72, PatternKind::exact, "~/Library/Calendars", "Calendars database", Tier::your_files, "", {}, ""},
    {73, PatternKind::exact, "~/Library/Reminders", "Reminders database", Tier::your_files, "", {}, ""},
    {74, PatternKind::exact, "~/.Trash", "Trash", Tier::safe, "", {}, ""},
    {75, PatternKind::exact, "~/Library/Caches/Homebrew", "Homebrew download cache", Tier::safe, "binary:brew", {"brew", "cleanup", "--prune=all"}, ""},
    {76, PatternKind::exact, "~/.cache", "Unix tool caches (~/.cache)", Tier::safe, "", {}, ""},
    {77, PatternKind::children_of, "~/.cache", "CLI tool cache", Tier::safe, "", {}, ""},
    {78, PatternKind::exact, "~/Documents", "Documents", Tier::your_files, "", {}, ""},
    {79, PatternKind::exact, "~/Desktop", "Desktop", Tier::your_files, "", {}, ""},
    {80, PatternKind::exact, "~/Downloads", "Downloads", Tier::your_files, "", {}, ""},
    {81, PatternKind::exact, "~/Pictures", "Pictures & photo libraries", Tier::your_files, "", {}, ""},
    {82, PatternKind::exact, "~/Music", "Music library", Tier::your_files, "", {}, ""},
    {83, PatternKind::exact, "~/Movies", "Movies", Tier::your_files, "", {}, ""},
    {84, PatternKind::exact, "~/Splice", "Splice sample library", Tier::caution, "app:Splice", {}, ""},
    {85, PatternKind::exact, "~/.vscode/extensions", "VS Code extensions", Tier::caution, "app:Visual Studio Code", {}, ""},
    {86, PatternKind::exact, "~/Library/Application Support/Code/Cache", "VS Code cache", Tier::safe, "app:Visual Studio Code", {}, ""},
    {87, PatternKind::exact, "~/Library/Application Support/Code/CachedData", "VS Code cached data", Tier::safe, "app:Visual Studio Code", {}, ""},
    {88, PatternKind::exact, "~/.trae", "Trae editor data", Tier::caution, "app:Trae", {}, ""},
    {89, PatternKind::exact, "~/.gemini", "Gemini CLI data", Tier::caution, "", {}, ""},
    {90, PatternKind::exact, "~/.antigravity", "Antigravity editor data", Tier::caution, "", {}, ""},
    {91, PatternKind::exact, "~/.codeium", "Codeium data", Tier::caution, "", {}, ""},
    {92, PatternKind::exact, "~/.cursor", "Cursor editor data", Tier::caution, "app:Cursor", {}, ""},
    {93, PatternKind::basename, "DerivedData", "Xcode DerivedData (project-local)", Tier::safe, "", {}, ""},
    {94, PatternKind::basename, ".gradle", "Project Gradle cache", Tier::safe, "", {}, ""},
    {95, PatternKind::basename, "Pods", "CocoaPods dependencies", Tier::safe, "", {}, "Podfile"},
    {96, PatternKind::basename, ".tox", "tox test environments", Tier::safe, "", {}, ""},
    {97, PatternKind::basename, ".pytest_cache", "pytest cache", Tier::safe, "", {}, ""},
    {98, PatternKind::basename, ".mypy_cache", "mypy cache", Tier::safe, "", {}, ""},
    {99, PatternKind::basename, ".ruff_cache", "ruff cache", Tier::safe, "", {}, ""},
};

// Compares the compiled pack field by field with kRows. The texts that kRows leaves out (what,
// regenerates and cleaner_display) are covered by the later tests.
TEST(BuiltinPack, HoldsEveryRuleInOrder) {
  const RulePack& pack = builtin();
  // Fatal on purpose: with 99 rules present, the numbers 1 to 99 used by the rows stay inside the
  // range that rule_no() accepts. A pack that failed to compile stops here instead of throwing.
  ASSERT_EQ(pack.rule_count(), 99u);
  ASSERT_EQ(kRows.size(), 99u);
  for (const Row& row : kRows) {
    const Rule& rule = rule_no(row.no);
    // Adds the rule number and name to each failure below, since the expectations themselves print
    // only the differing values.
    SCOPED_TRACE("rule " + std::to_string(row.no) + " " + std::string(row.name));
    EXPECT_EQ(rule.kind, row.kind);
    EXPECT_EQ(rule.value, home_expanded(row.value));
    EXPECT_EQ(rule.name, row.name);
    EXPECT_EQ(rule.safety, row.safety);
    // An absent owner and a present but empty one look the same after value_or(""). The same holds
    // for the command and sibling checks below; the Census test counts presence itself, so it
    // tells the two apart.
    EXPECT_EQ(rule.owner.value_or(""), row.owner);
    EXPECT_EQ(rule.cleaner_cmd.value_or(std::vector<std::string>{}), row.cleaner_cmd);
    EXPECT_EQ(rule.requires_sibling.value_or(""), row.requires_sibling);
  }
}

// Totals over the whole pack, counted from the compiled rules and not from kRows. Adding, removing
// or reclassifying a rule changes several of these numbers together: a new exact rule of tier safe
// raises the kind count, the exact_paths size and the tier count by one each.
TEST(BuiltinPack, Census) {
  const RulePack& pack = builtin();
  std::map<PatternKind, int> kinds;
  std::map<Tier, int> tiers;
  // An owner is written as a prefix and a name, such as "binary:npm" or "app:Slack". Anything with
  // another prefix lands in other_owners, which must end at zero.
  int binary_owners = 0, app_owners = 0, other_owners = 0;
  int displays = 0, commands = 0, siblings = 0;
  // Keyed by kind and value together, because one value may serve two kinds: rules 53 and 54 both
  // hold the Library/Caches folder, one as exact and one as children_of.
  std::set<std::pair<PatternKind, std::string>> patterns;
  std::map<std::string, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < pack.all_rules.size(); ++i) {
    const Rule& r = pack.all_rules[i];
    ++kinds[r.kind];
    ++tiers[r.safety];
    if (r.owner) {
      if (r.owner->starts_with("binary:")) ++binary_owners;
      else if (r.owner->starts_with("app:")) ++app_owners;
      else ++other_owners;
    }
    // Tests whether the optional holds a value, not whether the text is empty, so a present but
    // empty field would still be counted.
    displays += r.cleaner_display ? 1 : 0;
    commands += r.cleaner_cmd ? 1 : 0;
    siblings += r.requires_sibling ? 1 : 0;
    if (r.cleaner_cmd) {
      // A command must come with a text to show for it. The reverse is allowed: rules 27 and 46
      // have a text and no command, which is why 14 displays stand against 12 commands.
      EXPECT_TRUE(r.cleaner_display) << "rule " << i + 1 << " runs a cleaner it does not show";
    }
    // emplace() reports false in second when the pair is already in the set, so the failure names
    // the later of two equal rules.
    EXPECT_TRUE(patterns.emplace(r.kind, r.value).second) << "rule " << i + 1 << " repeats a pattern";
    // Rules are visited in pack order, so each list of numbers comes out ascending, which the
    // comparison of shared names below relies on.
    by_name[r.name].push_back(i + 1);
  }
  // The four kinds add up to the whole pack: 78 + 17 + 2 + 2 = 99.
  EXPECT_EQ(kinds[PatternKind::exact], 78);
  EXPECT_EQ(kinds[PatternKind::basename], 17);
  EXPECT_EQ(kinds[PatternKind::suffix], 2);
  EXPECT_EQ(kinds[PatternKind::children_of], 2);
  EXPECT_EQ(pack.exact_paths.size(), 78u);  // no two exact rules name the same path
  // The rules that are not exact: 17 basename + 2 suffix + 2 children_of = 21. Together with the
  // 78 exact paths this accounts for all 99 rules.
  EXPECT_EQ(pack.pattern_rules.size(), 21u);

  // The tiers also add up to the pack: 56 + 24 + 14 + 5 = 99, leaving none for unknown.
  EXPECT_EQ(tiers[Tier::safe], 56);
  EXPECT_EQ(tiers[Tier::caution], 24);
  EXPECT_EQ(tiers[Tier::your_files], 14);
  EXPECT_EQ(tiers[Tier::system], 5);
  // operator[] creates a zero entry for a tier that was not seen, so this passes when no rule has
  // it.
  EXPECT_EQ(tiers[Tier::unknown], 0);
  // The count above fixes how many system rules there are; this fixes which ones.
  for (const std::size_t no : {50, 51, 52, 56, 69}) EXPECT_EQ(rule_no(no).safety, Tier::system) << no;

  EXPECT_EQ(binary_owners, 18);
  EXPECT_EQ(app_owners, 13);
  EXPECT_EQ(other_owners, 0);
  EXPECT_EQ(displays, 14);
  EXPECT_EQ(commands, 12);
  EXPECT_EQ(siblings, 2);
  EXPECT_EQ(rule_no(28).requires_sibling, "Cargo.toml");
  EXPECT_EQ(rule_no(95).requires_sibling, "Podfile");

  // Names used by more than one rule. Sharing a name is accepted just for the four pairs listed
  // below, so a new rule that reuses an existing name fails here.
  std::vector<std::vector<std::size_t>> shared;
  for (const auto& [name, numbers] : by_name)
    if (numbers.size() > 1) shared.push_back(numbers);
  // The map yields the groups in order of name, where "Conda package cache" comes first and would
  // put {23, 24} at the front. Sorting the vectors orders them by their first rule number, as the
  // expected list is written.
  std::sort(shared.begin(), shared.end());
  EXPECT_EQ(shared, (std::vector<std::vector<std::size_t>>{{14, 15}, {16, 17}, {21, 22}, {23, 24}}));
}

// How a rule's displayed cleaner text relates to its argv joined with single spaces: equal, not
// equal, or no argv at all.
enum class Cleaner { same, differs, none };

// Checks the cleaner text of each rule that has one, its relation to the command, and then that no
// other rule shows a cleaner.
TEST(BuiltinPack, OfficialCleaners) {
  struct Case {
    std::size_t no;
    std::string_view display;
    Cleaner relation;
  };
  // Where the relation is differs, the argv says more than the text: rule 16 shows "pip cache
  // purge" but runs it through python3 -m, rules 23 and 24 add --yes, and rule 44 adds --force.
  // The argv itself is pinned in kRows, so a change to a command may need an edit in both tables.
  const Case cases[] = {
      {1, "npm cache clean --force", Cleaner::same},
      {3, "yarn cache clean", Cleaner::same},
      {4, "pnpm store prune", Cleaner::same},
      {6, "bun pm cache rm", Cleaner::same},
      {16, "pip cache purge", Cleaner::differs},
      {18, "uv cache clean", Cleaner::same},
      {23, "conda clean --all", Cleaner::differs},
      {24, "conda clean --all", Cleaner::differs},
      {27, "rustup toolchain list (remove old ones)", Cleaner::none},
      {29, "go clean -modcache", Cleaner::same},
      {42, "xcrun simctl delete unavailable", Cleaner::same},
      {44, "docker system prune", Cleaner::differs},
      {46, "ollama rm <model>", Cleaner::none},
      {75, "brew cleanup --prune=all", Cleaner::same},
  };
  // Collects the numbers from the table so that the closing loop can check the remaining 85 rules
  // without a second list to maintain.
  std::set<std::size_t> listed;
  for (const auto& c : cases) {
    listed.insert(c.no);
    const Rule& rule = rule_no(c.no);
    SCOPED_TRACE("rule " + std::to_string(c.no));
    // Compares the optional directly with the text, so a missing display fails as well as a
    // different one.
    EXPECT_EQ(rule.cleaner_display, c.display);
    if (c.relation == Cleaner::none) {
      EXPECT_FALSE(rule.cleaner_cmd);
      // There is no argv to join for these rules; going on would reach the assertion that demands
      // one.
      continue;
    }
    // Fatal because the loop below dereferences the optional. A failure here ends the whole test,
    // so the later cases and the closing loop do not run.
    ASSERT_TRUE(rule.cleaner_cmd);
    std::string joined;
    // Puts a space before each word but the first: "npm", then "npm cache", and so on up to "npm
    // cache clean --force".
    for (const auto& word : *rule.cleaner_cmd) joined += (joined.empty() ? "" : " ") + word;
    if (c.relation == Cleaner::same) {
      EXPECT_EQ(joined, c.display);
    } else {
      // Demands a real difference, so if text and argv ever become equal the case has to be moved
      // to Cleaner::same.
      EXPECT_NE(joined, c.display);
    }
  }
  for (std::size_t no = 1; no <= builtin().rule_count(); ++no)
    if (!listed.count(no)) {
      // Since Census requires a display wherever there is a command, an empty display here also
      // means that an unlisted rule has no command.
      EXPECT_FALSE(rule_no(no).cleaner_display) << "rule " << no;
    }
}

// Sorts the regenerates texts into four forms by how they begin: "Yes — ", "No — ", a lone dash,
// and free wording. The totals cover the pack: 68 + 8 + 5 + 18 = 99.
TEST(BuiltinPack, RegeneratesCensus) {
  // Rules whose text must begin with "No — ". Membership is checked in both directions: a listed
  // rule without the prefix fails, and so does an unlisted rule with it.
  const std::set<std::size_t> no_rules = {38, 48, 49, 57, 74, 78, 79, 83};
  // The same five numbers as the system tier in Census. Their text is the dash alone, so giving a
  // rule that tier means changing both lists.
  const std::set<std::size_t> system_rules = {50, 51, 52, 56, 69};
  int yes = 0, other = 0;
  for (std::size_t no = 1; no <= builtin().rule_count(); ++no) {
    const Rule& rule = rule_no(no);
    // Each rule must carry this text; the assertion is fatal because the next line dereferences
    // it.
    ASSERT_TRUE(rule.regenerates) << "rule " << no;
    const std::string& text = *rule.regenerates;
    EXPECT_FALSE(rule.what.empty()) << "rule " << no;
    // The prefix holds an em dash with a space on either side and is compared byte for byte, so a
    // plain hyphen in the pack would not match.
    EXPECT_EQ(text.starts_with("No — "), no_rules.count(no) == 1) << "rule " << no << ": " << text;
    EXPECT_EQ(text == "—", system_rules.count(no) == 1) << "rule " << no << ": " << text;
    // Free wording is what remains, such as rule 44's "Images re-pull from registries; …" or rule
    // 70's "Only if iCloud Photos holds a full copy".
    if (text.starts_with("Yes — ")) ++yes;
    else if (!text.starts_with("No — ") && text != "—") ++other;
  }
  EXPECT_EQ(yes, 68);
  EXPECT_EQ(other, 18);
}

// Pins the full wording of twelve rules, with examples of all four regenerates forms. Any edit to
// one of these texts in the pack, even to its punctuation, has to be repeated here.
TEST(BuiltinPack, QuotedTextsVerbatim) {
  struct Case {
    std::size_t no;
    std::string_view what;
    std::string_view regenerates;
  };
  const Case cases[] = {
      {1, "Copies of every package you've ever installed with npm, kept so reinstalls skip the download.",
       "Yes — on your next npm install (re-downloads what you use)"},
      {2, "Installed packages for one JavaScript project. Projects you still work on will need them again — but abandoned projects' node_modules are pure dead weight.",
       "Yes — run npm/yarn/pnpm/bun install in the project to rebuild"},
      {28, "Compiled artifacts for one Rust project — debug and release builds, incremental caches, dependencies. Routinely multiple GB.",
       "Yes — cargo build recompiles everything (takes time, no network needed)"},
      {37, "Xcode's build output and indexes for every project you've opened. The single most famous disk hog on developer Macs.",
       "Yes — Xcode rebuilds on next open/build (first build is slower)"},
      {44, "Docker's entire world lives in one growing virtual disk here — images, containers, volumes, build cache. It never shrinks on its own.",
       "Images re-pull from registries; local volumes/containers do not come back"},
      {50, "Cloud-synced files streamed on demand. kestrin doesn't scan inside — walking it could force-download your entire drive. Manage space in the provider's own app.",
       "—"},
      {52, "macOS's home for app data, caches, and settings. Don't delete it wholesale — drill in: Caches and Application Support are usually where the gigabytes hide.",
       "—"},
      {54, "Cache folder for one app. Apps rebuild caches automatically; clearing one signs you up for a slower next launch of that app, nothing more.",
       "Yes — rebuilt as the app runs"},
      {70, "Your entire photo and video collection. Without Full Disk Access, kestrin doesn't look inside — reading it would trigger a macOS privacy popup. Grant Full Disk Access to size it.",
       "Only if iCloud Photos holds a full copy"},
      {74, "Files you've already decided to delete — they still occupy disk until emptied.",
       "No — emptying is permanent (that's the point)"},
      {78, "Your documents. kestrin will map what's inside, but never one-click cleans here.",
       "No — this is your data"},
      {95, "Installed iOS/macOS project dependencies.",
       "Yes — pod install rebuilds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_no(c.no).what, c.what) << "rule " << c.no;
    // A missing regenerates text compares unequal to the expected one and is reported as a
    // failure, with no dereference needed.
    EXPECT_EQ(rule_no(c.no).regenerates, c.regenerates) << "rule " << c.no;
  }
}

// Splits the raw pack text for the layout tests, which look at comments, headings and key order
// instead of compiled rules, and so do not depend on compile(). The newline is removed from each
// line, and one at the very end of the text adds no empty last line.
std::vector<std::string> pack_lines() {
  std::vector<std::string> lines;
  std::istringstream in{std::string(builtin_pack_text())};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Pins the first fifteen lines of the pack. Two groups of four aligned lines sit between the fixed
// ones: indexes 3 to 6 for the pattern forms and 9 to 12 for the tiers.
TEST(BuiltinPackText, HeaderComment) {
  const auto lines = pack_lines();
  // Index 14 is the highest one read below, also by check_group, so this one check covers all the
  // indexing.
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[0], "# kestrin rules pack — macOS v1");
  EXPECT_EQ(lines[1], "#");
  EXPECT_EQ(lines[2], "# pattern forms:");
  EXPECT_EQ(lines[7], "#");
  EXPECT_EQ(lines[8], "# safety tiers: safe | caution | your-files | system");
  EXPECT_EQ(lines[13], "#");
  EXPECT_EQ(lines[14], "# cleaner_cmd is an argv array (never run through a shell).");

  // "#", three spaces, the term, spaces up to a column shared by the group, the description.
  const auto check_group = [&](std::size_t first, const std::vector<std::pair<std::string, std::string>>& items) {
    // Gathers the start offset of each description; a set that ends with one element means they
    // all line up.
    std::set<std::size_t> columns;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string& line = lines[first + k];
      const std::string head = "#   " + items[k].first;
      SCOPED_TRACE(line);
      // A fatal assertion inside the lambda leaves only the lambda, so the other group and the
      // rest of the test still run.
      ASSERT_TRUE(line.starts_with(head));
      ASSERT_TRUE(line.ends_with(items[k].second));
      // The description ends the line, so its start is the line length minus its own length. In
      // the tier group the longest head, "#   your-files", has 14 characters, which puts the
      // shared column at 15 or beyond.
      const std::size_t column = line.size() - items[k].second.size();
      // Requires at least one character between term and description, and keeps the unsigned
      // subtraction below from wrapping around.
      ASSERT_GT(column, head.size());
      // npos means that nothing but spaces fills the gap; a tab would be found and fail.
      EXPECT_EQ(line.substr(head.size(), column - head.size()).find_first_not_of(' '), std::string::npos);
      columns.insert(column);
    }
    EXPECT_EQ(columns.size(), 1u) << "descriptions start at different columns";
  };
  check_group(3, {{"\"~/path\"", "exact path (~ expands to home)"},
                  {"\"/abs/path\"", "exact absolute path"},
                  {"\"**/name\"", "matches any item with this basename, anywhere"},
                  {"\"~/path/*\"", "matches direct children of the path"}});
  check_group(9, {{"safe", "regenerable cache/artifact; one-click clean allowed"},
                  {"caution", "re-downloadable or rebuildable content; confirm with context"},
                  {"your-files", "personal data; never one-click cleaned"},
                  {"system", "managed by macOS; explain, don't touch"}});
}

// Reads the pack line by line as a small state machine: a heading opens a section, "[[rule]]"
// closes the previous rule and starts the next, and a key line adds to the current rule.
TEST(BuiltinPackText, SectionsAndKeyOrder) {
  // Built by appending a string because the line-drawing character takes several bytes in UTF-8.
  // For the same reason the regex below contains it written out 25 times: a {25} after it would
  // repeat just its last byte.
  std::string rule25;
  for (int i = 0; i < 25; ++i) rule25 += "─";
  // Headings in file order with the number of rules under each. The counts add up to 99 and give
  // the rule ranges: 1 to 15 are JavaScript, 16 to 24 Python, 25 to 36 the other toolchains.
  // Moving a rule across a heading changes two counts even if its number stays the same.
  const std::vector<std::pair<std::string, int>> expected = {
      {"JavaScript / Node", 15},          {"Python", 9},
      {"Rust / Go / JVM / other toolchains", 12}, {"Xcode / Apple dev", 7},
      {"Containers / VMs", 6},            {"Cloud-synced (never walked)", 2},
      {"macOS system & Library", 26},     {"Personal-data tiers (protected)", 7},
      {"AI / editor tooling", 8},         {"Generic name-based signals", 7},
  };
  // The relative order that keys must follow within a rule. A rule may leave keys out: pattern,
  // name, owner passes, while owner before name fails.
  const std::vector<std::string> key_order = {"pattern",         "name",        "what",
                                              "safety",          "regenerates", "cleaner_display",
                                              "cleaner_cmd",     "owner",       "requires_sibling"};
  const std::regex section("# " + rule25 + " (.+) " + rule25);
  // Anchored at the line start, so indented lines and comments are not taken for keys.
  const std::regex key_line(R"(^([a-z_]+) = )");

  std::vector<std::pair<std::string, int>> sections;
  std::vector<std::string> keys;  // of the rule being read
  int rule_number = 0;
  // Checks the keys gathered for the rule that has just ended by comparing them with a copy sorted
  // by position in key_order, then empties the list for the next rule.
  const auto finish_rule = [&] {
    // The first "[[rule]]" line has no rule before it to check.
    if (rule_number == 0) return;
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
      return std::find(key_order.begin(), key_order.end(), a) < std::find(key_order.begin(), key_order.end(), b);
    });
    EXPECT_EQ(keys, sorted) << "keys of rule " << rule_number << " out of order";
    keys.clear();
  };
  for (const auto& line : pack_lines()) {
    std::smatch m;
    if (std::regex_match(line, m, section)) {
      // The count starts at zero, so a heading with no rules under it still appears in the result
      // and breaks the comparison.
      sections.emplace_back(m[1], 0);
    } else if (line == "[[rule]]") {
      // Must come before the increment, so that a failure message carries the number of the rule
      // whose keys were read. These numbers match those of rule_no() and kRows.
      finish_rule();
      ++rule_number;
      // back() on an empty vector is undefined, so a rule that precedes all headings has to stop
      // the test here.
      ASSERT_FALSE(sections.empty()) << "rule before the first section";
      ++sections.back().second;
    } else if (std::regex_search(line, m, key_line)) {
      keys.push_back(m[1]);
    }
  }
  // No further "[[rule]]" line follows the last rule, so its keys are checked here.
  finish_rule();
  EXPECT_EQ(sections, expected);
}

}  // namespace
}  // namespace kestrin
