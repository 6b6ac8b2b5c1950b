// clean_path on real trees in a scratch home: refusals, moves to the real (FreeDesktop) Trash,
// official cleaners played by shell scripts in the home's program folders, failures that must
// leave everything as it was, and the correction of the stored tree.

#include "cleaner/clean.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/clean.h"
#include "commands/commands.h"
#include "commands/records.h"
#include "commands/scan_job.h"
#include "map/reclaimable.h"
#include "platform/installed.h"
#include "platform/process.h"
#include "support/app.h"
#include "support/shell.h"
#include "support/support.h"
#include "support/test_home.h"
#include "util/text.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::snapshot;
using test::write_file;

constexpr std::string_view kTrashDetail = "moved to Trash — restore anytime until you empty it";

// Started with KESTRIN_TEST_UNREADABLE_CHILD=HOME (as an unprivileged user, by the test below),
// this binary scans HOME with a scan job, asks the commands about what it found, then scans
// HOME's unreadable old/__pycache__ as a root, prints every answer as JSON and exits before any
// test runs: a fresh process, so no task pool or test home is carried across.
const bool unreadable_child_ran = [] {
  const char* home = std::getenv("KESTRIN_TEST_UNREADABLE_CHILD");
  if (home == nullptr) return false;
  const commands::AppHandle app = test::make_app(home);
  const auto call = [&](std::string_view command, const nlohmann::json& args) {
    const commands::CommandReply reply = commands::dispatch(app, command, args);
    return reply.kind == commands::CommandReply::Kind::ok ? nlohmann::json{{"ok", reply.value}}
                                                          : nlohmann::json{{"err", reply.error}};
  };
  const std::string closed = std::string(home) + "/old/__pycache__";
  nlohmann::json out;
  out["start"] = call("start_scan", {{"path", home}});
  const test::Event scanned = test::recorder(app).wait_for_outcome();
  out["scan"] = {{"name", scanned.name}, {"payload", scanned.payload}};
  out["info"] = call("scan_info", {});
  out["view"] = call("subtree", {{"path", std::string(home) + "/old"}, {"depth", 1}, {"top", 64}});
  out["explain"] = call("explain", {{"path", closed}});
  out["clean"] = call("clean_path", {{"path", closed}});
  out["reclaimable"] = call("reclaimable", {});
  out["start_closed"] = call("start_scan", {{"path", closed}});
  const auto outcomes = test::recorder(app).wait_for_outcomes(2);
  if (outcomes.size() == 2)
    out["closed"] = {{"name", outcomes[1].name}, {"payload", outcomes[1].payload}};
  std::cout << out.dump() << std::flush;
  std::_Exit(0);
}();

// An allowed cleaner name that no system program folder holds here, so that the scratch home's
// ~/.local/bin decides whether it is installed. Empty when every allowed name is taken.
std::string free_cleaner_name() {
  for (const char* name : {"tmutil", "xcrun", "brew", "conda", "pnpm", "yarn", "bun", "uv", "go"}) {
    bool taken = false;
    for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin"})
      taken = taken || fs::exists(fs::symlink_status(std::string(dir) + "/" + name));
    if (!taken) return name;
  }
  return {};
}

// The rules these tests clean with, on top of the macOS rules in force. `tool` is the allowed
// cleaner; it is asked "<tool> where <folder>" where it cleans (install_tool answers).
std::string test_rules(const std::string& tool, const std::string& home) {
  const auto rule = [](std::string_view pattern, std::string safety, std::string extra) {
    return test::rule_toml(pattern, "name = \"Test place\"\nwhat = \"For tests.\"\nsafety = \"" +
                                        safety + "\"\n" + extra);
  };
  const auto where = [](const std::string& program, std::string_view folder) {
    return "\ncleaner_locate = [\"" + program + "\", \"where\", \"" + std::string(folder) + "\"]";
  };
  const std::string slashed = home + "/.local/bin/" + tool;
  return rule("~/toolcache", "safe",
              "cleaner_display = \"tool clean\"\ncleaner_cmd = [\"" + tool +
                  "\", \"clean\", \"two words\", \"$HOME\", \"*\", \"a;b\", \"\"]" +
                  where(tool, "toolcache")) +
         rule("~/nodisplay", "caution",
              "cleaner_cmd = [\"" + tool + "\", \"purge\", \"--all\"]" + where(tool, "nodisplay")) +
         rule("~/outsider", "safe",
              "cleaner_cmd = [\"kestrin-outsider\", \"clean\"]" +
                  where("kestrin-outsider", "outsider")) +
         rule("~/slashed", "safe",
              "cleaner_cmd = [\"" + slashed + "\"]" + where(slashed, "slashed")) +
         rule("~/displayonly", "safe", "cleaner_display = \"tool prune (by hand)\"") +
         rule("~/emptycmd", "safe", "cleaner_cmd = []") + rule("~/oddtier", "whatever", "") +
         rule("~/mine", "your-files", "") + rule("~/sys", "system", "");
}

class CleanTest : public ::testing::Test {
 protected:
  CleanTest()
      : tool(free_cleaner_name()),
        state(test::make_state(home.root(), test_rules(tool, home.root()))) {}

  std::string at(std::string_view rel) const { return home / std::string(rel); }

  void scan() { test::store_scan(*state, home.root()); }

  std::string tree_digest() { return test::digest(*state->map.stored.read()->tree); }

  // Sizes of the item and each folder above it up to the root, nearest first (0 when missing).
  std::vector<std::uint64_t> sizes_on_the_way(std::string_view rel) {
    std::vector<std::uint64_t> out;
    const auto held = state->map.stored.read();
    const auto* tree = &held->tree;
    for (fs::path p = at(rel); p.string().size() >= home.root().size(); p = p.parent_path()) {
      const scanner::Node* n = scanner::find_node(**tree, home.root(), p.string());
      out.push_back(n != nullptr ? n->size : 0);
    }
    return out;
  }

  const scanner::Node* node(std::string_view rel) {
    return scanner::find_node(*state->map.stored.read()->tree, home.root(), at(rel));
  }

  // A fake cleaner. Asked "where <folder>", it runs `where` (by default it names that folder in
  // the home). Otherwise it records its arguments (one per line), PATH, one inherited variable
  // and its standard input next to the home, then runs `body`.
  void install_tool(std::string_view body, std::string_view name = {},
                    std::string_view where = "printf '%s\\n' \"$PWD/$2\"") {
    const std::string n = name.empty() ? tool : std::string(name);
    const std::string log = at("tool-" + n);
    write_file(at(".local/bin/" + n),
               "#!/bin/sh\n"
               "if [ \"$1\" = where ]; then cd '" +
                   home.root() + "'; " + std::string(where) +
                   "; exit $?; fi\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                   log +
                   ".args'\n"
                   "printf '%s' \"$PATH\" > '" +
                   log +
                   ".path'\n"
                   "printf '%s' \"$KESTRIN_TEST_MARK\" > '" +
                   log +
                   ".mark'\n"
                   "cat > '" +
                   log +
                   ".stdin'\n"
                   "pwd > '" +
                   log +
                   ".pwd'\n"
                   "cd '" +
                   home.root() + "'\n" + std::string(body) + "\n",
               test::FileMode::executable);
  }

  std::string tool_log(std::string_view what, std::string_view name = {}) {
    const std::string n = name.empty() ? tool : std::string(name);
    return test::read_file(at("tool-" + n + "." + std::string(what))).value_or("<not run>");
  }

  Result<ordered_json> clean(std::string_view rel) {
    return commands::clean_path_command(*state, at(rel));
  }

