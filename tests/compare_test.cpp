// The stored tree beside an earlier scan: `was` on every record of a view, `growth`'s rule and
// explain's words, on hand-made trees and a comparison made from the earlier tree the way the
// store keeps one (every item of at least the threshold, and each stored folder's own files).

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "history/history.h"
#include "scanner/links.h"
#include "support/app.h"
#include "support/support.h"
#include "util/path.h"
#include "views/format_day.h"
#include "views/format_size.h"
#include "views/view_node.h"

namespace kestrin {
namespace {

using nlohmann::json;
using Kind = commands::CommandReply::Kind;

// Sizes in these trees are decimal megabytes while the threshold is binary: a file of 1 MB,
// 1'000'000 bytes, is under the 1'048'576 at which an item is kept.
constexpr std::uint64_t kMB = 1'000'000;
constexpr std::uint64_t kBlock = 4096;
// The comparisons here keep what the store would keep with a threshold of 1 MiB.
constexpr std::uint64_t kThreshold = 1024 * 1024;
// 14 Dec 2026, noon UTC, and the year before.
constexpr std::int64_t kThen = 1'797'249'600;
constexpr std::int64_t kYearBefore = kThen - 365 * 86'400;

// Builds a folder node whose size is its own block plus the sizes of its children, so the children
// must be complete before the call. Example: "b" with files of 20 MB and 10 MB gets 30'004'096
// bytes. Nothing here updates the sum afterwards.
scanner::Node folder(std::string name, std::vector<scanner::Node> children,
                     std::uint64_t own = kBlock) {
  scanner::Node n{std::move(name), std::move(children), own, kThen, true};
  n.own = own;
  for (const auto& c : n.children) n.size += c.size;
  return n;
}
scanner::Node file(std::string name, std::uint64_t size) {
  return {std::move(name), {}, size, kThen, false};
}
// A folder whose direct files (`files` bytes) have no node: its "N files" child.
scanner::Node with_files(std::string name, std::uint64_t files,
                         std::vector<scanner::Node> children = {}) {
  // folder() counts the block and the children first; the files' bytes are then added to size
  // alone. For "a" that makes 10'004'096, and what is left after its own block is the files'
  // 10'000'000.
  scanner::Node n = folder(std::move(name), std::move(children));
  scanner::add_loose(n, 3);
  n.size += files;
  return n;
}

// What the store keeps of `tree` scanned from `root` at `started`.
history::Comparison comparison_of(const scanner::Node& tree, const std::string& root,
                                  std::int64_t started = kThen) {
  history::Comparison c;
  c.scan.id = 7;
  c.scan.root = c.scan.real_root = root;
  c.scan.started = started;
  c.scan.total = tree.size;
  c.threshold = kThreshold;
  const std::function<void(const scanner::Node&, const std::string&)> keep =
      [&](const scanner::Node& node, const std::string& path) {
        // A folder in these trees holds at least as much as each of its children, so stopping at a
        // small one misses no larger item below it.
        if (node.size < c.threshold) return;
        c.was[path] = node.size;
        // A folder's direct files are kept together with its own block, under the folder's path
        // and not under that of the "N files" child. For /r/a this is 10'000'000 + 4'096, the
        // "was" that child must show.
        if (node.is_dir) c.files_was[path] = scanner::loose_bytes(node) + node.own;
        for (const auto& child : node.children) keep(child, util::path::join(path, child.name));
      };
  keep(tree, root);
  return c;
}

// Stores a pair of trees with show(), then asks for views, growth or explanations through the
// command table. The application lives for one test, and a later show() replaces the tree and the
// comparison, so a test can run many cases in a row.
struct CompareTest : ::testing::Test {
  // Fixes the time zone before the first test, so that the day texts do not depend on the machine;
  // tzset() makes the C library take the new value.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  test::TempTree home;
  commands::AppHandle app = test::make_app(home.root());

