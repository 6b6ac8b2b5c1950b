// Cleaners held to the folder picked, on the test process's own home with real tools: npm and pip
// configured to clean another folder (or none), and a Trash folder that only looks like the one
// the desktop uses (in a child test program, since GIO reads XDG_DATA_HOME once per process).

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cleaner/clean.h"
#include "commands/clean.h"
#include "commands/records.h"
#include "map/reclaimable.h"
#include "platform/trash.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// Every entry below `root`, links not followed: its kind, size and inode, by relative path. With
// snapshot() (the contents), equal listings mean nothing was touched, not even replaced by a copy.
std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    const char* kind = S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link" : "file";
    out[it->path().lexically_relative(root).string()] =
        std::string(kind) + " " + std::to_string(st.st_size) + " #" + std::to_string(st.st_ino);
  }
  return out;
}

// The entries of `all` under `rel` (itself included), keyed from inside it.
std::map<std::string, std::string> under(const std::map<std::string, std::string>& all,
                                         const std::string& rel) {
  std::map<std::string, std::string> out;
  for (const auto& [path, what] : all)
    if (path == rel || path.starts_with(rel + "/"))
      out[path == rel ? "." : path.substr(rel.size() + 1)] = what;
  return out;
}

// `all` without what lies under any of `rels`.
std::map<std::string, std::string> without(std::map<std::string, std::string> all,
                                           const std::vector<std::string>& rels) {
  std::erase_if(all, [&](const auto& entry) {
    for (const auto& rel : rels)
      if (entry.first == rel || entry.first.starts_with(rel + "/")) return true;
    return false;
  });
  return all;
}

// Every record in the Trash has its item and every item its record.
void expect_trash_whole(const std::string& trash) {
  for (const char* side : {"files", "info"})
    if (!fs::exists(trash + "/" + side)) return;
  std::vector<std::string> items, records;
  for (const auto& e : fs::directory_iterator(trash + "/files"))
    items.push_back(e.path().filename().string() + ".trashinfo");
  for (const auto& e : fs::directory_iterator(trash + "/info"))
    records.push_back(e.path().filename().string());
  std::sort(items.begin(), items.end());
  std::sort(records.begin(), records.end());
  EXPECT_EQ(items, records);
}

// A relative path of the home, from the home's listing root.
std::string trash_rel() {
  return fs::path(test::trash_folder()).lexically_relative(test::process_home()).string();
}

class CleanerPlace : public ::testing::Test {
 protected:
  // Leaves none of these places, nor what an earlier case put in the Trash from them.
  void SetUp() override {
    for (const char* rel : {".npm", "Documents", ".npmrc", ".cache/pip", ".cache", "pkg"}) {
      fs::remove_all(at(rel));
      for (const auto& entry : test::trash_entries(at(rel))) {
        fs::remove_all(entry.item);
        fs::remove(test::trash_folder() + "/info/" + fs::path(entry.item).filename().string() +
                   ".trashinfo");
      }
    }
  }
  void TearDown() override { SetUp(); }

  static std::string at(const std::string& rel) { return test::process_home() + "/" + rel; }

  static test::Ran run(const std::vector<std::string>& argv) {
    auto ran = test::run(argv, {{"HOME", test::process_home()}});
    EXPECT_EQ(ran.status, 0) << argv[0] << " " << argv[1] << ": " << ran.err;
    return ran;
  }

  // A real npm cache in `place`: npm packs a tiny package and adds it to that cache, offline.
  static void make_npm_cache(const std::string& place) {
    test::write_file(at("pkg/src/package.json"), R"({"name":"kestrin-tiny","version":"1.0.0"})");
    test::write_file(at("pkg/src/index.js"), "module.exports = 1;\n");
    test::make_dirs(at("pkg/out"));
    run({"/usr/bin/npm", "pack", at("pkg/src"), "--pack-destination", at("pkg/out"), "--silent",
         "--logs-max=0"});
    run({"/usr/bin/npm", "cache", "add", at("pkg/out/kestrin-tiny-1.0.0.tgz"), "--cache", place,
         "--offline", "--logs-max=0"});
    ASSERT_TRUE(fs::is_directory(place + "/_cacache")) << place;
  }

