// Faults around scans and cleans, on real trees: folders that change while they are scanned,
// cancels at any moment, cleans while scans and views run, a very deep and a very wide tree, and
// names that must travel intact from the scan through JSON to explain and clean_path.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/fs.h"
#include "scanfile/ncdu_export.h"
#include "shell/bridge.h"
#include "support/app.h"
#include "support/shell.h"
#include "support/support.h"
#include "support/test_home.h"
#include "util/text.h"

namespace kestrin {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test::make_app;
using test::recorder;
using test::TempTree;
using Kind = commands::CommandReply::Kind;
using namespace std::chrono_literals;

// What is wrong with the accounting of a tree, or "" when nothing is: every folder's size holds
// its own blocks and its children's sizes, and only folders have children.
std::string accounting_problem(const scanner::Node& node, const std::string& at = "") {
  const std::string p = at + "/" + node.name;
  std::uint64_t inside = node.own;
  for (const scanner::Node& child : node.children) inside += child.size;
  if (!node.is_dir && !node.children.empty()) return p + ": a file with children";
  if (inside > node.size) return p + ": children and own blocks exceed the size";
  for (const scanner::Node& child : node.children)
    if (auto problem = accounting_problem(child, p); !problem.empty()) return problem;
  return {};
}

// Changes a tree of folders d0 ... dN-1 (each with a few files and a subfolder "sub") for as long
// as it lives, on a thread of its own: renames folders away and back, removes subfolders and
// makes them again, and (when asked; it only matters to an unprivileged scanner) closes folders
// and opens them again. Leaves every folder open and at its name when it stops.
class TreeChurn {
 public:
  static void make(const std::string& root, int folders) {
    for (int i = 0; i < folders; ++i) {
      const std::string d = root + "/d" + std::to_string(i);
      for (int f = 0; f < 12; ++f)
        test::write_file(d + "/f" + std::to_string(f), std::string(3000, 'x'));
      test::write_file(d + "/sub/g", std::string(5000, 'y'));
    }
  }

  TreeChurn(std::string root, int folders, bool close_folders)
      : root_(std::move(root)),
        folders_(folders),
        close_(close_folders),
        thread_([this] { run(); }) {}
  ~TreeChurn() { stop(); }
  TreeChurn(const TreeChurn&) = delete;
  TreeChurn& operator=(const TreeChurn&) = delete;

  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    for (int i = 0; i < folders_; ++i) {
      const std::string d = folder(i);
      ::rename((d + "-moved").c_str(), d.c_str());
      ::chmod(d.c_str(), 0755);
      test::make_dirs(d + "/sub");
    }
  }

  std::uint64_t changes() const { return changes_.load(); }

 private:
  std::string folder(int i) const { return root_ + "/d" + std::to_string(i); }

  void run() {
    std::mt19937 random(7);
    while (!stop_) {
      const std::string d = folder(static_cast<int>(random() % static_cast<unsigned>(folders_)));
      std::error_code ignored;
      switch (random() % (close_ ? 3 : 2)) {
        case 0:  // away and back, so it is missing or at another name for a moment
          if (::rename(d.c_str(), (d + "-moved").c_str()) == 0) {
            std::this_thread::yield();
            ::rename((d + "-moved").c_str(), d.c_str());
          }
          break;
        case 1:
          stdfs::remove_all(d + "/sub", ignored);
          stdfs::create_directory(d + "/sub", ignored);
          break;
        case 2:
          ::chmod(d.c_str(), 0);
          std::this_thread::yield();
          ::chmod(d.c_str(), 0755);
          break;
      }
      ++changes_;
    }
  }

  std::string root_;
  int folders_;
  bool close_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> changes_{0};
  std::thread thread_;  // last: starts once everything above exists
};

constexpr int kChurnFolders = 60;

