// Undoing a move to the Trash: a clean of what Python itself wrote, then `restore`, on the real
// Trash of the test home. Each case compares a listing of every path, size, inode and mode of the
// home and of the Trash before and after, so that "nothing moved" is checked, not assumed.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/clean.h"
#include "commands/commands.h"
#include "platform/trash.h"
#include "support/app.h"
#include "support/shell.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// test::listing with every entry's mode added.
std::map<std::string, std::string> listing_with_modes(const std::string& root) {
  auto out = test::listing(root);
  for (auto& [rel, line] : out) {
    struct stat st {};
    const std::string path = (std::filesystem::path(root) / rel).string();
    if (::lstat(path.c_str(), &st) == 0) {
      line += " mode:";
      line += std::to_string(st.st_mode);
    }
  }
  return out;
}

class RestoreTest : public ::testing::Test {
 public:
  RestoreTest() : state(test::make_state(home.root())) {
    // A package that Python has compiled: its __pycache__ is a safe place, moved to the Trash.
    test::write_file(at("proj/pkg/__init__.py"), "from .mod import answer\n");
    test::write_file(at("proj/pkg/mod.py"), "def answer():\n    return 42\n");
    const auto ran = test::run({"/usr/bin/python3", "-m", "compileall", "-q", at("proj/pkg")}, {});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::is_directory(at(kItem)));
    test::write_file(at("Documents/notes.txt"), "kept as it is");
    test::store_scan(*state, home.root());
  }

  std::string at(std::string_view rel) const { return home / std::string(rel); }

  const scanner::Node* node(std::string_view rel) {
    return scanner::find_node(*state->map.stored.read()->tree, home.root(), at(rel));
  }

  // Cleans the item and answers its Trash entry.
  std::string clean_item() {
    auto cleaned = commands::clean_path_command(*state, at(kItem));
    EXPECT_TRUE(cleaned.ok()) << cleaned.error();
    if (!cleaned.ok()) return {};
    EXPECT_EQ((*cleaned)["method"], "trash");
    EXPECT_FALSE(fs::exists(at(kItem)));
    return (*cleaned)["trash_entry"].get<std::string>();
  }

  std::string record_of(const std::string& entry) const {
    const fs::path p(entry);
    return (p.parent_path().parent_path() / "info" / p.filename()).string() + ".trashinfo";
  }

  Result<ordered_json> restore() { return commands::restore_command(*state, at(kItem)); }

  static constexpr std::string_view kItem = "proj/pkg/__pycache__";
  test::TempTree home;
  std::unique_ptr<commands::AppState> state;
};

TEST_F(RestoreTest, PutsTheItemBackByteForByteAndTheMapAsARescanWouldHaveIt) {
  const auto before = listing_with_modes(home.root());
  ASSERT_NE(node(kItem), nullptr);
  const std::uint64_t size = node(kItem)->size;
  const std::uint64_t root_size = state->map.stored.read()->tree->size;

  const std::string entry = clean_item();
  ASSERT_TRUE(fs::is_directory(entry)) << entry;
  ASSERT_TRUE(fs::exists(record_of(entry)));
  EXPECT_EQ(node(kItem), nullptr);

  const auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(
      restored->dump(),
      ordered_json({{"path", at(kItem)}, {"size", size}, {"detail", "put back from the Trash"}})
          .dump());
  // The same inodes, sizes and modes at the same paths: moved back, not copied.
  EXPECT_EQ(listing_with_modes(home.root()), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(record_of(entry))));
  ASSERT_NE(node(kItem), nullptr);
  EXPECT_EQ(node(kItem)->size, size);
  EXPECT_EQ(state->map.stored.read()->tree->size, root_size);

  // Once back, it is no longer Kestrin's to put back.
  const auto again = restore();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), at(kItem) + " was not moved to the Trash by Kestrin.");
}