  // Cleans `rel` and checks that it went to the Trash: the item, as it was byte for byte, sits in
  // the Trash with a record of where it came from; its node is gone; `freed` is its whole former
  // size; and every folder above it shrank by exactly that.
  void clean_and_expect_trashed(std::string_view rel, std::string_view detail) {
    const auto sizes = sizes_on_the_way(rel);
    const bool is_folder = fs::is_directory(fs::symlink_status(at(rel)));
    const auto disk = is_folder ? snapshot(at(rel)) : std::map<std::string, std::string>{};
    const auto link = fs::is_symlink(fs::symlink_status(at(rel)));
    const auto earlier = test::trash_entries(at(rel));

    auto outcome = clean(rel);
    ASSERT_TRUE(outcome.ok()) << rel << ": " << outcome.error();
    // The record ends with the item's Trash entry, which only the Trash below can tell.
    ordered_json shown = *outcome;
    const ordered_json trash_entry = shown["trash_entry"];
    shown.erase("trash_entry");
    EXPECT_EQ(shown.dump(), ordered_json({{"freed", sizes.front()},
                                          {"reclaimed", 0},
                                          {"in_trash", sizes.front()},
                                          {"method", "trash"},
                                          {"detail", detail}})
                                .dump());
    EXPECT_EQ(std::prev(outcome->end()).key(), "trash_entry");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(rel)))) << rel;

    const auto entries = test::trash_entries(at(rel));
    ASSERT_EQ(entries.size(), earlier.size() + 1) << rel << " is not in the Trash";
    const auto added = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return std::none_of(earlier.begin(), earlier.end(),
                          [&](const auto& old) { return old.item == e.item; });
    });
    ASSERT_NE(added, entries.end());
    EXPECT_NE(added->info.find("[Trash Info]\n"), std::string::npos);
    EXPECT_NE(added->info.find("\nDeletionDate="), std::string::npos);
    EXPECT_EQ(trash_entry, added->item) << rel;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(added->item)), link) << rel;
    if (is_folder) {
      EXPECT_EQ(snapshot(added->item), disk) << rel;
    }

    EXPECT_EQ(node(rel), nullptr) << rel;
    const auto after = sizes_on_the_way(rel);
    for (std::size_t i = 1; i < after.size(); ++i)
      EXPECT_EQ(after[i], sizes[i] - sizes.front()) << rel << " ancestor " << i;
  }

  test::TempTree home;
  std::string tool;
  std::unique_ptr<commands::AppState> state;
};

std::string kib(std::size_t n) { return std::string(n * 1024, 'k'); }

// A small cache folder with two sub-folders, at `root`.
void make_cache(const std::string& root) {
  write_file(root + "/a/one.bin", kib(64));
  write_file(root + "/a/deeper/two.bin", kib(32));
  write_file(root + "/b/three.bin", kib(16));
}

// What snapshot() of a folder made by make_cache gives.
std::map<std::string, std::string> snapshot_of_cache() {
  test::TempTree scratch;
  make_cache(scratch / "c");
  return snapshot(scratch / "c");
}

TEST_F(CleanTest, RefusesInOrderAndChangesNothing) {
  auto before_scan = clean(".");
  ASSERT_FALSE(before_scan.ok());
  EXPECT_EQ(before_scan.error(), "no scan yet");

  for (const char* dir :
       {"Documents/report", "Pics/Trip.photoslibrary/db", "Library/Photos/x",
        "Library/Application Support/App", "UTM/vm", "mine/x", "sys/x", "proj/Old.FCPBundle/x"})
    write_file(at(dir) + "/f", kib(8));
  write_file(at("proj/small.txt"), kib(4));
  scan();
  const auto disk = snapshot(home.root());
  const auto tree = tree_digest();
  const auto entries = state->counters.entries.load();

  constexpr auto kProtected = "This location is protected — Kestrin never one-click cleans it.";
  constexpr auto kPersonal =
      "This is your data or system-managed — clean it manually if you're sure.";
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"/nowhere/at/all/x", "path not in tree"},
      {at("proj/small.txt"), "path not in tree"},  // small files have no node
      {at("proj/missing"), "path not in tree"},
      {home.root(), "can't clean the scan root itself"},
      {home.root() + "/./", "can't clean the scan root itself"},
      {at("Documents"), kProtected},  // protected first, though its rule is personal too
      {at("Pics/Trip.photoslibrary"), kProtected},
      {at("proj/Old.FCPBundle"), kProtected},
      {at("Library"), kProtected},
      {at("Library/Application Support"), kProtected},
      {at("UTM"), kPersonal},
      {at("Library/Photos"), kPersonal},  // a system rule
      {at("mine"), kPersonal},
      {at("sys"), kPersonal},
  };
  for (const auto& c : cases) {
    auto result = commands::clean_path_command(*state, c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.error) << c.path;
  }
  EXPECT_EQ(snapshot(home.root()), disk);
  EXPECT_EQ(tree_digest(), tree);
  EXPECT_EQ(state->counters.entries.load(), entries);
}

TEST_F(CleanTest, MovesToTheTrashWhenNoOfficialCleanerMayRun) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  // Outside the allowed list, or named with a path: must never run, even though installed.
  install_tool("touch ran", "kestrin-outsider");
  install_tool("touch ran");
  struct Case {
    const char* rel;
    const char* why;
  };
  const Case cases[] = {
      {".gradle", "built-in safe rule without a cleaner"},
      {".rustup/toolchains", "built-in rule that only shows a cleaner"},
      {"proj/Cache Data", "no rule; the name looks like a cache"},
      {"proj/plain", "no rule at all"},
      {"displayonly", "a cleaner_display but no cleaner_cmd"},
      {"emptycmd", "an empty cleaner_cmd"},
      {"outsider", "a first word outside the allowed programs"},
      {"slashed", "a first word that is a path"},
      {"oddtier", "a tier that is none of the known ones"},
  };
  for (const auto& c : cases) make_cache(at(c.rel));
  scan();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_NE(node(c.rel), nullptr);
    clean_and_expect_trashed(c.rel, kTrashDetail);
  }
  EXPECT_FALSE(fs::exists(at("ran")));
  EXPECT_EQ(tool_log("args", "kestrin-outsider"), "<not run>");
  EXPECT_EQ(tool_log("args"), "<not run>");
}

TEST_F(CleanTest, AllowedCleanerThatIsNotInstalledFallsBackToTheTrash) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  make_cache(at("toolcache"));
  make_cache(at("nodisplay"));
  scan();
  for (const char* rel : {"toolcache", "nodisplay"}) clean_and_expect_trashed(rel, kTrashDetail);
}

TEST_F(CleanTest, OfficialCleanerRunsWithItsWordsAndTheAugmentedPath) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  install_tool("rm -r toolcache/a");
  make_cache(at("toolcache"));
  scan();
  const auto sizes = sizes_on_the_way("toolcache");
  const auto entries = state->counters.entries.load();
  ::setenv("KESTRIN_TEST_MARK", "kept", 1);
  // A cancel left over from an earlier scan must not cut the clean's rescan short.
  commands::cancel_scan(*state);

  auto outcome = clean("toolcache");
  ::unsetenv("KESTRIN_TEST_MARK");
  ASSERT_TRUE(outcome.ok()) << outcome.error();

  // Each word arrives as one argument, untouched by any shell.
  EXPECT_EQ(tool_log("args"), "clean\ntwo words\n$HOME\n*\na;b\n\n");
  EXPECT_EQ(tool_log("path"), cleaner::augmented_path({home.root(), {}, {}}));
  EXPECT_EQ(tool_log("mark"), "kept");
  EXPECT_EQ(tool_log("stdin"), "");
  EXPECT_EQ(tool_log("pwd"), "/\n");  // never the folder kestrin was started from

  // The folder is still there: it was rescanned, and shows what is left.
  const scanner::Node* left = node("toolcache");
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->children.size(), 1u);
  EXPECT_EQ(left->children[0].name, "b");
  const std::uint64_t freed = sizes.front() - left->size;
  EXPECT_GT(freed, 96u * 1024);
  EXPECT_EQ(outcome->dump(), ordered_json({{"freed", freed},
                                           {"reclaimed", freed},
                                           {"in_trash", 0},
                                           {"method", "official-cleaner"},
                                           {"detail", "tool clean"},
                                           {"trash_entry", nullptr}})
                                 .dump());
  const auto after = sizes_on_the_way("toolcache");
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], sizes[i] - freed);
  EXPECT_GT(state->counters.entries.load(), entries);  // the rescan counts what it meets
  EXPECT_TRUE(test::trash_entries(at("toolcache")).empty());
}

