// The `search` command on a real scan: folders found by any part of their name, without case,
// largest first, with their paths and tiers; what it refuses.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "support/app.h"
#include "support/support.h"

namespace kestrin {
namespace {

using nlohmann::json;
using Kind = commands::CommandReply::Kind;

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    test::make_tree(t, {"dir Projects", "dir Projects/web", "dir Projects/web/node_modules",
                        "large Projects/web/node_modules/big.bin", "dir Projects/web/build",
                        "file Projects/web/build/app.js 40000", "dir Café", "dir Café/ÉTÉ",
                        "file Café/ÉTÉ/photo 9000", "dir ΣΟΦΊΑ", "dir notes",
                        "file notes/files 100", "file notes/two 100", "dir node_cache"});
    // A name that is not UTF-8, as a program that writes Latin-1 names leaves it.
    EXPECT_EQ(::mkdir((t.root() + "/caf\xE9-old").c_str(), 0755), 0);
    test::store_scan(*app.state, t.root());
  }

  commands::CommandReply search(const json& args) {
    return commands::dispatch(app, "search", args);
  }
  // The paths found for `query`, below the root, in the order answered.
  std::vector<std::string> found(const std::string& query, std::uint64_t limit = 50) {
    const auto reply = search({{"query", query}, {"limit", limit}});
    EXPECT_EQ(reply.kind, Kind::ok) << query << ": " << reply.error;
    std::vector<std::string> out;
    for (const auto& m : reply.value["matches"])
      out.push_back(m["path"].get<std::string>().substr(t.root().size() + 1));
    return out;
  }

  test::TempTree t;
  commands::AppHandle app = test::make_app(t.root());
};

TEST_F(SearchTest, FindsFoldersByAnyPartOfTheirNameLargestFirst) {
  struct Case {
    const char* query;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"node", {"Projects/web/node_modules", "node_cache"}},  // largest first
      {"NODE_M", {"Projects/web/node_modules"}},              // case does not matter
      {"web/build", {}},                                      // names, not paths
      {"build", {"Projects/web/build"}},                      // three levels down
      {"café", {"Café"}},                                     // UTF-8, any case
      {"été", {"Café/ÉTÉ"}},                                  // upper case beyond ASCII
      {"σοφία", {"ΣΟΦΊΑ"}},
      {"caf\xEF\xBF\xBD", {"caf\xEF\xBF\xBD-old"}},  // a bad byte reads as U+FFFD
      {"-OLD", {"caf\xEF\xBF\xBD-old"}},
      {"files", {}},  // no folder's "N files" child, and no file, is a folder
      {"app.js", {}},
      {"", {}},
      {"nothing-like-it", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.query), c.paths) << c.query;
}

TEST_F(SearchTest, AnswersTheLargestUpToTheLimitAndHowManyMatched) {
  const auto reply = search({{"query", "e"}, {"limit", 2}});
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  // Projects, web, node_modules, node_cache and notes hold an "e"; "é" is another letter.
  EXPECT_EQ(reply.value["total"], 5);
  ASSERT_EQ(reply.value["matches"].size(), 2u);
  EXPECT_EQ(reply.value["matches"][0]["name"], "Projects");
  EXPECT_EQ(reply.value["matches"][1]["name"], "web");
  const auto& top = reply.value["matches"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : top.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "tier", "rule_name"}));
  EXPECT_EQ(top["size"], test::du_alone(t / "Projects"));
  EXPECT_EQ(found("e", 0), std::vector<std::string>{});
  EXPECT_EQ(found("e", 1'000'000).size(), 5u);  // clamped, not refused
}

TEST_F(SearchTest, RefusesWhatCanMatchNothing) {
  struct Case {
    const char* what;
    json args;
    Kind kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a NUL in the query",
       {{"query", std::string("no\0de", 5)}, {"limit", 5}},
       Kind::failed,
       "The search holds a NUL character, which no name can contain."},
      {"no limit",
       {{"query", "node"}},
       Kind::bad_arguments,
       "command search: missing argument \"limit\""},
      {"a query that is no text",
       {{"query", 5}, {"limit", 5}},
       Kind::bad_arguments,
       "command search: argument \"query\" must be a string"},
      {"a negative limit",
       {{"query", "node"}, {"limit", -1}},
       Kind::bad_arguments,
       "command search: argument \"limit\" must be an unsigned 64-bit integer"},
  };
  for (const Case& c : cases) {
    const auto reply = search(c.args);
    EXPECT_EQ(reply.kind, c.kind) << c.what;
    EXPECT_EQ(reply.error, c.error) << c.what;
  }
  app.state->map.stored.write()->tree.reset();
  EXPECT_EQ(search({{"query", "node"}, {"limit", 5}}).error, "no scan yet");
}

}  // namespace
}  // namespace kestrin