  // Cleans `rel` with the rules in force; everything below the home is listed before and after.
  struct Cleaned {
    Result<nlohmann::ordered_json> outcome;
    std::map<std::string, std::string> before, after, before_text, after_text;
  };
  static Cleaned clean(const std::string& rel) {
    fs::remove_all(at("pkg"));
    auto state = test::make_state_in_force(test::process_home());
    test::store_scan(*state, test::process_home());
    Cleaned out{
        Error{""}, listing(test::process_home()), {}, test::snapshot(test::process_home()), {}};
    out.outcome = commands::clean_path_command(*state, at(rel));
    out.after = listing(test::process_home());
    out.after_text = test::snapshot(test::process_home());
    return out;
  }

  // The item went to the Trash whole, the very entries it held, with its record; nothing else
  // changed.
  static void expect_moved_alone(const Cleaned& c, const std::string& rel) {
    const auto entries = test::trash_entries(at(rel));
    ASSERT_EQ(entries.size(), 1u) << rel << " is not in the Trash";
    const std::string in_trash = fs::path(entries[0].item).lexically_relative(test::process_home());
    EXPECT_EQ(under(c.after, in_trash), under(c.before, rel));
    EXPECT_EQ(under(c.after_text, in_trash), under(c.before_text, rel));
    EXPECT_NE(entries[0].info.find("\nDeletionDate="), std::string::npos);
    EXPECT_EQ(without(c.after, {rel, trash_rel()}), without(c.before, {rel, trash_rel()}));
    EXPECT_EQ(without(c.after_text, {rel, trash_rel()}),
              without(c.before_text, {rel, trash_rel()}));
    expect_trash_whole(test::trash_folder());
  }
};

