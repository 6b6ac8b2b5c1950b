#include "commands/scan_job.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "platform/system_name.h"
#include "scanfile/ncdu_import.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using nlohmann::json;
using test::Event;
using test::make_app;
using test::recorder;
using test::TempTree;
using Kind = commands::CommandReply::Kind;

// While alive, every scan job stops after its walk, before it looks at the cancel flag, until
// release() — so a test can act on a job that is certainly still running.
class HeldScans {
 public:
  HeldScans() {
    // The hook captures the shared gate and not `this`, so the job's thread never touches the
    // `HeldScans` object itself.
    commands::set_scan_job_pause_for_testing([gate = gate_] {
      std::unique_lock lock(gate->mutex);
      gate->held = true;
      gate->changed.notify_all();
      // The wait has a predicate, so a job that arrives after `release()` goes straight through. A
      // test can therefore run a further scan while its `HeldScans` is still alive.
      gate->changed.wait(lock, [&] { return gate->released; });
    });
  }
  // A copy would share the gate, and the first of the two to be destroyed would open it and remove
  // the hook for both.
  HeldScans(const HeldScans&) = delete;
  HeldScans& operator=(const HeldScans&) = delete;
  // A failed ASSERT leaves the test before its own `release()`; opening the gate here keeps the
  // job from waiting forever. Releasing twice does no harm. The empty hook then ends the pause for
  // later tests.
  ~HeldScans() {
    release();
    commands::set_scan_job_pause_for_testing({});
  }
  // `held` is never reset, so this tells that the first job has reached the pause; it cannot be
  // used to wait for a second one.
  void wait_until_held() {
    std::unique_lock lock(gate_->mutex);
    // ASSERT in a helper returns from the helper alone: after a timeout the test is marked as
    // failed but its body goes on.
    ASSERT_TRUE(
        gate_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate_->held; }));
  }
  void release() {
    const std::lock_guard lock(gate_->mutex);
    gate_->released = true;
    gate_->changed.notify_all();
  }

 private:
  struct Gate {  // shared with the hook, which may still be returning when this object is gone
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Member order matters: `app` is built from `home`, and `events` is bound to the sink of that
// first `app`. A test that assigns a new `app` has to take a new reference with `recorder(app)`,
// because `events` does not follow.
struct ScanJobTest : ::testing::Test {
  TempTree home;
  commands::AppHandle app = make_app(home.root());
  test::RecordingSink& events = recorder(app);
  std::string data;

  void SetUp() override {
    // `a` holds 50000 bytes and `b` 20000, far enough apart that a view ordered by size lists `a`
    // first.
    data = home.dir("data");
    home.dir("data/a");
    home.file("data/a/f", 50000);
    home.dir("data/b");
    home.dir("data/b/c");
    home.file("data/b/c/g", 20000);
  }
  // An ok reply means that the job was accepted, not that the path can be scanned: a missing path
  // also gets ok here and fails later through an event.
  commands::CommandReply start(const std::string& path) {
    return commands::dispatch(app, "start_scan", {{"path", path}});
  }
  commands::CommandReply subtree(const std::string& path) {
    return commands::dispatch(app, "subtree", {{"path", path}, {"depth", 3}, {"top", 64}});
  }
  std::size_t progress_reports() const {
    std::size_t n = 0;
    for (const auto& e : events.events()) n += e.name == "scan-progress";
    return n;
  }
};

TEST_F(ScanJobTest, ReportsProgressThenDoneWithTheRealPath) {
  HeldScans hold;
  // Scanned, stored and sent back as its real path: no "..", no trailing slash.
  const std::string given = data + "/a/../";
  const auto reply = start(given);
  ASSERT_EQ(reply.kind, Kind::ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  hold.wait_until_held();
  // A report at once, and more while the job runs. The walk is over: a report made now counts
  // every entry (a, a/f, b, b/c, b/c/g), no failure and every byte du finds in the folder.
  // (A tick may have fallen mid-walk.)
  const json all_counted = {
      {"entries", 5}, {"errors", 0}, {"bytes", test::du_folders(data).at(data)}};
  ASSERT_TRUE(events.wait_until([&](const auto& all) {
    return std::any_of(all.begin(), all.end(), [&](const auto& e) {
      return e.name == "scan-progress" && e.payload == all_counted;
    });
  }));
  EXPECT_EQ(events.events().front().name, "scan-progress");
  for (const auto& e : events.events()) EXPECT_EQ(e.name, "scan-progress");
  hold.release();

  const Event outcome = events.wait_for_outcome();
  EXPECT_EQ(outcome.name, "scan-done");
  EXPECT_EQ(outcome.payload, data);
  EXPECT_EQ(events.outcomes().size(), 1u);
  EXPECT_FALSE(app.state->scanning.load());

  const auto view = subtree(data);
  ASSERT_EQ(view.kind, Kind::ok) << view.error;
  EXPECT_EQ(view.value["path"], data);
  ASSERT_EQ(view.value["children"].size(), 2u);
  EXPECT_EQ(view.value["children"][0]["path"], data + "/a");  // the larger first
  EXPECT_EQ(view.value["children"][1]["path"], data + "/b");
}

TEST_F(ScanJobTest, FailsWithAMessageAndKeepsWhatWasStored) {
  const std::string file = home.file("plain", 10);
  const std::string link = home / "link";
  ASSERT_EQ(::symlink(data.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {home / "missing", "That folder does not exist (No such file or directory, os error 2)"},
      {"", "That folder does not exist (No such file or directory, os error 2)"},
      {home / "plain/below",
       "A part of that path is a file, not a folder (Not a directory, os error 20)"},
      {std::string("/tmp\0/x", 7),
       "That path holds a character no name can hold (Invalid argument, "
       "os error 22)"},
      // A file is read as a scan file; this one holds none.
      {file,
       "This file is not a scan export: it does not start with ncdu's JSON format (at byte 0)"},
      {link, "That is not a folder"},
  };
  for (const auto& c : cases) {
    auto& sink = recorder(app = make_app(home.root()));
    ASSERT_EQ(start(c.path).kind, Kind::ok);
    const Event outcome = sink.wait_for_outcome();
    EXPECT_EQ(outcome.name, "scan-error") << c.path;
    EXPECT_EQ(outcome.payload, c.message) << c.path;
    // Even a job that fails before its ticker first runs has reported progress once, first.
    EXPECT_EQ(sink.events().front().name, "scan-progress") << c.path;
    EXPECT_EQ(sink.events().front().payload, json({{"entries", 0}, {"errors", 0}, {"bytes", 0}}))
        << c.path;
    EXPECT_FALSE(app.state->scanning.load());
    EXPECT_EQ(subtree(c.path).error, "no scan yet") << c.path;
  }
}

TEST_F(ScanJobTest, CancelEndsTheJobAndThePreviousTreeIsStillServed) {
  ASSERT_EQ(start(data).kind, Kind::ok);
  ASSERT_EQ(events.wait_for_outcome().name, "scan-done");
  home.dir("other");
  const std::string other = home.dir("other/deeper");

  // Created after the first scan has ended, so that the job it stops is the second one.
  HeldScans hold;
  ASSERT_EQ(start(home / "other").kind, Kind::ok);
  hold.wait_until_held();
  const auto second = start(data);
  EXPECT_EQ(second.kind, Kind::failed);
  EXPECT_EQ(second.error, "a scan is already running");
  EXPECT_EQ(commands::dispatch(app, "cancel_scan", json::object()).kind, Kind::ok);
  EXPECT_EQ(subtree(data).kind, Kind::ok) << "the stored tree is served while a scan runs";
  hold.release();

  // The count includes the "scan-done" of the first scan; the cancelled job is therefore at index
  // 1.
  const auto outcomes = events.wait_for_outcomes(2);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].name, "scan-error");
  EXPECT_EQ(outcomes[1].payload, "cancelled");
  EXPECT_EQ(subtree(data).kind, Kind::ok);
  // "path not in tree" rather than "no scan yet": a tree is stored, but nothing of the cancelled
  // walk went into it.
  EXPECT_EQ(subtree(other).error, "path not in tree");
  EXPECT_TRUE(app.state->counters.cancel.load()) << "a cancel stays set until the next scan";
}

TEST_F(ScanJobTest, ACancelWithNoScanIsClearedByTheNextStart) {
  const auto cancel = commands::dispatch(app, "cancel_scan", json::object());
  EXPECT_EQ(cancel.kind, Kind::ok);
  // With no job to stop, the request still raises the flag, and the next start has to lower it or
  // that scan would end as cancelled.
  EXPECT_TRUE(app.state->counters.cancel.load());

  ASSERT_EQ(start(data).kind, Kind::ok);
  const Event outcome = events.wait_for_outcome();
  EXPECT_EQ(outcome.name, "scan-done");
  EXPECT_FALSE(app.state->counters.cancel.load());
  // Both folders are there, so the earlier cancel did not cut the walk short.
  EXPECT_EQ(subtree(data).value["children"].size(), 2u);
}

// What a launch asked to see (`kestrin --free`) stays asked for until the page scans on its own.
TEST_F(ScanJobTest, TheLaunchsRequestToShowWhatCanBeFreedLastsUntilThePageStartsAScan) {
  const auto then_show = [&] {
    return json(commands::dispatch(app, "scan_info", json::object()).value)["then_show"];
  };
  EXPECT_EQ(then_show(), nullptr);
  app.state->show_free.store(true);
  EXPECT_EQ(then_show(), "free");
  EXPECT_EQ(then_show(), "free");  // asking does not use it up: the page asks more than once
  ASSERT_EQ(start(data).kind, Kind::ok);
  EXPECT_EQ(then_show(), nullptr);
  EXPECT_EQ(events.wait_for_outcome().name, "scan-done");
}

TEST_F(ScanJobTest, ASecondStartLeavesTheRunningJobAlone) {
  HeldScans hold;
  ASSERT_EQ(start(data).kind, Kind::ok);
  hold.wait_until_held();
  // The refused call names another folder, so the payload checked below also shows that the
  // running job kept its own target.
  EXPECT_EQ(start(home.root()).error, "a scan is already running");
  EXPECT_FALSE(app.state->counters.cancel.load());
  hold.release();
  const Event outcome = events.wait_for_outcome();
  EXPECT_EQ(outcome.name, "scan-done");
  EXPECT_EQ(outcome.payload, data);

  // The refused call made no job of its own: the next job's outcome is the only other one.
  ASSERT_EQ(start(data + "/a").kind, Kind::ok);
  const auto outcomes = events.wait_for_outcomes(2);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].payload, data + "/a");
}