// Started with KESTRIN_TEST_CHURN_CHILD=DIR (as an unprivileged user, by the test below), this
// binary scans DIR over and over while a TreeChurn closes, renames and removes its folders, and
// prints one JSON object for all the scans; then it exits before any test runs.
const bool churn_child_ran = [] {
  const char* dir = std::getenv("KESTRIN_TEST_CHURN_CHILD");
  if (dir == nullptr) return false;
  json rounds = json::array();
  std::uint64_t changes = 0;
  {
    TreeChurn churn(dir, kChurnFolders, true);
    // Enough scans to meet many changes, and a bound in case the changes stall.
    for (int round = 0; round < 400 && (round < 25 || churn.changes() < 1000); ++round) {
      platform::Meta meta;
      if (platform::stat_path(dir, meta) != 0) std::_Exit(3);
      scanner::ScanCounters counters;
      scanner::Node tree = scanner::scan_dir(dir, meta, counters);
      scanner::sort_tree(tree);
      rounds.push_back({{"entries", counters.entries.load()},
                        {"errors", counters.errors.load()},
                        {"problem", accounting_problem(tree)}});
    }
    churn.stop();
    changes = churn.changes();
  }
  std::cout << json({{"rounds", rounds}, {"changes", changes}}).dump() << std::flush;
  std::_Exit(0);
}();

struct FaultTest : ::testing::Test {
  TempTree home;
  commands::AppHandle app = make_app(home.root());
  test::RecordingSink& events = recorder(app);

  // A clean is waited for until its outcome arrives.
  commands::CommandReply call(const std::string& command, const json& args) {
    if (command == "clean_path") return test::clean_and_wait(app, args["path"].get<std::string>());
    // Through JSON text, as every call from the page arrives.
    return commands::dispatch(app, command, json::parse(args.dump()));
  }
  commands::CommandReply view(const std::string& path, int depth = 3, int top = 64) {
    return call("subtree", {{"path", path}, {"depth", depth}, {"top", top}});
  }
  // Starts a scan and waits for its outcome (the `n`th of this application).
  test::Event scan(const std::string& path, std::size_t n, std::chrono::seconds timeout = 300s) {
    const auto started = call("start_scan", {{"path", path}});
    EXPECT_EQ(started.kind, Kind::ok) << started.error;
    const auto outcomes = events.wait_for_outcomes(n, timeout);
    return outcomes.size() >= n ? outcomes[n - 1] : test::Event{};
  }
  // Every folder's size in the stored tree, by path, as du reports them.
  std::map<std::string, std::uint64_t> stored_folder_sizes(const std::string& root) {
    std::map<std::string, std::uint64_t> folders;
    for (const auto& [p, node] : test::by_path(*app.state->map.stored.read()->tree, root))
      if (node->is_dir) folders[p] = node->size;
    return folders;
  }
  std::string stored_problem() {
    const auto held = app.state->map.stored.read();
    const auto* tree = &held->tree;
    return tree->has_value() ? accounting_problem(**tree) : "no tree";
  }
};

// Sizes in a view add up: what a record shows of its children and what it sums up never exceed
// its own size.
void expect_view_adds_up(const json& record) {
  std::uint64_t shown = 0;
  for (const auto& child : record["children"]) {
    expect_view_adds_up(child);
    shown += child["size"].get<std::uint64_t>();
  }
  EXPECT_LE(shown + record["truncated_size"].get<std::uint64_t>(),
            record["size"].get<std::uint64_t>())
      << record["path"];
}

TEST_F(FaultTest, ScanJobsWhileFoldersAreRenamedAndRemoved) {
  const std::string root = home.dir("churn");
  TreeChurn::make(root, kChurnFolders);
  std::size_t round = 0;
  {
    TreeChurn churn(root, kChurnFolders, false);
    while (round < 200 && (round < 20 || churn.changes() < 1000)) {
      ++round;
      const auto outcome = scan(root, round);
      // Entries that vanish under the scanner are counted, never an error of the job.
      ASSERT_EQ(outcome.name, "scan-done") << outcome.payload;
      EXPECT_EQ(stored_problem(), "");
      EXPECT_LE(app.state->counters.errors.load(), app.state->counters.entries.load());
      const auto v = view(root);
      ASSERT_EQ(v.kind, Kind::ok) << v.error;
      expect_view_adds_up(v.value);
    }
    EXPECT_GT(churn.changes(), 0u);
    std::cout << round << " scan jobs during " << churn.changes() << " changes\n";
  }
  // Once the tree holds still, a scan agrees with du again.
  ASSERT_EQ(scan(root, round + 1).name, "scan-done");
  EXPECT_EQ(stored_folder_sizes(root), test::du_folders(root));
}

