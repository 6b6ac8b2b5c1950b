// Where owners and cleanup programs are found: this system's folders, then the folders of the
// user's PATH that no one but root and the user can change, never inside a folder being scanned.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/installed.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

// A name that no system folder holds.
constexpr const char* kTool = "kestrin-probe-tool";
constexpr uid_t kNobody = 65534;

void make_tool(const std::string& folder, mode_t mode = 0755) {
  test::write_file(folder + "/" + kTool, "#!/bin/sh\n", test::FileMode::executable);
  ASSERT_EQ(::chmod((folder + "/" + kTool).c_str(), mode), 0);
}

void set_mode(const std::string& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); }
void give_to_nobody(const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0); }

TEST(ProgramSearch, OnlyPathFoldersThatNoOneElseCanChange) {
  test::TempTree t;
  const bool root = ::geteuid() == 0;
  const auto folder = [&](const std::string& rel, mode_t mode = 0755) {
    test::make_dirs(t / rel);
    set_mode(t / rel, mode);
    return t / rel;
  };
  struct Case {
    std::string why;
    std::string entry;  // the whole PATH
    bool found;
    bool needs_root = false;
  };
  std::vector<Case> cases;
  make_tool(folder("mine"));
  cases.push_back({"a folder of the user's own", t / "mine", true});
  cases.push_back({"written with a trailing slash and repeated ones", t / "mine//", true});
  cases.push_back({"after empty and missing entries", "::" + t / "missing:" + t / "mine", true});
  make_tool(folder("group-writable", 0775));
  cases.push_back({"group-writable", t / "group-writable", false});
  make_tool(folder("world-writable", 0777));
  cases.push_back({"world-writable", t / "world-writable", false});
  make_tool(folder("sticky", 01777));
  cases.push_back({"world-writable with the sticky bit", t / "sticky", true});
  make_tool(folder("open/bin"));
  set_mode(t / "open", 0777);
  cases.push_back({"inside a world-writable folder", t / "open/bin", false});
  make_tool(folder("writable-tool"), 0777);
  cases.push_back({"the program is writable by others", t / "writable-tool", false});
  make_tool(folder("group-tool"), 0775);
  cases.push_back({"the program is writable by its group", t / "group-tool", false});
  t.link("to-world-writable", t / "world-writable");
  cases.push_back({"a link to a world-writable folder", t / "to-world-writable", false});
  t.link("to-mine", t / "mine");
  cases.push_back({"a link to a folder of the user's own", t / "to-mine", true});
  if (root) {
    make_tool(folder("theirs"));
    give_to_nobody(t / "theirs");
    make_tool(folder("planted", 01777));
    give_to_nobody(t / "planted/" + kTool);
    make_tool(folder("their-tool"));
    give_to_nobody(t / "their-tool/" + kTool);
  }
  cases.push_back({"a folder owned by another user", t / "theirs", false, true});
  cases.push_back({"another user's program in a sticky folder", t / "planted", false, true});
  cases.push_back({"another user's program", t / "their-tool", false, true});

  // Relative entries name folders of wherever a program happens to run: never used, even where
  // the folder they name exists.
  make_tool(folder("rel/bin"));
  make_tool(t.root());
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.root());
  cases.push_back({"a relative entry", "rel/bin", false});
  cases.push_back({"the working folder", ".", false});
  cases.push_back({"an empty entry (the working folder to a shell)", ":", false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needs_root && !root) continue;
    const platform::ProgramPlaces places{t / "home", c.entry, {}};
    const auto found = platform::find_program(kTool, places);
    EXPECT_EQ(found.has_value(), c.found) << found.value_or("<none>");
    if (found) {
      EXPECT_TRUE(found->starts_with("/")) << *found;
      EXPECT_TRUE(std::filesystem::exists(*found));
    }
  }
  std::filesystem::current_path(cwd);

  // A folder already listed is not listed again; a program's name with a "/" is never looked up.
  const auto folders = platform::program_folders({t / "home", "/usr/bin:/usr/bin/", {}});
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "/usr/bin"), 1);
  EXPECT_EQ(folders.size(), platform::system_program_folders(t / "home").size());
  EXPECT_FALSE(
      platform::find_program(std::string("../mine/") + kTool, {t / "home", t / "open/bin", {}}));
}