TEST_F(ScanJobTest, SkipsPrivacyProtectedFoldersOnlyWithoutAccess) {
  for (const char* folder : {"Desktop", "Library", "Library/Caches", "Projects",
                             "Projects/Trip.photoslibrary", "Projects/code"}) {
    home.dir(folder);
    home.file(std::string(folder) + "/f", 8192);
  }
  const auto child_names = [&](const json& view) {
    std::vector<std::string> names;
    for (const auto& c : view["children"])
      if (c["loose"] == false) names.push_back(c["name"]);  // entries, not the files of the folder
    std::sort(names.begin(), names.end());
    return names;
  };

  struct Case {
    const char* name;
    bool refuse_a_probe;  // a probe that is a file exists but cannot be listed, even by root
    std::vector<std::string> top_level;
    std::vector<std::string> in_projects;
  };
  const std::vector<std::string> everything = {"Desktop", "Library", "Projects", "data"};
  const std::vector<std::string> all_projects = {"Trip.photoslibrary", "code"};
  // Only macOS guards folders behind Full Disk Access; elsewhere a refused probe changes nothing.
  const bool guarded = platform::system_name() == "macos";
  const std::vector<Case> cases = {
      {"granted", false, everything, all_projects},
      {"missing", true,
       guarded ? std::vector<std::string>{"Library", "Projects", "data"} : everything,
       guarded ? std::vector<std::string>{"code"} : all_projects},
  };
  for (const auto& c : cases) {
    if (c.refuse_a_probe) home.file("Library/Mail", 1);
    auto& sink = recorder(app = make_app(home.root()));
    ASSERT_EQ(start(home.root()).kind, Kind::ok);
    ASSERT_EQ(sink.wait_for_outcome().name, "scan-done") << c.name;
    const auto view = subtree(home.root());
    EXPECT_EQ(child_names(view.value), c.top_level) << c.name;
    EXPECT_EQ(child_names(subtree(home / "Projects").value), c.in_projects) << c.name;
  }
}