TEST_F(FaultTest, UnprivilegedScansWhileFoldersAreClosedRenamedAndRemoved) {
  const std::string root = home.dir("churn");
  TreeChurn::make(root, kChurnFolders);
  // The child owns the tree, so it can close its folders to itself; it runs a copy of this binary
  // that the unprivileged user can reach. (Run unprivileged, the tree is the child's already.)
  if (::geteuid() == 0) {
    ASSERT_EQ(test::run({"/bin/chown", "-R", "65534:65534", root}).status, 0);
  }
  const std::string exe = home / "churn-child";
  stdfs::copy_file("/proc/self/exe", exe);
  ::chmod(exe.c_str(), 0755);

  const test::Ran ran = test::run({exe}, {{"KESTRIN_TEST_CHURN_CHILD", root}}, test::As::nobody);
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto out = json::parse(ran.out);
  EXPECT_GT(out["changes"].get<std::uint64_t>(), 0u);
  std::uint64_t errors = 0;
  for (const auto& round : out["rounds"]) {
    EXPECT_EQ(round["problem"], "");
    EXPECT_LE(round["errors"].get<std::uint64_t>(), round["entries"].get<std::uint64_t>());
    errors += round["errors"].get<std::uint64_t>();
  }
  std::cout << out["rounds"].size() << " unprivileged scans met " << errors
            << " unreadable or vanished entries during " << out["changes"] << " changes\n";
}

TEST_F(FaultTest, ACancelAtAnyMomentEndsTheJobOnceAndKeepsThePreviousTree) {
  // Two trees of different shape, so that the stored one tells which scan it came from.
  const std::string a = home.dir("a"), b = home.dir("b");
  test::fill_tree(a, 60, 1800, 1000);
  test::fill_tree(b, 40, 800, 5000);
  std::map<std::string, std::string> full;
  for (const std::string& p : {a, b}) {
    scanner::Node tree = test::scan(p).tree;
    scanner::sort_tree(tree);
    full[p] = test::digest(tree);
  }

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(scan(a, 1).name, "scan-done");
  const auto scan_time = std::chrono::steady_clock::now() - started;

  std::mt19937 random(20240601);
  std::uniform_int_distribution<long long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(scan_time / 2).count());
  int cancelled = 0, done = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string target = round % 2 == 0 ? b : a;
    const std::string previous_root = app.state->map.stored.read()->root;
    const std::string previous = test::digest(*app.state->map.stored.read()->tree);

    ASSERT_EQ(call("start_scan", {{"path", target}}).kind, Kind::ok);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(call("cancel_scan", json::object()).kind, Kind::ok);
    const auto outcomes = events.wait_for_outcomes(static_cast<std::size_t>(round) + 2);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(round) + 2);
    const auto& outcome = outcomes.back();
    EXPECT_FALSE(app.state->scanning.load());
    if (outcome.name == "scan-error") {
      EXPECT_EQ(outcome.payload, "cancelled");
      EXPECT_EQ(app.state->map.stored.read()->root, previous_root);
      EXPECT_EQ(test::digest(*app.state->map.stored.read()->tree), previous);
      ++cancelled;
    } else {
      ASSERT_EQ(outcome.name, "scan-done");
      EXPECT_EQ(outcome.payload, target);
      EXPECT_EQ(app.state->map.stored.read()->root, target);
      EXPECT_EQ(test::digest(*app.state->map.stored.read()->tree), full[target]);
      ++done;
    }
    const std::string stored_root =
        app.state->map.stored.read()->root;  // copied: views take the tree lock first
    EXPECT_EQ(view(stored_root).kind, Kind::ok);
  }
  // No job sends a second outcome, however late.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events.outcomes().size(), static_cast<std::size_t>(kRounds) + 1);
  std::cout << kRounds << " cancels at random moments: " << cancelled << " cancelled, " << done
            << " finished first\n";
}

