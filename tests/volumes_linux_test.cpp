// The `volumes` command: which mounts of a table are volumes a person picks a scan from, and the
// command on this machine against /proc/self/mountinfo and statvfs, with a loop-mounted
// filesystem that appears and disappears with its mount.

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/volumes.h"
#include "support/app.h"
#include "support/support.h"
#include "views/format_size.h"

namespace kestrin {
namespace {

// One line of each kind a desktop's table holds, as the kernel writes them.
constexpr std::string_view kTable =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid,relatime shared:3 - devtmpfs udev rw,size=8G\n"
    "26 22 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1G\n"
    "27 22 8:1 / /boot/efi rw,relatime shared:30 - vfat /dev/sda1 rw,fmask=0077\n"
    "28 22 8:3 / /home rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "29 22 7:1 / /snap/core22/1033 ro,nodev,relatime shared:32 - squashfs /dev/loop1 ro\n"
    "30 22 0:50 / /var/lib/docker/overlay2/abc/merged rw,relatime - overlay overlay rw,lowerdir=x\n"
    "31 28 8:3 /alice/shared /mnt/bound rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "32 22 8:3 / /mnt/again rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "33 22 0:60 / /mnt/big rw,relatime shared:40 - btrfs /dev/nvme0n1p1 rw,subvol=/\n"
    "34 22 0:60 /@data /srv/data rw,relatime shared:41 - btrfs /dev/nvme0n1p1 rw,subvol=/@data\n"
    "35 26 8:17 / /run/media/alice/STICK rw,nosuid,nodev,relatime - vfat /dev/sdb1 rw\n"
    "36 26 0:70 / /run/user/1000 rw,nosuid,nodev,relatime - tmpfs tmpfs rw\n"
    "37 22 0:80 / /net/share rw,relatime - nfs4 server:/export rw\n"
    "38 22 8:33 / /media/alice/My\\040Disk rw,relatime - exfat /dev/sdc1 rw\n"
    "39 22 8:2 / /var/snap/x rw,relatime - ext4 /dev/sda2 rw\n"
    "40 22 0:90 / /tank rw,xattr - zfs tank rw\n"
    "41 22 0:91 / /mnt/fuse rw - fuse.sshfs host:/ rw\n"
    "42 22 8:49 / /mnt/windows rw - fuseblk /dev/sdd1 rw,user_id=0\n";

// Seven of the 21 mounts remain, in table order. The type alone does not decide: the vfat stick
// stays while the vfat at /boot/efi goes, and fuseblk stays while fuse.sshfs goes. Of device 8:3
// only /home is kept, not /mnt/again or the bound folder, and of 0:60 only /mnt/big, not the
// subvolume at /srv/data.
TEST(VolumeLines, KeepEachDiskOnceAndNothingTheSystemMakesUp) {
  std::vector<std::string> points;
  for (const auto& line : platform::volume_lines(platform::mountinfo_lines(kTable)))
    points.push_back(line.point);
  // The table writes the space in "My Disk" as \040, so the mount point must come out decoded to
  // be usable as a path.
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/home", "/mnt/big", "/run/media/alice/STICK",
                                              "/media/alice/My Disk", "/tank", "/mnt/windows"}));

  // Parsing alone drops nothing; the choice is made by volume_lines. The count is asserted first
  // because the checks below index into the result.
  const auto lines = platform::mountinfo_lines(kTable);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0].device_number, "8:2");
  EXPECT_EQ(lines[0].fstype, "ext4");
  EXPECT_EQ(lines[0].source, "/dev/sda2");
  // The part of the filesystem that is mounted: anything but "/" here marks a bind mount or a
  // subvolume, not the whole disk.
  EXPECT_EQ(lines[9].root, "/alice/shared");
}

// The root stays the root even where the table lists another mount of its filesystem first.
TEST(VolumeLines, TheRootsFilesystemIsListedAsTheRoot) {
  // Both lines are device 8:2, so just one may remain. Keeping whichever comes first would give
  // /mnt/early.
  const std::string table =
      "30 22 8:2 / /mnt/early rw - ext4 /dev/sda2 rw\n"
      "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
  const auto lines = platform::volume_lines(platform::mountinfo_lines(table));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].point, "/");
}

// Reads to the end of the stream instead of asking for the size first, since files under /proc
// report a size of 0. A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

nlohmann::json volumes(const commands::AppHandle& app) {
  const auto reply = commands::await_reply(commands::dispatch(app, "volumes", nlohmann::json{}));
  EXPECT_EQ(reply.kind, commands::CommandReply::Kind::ok) << reply.error;
  // Goes through text and back, so the helpers below work on a plain nlohmann::json.
  return nlohmann::json::parse(reply.value.dump());
}

// The pointer leads into `listed`, so the caller must keep that list alive while using it. It is
// null when no volume has this mount point.
const nlohmann::json* volume_at(const nlohmann::json& listed, const std::string& point) {
  const auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const nlohmann::json& v) { return v["mount_point"] == point; });
  return it == listed.end() ? nullptr : &*it;
}

