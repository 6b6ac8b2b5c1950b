// What the jobs leave to the history, on real trees: a scan job stores its scan after
// "scan-done", a scan file is stored only when asked, a clean is recorded, a history in trouble
// says so once and never touches a scan; two stores writing at once; and the terminal's scan.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/run_app.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/scan_job.h"
#include "history/history.h"
#include "platform/fs.h"
#include "rules/rules.h"
#include "scanner/scan.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

// An application whose history is `history`, with the rules the command tests use and one safe
// place, ~/tool-cache, for the clean.
commands::AppHandle app_with(const std::string& home, history::History history) {
  rules::RulePack pack = rules::macos_rules_in_force(home);
  auto extra = rules::compile_pack(test::rule_toml("~/tool-cache",
                                                   "name = \"Tool cache\"\nwhat = \"For tests.\"\n"
                                                   "safety = \"safe\"\nregenerates = \"yes\"\n"),
                                   home);
  EXPECT_TRUE(extra.ok());
  if (extra)
    for (rules::Rule& rule : extra->all_rules) rules::add_rule(pack, std::move(rule));
  return {std::make_shared<commands::AppState>(home, std::move(pack), std::string(),
                                               std::move(history)),
          std::make_shared<test::RecordingSink>()};
}

// Waits until no scan or clean is being written to the history.
void wait_for_history(commands::AppState& state) {
  for (int n = state.storing.load(); n != 0; n = state.storing.load()) state.storing.wait(n);
}

std::string real(const std::string& p) { return platform::real_path(p).value_or(p); }

// A home with a tree of folders above and below the threshold, files with no node of their own,
// and one file large enough to have one.
void make_home(const test::TempTree& t) {
  t.dir("big");
  t.allocated("big/a.bin", 2 * kMiB);
  t.file("big/small.txt", 100);
  t.dir("big/sub");
  t.allocated("big/sub/b.bin", 3 * kMiB);
  t.dir("big/sub/tiny");
  t.file("big/sub/tiny/t.txt", 10);
  t.dir("huge");
  t.allocated("huge/disk.img", scanner::kLargeFileBytes);
  t.dir("tool-cache");
  t.allocated("tool-cache/blob", 2 * kMiB);
}