TEST_F(CleanTest, OfficialCleanerOutcomesAndHowTheTreeFollows) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  struct Case {
    const char* what;
    std::string body;
    // Checks the outcome; `old` is the item's former size.
    std::function<void(const ordered_json&, std::uint64_t old, const scanner::Node* now)> check;
  };
  const Case cases[] = {
      {"no cleaner_display: the words are the detail", "rm -r nodisplay/a nodisplay/b",
       [&](const ordered_json& o, std::uint64_t old, const scanner::Node* now) {
         EXPECT_EQ(o["detail"], tool + " purge --all");
         ASSERT_NE(now, nullptr);
         EXPECT_TRUE(now->children.empty());
         EXPECT_EQ(o["freed"], old - now->size);
       }},
      {"the folder is gone afterwards", "rm -r nodisplay",
       [&](const ordered_json& o, std::uint64_t old, const scanner::Node* now) {
         EXPECT_EQ(now, nullptr);
         EXPECT_EQ(o["freed"], old);
       }},
      {"a file is left in its place: a file node of any size",
       "rm -r nodisplay; echo x > nodisplay",
       [&](const ordered_json& o, std::uint64_t old, const scanner::Node* now) {
         ASSERT_NE(now, nullptr);
         EXPECT_FALSE(now->is_dir);
         EXPECT_EQ(now->name, "nodisplay");
         EXPECT_GT(now->size, 0u);
         EXPECT_EQ(o["freed"], old - now->size);
       }},
      {"a link is left in its place: measured, not followed",
       "rm -r nodisplay; ln -s \"$PWD/proj\" nodisplay",
       [&](const ordered_json& o, std::uint64_t old, const scanner::Node* now) {
         ASSERT_NE(now, nullptr);
         EXPECT_FALSE(now->is_dir);
         EXPECT_TRUE(now->children.empty());
         EXPECT_EQ(o["freed"], old - now->size);
       }},
      {"the folder grew: nothing freed", "head -c 1048576 /dev/urandom > nodisplay/b/more.bin",
       [&](const ordered_json& o, std::uint64_t old, const scanner::Node* now) {
         ASSERT_NE(now, nullptr);
         EXPECT_GT(now->size, old);
         EXPECT_EQ(o["freed"], 0);
       }},
      {"a chatty cleaner fills both pipes",
       "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 0",
       [&](const ordered_json& o, std::uint64_t, const scanner::Node*) {
         EXPECT_EQ(o["method"], "official-cleaner");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(at("nodisplay"), ignored);
    make_cache(at("nodisplay"));
    write_file(at("proj/keep.bin"), kib(256));
    install_tool(c.body);
    scan();
    const auto sizes = sizes_on_the_way("nodisplay");
    const auto proj = snapshot(at("proj"));

    auto outcome = clean("nodisplay");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["method"], "official-cleaner");
    const scanner::Node* now = node("nodisplay");
    c.check(outcome.value(), sizes.front(), now);
    const std::uint64_t new_size = now != nullptr ? now->size : 0;
    const auto after = sizes_on_the_way("nodisplay");
    for (std::size_t i = 1; i < after.size(); ++i)
      EXPECT_EQ(after[i], sizes[i] - sizes.front() + new_size) << "ancestor " << i;
    EXPECT_EQ(snapshot(at("proj")), proj);
    EXPECT_TRUE(test::trash_entries(at("nodisplay")).empty());
  }
}

// 300 characters: an invalid byte first (one U+FFFD), then one- to four-byte characters.
std::string long_error() {
  std::string out = "\xff";
  for (int i = 0; out.size() < 2000; ++i) out += (i % 3 == 0) ? "é" : (i % 3 == 1) ? "x" : "🦅";
  return out;
}

TEST_F(CleanTest, FailedCleanerFallsBackToTheTrashWithTheStartOfItsError) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  write_file(at("error.txt"), long_error());
  struct Case {
    const char* what;
    std::string body;
    std::string excerpt;
  };
  std::string expected = "\xEF\xBF\xBD";
  for (int i = 0; i < 199; ++i) expected += (i % 3 == 0) ? "é" : (i % 3 == 1) ? "x" : "🦅";
  const Case cases[] = {
      {"exit status 1 and a long error", "cat error.txt >&2; exit 1", expected},
      {"short error, its blank ends and line break dropped", "printf '  oops \\n' >&2; exit 3",
       "oops"},
      {"killed by a signal", "kill -9 $$", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_cache(at("toolcache"));
    install_tool(c.body);
    scan();
    clean_and_expect_trashed("toolcache",
                             "official cleaner failed (" + c.excerpt + "); moved to Trash instead");
  }
}

// How much more a flooding cleaner's clean may raise the peak memory than a quiet one's, in KiB.
// Under AddressSanitizer the allocator holds freed blocks back for a while and the peak counts
// their shadow too, so reading the flood raises it by some MiB that nothing keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kFloodSlackKib = 16384;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint64_t kFloodSlackKib = 16384;
#else
constexpr std::uint64_t kFloodSlackKib = 4096;
#endif
#else
constexpr std::uint64_t kFloodSlackKib = 4096;
#endif

// The process's peak resident memory so far (VmHWM), in KiB; 0 when it cannot be read.
std::uint64_t peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  return 0;
}

// What the address space of this process spans now (VmSize), in bytes.
std::uint64_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Started with KESTRIN_TEST_FLOOD_CHILD=HOME and KESTRIN_TEST_FLOOD_TOOL=NAME (by the test below),
// this binary scans HOME with the rules of these tests and cleans ~/toolcache, then ~/nodisplay,
// noting the peak memory after each; then, with its address space held to what it spans plus
// 64 MiB, it has ~/floodcache cleaned by cleaner::clean_item alone (the map's rescan would start
// scan threads, which a limit on the address space cannot tell from memory). It prints each
// outcome as JSON and exits before any test runs: a fresh process, so that its peak memory is its
// own and a memory limit ends nothing else.
const bool flood_child_ran = [] {
  const char* home = std::getenv("KESTRIN_TEST_FLOOD_CHILD");
  const char* tool = std::getenv("KESTRIN_TEST_FLOOD_TOOL");
  if (home == nullptr || tool == nullptr) return false;
  auto state = test::make_state(
      home, test_rules(tool, home) +
                test::rule_toml("~/floodcache",
                                "name = \"Flood\"\nwhat = \"w\"\nsafety = \"safe\"\n"
                                "cleaner_cmd = [\"" +
                                    std::string(tool) + "\", \"flood\"]\ncleaner_locate = [\"" +
                                    std::string(tool) + "\", \"where\", \"floodcache\"]"));
  test::store_scan(*state, home);
  ordered_json out = ordered_json::object();
  for (const char* rel : {"toolcache", "nodisplay"}) {
    auto outcome = commands::clean_path_command(*state, std::string(home) + "/" + rel);
    out[rel] = {{"outcome", outcome ? *outcome : ordered_json(outcome.error())},
                {"peak_kib", peak_memory_kib()}};
  }
  const std::string flooding = std::string(home) + "/floodcache";
  const rlimit limit{address_space_bytes() + (64u << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  auto done = cleaner::clean_item(flooding, state->map.rules.match_path(flooding), {home, {}, {}});
  out["floodcache"] = done ? ordered_json(done->detail) : ordered_json("error: " + done.error());
  std::cout << out.dump() << std::flush;
  std::_Exit(0);
}();

// Every entry below `root` (links not followed) with its kind, size and inode: equal listings
// mean that nothing was replaced, moved or changed in size.
std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out[fs::relative(it->path(), root).string()] = std::to_string(st.st_mode & S_IFMT) + " " +
                                                   std::to_string(st.st_size) + " " +
                                                   std::to_string(st.st_ino);
  }
  return out;
}

