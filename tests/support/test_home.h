#pragma once
// Test support for anything that touches the home folder, the Trash or owner programs.
//
// Every test process runs with HOME and XDG_DATA_HOME pointing into a private folder in the test
// temporary folder (set before the first test, because GLib reads both once per process and
// keeps them), so no test reaches the real home or its Trash. The trees of test::TempTree live
// beside it, on the same file system, so the home's Trash takes their items by a plain rename.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::test {

// Set in the environment of a test program started as a child, XDG_DATA_HOME is
// "<home>/data-elsewhere" there instead of "<home>/.local/share": the home's default Trash
// folder is then not the one GIO uses.
inline constexpr const char* kDataElsewhere = "KESTRIN_TEST_DATA_ELSEWHERE";

// The home folder of this test process, and its Trash ($XDG_DATA_HOME/Trash).
const std::string& process_home();
std::string trash_folder();

// Creates the parent folders as needed.
enum class FileMode { plain, executable };
void write_file(const std::string& p, std::string_view content, FileMode mode = FileMode::plain);
void make_dirs(const std::string& p);

// Everything below `root` (not following links): relative path → "dir", "file:<content>" or
// "link:<target>" (files above 1 MiB by their size only). Equal snapshots mean nothing changed,
// byte for byte.
std::map<std::string, std::string> snapshot(const std::string& root);

// snapshot() with every entry's size and inode number added (a folder's too): equal listings also
// mean that nothing was replaced by a copy of itself. A filesystem mounted below `root` is listed
// with it.
std::map<std::string, std::string> listing(const std::string& root);

struct TrashEntry {
  std::string item;  // where the item now is, in Trash/files
  std::string info;  // the text of its .trashinfo
};

// The entries of the process Trash whose .trashinfo names `original` as their path.
std::vector<TrashEntry> trash_entries(const std::string& original);

// The whole content of a file, or none when it cannot be read.
std::optional<std::string> read_file(const std::string& p);

// While alive, a plain file sits where the process Trash folder belongs, so every move to the
// Trash fails (this works as root too, where permissions would not stop anything).
class TrashBlocker {
 public:
  TrashBlocker();
  ~TrashBlocker();
  TrashBlocker(const TrashBlocker&) = delete;
  TrashBlocker& operator=(const TrashBlocker&) = delete;

 private:
  bool moved_aside_ = false;
};

}  // namespace kestrin::test
