// A home made by the tools themselves: npm with a project, its cache and npx's, pnpm and yarn
// installed under npm's global prefix (on the PATH the application starts with) with a project
// and a store, a Python virtual environment with a wheel installed by pip, Go and Cargo builds,
// and Chromium's profile and caches. The scan of it, explained place by place, must give each
// place its tier and offer a clean only where one is safe; the owners' own cleaners, found where
// the user installed them, must clean exactly their folder.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "rules/rules.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using rules::Tier;

// Environment variables set for the test's duration, and put back after it.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

bool on_path(const std::string& program) {
  return test::run({"/bin/sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

// The first entry of `folder` (its only one, for the folders npx makes).
std::string only_entry(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) return entry.path().filename();
  return {};
}

// The listing of `home` without what lies in `item` and in the Trash.
std::map<std::string, std::string> listing_apart_from(const std::string& home,
                                                      const std::string& item) {
  const std::string rel = fs::relative(item, home).string();
  auto all = test::listing(home);
  std::erase_if(all, [&](const auto& entry) {
    const std::string& p = entry.first;
    const auto below = [&](const std::string& top) { return p == top || p.starts_with(top + "/"); };
    return below(rel) || below(".local/share/Trash");
  });
  return all;
}

class RealToolsHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("npm")) GTEST_SKIP() << "npm is not installed";
    // Tools write no notices, funding or update checks into the home while they work, nor when
    // the application runs them to clean.
    env.set("npm_config_update_notifier", "false");
    env.set("npm_config_fund", "false");
    env.set("npm_config_audit", "false");
    // As root, yarn keeps its cache outside the home; an account's own yarn uses ~/.cache/yarn.
    env.set("YARN_CACHE_FOLDER", home + "/.cache/yarn/v6");
    env.set("YARN_DISABLE_SELF_UPDATE_CHECK", "true");
    env.set("GOPROXY", "off");
    env.set("GOFLAGS", "-mod=mod");
  }

  // Runs `script` with sh in `folder`, the tools of the global prefix first on its PATH.
  test::Ran sh(const std::string& folder, const std::string& script) {
    fs::create_directories(folder);
    const char* path = std::getenv("PATH");
    return test::run({"/bin/sh", "-c", "cd \"$0\" && " + script, folder},
                     {{"PATH", global_bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
  }
  // sh, which must succeed.
  bool must(const std::string& folder, const std::string& script) {
    const test::Ran ran = sh(folder, script);
    EXPECT_EQ(ran.status, 0) << script << "\n" << ran.out << ran.err;
    return ran.status == 0;
  }

  ScopedEnv env;
  const std::string home = test::process_home();
  const std::string global_bin = home + "/.npm-global/bin";
  test::TempTree scratch;  // what the tools are given, outside the home
};

TEST_F(RealToolsHome, EveryPlaceTheToolsMadeHasItsTierAndOnlyItsOwnCleanerCleansIt) {
  // A package of our own, packed by npm, so that nothing needs the network.
  test::write_file(scratch / "dep/package.json",
                   R"({"name":"kestrin-dep","version":"1.0.0","bin":{"kestrin-dep":"cli.js"}})");
  test::write_file(scratch / "dep/cli.js", "#!/usr/bin/env node\nconsole.log('ran');\n",
                   test::FileMode::executable);
  ASSERT_TRUE(must(scratch / "dep", "npm pack --silent"));
  const std::string dep = scratch / "dep/kestrin-dep-1.0.0.tgz";
  test::write_file(scratch / "old/package.json", R"({"name":"kestrin-old","version":"1.0.0"})");
  test::write_file(scratch / "old/index.js", "module.exports = 'no longer used';\n");
  ASSERT_TRUE(must(scratch / "old", "npm pack --silent"));

  // npm: a project, its cache, and a command run by npx.
  test::write_file(home + "/code/web/package.json", R"({"name":"web","version":"1.0.0"})");
  ASSERT_TRUE(must(home + "/code/web", "npm install '" + dep + "'"));
  ASSERT_TRUE(must(scratch.root(), "npx --yes --package='" + dep + "' kestrin-dep"));

  // pnpm as npm installs it under its global prefix, from the one npm installed for everyone;
  // yarn from the registry, where it can be reached.
  ASSERT_TRUE(must(scratch.root(),
                   "npm pack --silent \"$(npm root -g)/pnpm\" && npm install -g --offline "
                   "--prefix ~/.npm-global ./pnpm-*.tgz"));
  const bool yarn = sh(scratch.root(), "npm install -g --prefix ~/.npm-global yarn@1").status == 0;
  // A pnpm project, and one the user has since deleted: the store keeps the package that only
  // the deleted one used.
  test::write_file(home + "/code/pn/package.json", R"({"name":"pn","version":"1.0.0"})");
  ASSERT_TRUE(must(home + "/code/pn", "pnpm add '" + dep + "'"));
  test::write_file(home + "/code/old/package.json", R"({"name":"old","version":"1.0.0"})");
  ASSERT_TRUE(must(home + "/code/old", "pnpm add '" + scratch / "old/kestrin-old-1.0.0.tgz" + "'"));
  fs::remove_all(home + "/code/old");
  if (yarn) {
    test::write_file(home + "/code/yw/package.json", R"({"name":"yw","version":"1.0.0"})");
    ASSERT_TRUE(must(home + "/code/yw", "yarn add --offline 'file:" + dep + "'"));
  }

  // git: a repository with commits and a local clone of it.
  ASSERT_TRUE(
      must(home + "/code/lib",
           "git init -q && echo one > a.txt && git add . && git -c user.name=t "
           "-c user.email=t@example.org commit -qm one && git clone -q --local . ../lib-clone"));

  // Python: a virtual environment with a wheel that pip built and installed offline, and the
  // byte code of a module imported in the project.
  const bool venv = fs::exists("/usr/bin/python3") &&
                    sh(scratch.root(), "/usr/bin/python3 -m venv probe-venv").status == 0;
  if (venv) {
    test::write_file(scratch / "pkg/kestrin_probe/__init__.py", "def hello():\n    return 1\n");
    test::write_file(scratch / "pkg/pyproject.toml",
                     "[build-system]\nrequires = [\"setuptools\"]\n"
                     "build-backend = \"setuptools.build_meta\"\n"
                     "[project]\nname = \"kestrin-probe\"\nversion = \"1.0\"\n");
    ASSERT_TRUE(must(scratch.root(),
                     "/usr/bin/python3 -m pip wheel -q --no-index --no-build-isolation "
                     "--no-deps -w wheels ./pkg"));
    test::write_file(home + "/code/py/tool.py", "VALUE = 1\n");
    ASSERT_TRUE(must(
        home + "/code/py",
        "/usr/bin/python3 -m venv .venv && .venv/bin/pip install -q --no-index " +
            scratch / "wheels/kestrin_probe-1.0-py3-none-any.whl" +
            " && env -u PYTHONDONTWRITEBYTECODE .venv/bin/python -c 'import kestrin_probe, tool'"));
  }

  // Go: a build fills its cache, go install puts the program in ~/go/bin.
  const bool go = fs::exists("/usr/bin/go");
  if (go) {
    test::write_file(home + "/code/hello/go.mod", "module example.com/hello\n\ngo 1.19\n");
    test::write_file(home + "/code/hello/main.go", "package main\n\nfunc main() {}\n");
    ASSERT_TRUE(
        must(home + "/code/hello", "/usr/bin/go build -o /dev/null . && /usr/bin/go install ."));
  }
  // Cargo as Debian installs it: a build leaves target/ beside Cargo.toml.
  const bool cargo = fs::exists("/usr/bin/cargo") && fs::exists("/usr/bin/rustc");
  if (cargo) {
    ASSERT_TRUE(must(home + "/code",
                     "RUSTC=/usr/bin/rustc /usr/bin/cargo new -q --vcs none rusty && cd rusty "
                     "&& RUSTC=/usr/bin/rustc /usr/bin/cargo build -q --offline"));
  }

  // Chromium, twice on a page with a script, so that it keeps its caches.
  const bool chromium = fs::exists("/usr/bin/chromium");
  if (chromium) {
    std::string script;
    for (int i = 0; i < 40; ++i)
      script +=
          "function f" + std::to_string(i) + "(){let s=0;for(let j=0;j<99;j++)s+=j;return s}\n";
    test::write_file(scratch / "site/app.js", script);
    test::write_file(scratch / "site/index.html", "<html><body><script src=app.js></script>");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(must(
          scratch.root(),
          "timeout 60 /usr/bin/chromium --headless=new --no-sandbox --disable-gpu "
          "--no-first-run --user-data-dir=\"$HOME/.config/chromium\" --virtual-time-budget=1000 "
          "--dump-dom file://" +
              scratch / "site/index.html" + " >/dev/null 2>&1"));
    }
  }

  const std::string npx = ".npm/_npx/" + only_entry(home + "/.npm/_npx");
  struct Place {
    std::string rel;
    Tier tier;
    bool cleanable;
    std::optional<bool> cleaner_runs = std::nullopt;
    std::optional<bool> owner_installed = std::nullopt;
    bool made = true;  // the tool that makes it is here
  };
  const std::vector<Place> places = {
      {".npm", Tier::safe, true, true, true},
      // a part of npm's cache, cleaned only with it
      {".npm/_cacache", Tier::safe, false},
      {".npm/_npx", Tier::safe, true, false, true},
      {npx + "/node_modules", Tier::safe, true, false},
      {"code/web/node_modules", Tier::caution, true, false},
      {".npm-global", Tier::your_files, false, std::nullopt, true},
      {".npm-global/lib/node_modules", Tier::your_files, false},
      {".npm-global/lib/node_modules/pnpm", Tier::your_files, false},
      {".npm-global/lib/node_modules/pnpm/dist", Tier::your_files, false},
      // pnpm's bundled dependencies, some beside a package.json as a project's are: the tool's
      {".npm-global/lib/node_modules/pnpm/dist/node_modules", Tier::your_files, false},
      {".npm-global/lib/node_modules/pnpm/dist/node_modules/tar/node_modules", Tier::your_files,
       false},
      {".local/share/pnpm/store", Tier::caution, true, true, true},
      {"code/pn/node_modules", Tier::caution, true},
      {".cache/yarn", Tier::safe, true, true, true, yarn},
      {".npm-global/lib/node_modules/yarn", Tier::your_files, false, std::nullopt, std::nullopt,
       yarn},
      {"code/yw/node_modules", Tier::caution, true, false, std::nullopt, yarn},
      {"code/py/.venv", Tier::caution, true, false, std::nullopt, venv},
      {"code/py/__pycache__", Tier::safe, true, false, std::nullopt, venv},
      {".cache/go-build", Tier::safe, true, go, go, go},
      {"go/bin", Tier::caution, true, false, go, go},
      {"code/rusty/target", Tier::caution, true, false, std::nullopt, cargo},
      {".cache/chromium", Tier::safe, true, false, std::nullopt, chromium},
      {".cache/chromium/Default/Code Cache", Tier::safe, true, false, std::nullopt, chromium},
      {".config/chromium", Tier::your_files, false, std::nullopt, std::nullopt, chromium},
      {".config/chromium/Default/GPUCache", Tier::safe, true, false, std::nullopt, chromium},
  };

  // The application starts with the global prefix on its PATH, and scans the home.
  commands::AppHandle app{test::make_state_in_force(home, global_bin),
                          std::make_shared<test::RecordingSink>()};
  ASSERT_EQ(test::scan_through_the_table(app, home), home);
  for (const Place& p : places) {
    if (!p.made) continue;
    SCOPED_TRACE(p.rel);
    ASSERT_TRUE(fs::is_directory(home + "/" + p.rel)) << "no tool made it";
    const auto explained = commands::dispatch(app, "explain", {{"path", home + "/" + p.rel}});
    ASSERT_EQ(explained.kind, commands::CommandReply::Kind::ok) << explained.error;
    const auto& e = explained.value;
    EXPECT_EQ(e["tier"], rules::to_string(p.tier)) << e["title"];
    EXPECT_EQ(e["cleanable"], p.cleanable);
    if (p.cleaner_runs) {
      EXPECT_EQ(e["cleaner_runs"], *p.cleaner_runs);
    }
    if (p.owner_installed) {
      EXPECT_EQ(e["owner_installed"], *p.owner_installed) << e["owner"];
    }
    if (!p.cleanable) {
      const auto before = test::listing(home);
      EXPECT_EQ(test::clean_and_wait(app, home + "/" + p.rel).kind,
                commands::CommandReply::Kind::failed);
      EXPECT_EQ(test::listing(home), before) << "a refused clean changed the home";
    }
  }

  // The owners' own cleaners, found where the user installed them, clean their folder only.
  struct Clean {
    std::string rel;
    std::string detail;
    bool made = true;
  };
  const std::vector<Clean> cleans = {
      {".local/share/pnpm/store", "pnpm store prune"},
      {".cache/yarn", "yarn cache clean", yarn},
      {".cache/go-build", "go clean -cache", go},
  };
  for (const Clean& c : cleans) {
    if (!c.made) continue;
    SCOPED_TRACE(c.rel);
    const std::string item = home + "/" + c.rel;
    const auto before = listing_apart_from(home, item);
    const auto size_before = test::du_folders(item).at(item);
    const auto cleaned = test::clean_and_wait(app, item);
    ASSERT_EQ(cleaned.kind, commands::CommandReply::Kind::ok) << cleaned.error;
    EXPECT_EQ(cleaned.value["method"], "official-cleaner");
    EXPECT_EQ(cleaned.value["detail"], c.detail);
    EXPECT_GT(cleaned.value["freed"].get<std::uint64_t>(), 0u);
    EXPECT_LT(fs::exists(item) ? test::du_folders(item).at(item) : 0, size_before);
    EXPECT_EQ(listing_apart_from(home, item), before) << "the cleaner changed something else";
  }
  // The projects that use the store still work.
  EXPECT_EQ(sh(home + "/code/pn", "node_modules/.bin/kestrin-dep").out, "ran\n");
}

}  // namespace
}  // namespace kestrin
