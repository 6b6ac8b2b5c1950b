// The user's own work on a Linux home made by real tools (git, npm, Python, vim): Git work trees,
// editor recovery files, personal folders renamed for the desktop's language, base directories
// moved by the XDG variables, the parts of a ruled place, and the trees the system manages. Every
// case goes through explain and clean_path, and a refused clean changes nothing on the disk.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cleaner/protected.h"
#include "commands/clean.h"
#include "commands/commands.h"
#include "commands/records.h"
#include "map/clean.h"
#include "map/reclaimable.h"
#include "platform/home.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kYours =
    "This is your data or system-managed — clean it manually if you're sure.";

std::string part_of(std::string_view place) {
  return "This is part of " + std::string(place) +
         " — Kestrin cleans that only as a whole, never a part of it alone.";
}

// One item of a home: its tier, whether the page offers a clean, and, when it does not, the
// clean's refusal, which explain gives as its reason too unless the tier says it already.
struct Row {
  std::string rel;
  std::string tier;
  bool cleanable;
  std::string refusal;  // empty when cleanable
  bool reason_in_explain = false;
};

// Explains and asks for a clean of every row, in a home `home` whose state is `state`: nothing
// refused changes a byte, a size or an inode anywhere in `home`.
void expect_rows(commands::AppState& state, const std::string& home, const std::vector<Row>& rows) {
  const auto before = test::listing(home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rel);
    const std::string path = home + "/" + row.rel;
    const auto explained = commands::explain_command(state.map, path);
    ASSERT_TRUE(explained.ok()) << explained.error();
    EXPECT_EQ(explained.value()["tier"], row.tier);
    EXPECT_EQ(explained.value()["cleanable"], row.cleanable);
    if (row.cleanable) {
      EXPECT_EQ(explained.value()["kept_reason"], nullptr);
      continue;
    }
    EXPECT_EQ(explained.value()["kept_reason"],
              row.reason_in_explain ? nlohmann::ordered_json(row.refusal) : nullptr);
    const auto cleaned = commands::clean_path_command(state, path);
    ASSERT_FALSE(cleaned.ok()) << "cleaned";
    EXPECT_EQ(cleaned.error(), row.refusal);
  }
  EXPECT_EQ(test::listing(home), before) << "a refused clean changed the disk";
}