TEST_F(FaultTest, CleansWhileScansAndViewsRun) {
  const std::string root = home.dir("work");
  constexpr int kItems = 12;
  std::map<std::string, std::map<std::string, std::string>> items;
  for (int i = 0; i < kItems; ++i) {
    const std::string item = root + "/item" + std::to_string(i);
    test::fill_tree(item, 5, 150, 2000 + 100 * static_cast<std::size_t>(i));
    items[item] = test::snapshot(item);
  }
  test::fill_tree(root + "/kept", 20, 2000, 3000);
  ASSERT_EQ(scan(root, 1).name, "scan-done");

  std::atomic<bool> stop{false};
  std::atomic<int> views{0}, scans_started{0}, scans{0};
  std::thread viewer([&] {
    std::mt19937 random(1);
    while (!stop) {
      const auto v = view(root);
      EXPECT_EQ(v.kind, Kind::ok) << v.error;
      if (v.kind == Kind::ok) expect_view_adds_up(v.value);
      const std::string item = root + "/item" + std::to_string(random() % kItems);
      const auto e = call("explain", {{"path", item}});
      if (e.kind != Kind::ok) {
        EXPECT_EQ(e.error, "path not in tree");
      }
      ++views;
    }
  });
  std::thread scanner([&] {
    std::size_t n = 1;
    while (!stop) {
      ++scans_started;
      const auto outcome = scan(root, ++n);
      EXPECT_EQ(outcome.name, "scan-done") << outcome.payload;
      ++scans;
    }
  });

  // Each clean starts while a scan runs and after views were built beside the previous one.
  for (const auto& [item, content] : items) {
    const int views_before = views, started_before = scans_started;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((views < views_before + 2 || scans_started <= started_before || !app.state->scanning) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    const auto cleaned = call("clean_path", {{"path", item}});
    ASSERT_EQ(cleaned.kind, Kind::ok) << item << ": " << cleaned.error;
    EXPECT_EQ(cleaned.value["method"], "trash");
    EXPECT_EQ(stored_problem(), "");
  }
  stop = true;
  viewer.join();
  scanner.join();
  std::cout << kItems << " cleans beside " << views.load() << " views and " << scans.load()
            << " scans\n";

  // Every item sits whole in the Trash; a scan after the cleans agrees with the disk.
  for (const auto& [item, content] : items) {
    const auto trashed = test::trash_entries(item);
    ASSERT_EQ(trashed.size(), 1u) << item;
    EXPECT_EQ(test::snapshot(trashed[0].item), content) << item;
  }
  ASSERT_EQ(scan(root, static_cast<std::size_t>(scans.load()) + 2).name, "scan-done");
  EXPECT_EQ(stored_folder_sizes(root), test::du_folders(root));
}

// Moves a trashed item back where its .trashinfo says it came from.
void restore(const test::TrashEntry& entry, const std::string& original) {
  ASSERT_EQ(::rename(entry.item.c_str(), original.c_str()), 0) << original;
  const std::string name = stdfs::path(entry.item).filename().string();
  stdfs::remove(test::trash_folder() + "/info/" + name + ".trashinfo");
}

TEST_F(FaultTest, ATreeTwoThousandFoldersDeep) {
  constexpr int kDepth = 2000;
  const std::string root = home.dir("deep");
  std::string deepest = root;
  std::string tenth;
  {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
      ASSERT_EQ(::mkdirat(fd, "deep-dir", 0755), 0) << "level " << i;
      if (i % 100 == 0) {
        const int file = ::openat(fd, "data", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, std::string(6000, 'd').data(), 6000), 6000);
        ::close(file);
      }
      const int next = ::openat(fd, "deep-dir", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      ASSERT_GE(fd, 0);
      deepest += "/deep-dir";
      if (i == 9) tenth = deepest;
    }
    ::close(fd);
  }
  ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));

  ASSERT_EQ(scan(root, 1).name, "scan-done");
  EXPECT_EQ(app.state->counters.errors.load(), 0u);
  EXPECT_EQ(app.state->counters.entries.load(), kDepth + kDepth / 100u);
  const auto du = test::du_folders(root);
  EXPECT_EQ(stored_folder_sizes(root), du);

  // Views and explanations reach the bottom; the export nests as deep and stays JSON.
  const auto bottom = view(deepest);
  ASSERT_EQ(bottom.kind, Kind::ok) << bottom.error;
  EXPECT_EQ(bottom.value["name"], "deep-dir");
  const auto explained = call("explain", {{"path", deepest}});
  ASSERT_EQ(explained.kind, Kind::ok) << explained.error;
  EXPECT_EQ(explained.value["path"], deepest);
  {
    std::ostringstream exported;
    scanfile::write_ncdu_export(exported, *app.state->map.stored.read()->tree, root, 0);
    const auto doc = json::parse(exported.str());
    const json* level = &doc[3];
    int depth = 0;
    while (level->is_array() && level->size() > 1 && (*level)[1].is_array())
      level = &(*level)[1], ++depth;
    EXPECT_EQ(depth, kDepth);
  }

  // The bottom cannot be named to the Trash in one path: that fails, and nothing moves.
  const auto too_deep = call("clean_path", {{"path", deepest}});
  ASSERT_EQ(too_deep.kind, Kind::failed);
  EXPECT_TRUE(too_deep.error.starts_with("couldn't move to Trash: ")) << too_deep.error;
  EXPECT_EQ(test::du_folders(root), du);

  // Ten levels down, the rest of the chain moves whole, and comes back whole.
  const std::uint64_t size = du.at(tenth);
  const auto cleaned = call("clean_path", {{"path", tenth}});
  ASSERT_EQ(cleaned.kind, Kind::ok) << cleaned.error;
  EXPECT_EQ(cleaned.value["freed"], size);
  EXPECT_EQ(view(tenth).error, "path not in tree");
  const auto trashed = test::trash_entries(tenth);
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(test::du_folders(trashed[0].item).at(trashed[0].item), size);
  restore(trashed[0], tenth);
  EXPECT_EQ(test::du_folders(root), du);
}