// A cleaner that writes 1.5 GB of text and NUL bytes to its standard error and fails, run by a
// child: its peak memory grows by less than kFloodSlackKib over a clean whose cleaner fails
// quietly, and with its address space held to 64 MiB more than it spans the cleaner's run still
// ends well (keeping the whole error there ended in std::bad_alloc). Each item goes to the Trash
// whole and the detail holds the start of what the cleaner wrote, without a control character.
TEST_F(CleanTest, AFloodingCleanerCostsNoMemoryAndItsDetailNoControlCharacters) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  const auto exe = platform::own_executable();
  ASSERT_TRUE(exe.has_value());
  for (const char* rel : {"toolcache", "nodisplay", "floodcache"}) make_cache(at(rel));
  // Quiet for ~/toolcache's command ("clean"), a flood for the others'.
  install_tool(
      "[ \"$1\" = clean ] && exit 1\n{ printf 'bad\\0thing\\033]0;t\\007\\r\\n'; yes xxxxxxx | "
      "tr '\\n' '\\0' | head -c 1500000000; } >&2\nexit 1");
  const std::string trash = at(".local/share/Trash");
  test::make_dirs(at(".local/share"));
  const auto before = listing(home.root());

  const test::Ran ran = test::run({*exe}, {{"KESTRIN_TEST_FLOOD_CHILD", home.root()},
                                           {"KESTRIN_TEST_FLOOD_TOOL", tool},
                                           {"HOME", home.root()},
                                           {"XDG_DATA_HOME", at(".local/share")}});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto out = ordered_json::parse(ran.out);
  const auto& quiet = out["toolcache"];
  const auto& flood = out["nodisplay"];
  ASSERT_TRUE(quiet["outcome"].is_object()) << quiet;
  ASSERT_TRUE(flood["outcome"].is_object()) << flood;
  EXPECT_EQ(quiet["outcome"]["detail"], "official cleaner failed (); moved to Trash instead");
  EXPECT_EQ(flood["outcome"]["method"], "trash");
  const std::string r = "\xEF\xBF\xBD";
  std::string excerpt = "bad" + r + "thing" + r + "]0;t" + r + "  ";
  for (std::size_t chars = 17; chars < 200; chars += 8) excerpt += "xxxxxxx" + r;
  excerpt = util::text::first_chars(excerpt, 200);
  const std::string detail = "official cleaner failed (" + excerpt + "); moved to Trash instead";
  EXPECT_EQ(flood["outcome"]["detail"], detail);
  EXPECT_EQ(out["floodcache"], detail);
  const auto quiet_peak = quiet["peak_kib"].get<std::uint64_t>();
  const auto flood_peak = flood["peak_kib"].get<std::uint64_t>();
  ASSERT_GT(quiet_peak, 0u);
  EXPECT_LT(flood_peak, quiet_peak + kFloodSlackKib) << "peak memory in KiB, quiet " << quiet_peak;

  // The items sit whole in the home's Trash, each with its record; nothing else changed.
  const std::map<std::string, std::string> trashed = {
      {"files/toolcache", "info/toolcache.trashinfo"},
      {"files/nodisplay", "info/nodisplay.trashinfo"},
      {"files/floodcache", "info/floodcache.trashinfo"}};
  for (const auto& [item, record] : trashed) {
    EXPECT_EQ(snapshot(trash + "/" + item), snapshot_of_cache()) << item;
    const auto info = test::read_file(trash + "/" + record);
    ASSERT_TRUE(info.has_value()) << record;
    EXPECT_NE(info->find("\nPath=" + home.root() + "/" + item.substr(6) + "\n"), std::string::npos)
        << *info;
  }
  std::size_t items = 0;
  std::size_t records = 0;
  for (const auto& e : fs::directory_iterator(trash + "/files")) items += e.exists();
  for (const auto& e : fs::directory_iterator(trash + "/info")) records += e.is_regular_file();
  EXPECT_EQ(items, trashed.size());
  EXPECT_EQ(records, trashed.size());
  auto now = listing(home.root());
  std::erase_if(now, [](const auto& e) {
    return e.first.starts_with("tool-") || e.first.starts_with(".local/share/Trash");
  });
  auto expected = before;
  std::erase_if(expected, [](const auto& e) {
    return e.first.starts_with("toolcache") || e.first.starts_with("nodisplay") ||
           e.first.starts_with("floodcache");
  });
  EXPECT_EQ(now, expected);
}

TEST_F(CleanTest, FailuresLeaveTheItemAndTheTreeAsTheyWere) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  make_cache(at("proj/Cache"));
  make_cache(at("toolcache"));
  install_tool("exit 0");  // replaced below; its folder is in the listing from the start
  scan();
  const auto disk = snapshot(home.root());
  const auto tree = tree_digest();

  {
    const test::TrashBlocker no_trash;
    auto no_move = clean("proj/Cache");
    ASSERT_FALSE(no_move.ok());
    EXPECT_TRUE(no_move.error().starts_with("couldn't move to Trash: ")) << no_move.error();
    EXPECT_GT(no_move.error().size(), std::string_view("couldn't move to Trash: ").size());

    install_tool("echo 'no network' >&2; exit 1");
    auto both_failed = clean("toolcache");
    ASSERT_FALSE(both_failed.ok());
    EXPECT_TRUE(
        both_failed.error().starts_with("cleaner failed (no network) and Trash move also failed: "))
        << both_failed.error();
  }
  // The fake cleaner left its logs; everything else is exactly as before.
  auto now = snapshot(home.root());
  std::erase_if(now, [](const auto& e) { return e.first.starts_with("tool-"); });
  auto expected = disk;
  expected[".local/bin/" + tool] = now[".local/bin/" + tool];
  EXPECT_EQ(now, expected);
  EXPECT_EQ(tree_digest(), tree);
  EXPECT_TRUE(test::trash_entries(at("proj/Cache")).empty());
}

TEST_F(CleanTest, AnItemSwappedAfterTheScanIsRefused) {
  test::TempTree aside;
  make_cache(at("proj/node_modules"));
  make_cache(at("proj/big"));
  make_cache(at("proj/Cache"));
  write_file(at("precious/thesis.txt"), "years of work");
  scan();
  // The folder becomes a link to another folder; a folder becomes a file; a folder is put aside
  // and another real folder, just like it, takes its name.
  fs::remove_all(at("proj/node_modules"));
  fs::create_symlink(at("precious"), at("proj/node_modules"));
  fs::remove_all(at("proj/big"));
  write_file(at("proj/big"), "now a file");
  fs::rename(at("proj/Cache"), aside / "Cache");
  make_cache(at("proj/Cache"));
  const auto before = snapshot(home.root());
  const auto tree = tree_digest();

  for (const char* rel : {"proj/node_modules", "proj/big", "proj/Cache"}) {
    auto outcome = clean(rel);
    ASSERT_FALSE(outcome.ok()) << rel;
    EXPECT_EQ(outcome.error(),
              "This item changed on disk since the scan — scan again before cleaning it.");
  }
  EXPECT_EQ(snapshot(home.root()), before);
  EXPECT_EQ(tree_digest(), tree);
  EXPECT_TRUE(test::trash_entries(at("proj/node_modules")).empty());
  EXPECT_TRUE(test::trash_entries(at("proj/Cache")).empty());
}

// Every way a clean can fail or be led astray, one after the other; then every byte is checked:
// what was not meant to move is where it was, nothing outside the scanned tree was touched, and
// what moved is in the Trash and goes back where its .trashinfo says it came from.
TEST_F(CleanTest, NothingIsLostOnAnyPath) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  test::TempTree outside;
  write_file(outside / "precious/thesis.txt", "years of work");
  write_file(outside / "lib/node_modules/dep/index.js", "outside the tree");
  make_cache(at("toolcache"));               // its cleaner fails: to the Trash instead
  make_cache(at("proj/Cache"));              // the Trash refuses it
  make_cache(at("proj/gone/Cache"));         // vanishes after the scan
  make_cache(at("proj/node_modules"));       // becomes a link to a folder outside: refused
  make_cache(at("proj2/lib/node_modules"));  // a folder above it becomes such a link
  make_cache(at("proj/plain"));              // nothing goes wrong
  write_file(at("proj/keep/notes.txt"), "keep me");
  install_tool("echo 'cleaner broke' >&2; exit 1");
  scan();

  // What happens to the disk after the scan, on purpose.
  fs::remove_all(at("proj/gone/Cache"));
  fs::remove_all(at("proj/node_modules"));
  fs::create_symlink(outside / "precious", at("proj/node_modules"));
  fs::rename(at("proj2/lib"), at("proj2/lib-moved"));
  fs::create_symlink(outside / "lib", at("proj2/lib"));
  const auto without_logs = [](std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& e) { return e.first.starts_with("tool-"); });
    return files;
  };
  const auto home_before = without_logs(snapshot(home.root()));
  const auto outside_before = snapshot(outside.root());

  {
    const test::TrashBlocker no_trash;
    auto refused = clean("proj/Cache");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("couldn't move to Trash: ")) << refused.error();
  }
  auto vanished = clean("proj/gone/Cache");
  ASSERT_FALSE(vanished.ok());
  EXPECT_TRUE(vanished.error().starts_with("couldn't move to Trash: ")) << vanished.error();
  for (const char* rel : {"proj2/lib/node_modules", "proj/node_modules"}) {
    auto led_outside = clean(rel);
    ASSERT_FALSE(led_outside.ok()) << rel;
    EXPECT_EQ(led_outside.error(),
              "This item changed on disk since the scan — scan again before cleaning it.");
  }

  struct Moved {
    std::string rel;
    std::string detail;
  };
  const Moved moved[] = {
      {"toolcache", "official cleaner failed (cleaner broke); moved to Trash instead"},
      {"proj/plain", std::string(kTrashDetail)},
  };
  for (const auto& m : moved) {
    auto outcome = clean(m.rel);
    ASSERT_TRUE(outcome.ok()) << m.rel << ": " << outcome.error();
    EXPECT_EQ(outcome.value()["detail"], m.detail) << m.rel;
  }

  // Only the moved items left the home; the outside is as it was.
  auto expected = home_before;
  for (const auto& m : moved)
    std::erase_if(expected, [&](const auto& e) {
      return e.first == m.rel || e.first.starts_with(m.rel + "/");
    });
  EXPECT_EQ(without_logs(snapshot(home.root())), expected);
  EXPECT_EQ(snapshot(outside.root()), outside_before);

  // Each moved item is in the Trash once, and put back by its .trashinfo the home is whole again.
  const auto path_line = [](const std::string& info) {
    const std::size_t start = info.find("\nPath=") + 6;
    return info.substr(start, info.find('\n', start) - start);
  };
  for (const auto& m : moved) {
    const auto entries = test::trash_entries(at(m.rel));
    ASSERT_EQ(entries.size(), 1u) << m.rel;
    const std::string original = path_line(entries[0].info);  // plain names: nothing escaped
    EXPECT_EQ(original, at(m.rel));
    fs::rename(entries[0].item, original);
    fs::remove(test::trash_folder() + "/info/" + fs::path(entries[0].item).filename().string() +
               ".trashinfo");
  }
  EXPECT_EQ(without_logs(snapshot(home.root())), home_before);
  EXPECT_EQ(snapshot(outside.root()), outside_before);
}