TEST_F(ScanJobTest, WritesItsDiagnosticLines) {
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(start(data).kind, Kind::ok);
  ASSERT_EQ(events.wait_for_outcome().name, "scan-done");
  // The last line follows the event; wait for the job's thread to be done writing.
  for (int i = 0; i < 1000 && app.state.use_count() > 1; ++i) ::usleep(10000);
  auto& failing = recorder(app = make_app(home.root()));
  ASSERT_EQ(start(home / "missing").kind, Kind::ok);
  ASSERT_EQ(failing.wait_for_outcome().name, "scan-error");
  for (int i = 0; i < 1000 && app.state.use_count() > 1; ++i) ::usleep(10000);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(err.find("[kestrin] scan complete: 5 entries\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[kestrin] scan-done emitted: ok\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[kestrin] scan error: That folder does not exist (No such file or "
                     "directory, os error 2)\n"),
            std::string::npos)
      << err;
}

// A scan file in place of a folder: its tree is stored and shown like a scan's, marked as read
// from the file, and nothing in it can be cleaned or refreshed. A damaged file keeps the map as
// it was; the next scan of a folder is live again.
TEST_F(ScanJobTest, AScanFileIsReadIntoAMapThatCanOnlyBeLookedAt) {
  const std::string file = home / "server.json";
  test::write_file(file, R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1700000000},)"
                         R"([{"name":"/srv","dsize":4096},[{"name":"cache","dsize":4096},)"
                         R"({"name":"x","dsize":8192}],{"name":"y","dsize":4096}]])");
  ASSERT_EQ(start("~/server.json").kind, Kind::ok);
  Event outcome = events.wait_for_outcomes(1).back();
  ASSERT_EQ(outcome.name, "scan-done") << outcome.payload;
  EXPECT_EQ(outcome.payload, "/srv");
  EXPECT_EQ(subtree("/srv").value["size"], 4096 * 5);
  EXPECT_EQ(
      json(commands::dispatch(app, "scan_info", json::object()).value),
      (json{{"scanning", false},
            {"root", "/srv"},
            {"scan_file", {{"path", file}, {"made_by", "ncdu 1.18"}, {"timestamp", 1700000000}}},
            {"errors", 0},
            {"then_show", nullptr}}));

  const auto explained = commands::dispatch(app, "explain", {{"path", "/srv/cache"}});
  ASSERT_EQ(explained.kind, Kind::ok) << explained.error;
  EXPECT_EQ(explained.value["cleanable"], false);
  const std::string read_only =
      "This map was read from a scan file — it can be looked at, not changed. Scan a folder of "
      "this computer to clean it.";
  EXPECT_EQ(commands::dispatch(app, "clean_path", {{"path", "/srv/cache"}}).error, read_only);
  EXPECT_EQ(commands::dispatch(app, "refresh_path", {{"path", "/srv/cache"}}).error, read_only);

  test::write_file(home / "cut.json", R"([1,2,{},[{"name":"/other"},)");
  ASSERT_EQ(start(home / "cut.json").kind, Kind::ok);
  outcome = events.wait_for_outcomes(2).back();
  EXPECT_EQ(outcome.name, "scan-error");
  EXPECT_EQ(outcome.payload,
            "This scan file cannot be read: it ends too early, as if cut short (at byte 27)");
  EXPECT_EQ(subtree("/srv").kind, Kind::ok);

  ASSERT_EQ(start(data).kind, Kind::ok);
  outcome = events.wait_for_outcomes(3).back();
  ASSERT_EQ(outcome.name, "scan-done");
  EXPECT_EQ(json(commands::dispatch(app, "scan_info", json::object()).value),
            (json{{"scanning", false},
                  {"root", data},
                  {"scan_file", nullptr},
                  {"errors", 0},
                  {"then_show", nullptr}}));
}

