// The rules in force on Linux, on a developer's home laid out on disk: each place's tier, and
// whether the page may offer to clean it; and the guard-rails that hold whatever the pack says.

#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/clean.h"
#include "commands/records.h"
#include "rules/rules.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using rules::Tier;

TEST(RulesInForce, LinuxPackFirstThenTheCommonRules) {
  const std::string home = "/home/ann";
  const auto linux_only = rules::compile_pack(rules::linux_pack_text(), home);
  const auto common = rules::compile_pack(rules::common_pack_text(), home);
  const auto in_force = rules::compile_packs_in_force(home);
  ASSERT_TRUE(linux_only.ok()) << linux_only.error();
  ASSERT_TRUE(common.ok() && in_force.ok());

  // The Linux pack's rules come first, in their order.
  for (std::size_t i = 0; i < linux_only->rule_count(); ++i)
    EXPECT_EQ(in_force->all_rules[i].value, linux_only->all_rules[i].value) << i;
  std::set<std::pair<rules::PatternKind, std::string>> seen;
  for (const auto& rule : in_force->all_rules)
    EXPECT_TRUE(seen.emplace(rule.kind, rule.value).second) << "twice: " << rule.value;

  // Where both packs name a place, the Linux words hold; the Mac's own places are not in force.
  const rules::Rule* cache = in_force->match_path("/home/ann/.cache");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache, &in_force->all_rules[cache - in_force->all_rules.data()]);
  EXPECT_LT(static_cast<std::size_t>(cache - in_force->all_rules.data()), linux_only->rule_count());
  for (const char* mac :
       {"/home/ann/Library", "/home/ann/Library/Caches/Homebrew", "/home/ann/.Trash",
        "/home/ann/x/Trip.photoslibrary", "/home/ann/.electron", "/Library/Caches"})
    EXPECT_EQ(in_force->match_path(mac), nullptr) << mac;
  // The common rules, for places Linux shares, are kept.
  for (const char* shared : {"/home/ann/.npm", "/home/ann/.cargo/registry", "/home/ann/.m2"})
    EXPECT_NE(in_force->match_path(shared), nullptr) << shared;
  EXPECT_EQ(in_force->rule_count(), linux_only->rule_count() + common->rule_count());
  for (const auto& rule : in_force->all_rules)
    EXPECT_EQ(rule.what.find("macOS"), std::string::npos) << rule.value;
}

struct Place {
  std::string rel;
  Tier tier;
  bool cleanable;
};

TEST(LinuxHome, EachPlaceHasItsTierAndOnlyDisposableOnesCanBeCleaned) {
  test::TempTree home;
  const std::vector<Place> places = {
      {".cache/thumbnails", Tier::safe, true},
      {".cache/mozilla/firefox", Tier::safe, true},
      {".cache/Homebrew", Tier::safe, true},
      {".config/google-chrome/Default/GPUCache", Tier::safe, true},
      {".var/app/org.example.App/cache", Tier::safe, true},
      {"snap/firefox/common/.cache", Tier::safe, true},
      {".local/share/Steam/steamapps/shadercache", Tier::safe, true},
      {".local/share/Trash", Tier::caution, true},
      {".local/share/flatpak", Tier::caution, true},
      {".cache/huggingface", Tier::caution, true},
      {"code/web/node_modules", Tier::caution, true},
      {"code/py/.venv", Tier::caution, true},
      // caches split from the settings and credentials beside them
      {".gradle/caches", Tier::safe, true},
      {".gradle/wrapper/dists", Tier::safe, true},
      {".m2/repository", Tier::safe, true},
      {".npm/_npx/1f2e/node_modules", Tier::safe, true},  // npx's, beside its package.json
      {".texlive2022/texmf-var", Tier::safe, true},
      {".cache/chromium/Default/Code Cache", Tier::safe, true},
      {"go/bin", Tier::caution, true},
      {".local/share/nvim/lazy", Tier::caution, true},
      {".local/share/nvim/site/pack", Tier::caution, true},
      {".local/share/containers/storage", Tier::caution, true},
      // personal data, secrets, profiles: never offered
      {"Videos", Tier::your_files, false},
      {"Documents/logs", Tier::your_files, false},
      {".ssh", Tier::your_files, false},
      {".gnupg", Tier::your_files, false},
      {".local/share/keyrings", Tier::your_files, false},
      {".mozilla", Tier::your_files, false},
      {".thunderbird", Tier::your_files, false},
      {".config/google-chrome", Tier::your_files, false},
      {".var/app/org.example.App", Tier::your_files, false},
      {".docker", Tier::your_files, false},
      {".config/mozilla/firefox", Tier::your_files, false},
      {".gradle", Tier::your_files, false},
      {".gradle/init.d", Tier::your_files, false},
      {".m2", Tier::your_files, false},
      // installed programs, not a project's dependencies
      {".npm-global/lib/node_modules", Tier::your_files, false},
      {".npm-global/lib/node_modules/tool/node_modules/dep", Tier::your_files, false},
      {".local/lib/node_modules", Tier::your_files, false},
      // application data as a whole, and what lies in it without a rule of its own
      {".local", Tier::system, false},
      {".config", Tier::system, false},
      {".local/share", Tier::system, false},
      {".config/SomeTool", Tier::system, false},
      {".local/share/SomeGame/cache-like-name", Tier::system, false},
      {".android", Tier::your_files, false},
      // no rule of its own, but it holds a place that must not go with it
      {".var", Tier::unknown, false},
  };
  for (const auto& p : places)
    test::write_file(home / (p.rel + "/data.bin"), std::string(8192, 'd'));
  test::write_file(home / "code/web/package.json", "{}");
  test::write_file(home / "code/py/.venv/pyvenv.cfg", "home = /usr/bin\n");
  test::write_file(home / ".npm/_npx/1f2e/package.json", "{}");
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  const auto before = test::snapshot(home.root());

  for (const auto& p : places) {
    SCOPED_TRACE(p.rel);
    const auto explained = commands::explain_command(state->map, home / p.rel);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["tier"], rules::to_string(p.tier));
    EXPECT_EQ(explained.value()["cleanable"], p.cleanable);
    if (!p.cleanable) {
      EXPECT_FALSE(commands::clean_path_command(*state, home / p.rel).ok());
    }
  }
  EXPECT_EQ(test::snapshot(home.root()), before) << "a refused clean changed the disk";
  const auto refused = commands::clean_path_command(*state, home / ".var");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "This folder holds app, which Kestrin never one-click cleans — clean what is inside it "
            "instead.");
}

