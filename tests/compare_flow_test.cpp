// Two real scan jobs of one tree stored in a real history, with real blocks added and removed
// between them, compared through the command table; and a cache that npm filled, cleaned by a
// clean job and filled again, which explain then says came back.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "history/history.h"
#include "rules/rules.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"
#include "views/format_day.h"
#include "views/format_size.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = commands::CommandReply::Kind;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A file of `bytes` with real blocks, as fallocate(1) makes them.
void allocate(const std::string& path, std::uint64_t bytes) {
  fs::create_directories(fs::path(path).parent_path());
  const test::Ran ran = test::run({"/usr/bin/fallocate", "-l", std::to_string(bytes), path});
  ASSERT_EQ(ran.status, 0) << ran.err;
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct CompareFlow : ::testing::Test {
  test::TempTree scratch;  // the history's database
  commands::AppHandle app;

  // An application on the rules in force for `home`, with a history of its own.
  void start(const std::string& home, std::string user_path = {}) {
    auto pack = rules::compile_packs_in_force(home);
    ASSERT_TRUE(pack) << pack.error();
    app.state =
        std::make_shared<commands::AppState>(home, std::move(pack).value(), std::move(user_path),
                                             history::History(scratch / "state/history.sqlite3"));
    ASSERT_TRUE(app.state->history.on()) << app.state->history.off_reason();
    app.events = std::make_shared<test::RecordingSink>();
  }
  // A scan job of `root`, and the id the history stored it under ("history-stored").
  std::int64_t scan(const std::string& root) {
    auto& events = test::recorder(app);
    const std::size_t stored = events.count("history-stored");
    EXPECT_EQ(test::scan_through_the_table(app, root), root);
    // The predicate runs under the recorder's lock: it counts what it is given.
    EXPECT_TRUE(events.wait_until([&](const std::vector<test::Event>& all) {
      return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& e) {
               return e.name == "history-stored";
             })) > stored;
    })) << "the scan of "
        << root << " was not stored";
    std::int64_t id = 0;
    for (const auto& e : events.events())
      if (e.name == "history-stored") id = e.payload["id"].get<std::int64_t>();
    return id;
  }
  json call(std::string_view command, json args) {
    auto reply = commands::await_reply(commands::dispatch(app, command, args));
    EXPECT_EQ(reply.kind, Kind::ok) << command << " " << args << ": " << reply.error;
    return json(reply.value);
  }
};

TEST_F(CompareFlow, AHundredMegabytesAddedAndTwentyRemovedReadAsSuchOnEveryFolderOnTheWay) {
  start(test::process_home());
  const std::string root = scratch / "data";
  const std::string grow = root + "/projects/grow";
  const std::string shrink = root + "/media/shrink";
  allocate(grow + "/old.bin", 5 * kMiB);
  allocate(shrink + "/big.bin", 20 * kMiB);
  allocate(shrink + "/keep.bin", 10 * kMiB);
  allocate(root + "/other/same.bin", 3 * kMiB);
  test::write_file(root + "/other/small.txt", "small");

  const std::int64_t first = scan(root);
  const auto before = test::du_folders(root);
  for (int i = 0; i < 4; ++i) allocate(grow + "/new-" + std::to_string(i) + ".bin", 25 * kMiB);
  fs::remove(shrink + "/big.bin");
  const std::int64_t second = scan(root);
  ASSERT_NE(first, second);
  const auto after = test::du_folders(root);
  // Comparing reads the disk only: the tree is the same, byte for byte, at the end.
  const auto listed_before = test::listing(root);

  const json compared = call("compare", {{"with", first}});
  EXPECT_EQ(compared["id"], first);
  EXPECT_EQ(compared["root"], root);
  EXPECT_EQ(compared["total"], before.at(root));
  EXPECT_EQ(compared["threshold"], history::kStoredItemBytes);

  // Every folder's size then and now, by du; the changes exactly what was added and removed.
  const std::map<std::string, std::int64_t> change = {
      {root, 80 * kMiB},
      {root + "/projects", 100 * kMiB},
      {grow, 100 * kMiB},
      {root + "/media", -20 * static_cast<std::int64_t>(kMiB)},
      {shrink, -20 * static_cast<std::int64_t>(kMiB)},
      {root + "/other", 0}};
  const json view = call("subtree", {{"path", root}, {"depth", 3}, {"top", 64}});
  std::map<std::string, json> was;
  std::vector<json> files;  // the "N files" children
  const std::function<void(const json&)> walk = [&](const json& record) {
    was[record["path"]] = record["was"];
    if (record["loose"].get<bool>()) files.push_back(record);
    EXPECT_EQ(record.size(), 13u);
    for (const auto& child : record["children"]) walk(child);
  };
  walk(view);
  for (const auto& [folder, by] : change) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(was.contains(folder));
    EXPECT_EQ(was[folder], before.at(folder));
    EXPECT_EQ(static_cast<std::int64_t>(after.at(folder) - before.at(folder)), by);
    const json explained = call("explain", {{"path", folder}});
    EXPECT_EQ(explained["grew"]["by"], by);
    EXPECT_EQ(explained["grew"]["since"], compared["time"]);
  }
  // A folder's files (the "N files" child) were stored with it: what was added and removed
  // shows there too.
  std::map<std::string, std::int64_t> files_change;
  for (const json& record : files) {
    const std::string path = record["path"];  // the folder's, then "/" and a NUL
    files_change[path.substr(0, path.size() - 2)] =
        record["size"].get<std::int64_t>() - record["was"].get<std::int64_t>();
  }
  EXPECT_EQ(files_change,
            (std::map<std::string, std::int64_t>{{grow, 100 * kMiB},
                                                 {shrink, -20 * static_cast<std::int64_t>(kMiB)},
                                                 {root + "/other", 0}}));
  const std::string day = views::format_day(compared["time"].get<std::int64_t>(), now_seconds());
  EXPECT_EQ(call("explain", {{"path", grow}})["grew"]["text"], "Grew by 105 MB since " + day);
  EXPECT_EQ(call("explain", {{"path", shrink}})["grew"]["text"], "Shrank by 21 MB since " + day);

  // The folder that grew, spread over four new files, and nothing that shrank.
  const json grown = call("growth", {{"top", 10}});
  EXPECT_EQ(grown["since"], compared);
  ASSERT_EQ(grown["items"].size(), 1u) << grown;
  EXPECT_EQ(grown["items"][0]["path"], grow);
  EXPECT_EQ(grown["items"][0]["by"], 100 * kMiB);
  EXPECT_EQ(grown["items"][0]["was"], before.at(grow));

  // Both scans, newest first; of this folder only, as asked by any of its names.
  const json listed = call("history", {{"root", root + "/projects/.."}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], second);
  EXPECT_EQ(listed[1]["id"], first);
  EXPECT_EQ(listed[0]["total"], after.at(root));
  EXPECT_TRUE(call("history", {{"root", scratch / "elsewhere"}}).empty());

  // A scan of another folder is not this one's; a new scan ends the comparison.
  const std::int64_t other = scan(root + "/other");
  scan(root);
  EXPECT_FALSE(call("subtree", {{"path", root}, {"depth", 1}, {"top", 5}}).contains("was"));
  EXPECT_EQ(commands::dispatch(app, "compare", {{"with", other}}).error,
            "no stored scan of this folder");
  EXPECT_EQ(commands::dispatch(app, "compare", {{"with", 999999}}).error,
            "no stored scan of this folder");
  EXPECT_EQ(commands::dispatch(app, "growth", {{"top", 1}}).error, "no comparison set");

  // Forgetting ends the comparison and leaves history on, and empty.
  call("compare", {{"with", first}});
  EXPECT_TRUE(call("forget_history", json::object()).is_null());
  EXPECT_TRUE(call("history", json::object()).empty());
  EXPECT_FALSE(call("subtree", {{"path", root}, {"depth", 1}, {"top", 5}}).contains("was"));
  EXPECT_TRUE(app.state->history.on());
  EXPECT_EQ(test::listing(root), listed_before);
}