// A scan file of more entries than a map may hold, compressed with the gzip program to a few
// hundred KB: the opening fails with the limit as the page shows it, and the map stays as it was.
TEST_F(ScanJobTest, AScanFilePastTheEntryLimitLeavesTheMapAsItWas) {
  ASSERT_EQ(start(data).kind, Kind::ok);
  ASSERT_EQ(events.wait_for_outcomes(1).back().name, "scan-done");
  const std::string before = subtree(data).value.dump();

  const std::string file = home / "huge.json.gz";
  const std::uint64_t entries = scanfile::ImportLimits{}.entries + 1;
  const std::string script =
      R"({ printf '[1,0,{},[{"name":"/srv"}'; yes ',{"name":"f"}' | head -n "$1" | tr -d '\n';)"
      R"( printf ']]'; } | gzip -1 > "$0")";
  ASSERT_EQ(test::run({"/bin/sh", "-c", script, file, std::to_string(entries)}).status, 0);
  ASSERT_EQ(start(file).kind, Kind::ok);
  const Event outcome = events.wait_for_outcomes(2).back();
  EXPECT_EQ(outcome.name, "scan-error");
  EXPECT_EQ(outcome.payload, "This scan file is larger than 12,000,000 entries");
  EXPECT_EQ(subtree(data).value.dump(), before);
  EXPECT_EQ(json(commands::dispatch(app, "scan_info", json::object()).value),
            (json{{"scanning", false},
                  {"root", data},
                  {"scan_file", nullptr},
                  {"errors", 0},
                  {"then_show", nullptr}}));
}