TEST_F(CleanTest, TheTreeIsFreeWhileACleanerRuns) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  // The cleaner says it started, then waits (at most a minute) to be let go.
  install_tool(
      "touch started; i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.1; "
      "i=$((i+1)); done; rm -r toolcache/a");
  make_cache(at("toolcache"));
  scan();

  auto cleaning = std::async(std::launch::async, [&] { return clean("toolcache"); });
  ASSERT_TRUE(test::eventually([&] { return fs::exists(at("started")); }, std::chrono::minutes(1)))
      << "the cleaner never started";
  // A view reads the tree, and a finishing scan could store a new one, while the program runs.
  auto explaining = std::async(
      std::launch::async, [&] { return commands::explain_command(state->map, at("toolcache")); });
  auto storing =
      std::async(std::launch::async, [&] { return state->map.stored.write()->tree.has_value(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const bool explained = explaining.wait_until(deadline) == std::future_status::ready;
  const bool stored = storing.wait_until(deadline) == std::future_status::ready;
  write_file(at("go"), "");
  ASSERT_TRUE(explained) << "explain waited for the cleaner";
  ASSERT_TRUE(stored) << "the tree's write lock waited for the cleaner";
  EXPECT_TRUE(explaining.get().ok());
  auto outcome = cleaning.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value()["method"], "official-cleaner");
}

TEST_F(CleanTest, ACleanerPastItsTimeLimitIsEndedAndTheItemGoesToTheTrash) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  install_tool("echo 'still working' >&2; sleep 60");
  make_cache(at("toolcache"));
  scan();
  const auto disk = snapshot(at("toolcache"));
  cleaner::CleanGuards guards;
  guards.time_limit = std::chrono::milliseconds(300);

  const auto done = cleaner::clean_item(
      at("toolcache"), state->map.rules.match_path(at("toolcache")), {home.root(), {}, {}}, guards);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->method, cleaner::Method::trash);
  EXPECT_EQ(done->detail,
            "official cleaner failed (did not finish within 300 ms); moved to Trash "
            "instead");
  const auto entries = test::trash_entries(at("toolcache"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(snapshot(entries[0].item), disk);
}

// What the cleaner's program answers when asked where it cleans decides whether its command runs:
// only a full path that is the item or lies inside it, links followed. Everything else sends the
// item to the Trash, and the command never starts. (The tool stands in for one that answers so;
// the real tools' own answers are in clean_locate_test.cpp.)
TEST_F(CleanTest, TheCommandRunsOnlyWhereItsProgramSaysItCleans) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  // The program by the first word of the rule's cleaner_display, "tool clean".
  const std::string cannot = "tool could not say which folder it cleans; moved to Trash instead";
  const auto elsewhere = [&](const std::string& shown) {
    return "tool cleans another folder here (" + shown + "); moved to Trash instead";
  };
  struct Case {
    const char* what;
    std::string where;   // the tool's answer, as shell words run in the home
    std::string detail;  // empty: the command runs
  };
  const Case cases[] = {
      {"the item itself, with blanks around", "printf '  %s \\r\\nmore\\n' \"$PWD/toolcache\"", ""},
      {"a folder inside it", "printf '%s\\n' \"$PWD/toolcache/a\"", ""},
      {"a link that leads into it", "ln -sfn toolcache to-it; printf '%s\\n' \"$PWD/to-it\"", ""},
      {"the folder above it", "printf '%s\\n' \"$PWD\"", elsewhere("~")},
      {"a link that leads out of it", "ln -sfn proj from-it; printf '%s\\n' \"$PWD/from-it\"",
       elsewhere("~/from-it")},
      {"a folder that is not there", "printf '%s\\n' \"$PWD/toolcache-gone\"",
       elsewhere("~/toolcache-gone")},
      {"a name that is not UTF-8", "printf '%s/x\\377y\\n' \"$PWD\"",
       elsewhere("~/x\xEF\xBF\xBDy")},
      {"a relative path", "echo toolcache", cannot},
      {"nothing", "true", cannot},
      {"a failure, with a path", "printf '%s\\n' \"$PWD/toolcache\"; exit 2", cannot},
      {"a flood with no end of line", "head -c 1000000 /dev/zero | tr '\\0' /", cannot},
      {"no answer within the time limit", "sleep 60", cannot},
  };
  cleaner::CleanGuards guards;
  guards.locate_time_limit = std::chrono::milliseconds(300);
  write_file(at("proj/keep.txt"), "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(at("tool-" + tool + ".args"), ignored);
    make_cache(at("toolcache"));
    install_tool("rm -r toolcache/a", {}, c.where);
    const auto disk = snapshot(at("toolcache"));
    const auto proj = snapshot(at("proj"));

    const auto done =
        cleaner::clean_item(at("toolcache"), state->map.rules.match_path(at("toolcache")),
                            {home.root(), {}, {}}, guards);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(snapshot(at("proj")), proj);
    if (c.detail.empty()) {
      EXPECT_EQ(done->method, cleaner::Method::owner_command);
      EXPECT_FALSE(fs::exists(at("toolcache/a")));
      EXPECT_TRUE(test::trash_entries(at("toolcache")).empty());
      fs::remove_all(at("toolcache"));
      continue;
    }
    EXPECT_EQ(done->method, cleaner::Method::trash);
    EXPECT_EQ(done->detail, c.detail);
    EXPECT_EQ(tool_log("args"), "<not run>");
    const auto entries = test::trash_entries(at("toolcache"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(snapshot(entries[0].item), disk);
    fs::remove_all(entries[0].item);
    fs::remove(test::trash_folder() + "/info/" + fs::path(entries[0].item).filename().string() +
               ".trashinfo");
  }
}

// Python is started in "/" and told not to put its working folder on the module path.
TEST_F(CleanTest, PythonCleanersNeverImportFromTheFolderTheyStartIn) {
  if (!platform::find_program("python3", {home.root(), {}, {}})) GTEST_SKIP() << "no python3 here";
  auto app_state = test::make_state(
      home.root(),
      test::rule_toml(
          "~/pycache",
          "name = \"Py\"\nwhat = \"For tests.\"\nsafety = \"safe\"\n"
          "cleaner_cmd = [\"python3\", \"-c\", \"import os, sys; "
          "open(os.environ['KESTRIN_PY_LOG'], 'w').write(os.getcwd() + ' ' + "
          "str(sys.flags.safe_path) + ' ' + str('' in sys.path))\"]\n"
          "cleaner_locate = [\"python3\", \"-c\", \"import sys; print(sys.argv[1])\", \"" +
              at("pycache") + "\"]"));
  make_cache(at("pycache"));
  test::store_scan(*app_state, home.root());
  ::setenv("KESTRIN_PY_LOG", at("py.log").c_str(), 1);
  auto outcome = commands::clean_path_command(*app_state, at("pycache"));
  ::unsetenv("KESTRIN_PY_LOG");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value()["method"], "official-cleaner");
  EXPECT_EQ(test::read_file(at("py.log")).value_or(""), "/ True False");
}

// The clean as the page runs it: a job beside the command thread. While a cleaner that would run
// for a minute works, the other commands answer and a second clean is refused; Stop ends the
// cleaner and everything it started, moves nothing and still corrects the map.
TEST_F(CleanTest, AJobThatIsStoppedEndsItsCleanerAndMovesNothing) {
  if (tool.empty()) GTEST_SKIP() << "every allowed cleaner name is installed system-wide";
  install_tool("rm -r toolcache/a; sleep 60 & echo $! > child; wait");
  make_cache(at("toolcache"));
  make_cache(at("proj/Cache"));
  scan();
  const auto sizes = sizes_on_the_way("toolcache");
  const commands::AppHandle app{std::move(state), std::make_shared<test::RecordingSink>()};
  auto& events = test::recorder(app);
  const auto call = [&](const std::string& command, const nlohmann::json& args) {
    // Guarded: a command that waits for the cleaner fails the test instead of hanging it.
    auto reply =
        std::async(std::launch::async, [&] { return commands::dispatch(app, command, args); });
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << command << " waited for the cleaner";
    return reply.get();
  };

  const auto started = call("clean_path", {{"path", at("toolcache")}});
  ASSERT_EQ(started.kind, commands::CommandReply::Kind::ok) << started.error;
  EXPECT_TRUE(started.value.is_null());
  ASSERT_TRUE(test::eventually([&] { return fs::exists(at("child")); }, std::chrono::seconds(30)));
  std::string child = test::read_file(at("child")).value_or("");
  child.erase(child.find_last_not_of('\n') + 1);

  EXPECT_EQ(call("subtree", {{"path", home.root()}, {"depth", 1}, {"top", 8}}).kind,
            commands::CommandReply::Kind::ok);
  EXPECT_EQ(call("explain", {{"path", at("proj/Cache")}}).kind, commands::CommandReply::Kind::ok);
  const auto second = call("clean_path", {{"path", at("proj/Cache")}});
  EXPECT_EQ(second.error, "a clean is already running");
  EXPECT_TRUE(events.events().empty());

  EXPECT_EQ(call("cancel_clean", nlohmann::json::object()).kind, commands::CommandReply::Kind::ok);
  ASSERT_TRUE(events.wait_until([](const auto& all) { return !all.empty(); }));
  const auto outcome = events.events();
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0].name, "clean-error");
  EXPECT_EQ(outcome[0].payload, std::string(cleaner::kCleanStopped));
  EXPECT_FALSE(app.state->cleaning.load());
  const auto child_state = [&] {
    const std::string stat = test::read_file("/proc/" + child + "/stat").value_or("");
    const std::size_t after_name = stat.rfind(')');
    return after_name == std::string::npos ? 'X' : stat.at(after_name + 2);
  };
  // The kill is sent before the outcome; the child may take a moment to act on it.
  EXPECT_TRUE(test::eventually(
      [&] {
        const char now = child_state();
        return now == 'X' || now == 'Z';
      },
      std::chrono::seconds(30)))
      << "the cleaner's child still runs";

  // Nothing went to the Trash; what the cleaner removed before it was stopped left the map.
  EXPECT_TRUE(test::trash_entries(at("toolcache")).empty());
  EXPECT_TRUE(fs::exists(at("toolcache/b/three.bin")));
  const auto left = call("subtree", {{"path", at("toolcache")}, {"depth", 1}, {"top", 8}});
  ASSERT_EQ(left.kind, commands::CommandReply::Kind::ok) << left.error;
  EXPECT_LT(left.value["size"].get<std::uint64_t>(), sizes.front());
  EXPECT_EQ(left.value["children"].size(), 1u);

  // The next clean runs again.
  const auto next = test::clean_and_wait(app, at("proj/Cache"));
  ASSERT_EQ(next.kind, commands::CommandReply::Kind::ok) << next.error;
  EXPECT_EQ(next.value["method"], "trash");
}