// Whether `point` is below the tests' temporary folder, where other tests mount filesystems of
// their own while this one runs.
bool in_scratch(const std::string& point) {
  // Links are resolved because the mount table holds real paths. If that fails, nothing counts as
  // scratch and all volumes stay in the comparison.
  std::error_code ec;
  const std::string temp = std::filesystem::canonical(::testing::TempDir(), ec).string();
  // The added slash keeps out neighbours that merely begin alike: with /tmp as the folder,
  // /tmp/a/disk is below it and /tmpdata is not.
  return !ec && point.starts_with(temp + "/");
}

// The listed volumes but those other tests mounted below the temporary folder; `mine`, a mount of
// this test's own there, stays.
nlohmann::json without_scratch(const nlohmann::json& listed, const std::string& mine = {}) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : listed)
    if (v["mount_point"] == mine || !in_scratch(v["mount_point"])) out.push_back(v);
  return out;
}

// The first half compares the command with the machine's own table and needs no privilege. The
// second half mounts an image and needs root, so it comes last and a skip there costs none of the
// earlier checks.
TEST(VolumesCommand, MatchesTheMountTableAndStatvfsAndFollowsALoopMount) {
  test::TempTree scratch;
  const commands::AppHandle app = test::make_app(scratch.root());
  // Read apart from the command's own look at the mounts, so a mount made elsewhere between the
  // two would show up as a difference.
  const auto table = platform::mountinfo_lines(file_text("/proc/self/mountinfo"));
  auto expected = platform::volume_lines(table);
  // Both sides lose the scratch mounts, or another test's mount would upset the counts.
  std::erase_if(expected, [](const auto& v) { return in_scratch(v.point); });

  const nlohmann::json before = without_scratch(volumes(app));
  // Must stop the test on a mismatch, since the loop pairs the two lists by index. The pairing
  // also checks that the command keeps the order of volume_lines.
  ASSERT_EQ(before.size(), expected.size()) << before.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json& v = before[i];
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(v["mount_point"], expected[i].point);
    EXPECT_EQ(v["device"], expected[i].source);
    EXPECT_EQ(v["fstype"], expected[i].fstype);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(expected[i].point.c_str(), &fs), 0);
    // Other tests write to the shared disks meanwhile: only the size is fixed.
    EXPECT_EQ(v["total"], std::uint64_t{fs.f_blocks} * fs.f_frsize);
    EXPECT_EQ(v["error"], nullptr);
  }
  // Checked only where the machine's root is among the listed volumes.
  if (const nlohmann::json* root = volume_at(before, "/")) {
    EXPECT_EQ((*root)["name"], "Computer");
  }

  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  const std::string image = scratch / "volume.img";
  ASSERT_EQ(test::make_ext4_image(image, "32M"), "");
  const std::string where = scratch.dir("disk");
  {
    // The inner block sets how long the mount lasts: it is gone once `mounted` is destroyed, which
    // the checks after the block rely on.
    const test::ScratchMount mounted(test::Mounted::image, where, image);
    if (!mounted.ok()) GTEST_SKIP() << mounted.why();
    // Passing `where` keeps this test's mount in the list although it lies below the temporary
    // folder.
    const nlohmann::json during = without_scratch(volumes(app), where);
    const nlohmann::json* v = volume_at(during, where);
    ASSERT_NE(v, nullptr) << during.dump(1);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(where.c_str(), &fs), 0);
    const std::uint64_t total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    EXPECT_EQ((*v)["total"], total);
    // Free is what an unprivileged user may still fill (f_bavail), while used is taken from all
    // free blocks (f_bfree). Blocks reserved for root fall in neither, so free and used may add up
    // to less than the total.
    EXPECT_EQ((*v)["free"], std::uint64_t{fs.f_bavail} * fs.f_frsize);
    EXPECT_EQ((*v)["used"], std::uint64_t{fs.f_blocks - fs.f_bfree} * fs.f_frsize);
    EXPECT_EQ((*v)["fstype"], "ext4");
    // The kernel's loop device number differs from run to run, so only the start of the name is
    // compared.
    EXPECT_TRUE((*v)["device"].get<std::string>().starts_with("/dev/loop")) << *v;
    EXPECT_EQ((*v)["removable"], false);
    // A volume without a name of its own is called by its size, here the total statvfs gives and
    // not the 32M asked for the image.
    EXPECT_EQ((*v)["name"], views::format_size(total) + " Volume");
    EXPECT_EQ(during.size(), before.size() + 1);
  }
  // `where` is passed again so that a mount left behind would be seen here and not filtered out as
  // scratch.
  const nlohmann::json after = without_scratch(volumes(app), where);
  EXPECT_EQ(volume_at(after, where), nullptr) << after.dump(1);
  EXPECT_EQ(after.size(), before.size());
}

}  // namespace
}  // namespace kestrin