// A scan file of another machine is tiered and explained as that machine's: a rule for "~/..."
// covers the same place in each of its users' homes, and a rule's sibling and child conditions
// are answered by the file's tree, not by this disk (which has none of these folders).
TEST(ScanFileRulesTest, HomesAndConditionsAreThoseOfTheFile) {
  TempTree home;
  const std::string rules =
      test::rule_toml("~/.stash", "name = \"Stash\"\nwhat = \"w\"\nsafety = \"safe\"") +
      test::rule_toml("~/boxes/*", "name = \"Box\"\nwhat = \"w\"\nsafety = \"caution\"") +
      test::rule_toml("**/out",
                      "name = \"Output\"\nwhat = \"w\"\nsafety = \"safe\"\n"
                      "requires_sibling = \"Makefile\"") +
      test::rule_toml("**/venvy",
                      "name = \"Venvy\"\nwhat = \"w\"\nsafety = \"caution\"\n"
                      "requires_child = \"venvy.cfg\"");
  const commands::AppHandle app{test::make_state(home.root(), rules),
                                std::make_shared<test::RecordingSink>()};
  // Builds one folder as an array: `dir("q")` gives `[{"name":"q","dsize":4096}]`. `inside` is a
  // list already joined with commas; when it is empty the comma is left out, as JSON allows none
  // before the closing bracket.
  const auto dir = [](std::string_view name, std::string_view inside = {}) {
    std::string out = R"([{"name":")" + std::string(name) + R"(","dsize":4096})";
    if (!inside.empty()) out += "," + std::string(inside);
    return out + "]";
  };
  const auto file = [](std::string_view name) {
    return R"({"name":")" + std::string(name) + R"(","dsize":4096})";
  };
  // Each condition has a pair: `work` holds `out` beside a Makefile and a `venvy` with its cfg
  // file, while `lone` holds the same two folders without them. `.stash` lies in two homes,
  // /home/bob and /root, and in /srv, which is none.
  const std::string tree =
      dir("/", dir("home", dir("bob", dir(".stash") + "," +
                                          dir("work", dir("out") + "," + file("Makefile") + "," +
                                                          dir("venvy", file("venvy.cfg"))) +
                                          "," + dir("lone", dir("out") + "," + dir("venvy")) + "," +
                                          dir("boxes", dir("q")))) +
                   "," + dir("root", dir(".stash")) + "," + dir("srv", dir(".stash")));
  const std::string scan_file = home / "server.json";
  test::write_file(scan_file, "[1,2,{},\n" + tree + "]");
  ASSERT_EQ(commands::dispatch(app, "start_scan", {{"path", scan_file}}).kind, Kind::ok);
  const Event outcome = recorder(app).wait_for_outcomes(1).back();
  ASSERT_EQ(outcome.name, "scan-done") << outcome.payload;

  // Where a rule applies, the title is the rule's name; where none does, the tier is "unknown" and
  // the title is the folder's own name.
  const struct {
    std::string path;
    std::string tier;
    std::string title;
  } cases[] = {
      {"/home/bob/.stash", "safe", "Stash"},
      {"/root/.stash", "safe", "Stash"},
      {"/srv/.stash", "unknown", ".stash"},  // not a home
      {"/home/bob/boxes/q", "caution", "Box"},
      {"/home/bob/work/out", "safe", "Output"},
      {"/home/bob/lone/out", "unknown", "out"},  // no Makefile beside it
      {"/home/bob/work/venvy", "caution", "Venvy"},
      {"/home/bob/lone/venvy", "unknown", "venvy"},  // nothing inside
  };
  for (const auto& c : cases) {
    const auto explained = commands::dispatch(app, "explain", {{"path", c.path}});
    ASSERT_EQ(explained.kind, Kind::ok) << c.path << ": " << explained.error;
    EXPECT_EQ(explained.value["tier"], c.tier) << c.path;
    EXPECT_EQ(explained.value["title"], c.title) << c.path;
  }
  const auto view =
      commands::dispatch(app, "subtree", {{"path", "/root"}, {"depth", 1}, {"top", 8}});
  ASSERT_EQ(view.kind, Kind::ok) << view.error;
  // `.stash` is the sole child of /root, so index 0 is certain; the map view must give it the same
  // tier as `explain` did.
  EXPECT_EQ(view.value["children"][0]["tier"], "safe");
}

}  // namespace
}  // namespace kestrin
