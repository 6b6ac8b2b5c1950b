// What a volume says of itself beside a scan: its size, free and used bytes as df gives them,
// whether its files may share blocks (statfs type and, for XFS, its reflink flag), whether a
// folder is where a whole filesystem is mounted, and the space a scan of such a folder did not
// see. On loop-mounted images made by the filesystems' own tools.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "platform/mounts.h"
#include "platform/volume.h"
#include "support/app.h"
#include "support/support.h"

namespace kestrin {
namespace {

using nlohmann::json;
using test::TempTree;

// A filesystem made by `mkfs` (its program and options; the image's path goes last) in a sparse
// 320 MiB file, XFS's smallest size being 300 MiB, and mounted read-only at `where`. Needs root
// and a loop device; ok() and why() say whether it is mounted.
class MadeFilesystem {
 public:
  MadeFilesystem(std::vector<std::string> mkfs, const std::string& image,
                 const std::string& where) {
    std::filesystem::create_directory(where);
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 320u << 20);
    mkfs.push_back(image);
    const test::Ran made = test::run(mkfs);
    if (made.status != 0) {
      ADD_FAILURE() << mkfs.front() << " failed (scripts/setup.sh installs it): " << made.err;
      why_ = "no image";
      return;
    }
    mount_.emplace(test::Mounted::image_read_only, where, image);
  }
  bool ok() const { return mount_ && mount_->ok(); }
  std::string why() const { return mount_ ? mount_->why() : why_; }