// Runs a tool in `dir` with HOME at the scratch home, so that what it writes for itself (npm's
// cache, git's settings) lands there; fails the test when it fails.
void tool(const std::string& home, const std::string& dir, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/env", "-C", dir});
  const auto ran = test::run(argv, {{"HOME", home}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  ASSERT_EQ(ran.status, 0) << argv[3] << ": " << ran.out << ran.err;
}

bool installed(const char* program) { return fs::exists(fs::path("/usr/bin") / program); }

void git(const std::string& home, const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-c", "user.name=Test", "-c",
                                   "user.email=test@example.invalid"};
  argv.insert(argv.end(), args.begin(), args.end());
  tool(home, dir, argv);
}

TEST(OwnWork, GitWorkTreesAreYoursAndWhatBuildsInsideKeepsItsRules) {
  for (const char* program : {"git", "npm", "python3"})
    if (!installed(program)) GTEST_SKIP() << program << " is not installed";
  test::TempTree home;
  const std::string app = home / "code/app";
  // A project: a real repository with a commit, a dependency npm installed from a local package
  // (no network), Python's bytecode cache, and a CMake build folder.
  test::write_file(app + "/src/main.py", "print('hello')\n");
  git(home.root(), app, {"init", "-q"});
  git(home.root(), app, {"add", "."});
  git(home.root(), app, {"commit", "-q", "-m", "first"});
  test::write_file(home / "pkgs/left-pad/package.json",
                   R"({"name": "left-pad", "version": "1.0.0", "main": "index.js"})");
  test::write_file(home / "pkgs/left-pad/index.js", std::string(8192, '/') + "\n");
  tool(home.root(), home / "pkgs/left-pad", {"npm", "pack", "--silent"});
  tool(home.root(), app, {"npm", "init", "-y"});
  tool(home.root(), app,
       {"npm", "install", "--offline", "--no-audit", "--no-fund",
        home / "pkgs/left-pad/left-pad-1.0.0.tgz"});
  tool(home.root(), app, {"python3", "-m", "compileall", "-q", "src"});
  test::write_file(app + "/build/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Debug\n");
  // A second work tree of it, whose .git is a file; a folder whose .git file points elsewhere,
  // as a submodule's does; a repository named like a build folder.
  git(home.root(), app, {"worktree", "add", "-q", home / "work/app-feature"});
  test::write_file(home / "work/vendored/lib.c", "int x;\n");
  test::write_file(home / "work/vendored/.git", "gitdir: ../../code/app/.git/modules/vendored\n");
  test::write_file(home / "work/build/CMakeCache.txt", "not a build tree: a project\n");
  git(home.root(), home / "work/build", {"init", "-q"});
  // Clones a tool keeps in its own cache are the tool's.
  test::write_file(home / ".cache/pre-commit/repo1a2b/hook.py", std::string(4096, 'h'));
  git(home.root(), home / ".cache/pre-commit/repo1a2b", {"init", "-q"});

  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  const std::string deps = "Node.js project dependencies";
  expect_rows(*state, home.root(),
              {
                  {"code/app", "your-files", false, std::string(kYours)},
                  {"code/app/src", "your-files", false, std::string(kYours)},
                  {"code/app/.git", "your-files", false, std::string(kYours)},
                  {"work/app-feature", "your-files", false, std::string(kYours)},
                  {"work/vendored", "your-files", false, std::string(kYours)},
                  {"work/build", "your-files", false, std::string(kYours)},
                  // a folder of projects holds what a clean must not take
                  {"code", "unknown", false,
                   "This folder holds app, which Kestrin never one-click cleans — clean what is "
                   "inside it instead."},
                  // inside a project, what tools rebuild keeps its own rules
                  {"code/app/node_modules", "caution", true, ""},
                  {"code/app/node_modules/left-pad", "caution", false, part_of(deps), true},
                  {"code/app/src/__pycache__", "safe", true, ""},
                  {"code/app/build", "caution", true, ""},
                  {".cache/pre-commit", "safe", true, ""},
                  {".cache/pre-commit/repo1a2b", "safe", false,
                   part_of("pre-commit hook environments"), true},
              });
  const auto title = commands::explain_command(state->map, app);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title.value()["title"], "Your project — a Git repository");

  // A clean inside the project takes exactly the picked folder.
  auto before = test::listing(home.root());
  const auto cleaned = commands::clean_path_command(*state, app + "/node_modules");
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  EXPECT_EQ(cleaned.value()["method"], "trash");
  std::erase_if(before,
                [](const auto& entry) { return entry.first.starts_with("code/app/node_modules"); });
  EXPECT_EQ(test::listing(home.root()), before);
}

// Vim keeps its swap and undo files where the vimrc says; Neovim and Emacs keep theirs in their
// own folders. vim itself makes them here (killed while editing, so that its swap file stays, as
// after a crash).
TEST(OwnWork, EditorRecoveryAndHistoryAreYours) {
  test::TempTree home;
  test::write_file(home / "notes/todo.txt", "write the report\n");
  for (const char* rel : {".vim/swap", ".vim/undo", ".vim/backup"}) test::make_dirs(home / rel);
  if (installed("vim")) {
    const std::string settings =
        "set directory=~/.vim/swap// undodir=~/.vim/undo// undofile backup backupdir=~/.vim/backup";
    const auto ran = test::run({"/usr/bin/env", "-C",
                                home.root(),    "vim",
                                "-es",          "-N",
                                "-u",           "NONE",
                                "-i",           "NONE",
                                "-c",           settings,
                                "-c",           "e notes/todo.txt",
                                "-c",           "normal! Agood",
                                "-c",           "w",
                                "-c",           "preserve",
                                "-c",           "silent !kill -9 $PPID"},
                               {{"HOME", home.root()}});
    EXPECT_EQ(ran.status, 128 + 9) << ran.out << ran.err;
    EXPECT_FALSE(fs::is_empty(home / ".vim/swap")) << "vim left no swap file";
    EXPECT_FALSE(fs::is_empty(home / ".vim/undo")) << "vim left no undo file";
  } else {
    // Without vim, the files as its documentation names them (:help 'directory', 'undodir').
    test::write_file(home / ".vim/swap/%notes%todo.txt.swp", std::string(4096, 's'));
    test::write_file(home / ".vim/undo/%notes%todo.txt", std::string(1024, 'u'));
  }
  for (const char* rel :
       {".local/state/nvim/swap/%notes%todo.txt.swp", ".local/state/nvim/shada/main.shada",
        ".emacs.d/auto-save-list/.saves-1", ".config/emacs/init.el"})
    test::write_file(home / rel, std::string(4096, 'e'));

  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  std::vector<Row> rows;
  for (const char* rel :
       {".vim/swap", ".vim/undo", ".vim/backup", ".local/state/nvim", ".local/state/nvim/swap",
        ".emacs.d", ".emacs.d/auto-save-list", ".config/emacs"})
    rows.push_back({rel, "your-files", false, std::string(kYours)});
  expect_rows(*state, home.root(), rows);
}