TEST_F(CleanTest, ALargeFileNodeGoesToTheTrashWhole) {
  const std::string big = at("proj/disk image.iso");
  write_file(big, "");
  const int fd = ::open(big.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const int allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(scanner::kLargeFileBytes));
  ::close(fd);
  if (allocated != 0) GTEST_SKIP() << "this file system cannot allocate without writing";
  scan();
  const scanner::Node* file = node("proj/disk image.iso");
  ASSERT_NE(file, nullptr);
  ASSERT_FALSE(file->is_dir);

  clean_and_expect_trashed("proj/disk image.iso", kTrashDetail);
  const auto entries = test::trash_entries(big);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(fs::file_size(entries.front().item), scanner::kLargeFileBytes);
}

// Moving the folder that holds the Trash into the Trash cannot work; it must fail and leave
// everything where it was.
TEST(CleanTrashHolder, IsRefusedAndKeptWhole) {
  const std::string kProtected = "This location is protected — Kestrin never one-click cleans it.";
  const std::string home = test::process_home();
  const std::string holder = home + "/.local/share";
  write_file(test::trash_folder() + "/files/earlier.txt", "trashed before");
  test::make_dirs(test::trash_folder() + "/info");
  write_file(holder + "/app/data.txt", "app data");
  make_cache(test::trash_folder() + "/files/old-folder");
  auto state = test::make_state(home);
  test::store_scan(*state, home);
  const auto disk = snapshot(holder);

  // What is in the Trash already is neither offered nor cleaned again.
  const std::string trashed = test::trash_folder() + "/files/old-folder";
  const auto explained = commands::explain_command(state->map, trashed);
  ASSERT_TRUE(explained.ok()) << explained.error();
  EXPECT_EQ(explained.value()["cleanable"], false);
  const auto again = commands::clean_path_command(*state, trashed);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "This is in the Trash already — empty the Trash to free its space.");

  // The Trash's holder is application data as a whole, protected; the Trash folder itself is
  // never handed to the Trash.
  auto outcome = commands::clean_path_command(*state, holder);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kProtected);
  outcome = commands::clean_path_command(*state, test::trash_folder());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(),
            "This is a Trash folder — empty it from the file manager to free its space.");
  EXPECT_EQ(snapshot(holder), disk);
}

// explain offers a clean exactly where clean_path would not refuse it, for every kind of Trash
// folder (the home's, a volume's .Trash-0, .Trash-1000 and .Trash, the per-user .Trash/1000),
// what lies in each, and a folder that holds some: a refused clean changes nothing, an allowed one
// takes the item whole into the home's Trash with its record. Here ~/.Trash, named by the macOS
// rules as a safe place, reads as a volume's Trash on Linux.
TEST(CleanAndExplain, AgreeOnEveryTrashFolder) {
  const std::string home = test::process_home();
  const std::string trash = test::trash_folder();
  const std::string kTrashItself =
      "This is a Trash folder — empty it from the file manager to free its space.";
  const std::string kInTrash = "This is in the Trash already — empty the Trash to free its space.";
  make_cache(trash + "/files/agree-old");
  write_file(trash + "/info/agree-old.trashinfo", "[Trash Info]\nPath=/x/agree-old\n");
  const std::string vol = home + "/agree-volume";
  for (const std::string& t :
       {home + "/.Trash/1000", vol + "/.Trash-0", vol + "/.Trash-1000", vol + "/.Trash/1000"}) {
    make_cache(t + "/files/item");
    write_file(t + "/info/item.trashinfo", "[Trash Info]\nPath=/x/item\n");
  }
  make_cache(vol + "/data");
  const auto explain_and_clean = [](commands::AppState& state, const std::string& path) {
    const auto explained = commands::explain_command(state.map, path);
    EXPECT_TRUE(explained.ok()) << path << ": " << explained.error();
    const bool cleanable = explained.ok() && explained.value()["cleanable"].get<bool>();
    auto cleaned = commands::clean_path_command(state, path);
    EXPECT_EQ(cleanable, cleaned.ok()) << path << ": " << (cleaned ? "" : cleaned.error());
    return cleaned;
  };

  auto state = test::make_state(home);
  test::store_scan(*state, home);
  struct Refused {
    std::string path;
    std::string error;
  };
  const std::vector<Refused> refused = {
      {home, "can't clean the scan root itself"},
      {trash, kTrashItself},  // no rule here empties it
      {trash + "/files", kInTrash},
      {trash + "/files/agree-old", kInTrash},
      {trash + "/info", kInTrash},
      {home + "/.Trash", kTrashItself},
      {home + "/.Trash/1000", kInTrash},
      {home + "/.Trash/1000/files/item", kInTrash},
      {vol + "/.Trash-0", kTrashItself},
      {vol + "/.Trash-0/files", kInTrash},
      {vol + "/.Trash-0/files/item/a", kInTrash},
      {vol + "/.Trash-1000", kTrashItself},
      {vol + "/.Trash-1000/info", kInTrash},
      {vol + "/.Trash", kTrashItself},
      {vol + "/.Trash/1000", kInTrash},
  };
  const auto disk = listing(home);
  for (const auto& c : refused) {
    const auto cleaned = explain_and_clean(*state, c.path);
    ASSERT_FALSE(cleaned.ok()) << c.path;
    EXPECT_EQ(cleaned.error(), c.error) << c.path;
  }
  EXPECT_EQ(listing(home), disk);

  // A folder that holds Trash folders goes to the Trash whole, records and all.
  const auto holder = snapshot(vol);
  const auto moved = explain_and_clean(*state, vol);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["method"], "trash");
  const auto entries = test::trash_entries(vol);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(snapshot(entries.front().item), holder);
  auto now = listing(home);
  auto expected = disk;
  for (auto* l : {&now, &expected})
    std::erase_if(*l, [](const auto& e) {
      return e.first.starts_with("agree-volume") || e.first.starts_with(".local/share/Trash");
    });
  EXPECT_EQ(now, expected);

  // With a rule whose own command empties the home's Trash, both offer and run it.
  if (platform::find_program("python3", {home, {}, {}})) {
    auto emptying = test::make_state(
        home, test::rule_toml("~/.local/share/Trash",
                              "name = \"Trash\"\nwhat = \"w\"\nsafety = \"caution\"\n"
                              "cleaner_cmd = [\"python3\", \"-c\", \"import shutil, os; "
                              "shutil.rmtree('" +
                                  trash + "/files/agree-old'); os.remove('" + trash +
                                  "/info/agree-old.trashinfo')\"]\ncleaner_empties_trash = true"));
    test::store_scan(*emptying, home);
    const auto emptied = explain_and_clean(*emptying, trash);
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    EXPECT_EQ(emptied.value()["method"], "official-cleaner");
    EXPECT_FALSE(fs::exists(trash + "/files/agree-old"));
  }
  fs::remove_all(home + "/.Trash");
  fs::remove_all(entries.front().item);
  for (const auto& e : fs::directory_iterator(trash + "/info"))
    if (e.path().filename().string().starts_with("agree-")) fs::remove(e.path());
  fs::remove_all(trash + "/files/agree-old");
}

