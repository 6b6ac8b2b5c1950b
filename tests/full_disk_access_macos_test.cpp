// The Full Disk Access probe and the privacy skip list, where macOS guards the folders they name.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/full_disk_access.h"
#include "support/support.h"

namespace kestrin {
namespace {

using test::TempTree;

TEST(Access, SkipListHoldsTheProtectedFoldersInOrder) {
  const auto list = platform::skip_list("/Users/ann/");
  ASSERT_EQ(list.size(), 46u);
  EXPECT_EQ(list[0], "/Users/ann/Desktop");
  EXPECT_EQ(list[6], "/Users/ann/.Trash");
  EXPECT_EQ(list[7], "/Users/ann/Library/Accounts");
  EXPECT_EQ(list[9], "/Users/ann/Library/Autosave Information");
  EXPECT_EQ(list[35], "/Users/ann/Library/com.apple.aiml.instrumentation");
  EXPECT_EQ(list[36], "/Users/ann/Library/Application Support/AddressBook");
  EXPECT_EQ(list[45], "/Users/ann/Library/Application Support/com.apple.sharedfilelist");
}

// The probe: the first listable probe folder grants, an existing but unlistable one (a file
// here; as root no folder is unlistable) refuses, and no probe folder at all grants.
TEST(Access, FullDiskAccessProbe) {
  struct Case {
    std::vector<std::string> folders, files;
    bool granted;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{}, {"Library/Mail"}, false},
      {{"Library/Mail"}, {"Library/Safari"}, true},
      {{"Library/Suggestions"}, {"Library/Messages", "Library/Mail"}, true},
      {{"Library/Safari"}, {}, true},
  };
  for (const Case& c : cases) {
    TempTree home;
    home.dir("Library");
    for (const auto& f : c.folders) home.dir(f);
    for (const auto& f : c.files) home.file(f, 1);
    EXPECT_EQ(platform::fda_granted(home.root()), c.granted) << ::testing::PrintToString(c.files);
    EXPECT_EQ(platform::scan_skip_paths(home.root()).size(), c.granted ? 0u : 46u);
  }
}

constexpr uid_t kNobody = 65534;

// fda_granted(home) as seen by an unprivileged user: `nobody` when the tests run as root (who
// lists every folder), else the test's own user.
bool fda_granted_as_nobody(const std::string& home) {
  const bool drop = ::geteuid() == 0;
  const pid_t child = ::fork();
  if (child == 0) {
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(2);
    ::_exit(platform::fda_granted(home) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the probe as nobody failed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(FdaGranted, ListingAnyProbeFolderDecides) {
  enum class Probe { absent, listable, refused, file };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Probe>> probes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no probe folder exists", {}, true},
      {"the only one present is refused", {{"Library/Mail", Probe::refused}}, false},
      {"a refused one and a listable one",
       {{"Library/Safari", Probe::refused}, {"Library/Mail", Probe::listable}},
       true},
      {"a listable one", {{"Library/Suggestions", Probe::listable}}, true},
      {"all present and refused",
       {{"Library/Safari", Probe::refused},
        {"Library/Messages", Probe::refused},
        {"Library/Mail", Probe::refused},
        {"Library/Suggestions", Probe::refused}},
       false},
      {"a file where a folder should be", {{"Library/Messages", Probe::file}}, false},
  };
  for (const auto& c : cases) {
    TempTree home;
    home.dir("Library");
    for (const auto& [rel, kind] : c.probes) {
      if (kind == Probe::file)
        home.file(rel, 1);
      else
        home.dir(rel, kind == Probe::refused ? 0 : 0755);
    }
    EXPECT_EQ(fda_granted_as_nobody(home.root()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrin
