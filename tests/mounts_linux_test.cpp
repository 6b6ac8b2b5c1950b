// The table of mounts as Linux lists it (/proc/self/mountinfo), and what it says of a folder.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/mounts.h"
#include "support/support.h"

namespace kestrin {
namespace {

TEST(Mountinfo, MountPointsWithTheirEscapesDecoded) {
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "36 22 0:32 / /home/ann/a\\040b rw - tmpfs none rw\n"
      "37 22 0:33 /sub /tab\\011and\\012line\\134 rw master:2 - ext4 /dev/sdb rw\n"
      "38 22 0:34 / /not\\7an\\escape\\0401 rw - tmpfs none rw\n"
      "39 22 0:35 / /ends\\04 rw - tmpfs none rw\n"
      "\n"
      "short line\n"
      "40 22 0:36 / /last rw - tmpfs none rw";
  EXPECT_EQ(platform::mountinfo_mount_points(table),
            (std::vector<std::string>{"/", "/home/ann/a b", "/tab\tand\nline\\",
                                      "/not\\7an\\escape 1", "/ends\\04", "/last"}));
  std::vector<std::string> roots;
  for (const auto& entry : platform::mountinfo_entries(table)) roots.push_back(entry.root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/", "/", "/sub", "/", "/", "/"}));
}

// Mounts strictly inside a folder, named under the folder as it was given (here through a link),
// the folder's own mount left out; the metadata marks a bind mount of the same device too.
TEST(MountsInside, ListsTheMountsBelowAFolderAsGiven) {
  test::TempTree t;
  t.dir("tree");
  t.dir("source");
  t.link("via", t / "tree");
  const test::ScratchMount tree(test::Mounted::tmpfs, t / "tree");
  if (!tree.ok()) GTEST_SKIP() << tree.why();
  std::filesystem::create_directories(t / "tree/with space");
  std::filesystem::create_directories(t / "tree/deep/bound");
  const test::ScratchMount spaced(test::Mounted::tmpfs, t / "tree/with space");
  const test::ScratchMount bound(test::Mounted::bind, t / "tree/deep/bound", t / "source");
  ASSERT_TRUE(spaced.ok() && bound.ok()) << bound.why();

  const auto inside = platform::mounts_inside(t / "via");
  ASSERT_TRUE(inside.ok()) << inside.error();
  EXPECT_EQ(*inside, (std::vector<std::string>{t / "via/with space", t / "via/deep/bound"}));
  const auto below = platform::mounts_inside(t / "tree/deep");
  ASSERT_TRUE(below.ok());
  EXPECT_EQ(*below, std::vector<std::string>{t / "tree/deep/bound"});
  EXPECT_FALSE(platform::mounts_inside(t / "missing").ok());

  if (!platform::mount_roots_marked()) GTEST_SKIP() << "this kernel does not mark mount points";
  platform::Meta meta;
  ASSERT_EQ(platform::stat_path(t / "tree/deep/bound", meta), 0);
  EXPECT_TRUE(meta.mount_root);
  ASSERT_EQ(platform::stat_path(t / "tree/deep", meta), 0);
  EXPECT_FALSE(meta.mount_root);
}

}  // namespace
}  // namespace kestrin