  // The new tree is taken by value because it is sorted and moved into the store, while the cases
  // keep theirs const. The earlier one needs no sorting: its sizes are looked up by path.
  void show(scanner::Node now, const scanner::Node& then, std::int64_t started = kThen) {
    scanner::sort_tree(now);
    // Tree, root and comparison change under one write lock, so no reader sees a new tree beside
    // an old comparison. The lock ends with this method, before a command wants to read.
    auto map = app.state->map.stored.write();
    map->tree = std::move(now);
    map->root = "/r";
    map->comparison = comparison_of(then, "/r", started);
  }
  json call(std::string_view command, json args) {
    auto reply = commands::dispatch(app, command, args);
    EXPECT_EQ(reply.kind, Kind::ok) << command << " " << args << ": " << reply.error;
    // json keeps its keys sorted, so tests that check the order of keys call dispatch themselves.
    return json(reply.value);
  }
  // Every record of the widest view, by path: its `was`.
  std::map<std::string, json> was_by_path() {
    std::map<std::string, json> out;
    const std::function<void(const json&)> walk = [&](const json& record) {
      // The key must be there even when its value is null: null says the item was not stored then,
      // a missing key says that nothing is being compared.
      EXPECT_TRUE(record.contains("was")) << record["path"];
      out[record["path"]] = record.value("was", json());
      for (const auto& child : record["children"]) walk(child);
    };
    walk(call("subtree", {{"path", "/r"}, {"depth", 3}, {"top", 64}}));
    return out;
  }
  // `growth`'s items as path → by.
  std::vector<std::pair<std::string, std::int64_t>> grown(std::uint64_t top = 20) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    const json grown = call("growth", {{"top", top}});
    // Items keep the order of the reply, so a comparison with this list checks the sorting too.
    for (const auto& item : grown["items"]) out.emplace_back(item["path"], item["by"]);
    return out;
  }
};

// The tree both sides of most cases start from: /r holds "a" (10 MB of files), "b" (30 MB in two
// files), "photos" (10 MB) and "tiny" (500 KB, never stored).
scanner::Node base(std::function<void(std::vector<scanner::Node>&)> change = {}) {
  // Cases change these by position: 0 is "a", 1 is "b", 2 is "photos" and 3 is "tiny". Putting
  // another in front would shift them.
  std::vector<scanner::Node> children = {
      with_files("a", 10 * kMB),
      folder("b", {file("one", 20 * kMB), file("two", 10 * kMB)}),
      folder("photos", {file("p1.jpg", 5 * kMB), file("p2.jpg", 5 * kMB)}),
      folder("tiny", {file("t", 500'000)}),
  };
  // The change runs before folder() adds up the sizes, so the root's total follows it. An empty
  // function leaves the children as they are.
  if (change) change(children);
  return folder("r", std::move(children));
}

void drop(std::vector<scanner::Node>& children, const std::string& name) {
  std::erase_if(children, [&](const scanner::Node& c) { return c.name == name; });
}

TEST_F(CompareTest, EveryRecordCarriesItsSizeThenAndGrowthListsWhatGrew) {
  const auto in_mb = [](std::uint64_t mb) { return json(mb * kMB); };
  const json absent = nullptr;
  const std::string files_a = util::path::join("/r/a", views::kLooseMarker);
  struct Case {
    const char* what;
    scanner::Node now;
    std::map<std::string, json> was;  // of the records named; the others as in `base`
    std::vector<std::pair<std::string, std::int64_t>> growth;
  };
  const scanner::Node then = base();
  // Then, /r held 50'520'480 bytes: 50.5 MB of files and five blocks of 4'096. That stays its
  // "was" whatever the tree holds now. The growth lists name what grew below the root, not the
  // root itself. "tiny" stays out: its 504'096 bytes then and 904'096 now are both under the
  // threshold.
  const std::vector<Case> cases = {
      {"unchanged", base(), {{"/r", json(then.size)}, {"/r/a", json(10 * kMB + kBlock)}}, {}},
      {"added",
       base([](auto& c) {
         c.push_back(folder("new", {file("n1", 3 * kMB), file("n2", 2 * kMB)}));
       }),
       {{"/r/new", absent}, {"/r/new/n1", absent}, {"/r", json(then.size)}},
       {{"/r/new", 5 * kMB + kBlock}}},
      {"removed", base([](auto& c) { drop(c, "photos"); }), {{"/r", json(then.size)}}, {}},
      // A folder moved to a new name reads as one removed and one new.
      {"renamed-looking",
       base([](auto& c) {
         drop(c, "photos");
         c.push_back(folder("pictures", {file("p1.jpg", 5 * kMB), file("p2.jpg", 5 * kMB)}));
       }),
       {{"/r/pictures", absent}, {"/r/pictures/p1.jpg", absent}},
       {{"/r/pictures", 10 * kMB + kBlock}}},
      {"grown in its own files",
       base([](auto& c) { c[0] = with_files("a", 30 * kMB); }),
       {{"/r/a", json(10 * kMB + kBlock)}, {files_a, json(10 * kMB + kBlock)}},
       {{"/r/a", 20 * kMB}}},
      {"shrunk",
       base([](auto& c) { c[1] = folder("b", {file("two", 10 * kMB)}); }),
       {{"/r/b", json(30 * kMB + kBlock)}, {"/r/b/two", in_mb(10)}},
       {}},
      // Under the threshold both times: nothing was stored, nothing is listed.
      {"small both times",
       base([](auto& c) { c[3] = folder("tiny", {file("t", 900'000)}); }),
       {{"/r/tiny", absent}, {"/r/tiny/t", absent}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.now, then);
    const auto was = was_by_path();
    for (const auto& [path, expected] : c.was) {
      ASSERT_TRUE(was.contains(path)) << path;
      EXPECT_EQ(was.at(path), expected) << path;
    }
    // What is in both trees and was stored keeps its size then.
    if (was.contains("/r/b/one")) {
      // The "shrunk" case takes this file away, hence the check that it has a record.
      EXPECT_EQ(was.at("/r/b/one"), in_mb(20));
    }
    EXPECT_EQ(grown(), c.growth);
  }
  // "was" comes last, after the record's own keys.
  std::vector<std::string> keys;
  const auto root = commands::dispatch(app, "subtree", {{"path", "/r"}, {"depth", 0}, {"top", 0}});
  for (const auto& [key, value] : root.value.items()) keys.push_back(key);
  std::vector<std::string> compared_keys = test::view_keys();
  compared_keys.push_back("was");
  EXPECT_EQ(keys, compared_keys);
}

TEST_F(CompareTest, AFolderGivesWayToTheChildThatHoldsItsGrowth) {
  // "proj" and its two empty folders are three blocks, 12'288 bytes, so nothing is kept for them
  // and their growth later counts from zero.
  const scanner::Node then =
      folder("r", {folder("cache", {folder("pip", {folder("http", {file("old", 2 * kMB)})})}),
                   folder("dl", {file("notes", 2 * kMB)}),
                   folder("proj", {folder("a", {}), folder("b", {})}),
                   folder("x", {file("keep", 60 * kMB)}), with_files("docs", 2 * kMB)});
  // In "x" one file lost 10 MB and another gained 40 MB: the folder grew by 30 MB net, less than
  // "grew" alone, and the file is what gets listed.
  const scanner::Node now = folder(
      "r", {
               // Deep in one chain, then spread over two files: the chain's last folder.
               folder("cache",
                      {folder("pip", {folder("http", {file("old", 2 * kMB), file("w1", 60 * kMB),
                                                      file("w2", 40 * kMB)})})}),
               // One new file holds it all: the file.
               folder("dl", {file("notes", 2 * kMB), file("disk.iso", 50 * kMB)}),
               // Spread over two folders: the folder.
               folder("proj",
                      {folder("a", {file("a1", 30 * kMB)}), folder("b", {file("b1", 30 * kMB)})}),
               // What shrank beside it does not hold the growth back.
               folder("x", {file("keep", 50 * kMB), file("grew", 40 * kMB)}),
               // Its own files grew: nothing gives way to them.
               with_files("docs", 22 * kMB, {folder("small", {file("s", 300'000)})}),
           });
  show(now, then);
  // Largest growth first. For "docs" the direct files add 20'000'000 bytes and the new folder
  // "small" 304'096; that folder is under the threshold, and the whole 20'304'096 is reported on
  // "docs". The root grew as well but is not an item.
  EXPECT_EQ(grown(), (std::vector<std::pair<std::string, std::int64_t>>{
                         {"/r/cache/pip/http", 100 * kMB},
                         // Not stored then: all of it is new, or was under the threshold.
                         {"/r/proj", 60 * kMB + 3 * kBlock},
                         {"/r/dl/disk.iso", 50 * kMB},
                         {"/r/x/grew", 40 * kMB},
                         {"/r/docs", 20 * kMB + 300'000 + kBlock},
                     }));
  EXPECT_EQ(grown(2).size(), 2u);

  const json items = call("growth", {{"top", 1}})["items"];
  ASSERT_EQ(items.size(), 1u);
  std::vector<std::string> keys;
  const auto ordered = commands::dispatch(app, "growth", {{"top", 1}}).value["items"][0];
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "was", "by", "is_dir", "tier",
                                            "rule_name"}));
  EXPECT_EQ(items[0]["was"], json(2 * kMB + kBlock));
  EXPECT_EQ(items[0]["name"], "http");
  const json since = call("growth", {{"top", 1}})["since"];
  EXPECT_EQ(since, json({{"id", 7},
                         {"root", "/r"},
                         {"time", kThen},
                         {"total", then.size},
                         {"threshold", kThreshold}}));
}

// A place that a rule offers to clean is named whole wherever inside it the growth is: a shard of
// npm's cache is cleaned only with the cache. In a folder of the user's own the growth is followed
// down to what holds it.
TEST_F(CompareTest, APlaceARuleCleansIsNamedWholeWhereverInsideItGrew) {
  // The rule for npm's cache applies to a path in the home folder, so this tree is stored under
  // home.root() and not under "/r".
  const std::string h = home.root();
  // Two chains of single children, so growth at the bottom is the whole growth of each folder
  // above it. The second chain shows how far the walk goes when no cleaning rule stops it.
  const auto tree = [](std::uint64_t shard, std::uint64_t talk) {
    return folder(
        "home",
        {folder(".npm", {folder("_cacache",
                                {folder("content-v2", {folder("f8", {file("blob", shard)})})})}),
         folder("Documents", {folder("talks", {file("slides", talk)})})});
  };
  const scanner::Node then = tree(2 * kMB, 2 * kMB);
  scanner::Node now = tree(42 * kMB, 32 * kMB);
  scanner::sort_tree(now);
  {
    auto map = app.state->map.stored.write();
    map->tree = std::move(now);
    map->root = h;
    map->comparison = comparison_of(then, h);
  }
  const json grown = call("growth", {{"top", 10}});
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& item : grown["items"]) named.emplace_back(item["path"], item["tier"]);
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                       {h + "/.npm", "safe"}, {h + "/Documents/talks/slides", "your-files"}}));
}

TEST_F(CompareTest, ExplainSaysHowTheItemChangedAndWhatTheStoreCannotKnow) {
  struct Case {
    const char* what;
    std::string path;
    std::int64_t since;
    json grew;  // null, or {"by", "text"}
  };
  const scanner::Node then = base();
  const scanner::Node now = base([](auto& c) {
    c[0] = with_files("a", 2'310'000'000);
    c[1] = folder("b", {file("two", 10 * kMB)});
    // Set before "photos" is dropped, since the drop moves "tiny" from position 3 to 2.
    c[3] = folder("tiny", {file("t", 900'000)});
    drop(c, "photos");
    c.push_back(folder("pictures", {file("p1.jpg", 5 * kMB), file("p2.jpg", 5 * kMB)}));
  });
  // "a" goes from 10 MB to 2'310 MB; the block is in both sizes and cancels out, leaving
  // 2'300'000'000. "pictures" was not stored, so its whole size of 10'004'096 is only an upper
  // limit: something under the threshold could have been there. "tiny" is under the threshold now
  // and was not stored, so nothing can be said and "grew" is null.
  const std::vector<Case> cases = {
      {"grew", "/r/a", kThen, {{"by", 2'300'000'000}, {"text", "Grew by 2.3 GB since {day}"}}},
      {"shrank", "/r/b", kThen, {{"by", -20'000'000}, {"text", "Shrank by 20 MB since {day}"}}},
      {"unchanged", "/r/b/two", kThen, {{"by", 0}, {"text", "Unchanged since {day}"}}},
      {"not stored then",
       "/r/pictures",
       kThen,
       {{"by", 10 * kMB + kBlock},
        {"text", "Grew by up to 10 MB since {day}: it was not there, or under 1 MB"}}},
      {"small now and not stored", "/r/tiny", kThen, nullptr},
      {"a scan of another year",
       "/r/b",
       kYearBefore,
       {{"by", -20'000'000}, {"text", "Shrank by 20 MB since {day}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(now, then, c.since);
    const json explained = call("explain", {{"path", c.path}});
    EXPECT_EQ(explained.size(), test::explanation_keys().size());
    if (c.grew.is_null()) {
      EXPECT_TRUE(explained["grew"].is_null()) << explained["grew"];
    } else {
      // The day as format_day writes it, which gives it the year unless it is this year's.
      std::string text = c.grew["text"];
      text.replace(text.find("{day}"), 5,
                   views::format_day(c.since, static_cast<std::int64_t>(std::time(nullptr))));
      EXPECT_EQ(explained["grew"],
                json({{"by", c.grew["by"]}, {"since", c.since}, {"text", text}}));
    }
    EXPECT_TRUE(explained["came_back"].is_null());
  }
}

TEST_F(CompareTest, WithoutAComparisonNothingChangesAndGrowthSaysSo) {
  scanner::Node tree = base();
  scanner::sort_tree(tree);
  {
    auto map = app.state->map.stored.write();
    map->tree = std::move(tree);
    map->root = "/r";
  }
  const json view = call("subtree", {{"path", "/r"}, {"depth", 2}, {"top", 10}});
  EXPECT_FALSE(view.contains("was"));
  EXPECT_EQ(view.size(), test::view_keys().size());
  EXPECT_TRUE(call("explain", {{"path", "/r/a"}})["grew"].is_null());
  EXPECT_EQ(commands::dispatch(app, "growth", {{"top", 5}}).error, "no comparison set");
}

// Calls explain_command with a history made for each case instead of going through dispatch, so
// the case decides which cleans are known. A place came back when a rule names it, its own last
// clean is later than the compared scan, if there is one, and it now holds more than that clean
// left.
TEST(CameBack, FollowsTheLastCleanOfThePlaceItselfSinceTheComparedScan) {
  test::TempTree home;
  const commands::AppHandle app{
      test::make_state(home.root(), test::rule_toml("/r/cache", R"(name = "Test cache"
what = "Copies kept to save time."
safety = "safe")")),
      std::make_shared<test::RecordingSink>()};
  scanner::Node tree = folder("r", {folder("cache", {file("part", 10 * kMB), file("w", 20 * kMB)}),
                                    folder("plain", {file("p", 5 * kMB)})});
  scanner::sort_tree(tree);
  const std::uint64_t cache_size = 30 * kMB + kBlock;
  {
    auto map = app.state->map.stored.write();
    map->tree = std::move(tree);
    map->root = "/r";
  }
  // The last argument is what the clean left behind, which is taken off the answer. The 40 MB
  // appears in no expected result.
  const auto clean = [](std::string path, std::int64_t time, std::uint64_t after = 0) {
    return history::CleanRecord{std::move(path), time, "trash", 40 * kMB, after};
  };
  struct Case {
    const char* what;
    std::string path;
    std::vector<history::CleanRecord> cleans;
    std::optional<std::int64_t> compared_since;
    std::optional<std::uint64_t> back;  // none: no "came_back"
    std::int64_t cleaned = 0;
  };
  // In the second case the later clean left 5 MB, so 30'004'096 - 5'000'000 gives 25'004'096 come
  // back, dated kThen + 60. In the third nothing is left over, so there is no answer. In the
  // fourth the clean is ten seconds older than the compared scan and does not count.
  const std::vector<Case> cases = {
      {"cleaned, without a comparison",
       "/r/cache",
       {clean("/r/cache", kThen)},
       {},
       cache_size,
       kThen},
      {"the last clean counts, less what it left",
       "/r/cache",
       {clean("/r/cache", kThen), clean("/r/cache", kThen + 60, 5 * kMB)},
       {},
       cache_size - 5 * kMB,
       kThen + 60},
      {"it holds no more than the clean left",
       "/r/cache",
       {clean("/r/cache", kThen, cache_size)},
       {},
       {}},
      {"cleaned before the compared scan", "/r/cache", {clean("/r/cache", kThen)}, kThen + 10, {}},
      {"cleaned after the compared scan",
       "/r/cache",
       {clean("/r/cache", kThen + 10)},
       kThen,
       cache_size,
       kThen + 10},
      {"a place inside was cleaned", "/r/cache", {clean("/r/cache/part", kThen)}, {}, {}},
      {"no rule names it", "/r/plain", {clean("/r/plain", kThen)}, {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case keeps the cleans of one out of the next.
    history::History history(home / ("history-" + std::to_string(++n) + ".sqlite3"));
    ASSERT_TRUE(history.on()) << history.off_reason();
    for (const auto& record : c.cleans) ASSERT_TRUE(history.add_clean(record));
    {
      auto map = app.state->map.stored.write();
      // The map is shared by all cases, so a comparison set by an earlier one has to go first.
      map->comparison.reset();
      if (c.compared_since) {
        map->comparison.emplace();
        map->comparison->scan.started = *c.compared_since;
      }
    }
    const auto explained = commands::explain_command(app.state->map, c.path, &history);
    ASSERT_TRUE(explained) << explained.error();
    const json back = json((*explained)["came_back"]);
    if (!c.back) {
      EXPECT_TRUE(back.is_null()) << back;
      continue;
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(
        back,
        json({{"size", *c.back},
              {"cleaned", c.cleaned},
              {"text", "Came back: " + views::format_size(*c.back) + " since you cleaned it on " +
                           views::format_day(c.cleaned, now)}}));
  }
  // A history that is off knows of no clean.
  const history::History off = history::History::off("for the test");
  const auto explained = commands::explain_command(app.state->map, "/r/cache", &off);
  ASSERT_TRUE(explained);
  EXPECT_TRUE((*explained)["came_back"].is_null());
}

TEST(CompareCommands, RefuseWhatTheyCannotDo) {
  test::TempTree home;
  const commands::AppHandle app = test::make_app(home.root());
  struct Case {
    const char* command;
    json args;
    Kind kind;
    std::string error;
  };
  // Kind::failed means that the arguments were decoded and the body found no tree; bad_arguments
  // comes before that. Null for "with" is a valid value and gets as far as the body, while a
  // missing "with", a string or a negative number does not.
  const std::vector<Case> cases = {
      {"growth", {{"top", 5}}, Kind::failed, "no scan yet"},
      {"compare", {{"with", 1}}, Kind::failed, "no scan yet"},
      {"compare", {{"with", nullptr}}, Kind::failed, "no scan yet"},
      {"compare", json::object(), Kind::bad_arguments,
       "command compare: missing argument \"with\""},
      {"compare",
       {{"with", "1"}},
       Kind::bad_arguments,
       "command compare: argument \"with\" must be a scan's id (a whole number) or null"},
      {"compare",
       {{"with", -1}},
       Kind::bad_arguments,
       "command compare: argument \"with\" must be a scan's id (a whole number) or null"},
      {"growth",
       {{"top", -1}},
       Kind::bad_arguments,
       "command growth: argument \"top\" must be an unsigned 64-bit integer"},
      {"history",
       {{"root", 5}},
       Kind::bad_arguments,
       "command history: argument \"root\" must be a string"},
  };
  for (const Case& c : cases) {
    const auto reply = commands::dispatch(app, c.command, c.args);
    EXPECT_EQ(reply.kind, c.kind) << c.command << " " << c.args;
    EXPECT_EQ(reply.error, c.error) << c.command << " " << c.args;
  }
}

// Sets the time zone itself, because the set-up of CompareTest does not cover this suite.
TEST(FormatDay, WritesTheYearOnlyWhenItIsNotThisOne) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    std::int64_t time, now;
    const char* day;
    const char* day_time;
  };
  // Nineteen days after 14 December 2026 is 2 January 2027. The third case goes back twelve hours
  // from that noon and on five minutes, giving 2 Jan 00:05. The fourth writes the year though only
  // nineteen days have passed: the calendar year counts, not the distance. Days get no leading
  // zero, hours do.
  const std::vector<Case> cases = {
      {kThen, kThen + 86'400, "14 Dec", "14 Dec 12:00"},
      {kYearBefore, kThen, "14 Dec 2025", "14 Dec 2025 12:00"},
      {kThen + 19 * 86'400 - 12 * 3600 + 5 * 60, kThen + 19 * 86'400, "2 Jan", "2 Jan 00:05"},
      {kThen, kThen + 19 * 86'400, "14 Dec 2026", "14 Dec 2026 12:00"},
      {0, kThen, "1 Jan 1970", "1 Jan 1970 00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(views::format_day(c.time, c.now), c.day);
    EXPECT_EQ(views::format_day_time(c.time, c.now), c.day_time);
  }
}

}  // namespace
}  // namespace kestrin