// Personal folders renamed in user-dirs.dirs guard what is inside them as ~/Documents does, the
// file read as the desktop reads it.
TEST(OwnWork, RenamedPersonalFoldersGuardWhatIsInsideThem) {
  test::TempTree home, elsewhere;
  test::write_file(home / ".config/user-dirs.dirs",
                   "# This file is written by xdg-user-dirs-update\n"
                   "XDG_DESKTOP_DIR=\"$HOME\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                   "XDG_PICTURES_DIR=\"$HOME//Bilder\"\n"
                   "   XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                   "XDG_VIDEOS_DIR=\"" +
                       elsewhere.root() +
                       "/Filme\"\n"
                       "# XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
  for (const char* rel : {"Dokumente/Steuer/2024.pdf", "Bilder/Urlaub/1.jpg", "Musik/Alben/a.flac",
                          "Herunterladen/setup/x.bin", "misc/big/x.bin"})
    test::write_file(home / rel, std::string(8192, 'd'));
  test::write_file(elsewhere / "Filme/Sommer/a.mkv", std::string(8192, 'v'));

  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  expect_rows(*state, home.root(),
              {
                  {"Dokumente/Steuer", "your-files", false, std::string(kYours)},
                  {"Bilder/Urlaub", "your-files", false, std::string(kYours)},
                  {"Musik/Alben", "your-files", false, std::string(kYours)},
                  // a commented line names nothing, and a folder set to the home is disabled
                  {"Herunterladen/setup", "unknown", true, ""},
                  {"misc/big", "unknown", true, ""},
              });
  const auto folder = commands::explain_command(state->map, home / "Dokumente");
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.value()["title"], "Documents");
  EXPECT_EQ(folder.value()["protected"], true);

  auto outside = test::make_state_in_force(home.root());
  test::store_scan(*outside, elsewhere.root());
  expect_rows(*outside, elsewhere.root(),
              {{"Filme/Sommer", "your-files", false, std::string(kYours)}});
}

// Sets an environment variable while it lives, and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// With the XDG variables set, the rules for ~/.cache, ~/.config, ~/.local/share and ~/.local/state
// apply where they point, and "What can I free?" finds the places there.
TEST(OwnWork, RulesFollowTheBaseDirectoriesTheXdgVariablesMove) {
  test::TempTree home;
  for (const char* rel : {"xdg/cache/thumbnails/normal/a.png", "xdg/cache/some-tool/blob",
                          "xdg/data/flatpak/repo/objects/o", "xdg/state/nvim/shada/main.shada",
                          "xdg/config/emacs/init.el", "rel/cache/thumbnails/b.png"})
    test::write_file(home / rel, std::string(8192, 'x'));
  const ScopedVariable cache("XDG_CACHE_HOME", home / "xdg/cache");
  const ScopedVariable data("XDG_DATA_HOME", home / "xdg/data");
  const ScopedVariable state_dir("XDG_STATE_HOME", home / "xdg/state");
  const ScopedVariable config("XDG_CONFIG_HOME", home / "xdg/config");
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  expect_rows(
      *state, home.root(),
      {
          {"xdg/cache/thumbnails", "safe", true, ""},
          {"xdg/cache/some-tool", "safe", true, ""},
          {"xdg/cache/thumbnails/normal", "safe", false, part_of("File previews"), true},
          {"xdg/data/flatpak", "caution", true, ""},
          {"xdg/data/flatpak/repo", "caution", false, part_of("Flatpak apps (your account)"), true},
          {"xdg/state/nvim", "your-files", false, std::string(kYours)},
          {"xdg/config/emacs", "your-files", false, std::string(kYours)},
          {"xdg/data", "system", false, std::string(kYours)},
      });
  const auto found = map::find_reclaimable(state->map);
  ASSERT_TRUE(found.ok());
  std::vector<std::string> listed;
  for (const auto& item : found->items) listed.push_back(item.path);
  std::sort(listed.begin(), listed.end());
  // The moved cache folder as a whole (the rule of ~/.cache), and Flatpak's data.
  EXPECT_EQ(listed, (std::vector<std::string>{home / "xdg/cache", home / "xdg/data/flatpak"}));
}