TEST_F(CompareFlow, ACacheCleanedThroughTheAppAndFilledAgainCameBack) {
  if (test::run({"/bin/sh", "-c", "command -v npm >/dev/null"}).status != 0)
    GTEST_SKIP() << "npm is not installed";
  const std::string home = test::process_home();
  start(home, "/usr/bin:/bin");
  const std::map<std::string, std::string> quiet = {
      {"npm_config_update_notifier", "false"}, {"npm_config_fund", "false"}, {"HOME", home}};
  // A package of our own, packed by npm and added to its cache, so nothing needs the network.
  const std::string dep = scratch / "dep";
  test::write_file(dep + "/package.json", R"({"name":"kestrin-refill","version":"1.0.0"})");
  ASSERT_EQ(
      test::run({"/bin/sh", "-c",
                 "cd \"$0\" && head -c 3000000 /dev/urandom >blob.bin && npm pack --silent", dep},
                quiet)
          .status,
      0);
  const auto fill = [&] {
    const test::Ran ran = test::run(
        {"/bin/sh", "-c", "npm cache add \"$0\"", dep + "/kestrin-refill-1.0.0.tgz"}, quiet);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  };
  fill();
  const std::string cache = home + "/.npm";

  const std::int64_t before_clean = scan(home);
  auto untouched = test::listing(home);
  const auto cleaned = test::clean_and_wait(app, cache);
  ASSERT_EQ(cleaned.kind, Kind::ok) << cleaned.error;
  // The clean is recorded after "clean-done", while the store counts it as being stored.
  for (int n = app.state->storing.load(); n != 0; n = app.state->storing.load())
    app.state->storing.wait(n);
  scan(home);
  // Nothing but the cache (and what the clean put in the Trash) changed.
  auto now = test::listing(home);
  for (auto* side : {&now, &untouched})
    std::erase_if(*side, [](const auto& entry) {
      return entry.first.starts_with(".npm") || entry.first.starts_with(".local/share/Trash") ||
             entry.first.starts_with(".local/state/kestrin");
    });
  EXPECT_EQ(now, untouched);
  EXPECT_TRUE(call("explain", {{"path", cache}})["came_back"].is_null());

  fill();
  scan(home);
  const json explained = call("explain", {{"path", cache}});
  ASSERT_TRUE(explained["came_back"].is_object()) << explained;
  const json& back = explained["came_back"];
  EXPECT_GT(back["size"].get<std::uint64_t>(), 3'000'000u);
  EXPECT_LE(back["size"].get<std::uint64_t>(), explained["size"].get<std::uint64_t>());
  EXPECT_LE(back["cleaned"].get<std::int64_t>(), now_seconds());
  EXPECT_EQ(back["text"], "Came back: " + views::format_size(back["size"]) +
                              " since you cleaned it on " +
                              views::format_day(back["cleaned"], now_seconds()));

  // Compared with the scan before the clean, it came back since then too, and grew or shrank.
  call("compare", {{"with", before_clean}});
  const json compared = call("explain", {{"path", cache}});
  EXPECT_EQ(compared["came_back"], explained["came_back"]);
  EXPECT_TRUE(compared["grew"].is_object()) << compared;
}

}  // namespace
}  // namespace kestrin
