// "What can I free?": the reclaimable command on a scratch home laid out with known caches,
// build outputs, personal folders and secrets, under the rules in force; and `kestrin scan
// --reclaimable` on the terminal.

#include "map/reclaimable.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/records.h"
#include "scanner/node.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using nlohmann::json;
using test::TempTree;

class ReclaimableTest : public ::testing::Test {
 protected:
  ReclaimableTest() {
    const auto file = [&](const std::string& rel, std::size_t bytes) {
      std::string dir = rel.substr(0, rel.rfind('/'));
      std::filesystem::create_directories(home / dir);
      home.file(rel, bytes);
    };
    file(".cache/pip/wheel", 20'000);  // a safe place, with named places inside it
    file(".cache/other/blob", 10'000);
    file(".cache/huggingface/hub/model", 25'000);  // marked caution: ~/.cache is listed by parts
    // A safe place without rules for its parts, holding a project marked caution: its parts that
    // hold none are listed, the project's dependencies apart.
    file(".npm/_cacache/index-v5/aa/entry", 20'000);
    file(".npm/_prebuild/package.json", 10);
    file(".npm/_prebuild/node_modules/p.js", 3'000);
    file("Projects/web/package.json", 10);
    file("Projects/web/node_modules/m/index.js", 30'000);  // caution, outermost only:
    file("Projects/web/node_modules/inner/package.json", 10);
    file("Projects/web/node_modules/inner/node_modules/x/y.js", 8'000);
    file("Projects/rust/Cargo.toml", 10);
    file("Projects/rust/target/debug/app", 40'000);
    file("Projects/loose/target/t", 5'000);               // no Cargo.toml: not a Rust build
    file("Work/clients/acme/site/app/package.json", 10);  // deep below the scanned folder
    file("Work/clients/acme/site/app/node_modules/m.js", 6'000);
    file("Documents/thesis/package.json", 10);  // a named item inside personal files
    file("Documents/thesis/node_modules/n.js", 12'000);
    file("Documents/logs/today.log", 3'000);  // a name alone never lists anything
    file(".ssh/cache/known", 100);            // secrets, whatever is inside
    file(".config/Code/Cache/data", 15'000);  // a named place inside protected data
    file(".config/Code/User/settings.json", 100);
    // Thrown away already: neither the Trash (emptied with its own action) nor what is in it.
    file(".local/share/Trash/files/node_modules/z.js", 9'000);
    file(".local/share/Trash/files/package.json", 10);
    file(".local/share/Trash/info/node_modules.trashinfo", 100);
    test::store_scan(*app.state, home.root());
  }

  std::vector<std::string> listed() {
    const auto found = map::find_reclaimable(app.state->map);
    EXPECT_TRUE(found) << (found ? "" : found.error());
    std::vector<std::string> out;
    if (found)
      for (const auto& item : found->items) out.push_back(item.path.substr(home.root().size() + 1));
    std::sort(out.begin(), out.end());
    return out;
  }

  TempTree home;
  commands::AppHandle app = [this] {
    auto state = test::make_state_in_force(home.root());
    return commands::AppHandle{std::shared_ptr<commands::AppState>(std::move(state)),
                               std::make_shared<test::RecordingSink>()};
  }();
};

TEST_F(ReclaimableTest, ListsTheOutermostCleanableRuleNamedItems) {
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          ".cache/huggingface", ".cache/other", ".cache/pip", ".config/Code/Cache",
                          ".npm/_cacache", ".npm/_prebuild/node_modules",
                          "Documents/thesis/node_modules", "Projects/rust/target",
                          "Projects/web/node_modules", "Work/clients/acme/site/app/node_modules"}));
  const auto found = map::find_reclaimable(app.state->map);
  ASSERT_TRUE(found);
  for (const auto& item : found->items) {
    SCOPED_TRACE(item.path);
    // The part is npm's cache's, moved to the Trash alone: npm's own command cleans all of it.
    const bool part = item.path == home / ".npm/_cacache";
    EXPECT_EQ(item.part, part);
    if (part) {
      EXPECT_EQ(item.rule->name, "npm package cache");
      EXPECT_FALSE(item.cleaner_runs);
    }
  }
}

// Every node of the tree asked through explain, as the panel asks: the items whose rule says safe
// or caution and whose clean the panel offers, outermost only, are exactly the list; a safe folder
// whose clean would take places marked caution along counts by its parts, those that a rule names
// and those without a rule of their own that the panel offers alone.
TEST_F(ReclaimableTest, AgreesWithWhatExplainOffersForEveryNode) {
  std::set<std::string> expected;
  const auto walk = [&](auto&& self, const scanner::Node& node, const std::string& path) -> void {
    for (const auto& child : node.children) {
      const std::string at = path + "/" + child.name;
      const auto explained = commands::explain_command(app.state->map, at);
      ASSERT_TRUE(explained) << at;
      const auto& e = *explained;
      const rules::RulePack& pack = app.state->map.rules;
      const bool part = pack.match_path(at) == nullptr && pack.enclosing_rule(at) != nullptr;
      if ((e["from_rule"] == true || part) && e["cleanable"] == true &&
          ((e["tier"] == "safe" && e["cautious_inside"].empty()) || e["tier"] == "caution")) {
        expected.insert(at);
        continue;
      }
      self(self, child, at);
    }
  };
  {
    const auto held = app.state->map.stored.read();
    const auto* tree = &held->tree;
    walk(walk, **tree, home.root());
  }
  const auto found = map::find_reclaimable(app.state->map);
  ASSERT_TRUE(found);
  std::set<std::string> got;
  for (const auto& item : found->items) got.insert(item.path);
  EXPECT_EQ(got, expected);
}

// The conditions beside and inside an item (Cargo.toml beside target) are what the scan noted
// when it listed the folders, like the sizes; a tree that noted nothing leaves them to the disk.
TEST_F(ReclaimableTest, ConditionsAreTheScansAndElseTheDisks) {
  const auto has = [](const std::vector<std::string>& list, const std::string& rel) {
    return std::find(list.begin(), list.end(), rel) != list.end();
  };
  std::filesystem::remove(home / "Projects/rust/Cargo.toml");
  home.file("Projects/loose/Cargo.toml", 10);
  const auto from_scan = listed();
  EXPECT_TRUE(has(from_scan, "Projects/rust/target"));
  EXPECT_FALSE(has(from_scan, "Projects/loose/target"));

  scanner::Node unnoted = test::scan(home.root()).tree;
  scanner::sort_tree(unnoted);
  app.state->map.stored.write()->tree = std::move(unnoted);
  const auto from_disk = listed();
  EXPECT_FALSE(has(from_disk, "Projects/rust/target"));
  EXPECT_TRUE(has(from_disk, "Projects/loose/target"));
}

TEST_F(ReclaimableTest, AnswersTheRecordsLargestFirstWithTheirTotals) {
  const auto reply = commands::dispatch(app, "reclaimable", json::object());
  ASSERT_EQ(reply.kind, commands::CommandReply::Kind::ok) << reply.error;
  const auto& items = reply.value["items"];
  std::uint64_t safe = 0, caution = 0, previous = UINT64_MAX;
  std::size_t safe_count = 0, caution_count = 0;
  for (const auto& item : items) {
    EXPECT_EQ(item.size(), 10u);
    const auto size = item["size"].get<std::uint64_t>();
    EXPECT_LE(size, previous);
    previous = size;
    // A tier's total is what cleaning its items gives back: each one's size less its shared bytes.
    (item["tier"] == "safe" ? safe : caution) += size - item["shared"].get<std::uint64_t>();
    ++(item["tier"] == "safe" ? safe_count : caution_count);
  }
  EXPECT_EQ(reply.value["totals"]["safe"]["size"], safe);
  EXPECT_EQ(reply.value["totals"]["safe"]["count"], safe_count);
  EXPECT_EQ(reply.value["totals"]["caution"]["size"], caution);
  EXPECT_EQ(reply.value["totals"]["caution"]["count"], caution_count);
  EXPECT_EQ(reply.value["left_out"], 0);
  EXPECT_EQ(reply.value["frees"]["now"].get<std::uint64_t>() +
                reply.value["frees"]["after_emptying_trash"].get<std::uint64_t>(),
            safe + caution);
  const auto other =
      std::find_if(items.begin(), items.end(), [&](const auto& i) { return i["name"] == "other"; });
  ASSERT_NE(other, items.end());
  EXPECT_EQ((*other)["path"], home / ".cache/other");
  EXPECT_EQ((*other)["tier"], "safe");
  EXPECT_EQ((*other)["rule"], "App cache");
  EXPECT_TRUE((*other)["regenerates"].is_string());

  // Before any scan: the usual answer.
  const auto fresh = test::make_app(home.root());
  EXPECT_EQ(commands::dispatch(fresh, "reclaimable", json::object()).error, "no scan yet");
}

// Past its limit the list is cut, but the totals and what "Clean all safe" takes are every item
// found: the safe items beyond the list are in the batch, whose sum is the safe total.
TEST(Reclaimable, ListsAtMostItsLimitAndCountsTheRest) {
  TempTree home;
  const std::size_t n = map::kReclaimableItems + 5;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string project = "p" + std::to_string(i);
    std::filesystem::create_directories(home / (project + "/node_modules"));
    std::filesystem::create_directories(home / (project + "/__pycache__"));
    home.file(project + "/package.json", 10);
    home.file(project + "/node_modules/m.js", 4096 * (i + 1));
    home.file(project + "/__pycache__/m.pyc", 4096 * i);
  }
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  const auto found = map::find_reclaimable(state->map);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->items.size(), map::kReclaimableItems);
  EXPECT_EQ(found->left_out, 2 * n - map::kReclaimableItems);
  EXPECT_EQ(found->caution.count, n);
  EXPECT_EQ(found->safe.count, n);
  EXPECT_EQ(found->items.front().path, home / ("p" + std::to_string(n - 1) + "/node_modules"));

  const auto record = commands::reclaimable_json(*found);
  const auto& batch = record["safe_items"];
  ASSERT_EQ(batch.size(), n);
  std::uint64_t sum = 0, previous = UINT64_MAX;
  std::set<std::string> paths;
  for (const auto& item : batch) {
    EXPECT_EQ(item.size(), 4u);
    EXPECT_LE(item["size"].get<std::uint64_t>(), previous);
    previous = item["size"];
    sum += item["size"].get<std::uint64_t>() - item["shared"].get<std::uint64_t>();
    paths.insert(item["path"].get<std::string>());
  }
  EXPECT_EQ(sum, record["totals"]["safe"]["size"]);
  EXPECT_EQ(paths.size(), n);
  EXPECT_TRUE(paths.contains(home / "p0/__pycache__"));  // the smallest, far past the list
}

// npm's cache as npm writes it, with a project's dependencies left inside it (a caution item):
// the cache is not listed whole, since its clean would take them along, but what it holds apart
// from them is, as its parts, and explain and clean_path agree: such a part is moved to the Trash
// alone, and nothing else on the disk changes, while the folder holding the project stays a part
// that goes only with the cache.
TEST(Reclaimable, ASafePlaceWithACautionItemInsideListsTheRestAndCleansOnlyThat) {
  if (test::run({"/bin/sh", "-c", "command -v npm"}).status != 0)
    GTEST_SKIP() << "npm is not installed";
  TempTree home, scratch;
  std::filesystem::create_directories(scratch / "dep");
  test::write_file(scratch / "dep/package.json", R"({"name":"kestrin-dep","version":"1.0.0"})");
  const std::map<std::string, std::string> env = {{"HOME", home.root()},
                                                  {"npm_config_update_notifier", "false"},
                                                  {"npm_config_fund", "false"},
                                                  {"npm_config_audit", "false"}};
  const auto npm = [&](const std::string& args) {
    const auto ran = test::run({"/bin/sh", "-c", "cd \"$0\" && npm " + args, scratch / "dep"}, env);
    EXPECT_EQ(ran.status, 0) << args << "\n" << ran.out << ran.err;
  };
  npm("pack --silent");
  npm("cache add ./kestrin-dep-1.0.0.tgz");
  ASSERT_TRUE(std::filesystem::is_directory(home / ".npm/_cacache"));
  std::filesystem::create_directories(home / ".npm/_prebuild/node_modules/m");
  home.file(".npm/_prebuild/package.json", 10);
  home.file(".npm/_prebuild/node_modules/m/index.js", 30'000);

  commands::AppHandle app{
      std::shared_ptr<commands::AppState>(test::make_state_in_force(home.root())),
      std::make_shared<test::RecordingSink>()};
  test::store_scan(*app.state, home.root());
  const auto found = map::find_reclaimable(app.state->map);
  ASSERT_TRUE(found);
  std::map<std::string, const map::ReclaimableItem*> by_rel;
  for (const auto& item : found->items) by_rel[item.path.substr(home.root().size() + 1)] = &item;
  EXPECT_FALSE(by_rel.contains(".npm"));
  ASSERT_TRUE(by_rel.contains(".npm/_cacache"));
  EXPECT_TRUE(by_rel[".npm/_cacache"]->part);
  EXPECT_EQ(by_rel[".npm/_cacache"]->rule->safety, rules::Tier::safe);
  ASSERT_TRUE(by_rel.contains(".npm/_prebuild/node_modules"));
  EXPECT_EQ(by_rel[".npm/_prebuild/node_modules"]->rule->safety, rules::Tier::caution);

  const auto part = commands::explain_command(app.state->map, home / ".npm/_cacache");
  ASSERT_TRUE(part);
  EXPECT_EQ((*part)["tier"], "safe");
  EXPECT_EQ((*part)["cleanable"], true);
  EXPECT_EQ((*part)["cleaner_runs"], false);
  EXPECT_EQ((*part)["cleaner_display"], nullptr);
  EXPECT_EQ((*part)["kept_reason"], nullptr);
  EXPECT_NE((*part)["what"].get<std::string>().find("Node.js project dependencies"),
            std::string::npos)
      << (*part)["what"];
  const std::string kept =
      "This is part of npm package cache — Kestrin cleans that only as a whole, never a part of "
      "it alone.";
  const auto holder = commands::explain_command(app.state->map, home / ".npm/_prebuild");
  ASSERT_TRUE(holder);
  EXPECT_EQ((*holder)["cleanable"], false);
  EXPECT_EQ((*holder)["kept_reason"], kept);
  EXPECT_EQ(test::clean_and_wait(app, home / ".npm/_prebuild").error, kept);

  const auto outside = [&] {
    auto all = test::listing(home.root());
    std::erase_if(all, [](const auto& e) {
      return e.first.starts_with(".npm/_cacache") || e.first.starts_with(".local/share/Trash");
    });
    return all;
  };
  const auto before = outside();
  const auto cleaned = test::clean_and_wait(app, home / ".npm/_cacache");
  ASSERT_EQ(cleaned.kind, commands::CommandReply::Kind::ok) << cleaned.error;
  EXPECT_EQ(cleaned.value["method"], "trash");
  EXPECT_FALSE(std::filesystem::exists(home / ".npm/_cacache"));
  EXPECT_EQ(outside(), before);
}

TEST_F(ReclaimableTest, TheTerminalListsTheSame) {
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {KESTRIN_BINARY, "scan", home.root(), "--reclaimable"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test::run(argv, {{"HOME", home.root()}});
  };
  const auto text = run({});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\nreclaimable: "), std::string::npos) << text.out;
  for (const auto& rel : listed())
    EXPECT_NE(text.out.find("  " + home / rel + "  ("), std::string::npos) << rel << "\n"
                                                                           << text.out;
  EXPECT_EQ(text.out.find("Documents/logs"), std::string::npos);

  const auto as_json = run({"--json"});
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  const auto report = json::parse(as_json.out);
  EXPECT_FALSE(report.contains("view"));
  EXPECT_EQ(report["reclaimable"],
            json(commands::dispatch(app, "reclaimable", json::object()).value));
}

}  // namespace
}  // namespace kestrin