// A relative value is ignored, as the base directory specification says.
TEST(OwnWork, RelativeXdgVariablesAreIgnored) {
  const ScopedVariable cache("XDG_CACHE_HOME", "rel/cache");
  const ScopedVariable data("XDG_DATA_HOME", "/abs/data");
  const platform::BaseDirs bases = platform::base_dirs_from_environment();
  EXPECT_EQ(bases.cache, std::nullopt);
  EXPECT_EQ(bases.data, std::optional<std::string>("/abs/data"));
}

// The parts of an application's data are never cleaned alone, unless a rule names them.
TEST(OwnWork, PartsOfARuledPlaceGoOnlyWithIt) {
  test::TempTree home;
  const std::string app_bytecode =
      ".local/share/flatpak/app/org.example.App/x86_64/stable/active/files/lib/python3.11/"
      "__pycache__";
  for (const char* rel :
       {".local/share/flatpak/repo/objects/o", ".local/share/flatpak/runtime/r/files",
        ".local/share/pnpm/store/v3/files/00/a", ".local/share/containers/storage/overlay/l/x",
        ".local/share/containers/storage/volumes/db/data", ".cache/thumbnails/large/a.png",
        // names that rules know, inside places that are one whole each
        ".local/share/containers/storage/overlay/l/diff/usr/lib/node_modules/npm/package.json",
        ".local/share/containers/storage/overlay/l/diff/usr/lib/node_modules/npm/node_modules/a/x",
        "go/pkg/mod/example.com/tool@v1.2.0/build/CMakeCache.txt"})
    test::write_file(home / rel, std::string(8192, 'p'));
  test::write_file(home / app_bytecode + "/site.cpython-311.pyc", std::string(8192, 'p'));
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  expect_rows(
      *state, home.root(),
      {
          {".local/share/flatpak/repo", "caution", false, part_of("Flatpak apps (your account)"),
           true},
          {".local/share/flatpak/runtime", "caution", false, part_of("Flatpak apps (your account)"),
           true},
          {".local/share/pnpm/store/v3", "caution", false, part_of("pnpm store"), true},
          {".local/share/containers/storage/overlay", "caution", false, part_of("Podman storage"),
           true},
          {".cache/thumbnails/large", "safe", false, part_of("File previews"), true},
          // a name that a rule knows is no reason to clean a part of a place kept whole
          {app_bytecode, "caution", false, part_of("Flatpak apps (your account)"), true},
          {".local/share/containers/storage/overlay/l/diff/usr/lib/node_modules/npm/node_modules",
           "caution", false, part_of("Podman storage"), true},
          {"go/pkg/mod/example.com/tool@v1.2.0/build", "safe", false, part_of("Go module cache"),
           true},
          // the place itself, and a part that a rule names
          {".local/share/flatpak", "caution", true, ""},
          {".cache/thumbnails", "safe", true, ""},
          {".local/share/containers/storage/volumes", "your-files", false, std::string(kYours)},
      });
}