// What is done between the clean and the restore, and what the restore must answer. In every
// case nothing moves either way: the home, the Trash and the place the meddling made stay as the
// meddling left them.
TEST_F(RestoreTest, RefusesAndMovesNothingWhenThePlaceOrTheTrashChanged) {
  struct Case {
    const char* what;
    std::function<void(RestoreTest&, const std::string& entry)> meddle;
    std::string message;  // with the item's path for %
    bool note_kept;       // a later restore is still Kestrin's to try
  };
  const Case cases[] = {
      {"a file took the place",
       [](RestoreTest& t, const std::string&) { test::write_file(t.at(kItem), "new"); },
       "Something else is at % now. Nothing was moved.", true},
      {"an empty folder took the place",
       [](RestoreTest& t, const std::string&) { fs::create_directory(t.at(kItem)); },
       "Something else is at % now. Nothing was moved.", true},
      {"the record was edited to name another place",
       [](RestoreTest& t, const std::string& entry) {
         test::write_file(t.record_of(entry), "[Trash Info]\nPath=" + t.at("Documents/elsewhere") +
                                                  "\nDeletionDate=2027-01-01T00:00:00\n");
       },
       "The Trash's record of % names another place now. Nothing was moved.", true},
      {"the record is gone",
       [](RestoreTest& t, const std::string& entry) { fs::rename(t.record_of(entry), t.at("r")); },
       "The Trash's record of % cannot be read (No such file or directory, os error 2). Nothing "
       "was moved.",
       true},
      {"the item is gone from the Trash",
       [](RestoreTest& t, const std::string& entry) { fs::rename(entry, t.at("taken-out")); },
       "% is no longer in the Trash. Nothing was moved.", false},
      {"another item has its name in the Trash",
       [](RestoreTest& t, const std::string& entry) {
         fs::rename(entry, t.at("taken-out"));
         fs::create_directory(entry);
       },
       "The Trash holds another item under the name of %. Nothing was moved.", true},
      {"its folder became a link to another folder",
       [](RestoreTest& t, const std::string&) {
         fs::create_directories(t.at("aside"));
         fs::rename(t.at("proj/pkg"), t.at("aside/pkg"));
         fs::create_directory_symlink(t.at("aside/pkg"), t.at("proj/pkg"));
       },
       "The folder % was in is gone or has changed. Nothing was moved.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreTest& t = *this;
    const std::string entry = t.clean_item();
    ASSERT_FALSE(entry.empty());
    c.meddle(t, entry);
    const auto home_before = listing_with_modes(home.root());
    const auto trash_before = listing_with_modes(test::trash_folder());

    const auto restored = restore();
    ASSERT_FALSE(restored.ok());
    std::string message = c.message;
    message.replace(message.find('%'), 1, at(kItem));
    EXPECT_EQ(restored.error(), message);
    EXPECT_EQ(listing_with_modes(home.root()), home_before);
    EXPECT_EQ(listing_with_modes(test::trash_folder()), trash_before);
    EXPECT_FALSE(fs::exists(at("Documents/elsewhere")));
    if (!c.note_kept) {
      const auto again = restore();
      EXPECT_EQ(again.error(), at(kItem) + " was not moved to the Trash by Kestrin.");
    }

    // Put things as they were for the next case: the item where it belongs, rescanned.
    fs::remove_all(at(kItem));  // only what the meddling made there
    if (fs::is_symlink(fs::symlink_status(at("proj/pkg")))) {
      fs::remove(at("proj/pkg"));
      fs::rename(at("aside/pkg"), at("proj/pkg"));
      fs::remove(at("aside"));
    }
    const auto ran = test::run({"/usr/bin/python3", "-m", "compileall", "-q", at("proj/pkg")}, {});
    ASSERT_EQ(ran.status, 0) << ran.err;
    for (const char* left : {"r", "taken-out"}) fs::remove_all(at(left));
    test::store_scan(*state, home.root());
  }
}

TEST_F(RestoreTest, WaitsForNoCleanAndMovesNothingWhileOneRuns) {
  const std::string entry = clean_item();
  ASSERT_FALSE(entry.empty());
  const auto before = listing_with_modes(home.root());
  {
    const std::lock_guard cleaning(state->clean_lock);
    const auto restored = restore();
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), "A clean is running — undo when it has finished.");
  }
  EXPECT_EQ(listing_with_modes(home.root()), before);
  EXPECT_TRUE(restore().ok());  // the note was kept for when the clean is over
  EXPECT_TRUE(fs::is_directory(at(kItem)));
}

// On a volume of its own an item goes to that volume's Trash, whose record names it from the
// volume's top folder: the restore reads it so, and refuses a record edited to name another
// place on the same volume.
TEST(RestoreFromAVolumesTrash, ReadsTheRecordFromTheVolumesTopFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  test::TempTree scratch;
  const std::string image = scratch / "volume.img";
  ASSERT_EQ(test::make_ext4_image(image, "8M"), "");
  const std::string top = scratch.dir("disk");
  const test::ScratchMount mounted(test::Mounted::image, top, image);
  if (!mounted.ok()) GTEST_SKIP() << mounted.why();
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "record edited" : "record as written");
    test::write_file(top + "/work/build/out.o", std::string(20000, 'o'));
    const auto before = listing_with_modes(top + "/work");
    auto item = platform::open_trash_item(top + "/work/build");
    ASSERT_TRUE(item.ok()) << item.error();
    const auto moved = platform::move_to_trash(*item);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->trash, top + "/.Trash-" + std::to_string(::getuid()));
    const std::string record = moved->trash + "/info/" + moved->name + ".trashinfo";
    EXPECT_NE(test::read_file(record).value_or("").find("\nPath=work/build\n"), std::string::npos);
    if (edited) test::write_file(record, "[Trash Info]\nPath=work/other\nDeletionDate=x\n");

    const auto restored = platform::restore_from_trash(*moved);
    EXPECT_EQ(restored.ok(), !edited) << (restored.ok() ? "" : restored.error());
    if (!edited) {
      EXPECT_EQ(listing_with_modes(top + "/work"), before);
      EXPECT_FALSE(fs::exists(record));
    } else {
      EXPECT_FALSE(fs::exists(top + "/work/build"));
      EXPECT_FALSE(fs::exists(top + "/work/other"));
    }
  }
}

TEST_F(RestoreTest, ANameNoCleanMovedIsRefused) {
  const auto before = listing_with_modes(home.root());
  const auto restored = commands::restore_command(*state, at("Documents/notes.txt"));
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(),
            at("Documents/notes.txt") + " was not moved to the Trash by Kestrin.");
  EXPECT_EQ(listing_with_modes(home.root()), before);
}

}  // namespace
}  // namespace kestrin
