// Moves to the Trash on real filesystems: the record is on the disk before the item moves (a full
// filesystem moves nothing and leaves nothing), only the entry checked moves (swaps before the
// move, and a folder on the way toggled with a link while cleans run), and the record is what the
// file manager reads back.

#include "platform/trash.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "cleaner/clean.h"
#include "commands/clean.h"
#include "map/remeasure.h"
#include "support/app.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::write_file;

constexpr std::string_view kUnrecorded =
    "The Trash could not record where this came from (No space left on device, os error 28); "
    "nothing was "
    "moved.";

// Everything below `root` (not following links) as snapshot() gives it, with each entry's inode
// and size: equal listings mean that nothing was changed, moved or put in another's place.
std::map<std::string, std::string> listing(const std::string& root) {
  auto out = test::snapshot(root);
  for (auto& [rel, what] : out) {
    struct stat st {};
    if (::lstat((fs::path(root) / rel).c_str(), &st) != 0) continue;
    what += " ino " + std::to_string(st.st_ino) + " size " + std::to_string(st.st_size);
  }
  return out;
}

// Every record of the Trash folder `trash` has its item, every item its record.
void expect_records_and_items_paired(const std::string& trash) {
  constexpr std::string_view kSuffix = ".trashinfo";
  const fs::path files = fs::path(trash) / "files";
  const fs::path info = fs::path(trash) / "info";
  if (fs::is_directory(info)) {
    for (const auto& record : fs::directory_iterator(info)) {
      const std::string name = record.path().filename().string();
      ASSERT_TRUE(name.ends_with(kSuffix)) << name;
      EXPECT_TRUE(fs::exists(fs::symlink_status(files / name.substr(0, name.size() - 10))))
          << "a record without its item: " << name;
      EXPECT_TRUE(test::read_file(record.path()).value_or("").starts_with("[Trash Info]\nPath="))
          << "an incomplete record: " << name;
    }
  }
  if (fs::is_directory(files)) {
    for (const auto& item : fs::directory_iterator(files))
      EXPECT_TRUE(fs::exists(info / (item.path().filename().string() + std::string(kSuffix))))
          << "an item without its record: " << item.path();
  }
}