TEST(HistoryJobs, AScanJobStoresItsScanAfterScanDone) {
  test::TempTree t;
  make_home(t);
  test::TempTree state;
  auto app = app_with(t.root(), history::History(state / "history.sqlite3"));
  auto& events = test::recorder(app);
  const std::string root = test::scan_through_the_table(app, t.root());
  ASSERT_TRUE(events.wait_until([](const std::vector<test::Event>& all) {
    return std::any_of(all.begin(), all.end(),
                       [](const test::Event& e) { return e.name == "history-stored"; });
  }));
  // "history-stored" follows "scan-done", with the id and the real root.
  const auto all = events.events();
  const auto done = std::find_if(all.begin(), all.end(),
                                 [](const test::Event& e) { return e.name == "scan-done"; });
  const auto stored = std::find_if(all.begin(), all.end(),
                                   [](const test::Event& e) { return e.name == "history-stored"; });
  EXPECT_LT(done - all.begin(), stored - all.begin());
  auto scans = app.state->history.scans();
  ASSERT_TRUE(scans.ok());
  ASSERT_EQ(scans->size(), 1u);
  const history::ScanSummary& s = (*scans)[0];
  EXPECT_EQ(stored->text, nlohmann::ordered_json({{"id", s.id}, {"root", real(t.root())}}).dump());
  EXPECT_EQ(s.real_root, real(t.root()));
  EXPECT_EQ(root, s.real_root);
  EXPECT_EQ(s.total, test::du_alone(t.root()));
  EXPECT_GT(s.entries, 10u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_GT(s.started, 1'700'000'000);

  // Every folder of at least the threshold and the file with a node, at du's sizes; nothing
  // smaller.
  auto cmp = app.state->history.comparison(s.id, s.real_root);
  ASSERT_TRUE(cmp.ok()) << cmp.error();
  const auto du = test::du_folders(s.real_root);
  for (const auto& [path, size] : du) {
    if (size >= history::kStoredItemBytes) {
      EXPECT_EQ(cmp->was_of(path), size) << path;
    } else {
      EXPECT_EQ(cmp->was_of(path), std::nullopt) << path;
    }
  }
  const std::string r = s.real_root;
  EXPECT_EQ(cmp->was_of(r + "/huge/disk.img"), test::blocks_of(r + "/huge/disk.img") * 512);
  EXPECT_EQ(cmp->was_of(r + "/big/a.bin"), std::nullopt);  // a file without a node of its own
  EXPECT_EQ(cmp->was.size(), 6u);  // the root, big, big/sub, huge, its image, tool-cache
  // The "N files" of big: its own blocks, a.bin and small.txt.
  struct stat big {};
  ASSERT_EQ(::lstat((r + "/big").c_str(), &big), 0);
  EXPECT_EQ(cmp->files_was_of(r + "/big"),
            (static_cast<std::uint64_t>(big.st_blocks) + test::blocks_of(r + "/big/a.bin") +
             test::blocks_of(r + "/big/small.txt")) *
                512);
  EXPECT_EQ(events.count("history-off"), 0u);
}

TEST(HistoryJobs, AScanFileIsStoredOnlyWhenAsked) {
  test::TempTree t;
  make_home(t);
  const std::string export_file = t / "scan.json";
  // The export as the terminal writes it, without touching any history.
  const auto made =
      test::run({KESTRIN_BINARY, "scan", t / "big", "--export", export_file, "--no-history"});
  ASSERT_EQ(made.status, 0) << made.err;

  for (const auto file_history :
       {commands::ScanFileHistory::left_out, commands::ScanFileHistory::kept}) {
    const bool kept = file_history == commands::ScanFileHistory::kept;
    SCOPED_TRACE(kept ? "kept" : "left out");
    test::TempTree state;
    auto app = app_with(t.root(), history::History(state / "history.sqlite3"));
    auto& events = test::recorder(app);
    ASSERT_TRUE(commands::start_scan(app, export_file, file_history).ok());
    const auto outcome = events.wait_for_outcome();
    ASSERT_EQ(outcome.name, "scan-done") << outcome.payload;
    wait_for_history(*app.state);
    auto scans = app.state->history.scans();
    ASSERT_TRUE(scans.ok());
    EXPECT_EQ(scans->size(), kept ? 1u : 0u);
    EXPECT_EQ(events.count("history-stored"), kept ? 1u : 0u);
    if (kept && !scans->empty()) {
      EXPECT_EQ((*scans)[0].real_root, t / "big");  // the folder the export names
      EXPECT_EQ((*scans)[0].total, test::du_alone(t / "big"));
    }
  }
}

TEST(HistoryJobs, ACleanIsRecorded) {
  test::TempTree t;
  make_home(t);
  test::TempTree state;
  auto app = app_with(t.root(), history::History(state / "history.sqlite3"));
  (void)test::scan_through_the_table(app, t.root());
  const std::string cache = real(t / "tool-cache");
  const std::uint64_t before = test::du_alone(cache);
  const auto listing = test::listing(t / "big");
  const auto reply = test::clean_and_wait(app, cache);
  ASSERT_EQ(reply.kind, commands::CommandReply::Kind::ok) << reply.error;
  wait_for_history(*app.state);
  auto cleans = app.state->history.cleans(cache, 0);
  ASSERT_TRUE(cleans.ok());
  ASSERT_EQ(cleans->size(), 1u);
  const history::CleanRecord& c = (*cleans)[0];
  EXPECT_EQ(c.path, cache);
  EXPECT_EQ(c.method, "trash");
  EXPECT_EQ(c.before, before);
  EXPECT_EQ(c.after, 0u);
  EXPECT_GT(c.time, 1'700'000'000);
  EXPECT_EQ(test::listing(t / "big"), listing);
  // A refused clean (the scan's root) is no clean.
  const auto refused = test::clean_and_wait(app, real(t.root()));
  EXPECT_NE(refused.kind, commands::CommandReply::Kind::ok);
  wait_for_history(*app.state);
  EXPECT_EQ(app.state->history.cleans(real(t.root()), 0)->size(), 1u);
}

// A history that cannot be used never reaches the scan: each scan is done, "history-off" comes
// once with the reason, and the file is as it was.
TEST(HistoryJobs, AHistoryOffSaysSoOnceAndTheScansGoOn) {
  test::TempTree t;
  make_home(t);
  test::TempTree state;
  const std::string file = state / "history.sqlite3";
  test::write_file(file, std::string(4096, '#'));
  const auto before = test::listing(state.root());
  auto app = app_with(t.root(), history::History(file));
  auto& events = test::recorder(app);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(test::scan_through_the_table(app, t.root()), real(t.root()));
    wait_for_history(*app.state);
  }
  EXPECT_EQ(events.count("scan-done"), 2u);
  ASSERT_EQ(events.count("history-off"), 1u);
  for (const auto& e : events.events()) {
    if (e.name == "history-off") {
      EXPECT_EQ(e.text,
                nlohmann::ordered_json({{"reason", app.state->history.off_reason()}}).dump());
      EXPECT_NE(e.text.find("is damaged"), std::string::npos) << e.text;
    }
  }
  EXPECT_EQ(events.count("history-stored"), 0u);
  EXPECT_EQ(test::listing(state.root()), before);
}

// Two connections storing at once, as two processes would: every store succeeds, none is lost.
TEST(HistoryJobs, TwoWritersBothStore) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  history::History one(file, {1000, 200});
  history::History two(file, {1000, 200});
  ASSERT_TRUE(one.on());
  ASSERT_TRUE(two.on());
  constexpr int kEach = 15;
  std::atomic<int> failed{0};
  const auto writer = [&](history::History& h, const std::string& root) {
    std::vector<history::StoredItem> items;
    items.reserve(2000);
    for (int i = 0; i < 2000; ++i)
      items.push_back({root + "/shared/path/" + std::to_string(i), true, kMiB, 0, 0, 0, 0,
                       rules::Tier::unknown});
    for (int k = 0; k < kEach; ++k) {
      history::ScanSummary s;
      s.root = s.real_root = root;
      s.started = static_cast<std::int64_t>(std::time(nullptr));
      if (!h.add_scan(s, items).ok()) failed.fetch_add(1);
      if (!h.add_clean({root + "/c", s.started, "trash", 1, 0}).ok()) failed.fetch_add(1);
    }
  };
  std::thread a([&] { writer(one, "/one"); });
  std::thread b([&] { writer(two, "/two"); });
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0) << one.off_reason() << two.off_reason();
  EXPECT_EQ(one.scans(std::string_view("/two"))->size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(two.scans()->size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(one.cleans("/", 0)->size(), static_cast<std::size_t>(2 * kEach));
}

// The terminal's scan, the real program with a scratch home: stored unless --no-history, and a
// history in trouble is one line on standard error, never a failed scan.
TEST(HistoryJobs, TheTerminalScanStoresUnlessToldNot) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string settings;  // the settings file's text; empty for none
    std::size_t stored;    // scans in the history afterwards; 0 also means no file made
    std::string err_has;
  };
  const std::vector<Case> cases = {
      {"stored", {}, "", 1, ""},
      {"stored with --json", {"--json"}, "", 1, ""},
      {"--no-history", {"--no-history"}, "", 0, ""},
      {"settings that cannot be read",
       {},
       "[history]\nmegabytes = \"lots\"\n",
       0,
       "History is off: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree home;
    make_home(home);
    const std::string state = home / "xdg-state";
    const std::string config = home / "xdg-config";
    if (!c.settings.empty()) test::write_file(config + "/kestrin/settings.toml", c.settings);
    std::vector<std::string> argv{KESTRIN_BINARY, "scan", home / "big"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    const auto ran = test::run(
        argv, {{"HOME", home.root()}, {"XDG_STATE_HOME", state}, {"XDG_CONFIG_HOME", config}});
    EXPECT_EQ(ran.status, 0) << ran.err;
    if (c.err_has.empty()) {
      EXPECT_EQ(ran.err, "");
    } else {
      EXPECT_NE(ran.err.find(c.err_has), std::string::npos) << ran.err;
    }
    const std::string file = state + "/kestrin/history.sqlite3";
    if (c.stored == 0) {
      EXPECT_FALSE(platform::exists(state, platform::FollowLinks::no).value_or(true)) << state;
      continue;
    }
    history::History h(file);
    auto scans = h.scans();
    ASSERT_TRUE(scans.ok()) << scans.error();
    ASSERT_EQ(scans->size(), c.stored);
    EXPECT_EQ((*scans)[0].real_root, real(home / "big"));
    EXPECT_EQ((*scans)[0].total, test::du_alone(home / "big"));
    EXPECT_EQ(h.comparison((*scans)[0].id, real(home / "big"))->was_of(real(home / "big/sub")),
              test::du_alone(home / "big/sub"));
  }
}

// Start-up opens the history where the base directories say, unless told not to; the window
// program, which the app becomes, is handed the same choice.
TEST(HistoryJobs, StartUpOpensTheHistoryUnlessToldNot) {
  test::TempTree t;
  const std::string state = t / "xdg-state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  for (const auto use : {app::HistoryUse::off, app::HistoryUse::on}) {
    auto prepared = app::prepare_app_state(std::nullopt, use);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    const bool on = use == app::HistoryUse::on;
    EXPECT_EQ((*prepared)->history.on(), on) << (*prepared)->history.off_reason();
    EXPECT_EQ(platform::exists(state + "/kestrin/history.sqlite3", platform::FollowLinks::no)
                  .value_or(!on),
              on);
    // Off by request is not announced.
    EXPECT_EQ((*prepared)->history.take_off_notice(), std::nullopt);
  }
  ::unsetenv("XDG_STATE_HOME");

  struct Case {
    app::RunOptions options;
    std::vector<std::string> argv;
  };
  app::RunOptions plain;
  app::RunOptions off_with_file;
  off_with_file.history = app::HistoryUse::off;
  off_with_file.keep_in_history = true;
  off_with_file.open_path = "--no-history";  // a file of that name, never the flag
  const std::vector<Case> cases = {
      {plain, {"kestrin-window"}},
      {off_with_file,
       {"kestrin-window", "--no-history", "--keep-in-history", "--", "--no-history"}},
  };
  for (const Case& c : cases) {
    const auto argv = app::window_arguments(c.options);
    EXPECT_EQ(argv, c.argv);
    std::vector<const char*> raw;
    for (const std::string& a : argv) raw.push_back(a.c_str());
    const auto back = app::window_options(static_cast<int>(raw.size()), raw.data());
    EXPECT_EQ(back.history, c.options.history);
    EXPECT_EQ(back.keep_in_history, c.options.keep_in_history);
    EXPECT_EQ(back.open_path, c.options.open_path);
  }
}

}  // namespace
}  // namespace kestrin