// The Trash as a whole is emptied by its rule's own command, never moved anywhere; a command that
// ends well but leaves the Trash as it was is a failure. (The command here stands in for the
// desktop's, which would reach the Trash of the session, not this test's.)
TEST(CleanTheTrash, ByItsOwnCommandAndOnlyWhenItEmptiedSomething) {
  if (!platform::find_program("python3", {test::process_home(), {}, {}}))
    GTEST_SKIP() << "no python3";
  const std::string& home = test::process_home();
  const std::string trash = test::trash_folder();
  const auto trash_rules = [](const std::string& code) {
    return test::rule_toml("~/.local/share/Trash",
                           "name = \"Trash\"\nwhat = \"w\"\nsafety = \"caution\"\n"
                           "cleaner_display = \"empty it\"\n"
                           "cleaner_cmd = [\"python3\", \"-c\", \"" +
                               code + "\"]\ncleaner_empties_trash = true") +
           test::rule_toml("~/.local/share/Trash/files",
                           "name = \"Trashed\"\nwhat = \"w\"\nsafety = \"system\"") +
           test::rule_toml("~/junk", "name = \"Junk\"\nwhat = \"w\"\nsafety = \"safe\"");
  };
  const std::string empties =
      "import os, shutil; t = os.environ['KESTRIN_TEST_TRASH']; "
      "[shutil.rmtree(os.path.join(t, d, n)) if os.path.isdir(os.path.join(t, d, n)) "
      "else os.remove(os.path.join(t, d, n)) for d in ('files', 'info') "
      "for n in os.listdir(os.path.join(t, d))]";
  make_cache(trash + "/files/old-folder");
  write_file(trash + "/info/old-folder.trashinfo", "[Trash Info]\n");
  ::setenv("KESTRIN_TEST_TRASH", trash.c_str(), 1);

  // A command that empties nothing: refused as a failure, and the Trash is as it was.
  auto idle = test::make_state(home, trash_rules("pass"));
  make_cache(home + "/junk");
  test::store_scan(*idle, home);
  // What a clean moves to the Trash is still on the disk: the map's Trash grows by it.
  const auto size_in_map = [&](const auto& state, const std::string& p) {
    const auto held = state->map.stored.read();
    const auto* tree = &held->tree;
    const scanner::Node* node = scanner::find_node(**tree, home, p);
    return node != nullptr ? node->size : 0;
  };
  const std::uint64_t junk = size_in_map(idle, home + "/junk");
  const std::uint64_t trash_before = size_in_map(idle, trash);
  ASSERT_GT(junk, 0u);
  const auto moved = commands::clean_path_command(*idle, home + "/junk");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["method"], "trash");
  EXPECT_GE(size_in_map(idle, trash), trash_before + junk);
  const auto explained = commands::explain_command(idle->map, trash);
  ASSERT_TRUE(explained.ok()) << explained.error();
  EXPECT_EQ(explained.value()["cleanable"], true);
  EXPECT_EQ(explained.value()["cleaner_runs"], true);
  const auto found = map::find_reclaimable(idle->map);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->trash.has_value());
  EXPECT_EQ(found->trash->path, trash);
  const auto before = snapshot(trash);
  const auto refused = commands::clean_path_command(*idle, trash);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "The Trash was not emptied — its command ended without removing anything. Empty it "
            "from the file manager.");
  EXPECT_EQ(snapshot(trash), before);

  // One that empties it: freed, and nothing is left to offer.
  auto state = test::make_state(home, trash_rules(empties));
  test::store_scan(*state, home);
  const auto outcome = commands::clean_path_command(*state, trash);
  ::unsetenv("KESTRIN_TEST_TRASH");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value()["method"], "official-cleaner");
  EXPECT_GT(outcome.value()["freed"].get<std::uint64_t>(), 64u * 1024);
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
  const auto after = map::find_reclaimable(state->map);
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->trash.has_value());
}

const std::string kProtected = "This location is protected — Kestrin never one-click cleans it.";
const std::string kYourData =
    "This is your data or system-managed — clean it manually if you're sure.";
const std::string kDotted =
    "can't clean a path written with \".\" or \"..\" — pick the item in the map";

// On an account that never used its Trash, the move makes ~/.local/share/Trash and the folders
// above it: they join the map, so what went to the Trash shows there (and can be emptied) at once.
TEST(CleanIntoANewTrash, TheTrashJoinsTheMap) {
  const std::string& home = test::process_home();
  std::filesystem::remove_all(home + "/.local");
  auto state = test::make_state(
      home, test::rule_toml("~/junk", "name = \"Junk\"\nwhat = \"w\"\nsafety = \"safe\""));
  make_cache(home + "/junk");
  test::store_scan(*state, home);
  const auto in_map = [&](const std::string& p) -> std::optional<std::uint64_t> {
    const auto held = state->map.stored.read();
    const auto* tree = &held->tree;
    const scanner::Node* node = scanner::find_node(**tree, home, p);
    return node != nullptr ? std::optional(node->size) : std::nullopt;
  };
  ASSERT_FALSE(in_map(home + "/.local"));
  const std::uint64_t junk = *in_map(home + "/junk");
  const std::uint64_t before = *in_map(home);

  const auto moved = commands::clean_path_command(*state, home + "/junk");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["method"], "trash");
  ASSERT_TRUE(std::filesystem::exists(test::trash_folder()));
  EXPECT_FALSE(in_map(home + "/junk"));
  const auto trash = in_map(test::trash_folder());
  ASSERT_TRUE(trash);
  EXPECT_GE(*trash, junk);
  // The home holds what it held, and the new folders' own blocks, as du counts them.
  EXPECT_EQ(*in_map(home), test::du_folders(home).at(home));
  EXPECT_GE(*in_map(home), before);
  std::filesystem::remove_all(home + "/.local");
  test::make_dirs(home + "/.local/share");
}

// A scan of a folder written with ".." or reached through a link is stored under the folder's
// real path, and no clean reaches anything but the item picked.
TEST(CleanAfterAScanOfAnOddlyWrittenFolder, TouchesOnlyWhatWasPicked) {
  test::TempTree home, outside;
  make_cache(home / "x/Cache");
  make_cache(home / "proj/Cache");
  write_file(home / "Documents/thesis.txt", "years of work");
  make_cache(outside / "deep/inner/Cache");
  make_cache(outside / "deep/Cache");
  fs::create_symlink(outside / "deep/inner", home / "link");
  const commands::AppHandle app = test::make_app(home.root());
  const auto home_before = snapshot(home.root());
  const auto outside_before = snapshot(outside.root());
  const auto clean = [&](const std::string& p) { return test::clean_and_wait(app, p); };

  // ".." over a real folder: the home itself.
  EXPECT_EQ(test::scan_through_the_table(app, home / "x/.."), home.root());
  EXPECT_EQ(clean(home / "x/../Documents").error, kDotted);
  EXPECT_EQ(clean(home / "x/../proj/Cache").error, kDotted);
  EXPECT_EQ(clean(home / "Documents").error, kProtected);

  // ".." over a link: the folder above the link's target, outside the home.
  EXPECT_EQ(test::scan_through_the_table(app, home / "link/.."), outside / "deep");
  EXPECT_EQ(clean(home / "link/../Cache").error, kDotted);
  EXPECT_EQ(clean(home / "link/../Documents").error, kDotted);
  const auto moved = clean(outside / "deep/Cache");
  ASSERT_EQ(moved.kind, commands::CommandReply::Kind::ok) << moved.error;

  // Byte for byte: only the picked folder left, and it sits whole in the Trash.
  EXPECT_EQ(snapshot(home.root()), home_before);
  auto expected = outside_before;
  std::erase_if(expected, [](const auto& e) { return e.first.starts_with("deep/Cache"); });
  EXPECT_EQ(snapshot(outside.root()), expected);
  const auto entries = test::trash_entries(outside / "deep/Cache");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(snapshot(entries[0].item), snapshot_of_cache());
}