// A filesystem mounted by the mount program at `where` for the life of the object: a fresh ext4
// image of 2 MiB on a loop device, or a small tmpfs. Needs root and loop devices.
struct ScratchMount {
  enum class Kind { ext4_image, tmpfs };
  ScratchMount(Kind kind, std::string at) : where(std::move(at)) {
    fs::create_directories(where);
    std::vector<std::string> mount{"/bin/mount", "-t", "tmpfs", "-o", "size=1m", "kestrin-test"};
    if (kind == Kind::ext4_image) {
      const test::Ran made =
          test::run({"/sbin/mkfs.ext4", "-q", "-F", "-m", "0", where + ".img", "2M"});
      if (made.status != 0) {
        not_mounted = "mkfs.ext4 failed: " + made.err;
        return;
      }
      mount = {"/bin/mount", "-o", "loop", where + ".img"};
    }
    mount.push_back(where);
    const test::Ran mounted = test::run(mount);
    if (mounted.status != 0) not_mounted = "mounting is not allowed here: " + mounted.err;
  }
  ~ScratchMount() {
    if (not_mounted.empty()) ::umount2(where.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  std::string where;
  std::string not_mounted;  // why it is not mounted; empty once it is
};

// Fills the filesystem of `file` to the last byte: writes until the filesystem says it is full.
void fill_up(const std::string& file) {
  const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  const std::string chunk(1024, 'f');
  for (const std::size_t size : {chunk.size(), std::size_t{1}})
    while (::write(fd.get(), chunk.data(), size) > 0) {
    }
  EXPECT_EQ(errno, ENOSPC);
  ::fsync(fd.get());
}

Status trash(const std::string& path) {
  auto item = platform::open_trash_item(path);
  if (!item) return Error{item.error(), item.error_kind()};
  auto moved = platform::move_to_trash(*item);
  if (!moved) return Error{moved.error(), moved.error_kind()};
  return Done{};
}

// A clean on a full filesystem, through the command and through the Trash itself: the record
// cannot be written, so nothing moves and nothing is left behind. With room again, the same item
// goes to the filesystem's own Trash, its record naming it from the filesystem's top.
TEST(TrashOnAFullFilesystem, MovesNothingAndLeavesNoRecord) {
  test::TempTree home;
  const std::string vol = home / "vol";
  const ScratchMount mounted(ScratchMount::Kind::ext4_image, vol);
  if (!mounted.not_mounted.empty()) GTEST_SKIP() << mounted.not_mounted;
  write_file(vol + "/proj/Cache/a/one.bin", std::string(std::size_t{20} * 1024, 'a'));
  write_file(vol + "/proj/Cache/b/two.bin", std::string(std::size_t{10} * 1024, 'b'));
  write_file(vol + "/proj/notes.txt", "notes");
  const std::string own_trash = vol + "/.Trash-" + std::to_string(::getuid());
  test::make_dirs(own_trash + "/files");
  test::make_dirs(own_trash + "/info");
  auto state = test::make_state(home.root());
  test::store_scan(*state, vol);
  const auto cache = test::snapshot(vol + "/proj/Cache");
  fill_up(vol + "/filler");
  const auto before = listing(vol);

  const auto cleaned = commands::clean_path_command(*state, vol + "/proj/Cache");
  ASSERT_FALSE(cleaned.ok());
  EXPECT_EQ(cleaned.error(), kUnrecorded);
  EXPECT_EQ(listing(vol), before);

  const auto moved = trash(vol + "/proj/notes.txt");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error_kind(), ErrorKind::unrecorded);
  EXPECT_EQ(moved.error(), kUnrecorded);
  EXPECT_EQ(listing(vol), before);

  fs::remove(vol + "/filler");
  const auto done = commands::clean_path_command(*state, vol + "/proj/Cache");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_FALSE(fs::exists(vol + "/proj/Cache"));
  EXPECT_EQ(test::snapshot(own_trash + "/files/Cache"), cache);
  const auto record = test::read_file(own_trash + "/info/Cache.trashinfo").value_or("");
  EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=proj/Cache\nDeletionDate=")) << record;
  expect_records_and_items_paired(own_trash);
}

// A memory-backed filesystem keeps no Trash: the item is refused where it is, never deleted.
TEST(TrashOnAMemoryFilesystem, IsRefusedAndNothingChanges) {
  test::TempTree home;
  const std::string vol = home / "mem";
  const ScratchMount mounted(ScratchMount::Kind::tmpfs, vol);
  if (!mounted.not_mounted.empty()) GTEST_SKIP() << mounted.not_mounted;
  write_file(vol + "/proj/Cache/one.bin", "cached");
  auto state = test::make_state(home.root());
  test::store_scan(*state, vol);
  const auto before = listing(home.root());

  const auto cleaned = commands::clean_path_command(*state, vol + "/proj/Cache");
  ASSERT_FALSE(cleaned.ok());
  EXPECT_EQ(cleaned.error(),
            "couldn't move to Trash: the filesystem at " + vol + " keeps no Trash");
  EXPECT_EQ(listing(home.root()), before);
  EXPECT_TRUE(test::trash_entries(vol + "/proj/Cache").empty());
}

// Whatever takes the item's place between the check and the move, nothing moves: the entry moved
// must be the one opened, reached through the folders it was opened through.
TEST(TrashMovesOnlyTheEntryChecked, ASwapBeforeTheMoveMovesNothing) {
  struct Case {
    const char* what;
    std::function<void(const test::TempTree& home, const test::TempTree& aside)> swap;
  };
  const Case cases[] = {
      {"the item replaced by another real folder",
       [](const test::TempTree& home, const test::TempTree& aside) {
         fs::rename(home / "proj/Cache", aside / "Cache");
         write_file(home / "proj/Cache/one.bin", "a newcomer");
       }},
      {"the item replaced by a link to the decoy",
       [](const test::TempTree& home, const test::TempTree& aside) {
         fs::rename(home / "proj/Cache", aside / "Cache");
         fs::create_symlink(home / "Documents/decoy/Cache", home / "proj/Cache");
       }},
      {"a folder on the way replaced by a link to the decoy's folder",
       [](const test::TempTree& home, const test::TempTree& aside) {
         fs::rename(home / "proj", aside / "proj");
         fs::create_symlink(home / "Documents/decoy", home / "proj");
       }},
  };
  for (const auto& c : cases) {
    test::TempTree home, aside;
    write_file(home / "proj/Cache/one.bin", "cached");
    write_file(home / "Documents/decoy/Cache/one.bin", "years of work");
    auto item = platform::open_trash_item(home / "proj/Cache");
    ASSERT_TRUE(item.ok()) << c.what << ": " << item.error();
    c.swap(home, aside);
    const auto home_before = listing(home.root());
    const auto aside_before = listing(aside.root());

    const auto moved = platform::move_to_trash(*item);
    ASSERT_FALSE(moved.ok()) << c.what;
    EXPECT_EQ(moved.error_kind(), ErrorKind::changed) << c.what << ": " << moved.error();
    EXPECT_EQ(listing(home.root()), home_before) << c.what;
    EXPECT_EQ(listing(aside.root()), aside_before) << c.what;
    EXPECT_TRUE(test::trash_entries(home / "proj/Cache").empty()) << c.what;
    EXPECT_TRUE(test::trash_entries(home / "Documents/decoy/Cache").empty()) << c.what;
  }
  expect_records_and_items_paired(test::trash_folder());
}

// A folder on the way toggled with a link to a decoy folder (by exchanging the two names) while
// the clean runs again and again: each clean is refused or moves the real item, with its true
// original path; the decoy never changes, and no record is left without its item.
TEST(TrashMovesOnlyTheEntryChecked, AFolderToggledWithALinkDuringCleans) {
  constexpr int kCleans = 400;
  test::TempTree home;
  write_file(home / "Documents/decoy/Cache/marker", "decoy");
  test::make_dirs(home / "proj");
  fs::create_symlink(home / "Documents/decoy", home / "proj-link");
  const platform::UniqueFd real(::open((home / "proj").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(real.valid());
  // The real item, made afresh in the real folder wherever its name is now; its inode.
  const auto make_item = [&]() -> std::uint64_t {
    EXPECT_EQ(::mkdirat(real.get(), "Cache", 0755), 0);
    const platform::UniqueFd cache(::openat(real.get(), "Cache", O_RDONLY | O_DIRECTORY));
    const platform::UniqueFd marker(
        ::openat(cache.get(), "marker", O_WRONLY | O_CREAT | O_EXCL, 0644));
    EXPECT_EQ(::write(marker.get(), "real", 4), 4);
    struct stat st {};
    ::fstat(cache.get(), &st);
    return st.st_ino;
  };
  std::uint64_t expected = make_item();
  const auto decoy_before = listing(home / "Documents");
  const std::string picked = home / "proj/Cache";

  std::atomic<bool> cleaning{true};
  std::thread toggler([&] {
    for (int i = 0; i < 100 * kCleans && cleaning.load(); ++i)
      ::renameat2(AT_FDCWD, (home / "proj").c_str(), AT_FDCWD, (home / "proj-link").c_str(),
                  RENAME_EXCHANGE);
  });
  int moved = 0;
  for (int i = 0; i < kCleans; ++i) {
    cleaner::CleanGuards guards;
    guards.before_trash = [&](const platform::TrashItem& item) -> Status {
      if (item.meta.ino != expected)
        return Error{std::string(map::kChangedSinceScan), ErrorKind::changed};
      return Done{};
    };
    const auto done = cleaner::clean_item(picked, nullptr, {home.root(), {}, {}}, guards);
    if (!done) {
      struct stat st {};
      ASSERT_EQ(::fstatat(real.get(), "Cache", &st, AT_SYMLINK_NOFOLLOW), 0) << done.error();
      EXPECT_EQ(st.st_ino, expected) << "refused, yet the item left: " << done.error();
      continue;
    }
    ++moved;
    const auto entries = test::trash_entries(picked);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(moved));
    const bool found = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
      struct stat st {};
      return ::lstat(e.item.c_str(), &st) == 0 && st.st_ino == expected;
    });
    EXPECT_TRUE(found) << "what went to the Trash is not the item checked";
    expected = make_item();
  }
  cleaning.store(false);
  toggler.join();