// What the confirmation says before a clean: whether the owner's command runs, and which places
// inside go too although they are handled with more care than the item itself.
TEST(LinuxHome, TheConfirmationKnowsWhatTheCleanDoesAndTakes) {
  test::TempTree home;
  for (const char* rel :
       {".cache/thumbnails/a.png", ".cache/huggingface/token", ".cache/huggingface/hub/model.bin",
        ".cache/torch/hub/w.pt", ".ollama/models/blobs/b", ".local/share/flatpak/repo/x",
        "work/site/node_modules/m.js", "work/site/package.json"})
    test::write_file(home / rel, std::string(4096, 'd'));
  test::write_file(home / ".local/bin/flatpak", "");
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());

  struct Case {
    std::string rel;
    bool cleaner_runs;
    std::vector<std::string> cautious_inside;
  };
  const std::vector<Case> cases = {
      {".cache", false, {"Hugging Face cache", "PyTorch downloads"}},
      {".cache/thumbnails", false, {}},
      // caution itself: what is inside is no surprise
      {".cache/huggingface", false, {}},
      // a cleaner to show but none to run: the item goes to the Trash (flatpak is installed, but
      // no question tells which folder its tidy-up cleans)
      {".ollama/models", false, {}},
      {".local/share/flatpak", false, {}},
      // no rule of its own
      {"work", false, {"Node.js project dependencies"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const auto explained = commands::explain_command(state->map, home / c.rel);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["cleanable"], true);
    EXPECT_EQ(explained.value()["cleaner_runs"], c.cleaner_runs);
    EXPECT_EQ(explained.value()["cautious_inside"], nlohmann::ordered_json(c.cautious_inside));
  }
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// Owners are found where Linux installs them: applications by their desktop entries, programs
// in the user's own bin folders too.
TEST(LinuxOwners, ApplicationsByDesktopEntryAndProgramsInTheUsersBinFolders) {
  test::TempTree home, data;
  const auto rule = [](std::string_view pattern, std::string_view owner) {
    return test::rule_toml(pattern,
                           "name = \"Test place\"\nwhat = \"For tests.\"\nsafety = "
                           "\"safe\"\nowner = \"" +
                               std::string(owner) + "\"\n");
  };
  auto state = test::make_state(home.root(), rule("~/editor-data", "app:Some Editor") +
                                                 rule("~/gone-data", "app:Gone Editor") +
                                                 rule("~/tool-data", "binary:kestrin-test-tool"));
  for (const char* rel : {"editor-data/x", "gone-data/x", "tool-data/x"})
    test::write_file(home / rel, "data");
  test::write_file(data / "applications/org.example.Editor.desktop",
                   "[Desktop Action new]\nName=Gone Editor\n\n[Desktop Entry]\nType=Application\n"
                   "Name=some editor\nExec=some-editor\n");
  test::write_file(home / "go/bin/kestrin-test-tool", "#!/bin/sh\n", test::FileMode::executable);
  test::store_scan(*state, home.root());

  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("XDG_DATA_HOME", data.root().c_str(), 1);
  struct Case {
    std::string rel;
    std::string owner;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"editor-data", "Some Editor — still installed", true},
      {"gone-data", "Gone Editor — not installed (orphaned?)", false},  // only an action's name
      {"tool-data", "kestrin-test-tool — still installed", true},
  };
  for (const auto& c : cases) {
    const auto explained = commands::explain_command(state->map, home / c.rel);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["owner"], c.owner) << c.rel;
    EXPECT_EQ(explained.value()["owner_installed"], c.installed) << c.rel;
  }
  if (saved != nullptr)
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kestrin