TEST_F(FaultTest, AFolderWithTwoHundredThousandEntries) {
  constexpr int kFiles = 190'000, kFolders = 10'000;
  const std::string root = home.dir("wide");
  const std::string big = home.dir("wide/big");
  {
    const int fd = ::open(big.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kFiles; ++i) {
      const int file = ::openat(fd, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    for (int i = 0; i < kFolders; ++i)
      ASSERT_EQ(::mkdirat(fd, ("d" + std::to_string(i)).c_str(), 0755), 0);
    ::close(fd);
  }

  ASSERT_EQ(scan(root, 1).name, "scan-done");
  EXPECT_EQ(app.state->counters.entries.load(), kFiles + kFolders + 1u);
  EXPECT_EQ(app.state->counters.errors.load(), 0u);
  const auto du = test::du_folders(root);
  {
    const auto held = app.state->map.stored.read();
    const auto* tree = &held->tree;
    ASSERT_EQ((*tree)->children.size(), 1u);
    EXPECT_EQ((*tree)->children[0].children.size(), static_cast<std::size_t>(kFolders));
    EXPECT_EQ((*tree)->size, du.at(root));
  }

  const auto v = view(big, 1, 64);
  ASSERT_EQ(v.kind, Kind::ok) << v.error;
  EXPECT_EQ(v.value["children"].size(), 64u);
  EXPECT_EQ(v.value["truncated_count"], kFolders - 64 + 1);  // and the folder's files
  expect_view_adds_up(v.value);
  ASSERT_EQ(call("explain", {{"path", big}}).value["cleanable"], true);

  const auto cleaned = call("clean_path", {{"path", big}});
  ASSERT_EQ(cleaned.kind, Kind::ok) << cleaned.error;
  EXPECT_EQ(cleaned.value["freed"], du.at(big));
  const auto trashed = test::trash_entries(big);
  ASSERT_EQ(trashed.size(), 1u);
  const auto count = [](const std::string& dir) {
    return std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator());
  };
  EXPECT_EQ(count(trashed[0].item), kFiles + kFolders);
  restore(trashed[0], big);
  EXPECT_EQ(count(big), kFiles + kFolders);
}

// A folder name as raw bytes, and the text the tree, the views and the page know it by.
struct Name {
  std::string raw;
  std::string text;
};

TEST_F(FaultTest, AwkwardNamesTravelFromTheScanThroughJsonToExplainAndClean) {
  const std::string root = home.dir("names");
  const std::vector<Name> names = {
      {"new\nline", "new\nline"},
      {"quote\"d", "quote\"d"},
      {"back\\slash", "back\\slash"},
      {"all \" \\ \n\t\r of them", "all \" \\ \n\t\r of them"},
      {"bad\xff\xfe name", "bad\xEF\xBF\xBD\xEF\xBF\xBD name"},
      {"cut short \xc3", "cut short \xEF\xBF\xBD"},
      {"\xEF\xBF\xBD written out", "\xEF\xBF\xBD written out"},
  };
  for (std::size_t i = 0; i < names.size(); ++i)
    test::write_file(root + "/" + names[i].raw + "/inner/file", std::string(1000 * (i + 1), 'n'));
  // Two names that read the same: nobody can tell which one a path means.
  test::write_file(root + "/twin\xff/file", "one");
  test::write_file(root + "/twin\xfe/file", "two");
  const auto before = test::snapshot(root);

  ASSERT_EQ(scan(root, 1).name, "scan-done");
  // The view as the page receives it: JSON text.
  const auto v = view(root, 1, 64);
  ASSERT_EQ(v.kind, Kind::ok) << v.error;
  const json page = json::parse(shell::json_text(shell::reply_envelope(v)))["ok"];
  std::map<std::string, std::string> paths;  // text name → path as the page has it
  for (const auto& child : page["children"]) paths[child["name"]] = child["path"];

  for (const auto& name : names) {
    ASSERT_TRUE(paths.contains(name.text)) << name.text;
    const std::string p = paths[name.text];
    EXPECT_EQ(p, root + "/" + name.text);

    const auto explained = call("explain", {{"path", p}});
    ASSERT_EQ(explained.kind, Kind::ok) << name.text << ": " << explained.error;
    EXPECT_EQ(explained.value["name"], name.text);
    EXPECT_EQ(explained.value["path"], p);
    EXPECT_EQ(json::parse(shell::json_text(shell::reply_envelope(explained)))["ok"]["name"],
              name.text);

    const auto cleaned = call("clean_path", {{"path", p}});
    ASSERT_EQ(cleaned.kind, Kind::ok) << name.text << ": " << cleaned.error;
    EXPECT_EQ(cleaned.value["method"], "trash");
    const std::string original = root + "/" + name.raw;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(original))) << name.text;
    const auto trashed = test::trash_entries(original);
    ASSERT_EQ(trashed.size(), 1u) << name.text;
    restore(trashed[0], original);
  }

  const std::string twin = root + "/twin\xEF\xBF\xBD";
  ASSERT_EQ(paths[util::text::lossy_utf8("twin\xff")], twin);
  EXPECT_EQ(call("explain", {{"path", twin}}).kind, Kind::ok);
  const auto refused = call("clean_path", {{"path", twin}});
  ASSERT_EQ(refused.kind, Kind::failed);
  EXPECT_EQ(refused.error,
            "Another item in the same folder has a name that reads the same — clean it in the file "
            "manager instead.");
  EXPECT_EQ(test::snapshot(root), before);
}

}  // namespace
}  // namespace kestrin