// What the panel says of a folder no rule describes where a guess from its name would mislead:
// the home, the scanned folder and what lies in a tree the system manages each get their own
// words, never the suggestion that they may be a leftover, which an ordinary folder keeps.
TEST(OwnWork, TheHomeTheScannedFolderAndSystemPlacesAreNotCalledLeftovers) {
  constexpr std::string_view kHome =
      "Your home folder: your own files and the settings and data of every app you use live "
      "here. Kestrin never cleans it as a whole — select what is inside to see what each part is.";
  constexpr std::string_view kScanned =
      "The folder you scanned. Kestrin never cleans a scanned folder as a whole — select what is "
      "inside to see what each part is.";
  constexpr std::string_view kInUsr =
      "Part of /usr, which the system's package manager installed and keeps up to date. No rule "
      "describes this item on its own.";
  constexpr std::string_view kLeftover = "it's probably a leftover";
  test::TempTree home;
  test::write_file(home / "projects/old-build/out.o", std::string(20'000, 'o'));
  std::optional<std::string> doc;  // a package's documentation folder, which no rule names
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", error))
    if (!entry.is_symlink(error) && entry.is_directory(error)) {
      doc = entry.path();
      break;
    }
  auto state = test::make_state_in_force(home.root());
  struct Case {
    std::string root, path;
    std::optional<std::string> tier;       // none: not looked at
    std::optional<std::string_view> what;  // none: the ordinary folder's text, a leftover maybe
  };
  std::vector<Case> cases = {
      // (the scratch home lies in a temporary folder, whose rule gives it its tier)
      {home.root(), home.root(), std::nullopt, kHome},
      {home / "projects", home / "projects", "unknown", kScanned},
      {home / "projects", home / "projects/old-build", "unknown", std::nullopt},
  };
  if (doc) cases.push_back({"/usr/share/doc", *doc, "system", kInUsr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::store_scan(*state, c.root);
    const auto explained = commands::explain_command(state->map, c.path);
    ASSERT_TRUE(explained.ok()) << explained.error();
    if (c.tier) {
      EXPECT_EQ(explained.value()["tier"], *c.tier);
    }
    const std::string what = explained.value()["what"];
    if (c.what) {
      EXPECT_EQ(what, *c.what);
      EXPECT_EQ(explained.value()["cleanable"], false);
    } else {
      EXPECT_NE(what.find(kLeftover), std::string::npos) << what;
      EXPECT_EQ(explained.value()["cleanable"], true);
    }
  }
}

// npm installs a global tool with everything it needs under the prefix: its own node_modules is
// the tool's, not a project's, and trashing it would break the tool. A project's node_modules in
// Downloads or on the Desktop stays a project's, cleanable.
TEST(OwnWork, AGlobalToolsOwnDependenciesGoOnlyWithIt) {
  if (!installed("npm")) GTEST_SKIP() << "npm is not installed";
  test::TempTree home, packages;
  // A tool that depends on a package of its own, both packed by npm: nothing needs the network.
  test::write_file(packages / "inner/package.json",
                   R"({"name": "kestrin-inner", "version": "1.0.0", "main": "index.js"})");
  test::write_file(packages / "inner/index.js", "module.exports = 'inner';\n");
  tool(home.root(), packages / "inner", {"npm", "pack", "--silent"});
  const std::string inner = packages / "inner/kestrin-inner-1.0.0.tgz";
  test::write_file(
      packages / "tool/package.json",
      R"({"name": "kestrin-tool", "version": "1.0.0", "bin": {"kestrin-tool": "cli.js"},
                       "dependencies": {"kestrin-inner": "file:)" +
          inner + R"("}})");
  test::write_file(packages / "tool/cli.js",
                   "#!/usr/bin/env node\nconsole.log(require('kestrin-inner'));\n",
                   test::FileMode::executable);
  tool(home.root(), packages / "tool", {"npm", "pack", "--silent"});
  tool(home.root(), packages.root(),
       {"npm", "install", "-g", "--offline", "--no-audit", "--no-fund", "--prefix",
        home / ".npm-global", packages / "tool/kestrin-tool-1.0.0.tgz"});
  for (const char* project : {"Downloads/app", "Desktop/proj"}) {
    test::make_dirs(home / project);
    tool(home.root(), home / project, {"npm", "init", "-y"});
    tool(home.root(), home / project,
         {"npm", "install", "--offline", "--no-audit", "--no-fund", inner});
  }
  const std::string installed_tool = ".npm-global/lib/node_modules/kestrin-tool";
  ASSERT_TRUE(fs::is_directory(home / installed_tool + "/node_modules/kestrin-inner"));

  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, home.root());
  expect_rows(*state, home.root(),
              {
                  {installed_tool + "/node_modules", "your-files", false, std::string(kYours)},
                  {installed_tool + "/node_modules/kestrin-inner", "your-files", false,
                   std::string(kYours)},
                  {installed_tool, "your-files", false, std::string(kYours)},
                  {"Downloads/app/node_modules", "caution", true, ""},
                  {"Desktop/proj/node_modules", "caution", true, ""},
              });
  const auto explained =
      commands::explain_command(state->map, home / installed_tool + "/node_modules");
  ASSERT_TRUE(explained.ok());
  EXPECT_EQ(explained.value()["what"],
            "A part of the folder around it, which a rule describes as one whole: whatever its "
            "name says, it belongs to that folder, and Kestrin never cleans it on its own.");

  // The project's dependencies go, and nothing else.
  auto before = test::listing(home.root());
  const auto cleaned = commands::clean_path_command(*state, home / "Downloads/app/node_modules");
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  EXPECT_EQ(cleaned.value()["method"], "trash");
  std::erase_if(before, [](const auto& entry) {
    return entry.first.starts_with("Downloads/app/node_modules");
  });
  EXPECT_EQ(test::listing(home.root()), before);
}

// The trees the system manages on Linux, compared by components.
TEST(ManagedTrees, HoldTheirWholeInsideAndNothingBeside) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> tree;
  };
  const Case cases[] = {
      {"/usr", "/usr"},
      {"/usr/lib/python3/dist-packages/yaml/__pycache__", "/usr"},
      {"//usr/share/", "/usr"},
      {"/opt/google/chrome", "/opt"},
      {"/var/lib/flatpak/runtime", "/var/lib"},
      {"/var/lib/docker/overlay2", "/var/lib"},
      {"/snap/core22/1380", "/snap"},
      {"/nix/store/abc-hello", "/nix/store"},
      {"/etc/apt", "/etc"},
      {"/boot/grub", "/boot"},
      {"/usrlocal", std::nullopt},
      {"/var/cache/apt/archives", std::nullopt},
      {"/var/library", std::nullopt},
      {"/nix", std::nullopt},
      {"/nix/var/nix", std::nullopt},
      {"/home/ann/usr", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleaner::managed_tree(c.path), c.tree);
  }
}