// Owners are looked for in the PATH the application started with, except in folders inside a
// folder scanned below the home: a project or a download supplies no program of its own. A scan
// of the home or above keeps the user's tool folders.
TEST(ProgramSearch, NoPathFolderInsideAScannedFolderBelowTheHome) {
  test::TempTree home;
  const std::string rule = test::rule_toml(
      "~/proj/tool-data", std::string("name = \"Test place\"\nwhat = \"For tests.\"\n"
                                      "safety = \"safe\"\nowner = \"binary:") +
                              kTool + "\"\n");
  make_tool(home / "proj/node_modules/.bin");
  make_tool(home / ".npm-global/bin");
  test::write_file(home / "proj/tool-data/x", "data");
  struct Case {
    std::string why;
    std::string user_path;
    std::string scanned;
    bool installed;
  };
  const std::string inside = home / "proj/node_modules/.bin";
  const std::vector<Case> cases = {
      {"the home scanned: a tool folder of the home", home / ".npm-global/bin", home.root(), true},
      {"the home scanned: a folder in the project", inside, home.root(), true},
      {"the project scanned: its own folder", inside, home / "proj", false},
      {"the project scanned: the home's tool folder", home / ".npm-global/bin", home / "proj",
       true},
      {"no PATH given", "", home.root(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto state = test::make_state(home.root(), rule, c.user_path);
    test::store_scan(*state, c.scanned);
    const auto explained = commands::explain_command(state->map, home / "proj/tool-data");
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["owner_installed"], c.installed);
    EXPECT_EQ(
        explained.value()["owner"],
        std::string(kTool) + (c.installed ? " — still installed" : " — not found (orphaned?)"));
  }
}

// What the confirmation needs: whether the rule's command runs, and when its program is not found,
// which program that is, so that the page says the item goes to the Trash for that reason.
TEST(ProgramSearch, TheExplanationNamesACleanerThatIsNotFound) {
  test::TempTree home;
  const auto cleaner_rule = [](std::string_view pattern, std::string_view program) {
    const std::string p(program);
    return test::rule_toml(pattern,
                           "name = \"Test cache\"\nwhat = \"For tests.\"\nsafety = "
                           "\"safe\"\ncleaner_display = \"" +
                               p +
                               " clean\"\n"
                               "cleaner_cmd = [\"" +
                               p +
                               "\", \"clean\"]\n"
                               "cleaner_locate = [\"" +
                               p + "\", \"where\"]\n");
  };
  const std::string rules =
      cleaner_rule("~/tool-cache", "xcrun") + cleaner_rule("~/other-cache", "kestrin-outsider");
  test::write_file(home / "tool-cache/x", "data");
  test::write_file(home / "other-cache/x", "data");
  for (const char* folder : {"bin", "open"})
    test::write_file(home / (std::string("tools/") + folder + "/xcrun"), "#!/bin/sh\n",
                     test::FileMode::executable);
  set_mode(home / "tools/open", 0777);
  struct Case {
    std::string why;
    std::string rel;
    std::string user_path;
    bool runs;
    nlohmann::ordered_json missing;
  };
  const std::vector<Case> cases = {
      {"found on the PATH", "tool-cache", home / "tools/bin", true, nullptr},
      {"found nowhere", "tool-cache", "", false, "xcrun"},
      {"only in a folder anyone may write to", "tool-cache", home / "tools/open", false, "xcrun"},
      {"a program no rule may run", "other-cache", home / "tools/bin", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto state = test::make_state(home.root(), rules, c.user_path);
    test::store_scan(*state, home.root());
    const auto explained = commands::explain_command(state->map, home / c.rel);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["cleaner_runs"], c.runs);
    EXPECT_EQ(explained.value()["cleaner_missing"], c.missing);
  }
}

}  // namespace
}  // namespace kestrin