// Some systems reach the home through a link (/home -> /var/home): the tree holds the real path,
// and the rules and the protected places still apply to it.
TEST(CleanInAHomeReachedThroughALink, KeepsTheRulesAndTheProtectedPlaces) {
  test::TempTree base;
  const std::string real_home = base / "var/home/ann";
  write_file(real_home + "/Documents/thesis.txt", "years of work");
  write_file(real_home + "/mine/data.txt", "my data");
  make_cache(real_home + "/proj/Cache");
  fs::create_symlink(base / "var/home", base / "home");
  const std::string given = base / "home/ann";
  const commands::AppHandle app{
      test::make_state(given, test::rule_toml("~/mine",
                                              "name = \"Mine\"\nwhat = \"Mine.\"\n"
                                              "safety = \"your-files\"\n")),
      std::make_shared<test::RecordingSink>()};
  EXPECT_EQ(app.state->map.home_real, real_home);
  EXPECT_EQ(test::scan_through_the_table(app, given), real_home);
  const auto before = snapshot(base.root());

  struct Case {
    std::string rel;
    bool is_protected;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"", true, "can't clean the scan root itself"},
      {"Documents", true, kProtected},
      {"mine", false, kYourData},
  };
  for (const auto& c : cases) {
    const std::string item = c.rel.empty() ? real_home : real_home + "/" + c.rel;
    const auto explained = commands::dispatch(app, "explain", {{"path", item}});
    ASSERT_EQ(explained.kind, commands::CommandReply::Kind::ok) << c.rel << ": " << explained.error;
    EXPECT_EQ(explained.value["protected"], c.is_protected) << c.rel;
    EXPECT_EQ(explained.value["cleanable"], false) << c.rel;
    EXPECT_EQ(test::clean_and_wait(app, item).error, c.refusal) << c.rel;
  }
  EXPECT_EQ(commands::dispatch(app, "explain", {{"path", real_home + "/mine"}}).value["title"],
            "Mine");
  EXPECT_EQ(snapshot(base.root()), before);
  EXPECT_TRUE(test::trash_entries(real_home + "/Documents").empty());

  // An unruled folder there still cleans as usual.
  const auto moved = test::clean_and_wait(app, real_home + "/proj/Cache");
  ASSERT_EQ(moved.kind, commands::CommandReply::Kind::ok) << moved.error;
  EXPECT_EQ(test::trash_entries(real_home + "/proj/Cache").size(), 1u);
}

// The page receives the records through the command table, as text: their keys must arrive in
// their documented order.
TEST(CleanThroughTheCommandTable, RecordsKeepTheirKeyOrder) {
  test::TempTree home;
  write_file(home / "proj/Cache/a.bin", kib(8));
  const commands::AppHandle app = test::make_app(home.root());
  test::store_scan(*app.state, home.root());
  const std::string item = home / "proj/Cache";

  const auto explained = commands::dispatch(app, "explain", {{"path", item}});
  ASSERT_EQ(explained.kind, commands::CommandReply::Kind::ok) << explained.error;
  std::vector<std::string> keys;
  for (const auto& [key, value] : explained.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, test::explanation_keys());
  const auto size = explained.value["size"].get<std::uint64_t>();

  // The outcome arrives as the "clean-done" event, as sent.
  const auto cleaned = test::clean_and_wait(app, item);
  ASSERT_EQ(cleaned.kind, commands::CommandReply::Kind::ok) << cleaned.error;
  EXPECT_EQ(
      cleaned.value.dump(),
      "{\"freed\":" + std::to_string(size) + ",\"reclaimed\":0,\"in_trash\":" +
          std::to_string(size) + ",\"method\":\"trash\",\"detail\":\"" + std::string(kTrashDetail) +
          "\",\"trash_entry\":" + ordered_json(test::trash_entries(item).at(0).item).dump() + "}");

  const auto again = commands::dispatch(app, "clean_path", {{"path", item}});
  EXPECT_EQ(again.kind, commands::CommandReply::Kind::failed);
  EXPECT_EQ(again.error, "path not in tree");
}

// As an unprivileged user (the tests run as root, which no permission bit stops), through a
// real scan job: a folder that cannot be opened is marked, said to be unreadable whatever its
// rule, never cleaned and never offered; the count of what could not be read outlives the scan;
// and a scan of such a folder as the root ends with its error instead of an empty map.
TEST(CleanAnUnreadableFolder, IsRefusedAndNeverOffered) {
  test::TempTree home;
  for (const char* project : {"old", "proj"}) {
    home.dir(project);
    home.dir(std::string(project) + "/__pycache__");
    home.file(std::string(project) + "/__pycache__/m.pyc", 20'000);
  }
  ASSERT_EQ(::chmod((home / "old/__pycache__").c_str(), 0), 0);
  // The child runs a copy of this binary that the unprivileged user can reach, kept apart from
  // the home it scans.
  test::TempTree bin;
  const std::string exe = bin / "unreadable-child";
  fs::copy_file("/proc/self/exe", exe);
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  const auto before = test::listing(home.root());
  const test::Ran ran =
      test::run({exe}, {{"KESTRIN_TEST_UNREADABLE_CHILD", home.root()}}, test::As::nobody);
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto out = nlohmann::json::parse(ran.out);
  EXPECT_EQ(test::listing(home.root()), before);

  EXPECT_EQ(out["scan"]["name"], "scan-done") << out;
  EXPECT_EQ(out["info"]["ok"]["errors"], 1) << out;
  const nlohmann::json& old = out["view"]["ok"];
  ASSERT_EQ(old["children"].size(), 1u) << old;
  const nlohmann::json& closed = old["children"][0];
  EXPECT_EQ(closed["unreadable"], true);
  EXPECT_EQ(closed["tier"], "unknown");  // not the rule's "safe": nobody knows what it holds
  EXPECT_EQ(closed["rule_name"], "Can't be read by your account");
  EXPECT_EQ(closed["children"], nlohmann::json::array());
  EXPECT_EQ(old["unreadable"], false);

  const nlohmann::json& explained = out["explain"]["ok"];
  EXPECT_EQ(explained["what"], "Can't be read by your account") << out["explain"];
  EXPECT_EQ(explained["tier"], "unknown");
  EXPECT_EQ(explained["cleanable"], false);
  EXPECT_EQ(explained["from_rule"], false);
  EXPECT_EQ(out["clean"]["err"],
            "This folder can't be read by your account — Kestrin never cleans what it could not "
            "look inside.");

  std::vector<std::string> offered;
  for (const auto& item : out["reclaimable"]["ok"]["items"]) offered.push_back(item["path"]);
  EXPECT_EQ(offered, std::vector<std::string>{home / "proj/__pycache__"}) << out["reclaimable"];

  EXPECT_EQ(out["start_closed"], nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(out["closed"], nlohmann::json({{"name", "scan-error"},
                                           {"payload",
                                            "Your account is not allowed to open that folder "
                                            "(Permission denied, os error 13)"}}));
}

// One list for owners and cleaners: this system's folders, the home's written out (invalid UTF-8
// replaced), then the folders of the user's PATH that pass (programs_test.cpp has each refusal).
TEST(AugmentedPath, ThisSystemsFoldersThenThoseOfTheUsersPath) {
  test::TempTree t;
  t.dir("tools");
  t.dir("tools/bin");
  const std::string bin = t / "tools/bin";
  const std::string path = cleaner::augmented_path({"/home/b\xff/", "/usr/bin:" + bin, {}});
  EXPECT_TRUE(path.starts_with("/usr/local/bin:/usr/bin:/bin:")) << path;
  EXPECT_NE(path.find(":/usr/sbin:"), std::string::npos) << path;
  EXPECT_NE(path.find(":/home/b\xEF\xBF\xBD/.local/bin:"), std::string::npos) << path;
  EXPECT_TRUE(path.ends_with(":" + bin)) << path;
  EXPECT_EQ(path.find("/usr/bin:"), path.rfind("/usr/bin:")) << "listed twice: " << path;
}

}  // namespace
}  // namespace kestrin