TEST_F(CleanerPlace, NpmRunsOnlyWhenItCleansTheFolderPicked) {
  if (!fs::exists("/usr/bin/npm")) GTEST_SKIP() << "no npm here";
  const std::string important = at("Documents/important");
  struct Case {
    const char* what;
    std::string npmrc;     // empty: none
    std::string variable;  // NPM_CONFIG_CACHE; empty: unset
    bool runs;
  };
  const Case cases[] = {
      {"~/.npmrc names another cache", "cache=" + important + "\n", "", false},
      {"NPM_CONFIG_CACHE names another cache", "", important, false},
      {"nothing moves the cache: npm's own command runs", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    make_npm_cache(at(".npm"));
    make_npm_cache(important);
    if (!c.npmrc.empty()) test::write_file(at(".npmrc"), c.npmrc);
    if (!c.variable.empty()) ::setenv("NPM_CONFIG_CACHE", c.variable.c_str(), 1);
    const Cleaned done = clean(".npm");
    ::unsetenv("NPM_CONFIG_CACHE");
    ASSERT_TRUE(done.outcome.ok()) << done.outcome.error();
    if (!c.runs) {
      EXPECT_EQ(done.outcome.value()["method"], "trash");
      EXPECT_EQ(done.outcome.value()["detail"],
                "npm cleans another folder here (~/Documents/important); moved to Trash instead");
      expect_moved_alone(done, ".npm");
      continue;
    }
    EXPECT_EQ(done.outcome.value()["method"], "official-cleaner");
    EXPECT_EQ(done.outcome.value()["detail"], "npm cache clean --force");
    EXPECT_FALSE(fs::exists(at(".npm/_cacache")));
    EXPECT_GT(done.outcome.value()["freed"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(without(done.after, {".npm"}), without(done.before, {".npm"}));
    EXPECT_EQ(without(done.after_text, {".npm"}), without(done.before_text, {".npm"}));
    EXPECT_TRUE(test::trash_entries(at(".npm")).empty());
  }
}

// pip is asked with the environment its command would get: a cache moved by PIP_CACHE_DIR is
// another folder; with the cache turned off, pip cannot say.
TEST_F(CleanerPlace, PipIsAskedWithTheEnvironmentItsCommandGets) {
  if (test::run({"/usr/bin/python3", "-m", "pip", "--version"}).status != 0)
    GTEST_SKIP() << "no pip for python3 here";
  struct Case {
    const char* variable;
    std::string value;
    std::string detail;
  };
  const Case cases[] = {
      {"PIP_CACHE_DIR", at("Documents/pip"),
       "pip cleans another folder here (~/Documents/pip); moved to Trash instead"},
      {"PIP_NO_CACHE_DIR", "1", "pip could not say which folder it cleans; moved to Trash instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    SetUp();
    for (const char* rel : {".cache/pip/http-v2/a/b", "Documents/pip/http-v2/a/b"})
      test::write_file(at(rel), std::string(4096, 'p'));
    ::setenv(c.variable, c.value.c_str(), 1);
    const Cleaned done = clean(".cache/pip");
    ::unsetenv(c.variable);
    ASSERT_TRUE(done.outcome.ok()) << done.outcome.error();
    EXPECT_EQ(done.outcome.value()["method"], "trash");
    EXPECT_EQ(done.outcome.value()["detail"], c.detail);
    expect_moved_alone(done, ".cache/pip");
  }
}

// In a child program whose XDG_DATA_HOME points away from ~/.local/share, a Trash left behind
// there is neither offered with the command that empties the Trash nor emptied by it, and what
// lies in it is guarded like anything in a Trash; the desktop's own Trash is unchanged.
TEST(StaleTrash, IsNeitherOfferedNorEmptied) {
  if (std::getenv(test::kDataElsewhere) == nullptr) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    const auto child = test::run({self, "--gtest_filter=StaleTrash.IsNeitherOfferedNorEmptied"},
                                 {{test::kDataElsewhere, "1"}});
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return;
  }
  const std::string& home = test::process_home();
  const std::string real_trash = test::trash_folder();
  const std::string stale = home + "/.local/share/Trash";
  ASSERT_NE(real_trash, stale);
  // The desktop's Trash holds something the move to the Trash put there.
  test::write_file(home + "/thrown.txt", "thrown away for real");
  const auto thrown = platform::open_trash_item(home + "/thrown.txt");
  ASSERT_TRUE(thrown.ok()) << thrown.error();
  ASSERT_TRUE(platform::move_to_trash(*thrown).ok());
  // The Trash left behind holds an item of its own, and a folder no rule names.
  test::write_file(stale + "/files/old/a.txt", std::string(8192, 'o'));
  test::write_file(stale + "/info/old.trashinfo", "[Trash Info]\nPath=/x/old\n");
  test::write_file(stale + "/expunged/x/b.bin", std::string(8192, 'x'));
  // The Trash's rule, with a command that would empty the desktop's Trash if it ran (gio alone
  // empties nothing where no Trash service runs), and the rules in force with gio's own.
  ::setenv("KESTRIN_TEST_TRASH", real_trash.c_str(), 1);
  const std::string empties =
      "import os, shutil; t = os.environ['KESTRIN_TEST_TRASH']; "
      "[shutil.rmtree(os.path.join(t, d)) for d in ('files', 'info')]";
  std::vector<std::unique_ptr<commands::AppState>> states;
  states.push_back(test::make_state(
      home, test::rule_toml("~/.local/share/Trash",
                            "name = \"Trash\"\nwhat = \"w\"\nsafety = \"caution\"\n"
                            "cleaner_cmd = [\"python3\", \"-c\", \"" +
                                empties + "\"]\ncleaner_empties_trash = true")));
  states.push_back(test::make_state_in_force(home));
  for (const auto& state : states) {
    test::store_scan(*state, home);
    const auto before = listing(home);
    const auto before_text = test::snapshot(home);

    const auto explained = commands::explain_command(state->map, stale);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["cleaner_runs"], false);
    const auto found = map::find_reclaimable(state->map);
    ASSERT_TRUE(found.ok()) << found.error();
    // Only the desktop's own Trash may be offered: the rules in force name it at XDG_DATA_HOME.
    if (found->trash) {
      EXPECT_EQ(found->trash->path, real_trash);
    }

    for (const std::string& path : {stale, stale + "/files/old", stale + "/expunged"}) {
      const auto cleaned = commands::clean_path_command(*state, path);
      EXPECT_FALSE(cleaned.ok()) << path;
    }
    EXPECT_EQ(commands::clean_path_command(*state, stale + "/expunged").error(),
              "This is in the Trash already — empty the Trash to free its space.");
    EXPECT_EQ(listing(home), before);
    EXPECT_EQ(test::snapshot(home), before_text);
  }
  ::unsetenv("KESTRIN_TEST_TRASH");
  expect_trash_whole(real_trash);
  EXPECT_EQ(test::trash_entries(home + "/thrown.txt").size(), 1u);
}

}  // namespace
}  // namespace kestrin