// Nothing in a tree the system manages is offered or cleaned, whatever rule names it: Python's
// bytecode caches that Debian's packages put under /usr/lib/python3. The scan reads them; the
// clean is refused before anything on the disk is touched.
TEST(OwnWork, NothingInATreeTheSystemManagesIsOfferedOrCleaned) {
  std::optional<fs::path> cache;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator("/usr/lib/python3", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory() && it->path().filename() == "__pycache__" && it.depth() > 0) {
      cache = it->path();
      break;
    }
  }
  if (!cache) GTEST_SKIP() << "no package's __pycache__ under /usr/lib/python3";
  const std::string root = cache->parent_path();
  test::TempTree home;
  auto state = test::make_state_in_force(home.root());
  test::store_scan(*state, root);
  const std::string reason =
      "This lies in /usr, which the system's package manager looks after — Kestrin never "
      "one-click cleans anything there. Remove the package that put it there instead.";
  const auto before = test::listing(root);
  const auto explained = commands::explain_command(state->map, cache->string());
  ASSERT_TRUE(explained.ok()) << explained.error();
  EXPECT_EQ(explained.value()["title"], "Python bytecode cache");
  EXPECT_EQ(explained.value()["tier"], "safe");
  EXPECT_EQ(explained.value()["cleanable"], false);
  EXPECT_EQ(explained.value()["kept_reason"], reason);
  const Status checked = map::check_clean(state->map, cache->string());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), reason);
  const auto cleaned = commands::clean_path_command(*state, cache->string());
  ASSERT_FALSE(cleaned.ok());
  EXPECT_EQ(cleaned.error(), reason);
  EXPECT_EQ(test::listing(root), before);

  const auto found = map::find_reclaimable(state->map);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->items.empty());
  const auto record = commands::reclaimable_json(*found);
  EXPECT_EQ(record["system_left_out"],
            "Nothing under /usr is listed: the system's package manager looks after what is "
            "there.");
}

}  // namespace
}  // namespace kestrin