  EXPECT_EQ(listing(home / "Documents"), decoy_before);
  EXPECT_TRUE(test::trash_entries(home / "Documents/decoy/Cache").empty());
  for (const auto& entry : test::trash_entries(picked))
    EXPECT_EQ(test::read_file(entry.item + "/marker"), "real");
  expect_records_and_items_paired(test::trash_folder());
}

// The record holds the original path percent-encoded, byte by byte where a name is not plain
// ASCII, and the deletion time as local time without a zone.
TEST(TrashRecord, NamesThePathEncodedAndTheTimeOfTheMove) {
  struct Case {
    std::string name;
    std::string encoded;
  };
  const Case cases[] = {
      {"plain-name_1.txt", "plain-name_1.txt"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"bad \xff\xfe bytes", "bad%20%FF%FE%20bytes"},
      {"a+b=c&d#e?f", "a%2Bb%3Dc%26d%23e%3Ff"},
  };
  test::TempTree home;
  const std::regex layout(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");
  for (const auto& c : cases) {
    const std::string path = home / c.name;
    write_file(path, "content of " + c.name);
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(trash(path).ok()) << c.encoded;
    const std::time_t after = std::time(nullptr);

    const auto entries = test::trash_entries(path);
    ASSERT_EQ(entries.size(), 1u) << c.encoded;
    EXPECT_EQ(test::read_file(entries[0].item), "content of " + c.name);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(entries[0].info, parts, layout)) << entries[0].info;
    EXPECT_EQ(parts[1].str(), home.root() + "/" + c.encoded);
    struct tm local {};
    ASSERT_NE(::strptime(parts[2].str().c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr);
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    EXPECT_GE(when, before) << parts[2].str();
    EXPECT_LE(when, after) << parts[2].str();
  }

  // Two items of one name: each under a name of its own, each with its own record.
  write_file(home / "a/twin", "from a");
  write_file(home / "b/twin", "from b");
  ASSERT_TRUE(trash(home / "a/twin").ok());
  ASSERT_TRUE(trash(home / "b/twin").ok());
  const auto from_a = test::trash_entries(home / "a/twin");
  const auto from_b = test::trash_entries(home / "b/twin");
  ASSERT_EQ(from_a.size(), 1u);
  ASSERT_EQ(from_b.size(), 1u);
  EXPECT_NE(from_a[0].item, from_b[0].item);
  EXPECT_EQ(test::read_file(from_a[0].item), "from a");
  EXPECT_EQ(test::read_file(from_b[0].item), "from b");
  expect_records_and_items_paired(test::trash_folder());
}

}  // namespace
}  // namespace kestrin
