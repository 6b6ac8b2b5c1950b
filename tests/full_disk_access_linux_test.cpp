// Linux guards no folder behind Full Disk Access.

#include <gtest/gtest.h>

#include "platform/full_disk_access.h"
#include "support/support.h"

namespace kestrin {
namespace {

// Access counts as granted without a look at the probe folders, even where they exist and
// cannot be listed (a file where a folder should be refuses even root), and nothing is skipped.
TEST(FullDiskAccess, IsGrantedWithoutAProbeAndNothingIsSkipped) {
  test::TempTree home;
  home.dir("Library");
  home.file("Library/Mail", 1);
  home.dir("Library/Safari", 0);
  EXPECT_TRUE(platform::fda_granted(home.root()));
  EXPECT_TRUE(platform::skip_list(home.root()).empty());
  EXPECT_TRUE(platform::scan_skip_paths(home.root()).empty());
}

TEST(OpenFullDiskAccess, ExistsOnlyOnMacos) {
  const auto result = platform::open_full_disk_access();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Full Disk Access settings exist only on macOS");
}

}  // namespace
}  // namespace kestrin