 private:
  std::string why_;
  std::optional<test::ScratchMount> mount_;
};

// `df -B1 --output=size,avail,used` of `dir`: the figures as df reads them from the filesystem,
// in the order of platform::DiskStats.
std::vector<std::uint64_t> df_figures(const std::string& dir) {
  const test::Ran df = test::run({"/bin/df", "-B1", "--output=size,avail,used", dir});
  EXPECT_EQ(df.status, 0) << df.err;
  std::istringstream line(df.out.substr(df.out.find('\n') + 1));
  std::vector<std::uint64_t> out(3);
  line >> out[0] >> out[1] >> out[2];
  return out;
}

std::vector<std::uint64_t> figures(const platform::DiskStats& stats) {
  return {stats.total, stats.free, stats.used};
}

std::uint64_t df_used(const std::string& dir) { return df_figures(dir)[2]; }

// platform::disk_stats asked by a child without privilege (dropped to nobody when the test runs
// as root): 1 when it says the volume shares blocks, 0 when not, 2 when it failed or could not
// drop.
int shares_blocks_as_nobody(const std::string& dir) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const auto stats = platform::disk_stats(dir);
    ::_exit(!stats ? 2 : stats->shares_blocks ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// Each filesystem's size, free and used bytes are df's to the byte (the images are mounted
// read-only, so nothing changes between the two asks), and which of them share blocks.
TEST(DiskStats, GivesDfsFiguresAndSaysWhichFilesystemsShareBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> mkfs;
    bool shares_blocks;
  };
  const std::vector<Case> cases = {
      {"btrfs", {"/sbin/mkfs.btrfs", "-q", "-f"}, true},
      {"xfs with reflinks", {"/sbin/mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, true},
      {"xfs without reflinks", {"/sbin/mkfs.xfs", "-q", "-f", "-m", "reflink=0"}, false},
      {"ext4", {"/sbin/mkfs.ext4", "-q", "-F"}, false},
  };
  TempTree t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string where = t / (std::string(c.name) + " mnt");
    const MadeFilesystem fs(c.mkfs, t / (std::string(c.name) + ".img"), where);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    const auto stats = platform::disk_stats(where);
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_EQ(stats->shares_blocks, c.shares_blocks);
    EXPECT_EQ(figures(*stats), df_figures(where));
    EXPECT_GT(stats->used, 0u);  // every one of them keeps records of its own
    // Without any privilege: the XFS geometry is anyone's to ask.
    EXPECT_EQ(shares_blocks_as_nobody(where), c.shares_blocks ? 1 : 0);
  }
}

// The root filesystem is written to while the test runs (other programs, this build): its size is
// df's, and df's free and used bytes lie between those of an ask just before and one just after
// it (asked again where the disk changed both ways in between).
TEST(DiskStats, GivesDfsFiguresForTheRootFilesystem) {
  const auto between = [](std::uint64_t a, std::uint64_t x, std::uint64_t b) {
    return std::min(a, b) <= x && x <= std::max(a, b);
  };
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto before = platform::disk_stats("/");
    const auto df = df_figures("/");
    const auto after = platform::disk_stats("/");
    ASSERT_TRUE(before.ok() && after.ok()) << (before ? after.error() : before.error());
    ASSERT_EQ(before->total, df[0]);
    if (between(before->free, df[1], after->free) && between(before->used, df[2], after->used))
      return;
  }
  ADD_FAILURE() << "df's free or used bytes of / were never between two asks of statvfs";
}

TEST(DiskStats, FailsForWhatIsNoFolder) {
  TempTree t;
  t.file("file", 10);
  EXPECT_FALSE(platform::disk_stats(t / "missing").ok());
  EXPECT_FALSE(platform::disk_stats(t / "file").ok());
  // Cut at the zero byte it would name t's root: refused instead.
  EXPECT_FALSE(platform::disk_stats(t.root() + std::string("\0/x", 3)).ok());
}

// A folder is a volume's top only where a filesystem is mounted from its own top folder.
TEST(IsVolumeTop, HoldsOnlyWhereAWholeFilesystemIsMounted) {
  TempTree t;
  for (const char* dir : {"tmp", "plain", "bound", "bound-top"}) t.dir(dir);
  t.link("via", t / "tmp");
  const test::ScratchMount tmp(test::Mounted::tmpfs, t / "tmp");
  if (!tmp.ok()) GTEST_SKIP() << tmp.why();
  std::filesystem::create_directory(t / "tmp/inside");
  const test::ScratchMount bound(test::Mounted::bind, t / "bound", t / "tmp/inside");
  const test::ScratchMount bound_top(test::Mounted::bind, t / "bound-top", t / "tmp");
  ASSERT_TRUE(bound.ok() && bound_top.ok()) << bound.why();

  struct Case {
    std::string dir;
    bool top;
  };
  const std::vector<Case> cases = {
      {t / "tmp", true},         {t / "via", true},  // by its real path
      {t / "tmp/inside", false}, {t / "plain", false},
      {t / "bound", false},  // a folder of the filesystem, shown elsewhere
      {t / "bound-top", true},
  };
  for (const Case& c : cases) {
    const auto top = platform::is_volume_top(c.dir);
    ASSERT_TRUE(top.ok()) << c.dir << ": " << top.error();
    EXPECT_EQ(*top, c.top) << c.dir;
  }
  EXPECT_FALSE(platform::is_volume_top(t / "missing").ok());
}

// disk_stats of the scanned folder: a scan of the mount point of an ext4 volume leaves unseen
// exactly the volume's used bytes less what the scan counted (du -sx of the root); a scan of a
// folder inside it, or another folder than the one scanned, has no such figure. The volume's
// used bytes are df's, and only the mount point is the volume's top.
TEST(DiskStatsCommand, TellsTheSpaceAScanOfAVolumesTopDidNotSee) {
  TempTree t;
  t.dir("src");
  t.dir("src/project");
  t.file("src/project/data.bin", 300000);
  const test::Ran git = test::run({"/usr/bin/git", "init", "-q", t / "src/project"});
  ASSERT_EQ(git.status, 0) << git.err;
  const test::Ran venv =
      test::run({"/usr/bin/python3", "-m", "venv", "--without-pip", t / "src/env"});
  ASSERT_EQ(venv.status, 0) << venv.err;
  const std::string mnt = t / "mnt";
  const MadeFilesystem fs({"/sbin/mkfs.ext4", "-q", "-F", "-d", t / "src"}, t / "ext4.img", mnt);
  if (!fs.ok()) GTEST_SKIP() << fs.why();

  TempTree home;
  const commands::AppHandle app = test::make_app(home.root());
  const auto disk_stats = [&](const std::string& path) {
    const auto reply =
        commands::await_reply(commands::dispatch(app, "disk_stats", {{"path", path}}));
    EXPECT_EQ(reply.kind, commands::CommandReply::Kind::ok);
    return reply.value;
  };
  // The used bytes (what a scan of the whole volume is measured against) and whether the folder
  // is the volume's top are answered before any scan.
  const json before = disk_stats(mnt);
  EXPECT_EQ(before["unseen"], nullptr) << "before any scan";
  EXPECT_EQ(before["used"], df_used(mnt)) << before;
  EXPECT_EQ(before["volume_top"], true) << before;
  EXPECT_EQ(disk_stats(mnt + "/project")["volume_top"], false);

  test::store_scan(*app.state, mnt);
  const json top = disk_stats(mnt);
  ASSERT_TRUE(top["unseen"].is_number_unsigned()) << top;
  const std::uint64_t used = df_used(mnt);
  const std::uint64_t scanned = test::du_alone(mnt);
  ASSERT_GE(used, scanned);
  EXPECT_EQ(top["unseen"].get<std::uint64_t>(), used - scanned);
  EXPECT_EQ(top["shares_blocks"], false);
  EXPECT_EQ(disk_stats(mnt + "/project")["unseen"], nullptr) << "not the folder scanned";

  test::store_scan(*app.state, mnt + "/project");
  EXPECT_EQ(disk_stats(mnt + "/project")["unseen"], nullptr) << "not a volume's top";
  EXPECT_EQ(disk_stats(mnt)["unseen"], nullptr) << "not the folder scanned";
}

// The figure never goes below nothing: a tree that counts more than the volume uses (here one
// stored for a tmpfs and then grown by hand, as a tree gone stale would be) leaves 0 unseen.
TEST(DiskStatsCommand, NeverTellsLessThanNothingUnseen) {
  TempTree t;
  t.dir("tmp");
  const test::ScratchMount tmp(test::Mounted::tmpfs, t / "tmp");
  if (!tmp.ok()) GTEST_SKIP() << tmp.why();
  TempTree home;
  const commands::AppHandle app = test::make_app(home.root());
  test::store_scan(*app.state, t / "tmp");
  app.state->map.stored.write()->tree->size += 1u << 30;
  const auto reply =
      commands::await_reply(commands::dispatch(app, "disk_stats", {{"path", t / "tmp"}}));
  EXPECT_EQ(reply.value["unseen"], 0) << reply.value;
}

}  // namespace
}  // namespace kestrin
