/*
 * Gives the test process a home folder of its own and helps tests write, compare and inspect files
 * and the trash in it. A global gtest environment makes the folder and points HOME and
 * XDG_DATA_HOME at it before the first test; process_home() and trash_folder() rely on that having
 * happened. trash_entries() finds items through their .trashinfo records, while TrashBlocker puts
 * a plain file where the trash folder belongs for as long as it lives.
 */
#include "support/test_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/support.h"

namespace fs = std::filesystem;

namespace kestrin::test {
namespace {

// Larger files are compared by size only, to keep snapshots cheap.
constexpr std::uintmax_t kSnapshotContentLimit = 1 << 20;

// A static inside a function is made on first use, so it does not depend on the order in which
// globals are initialised.
std::string& home_storage() {
  static std::string home;
  return home;
}

class ProcessHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_storage() = make_temp_dir("kestrin-home");
    // make_temp_dir reports failure with an empty string, which would turn the paths below into
    // /.local/share at the root of the real system.
    if (home_storage().empty()) throw std::runtime_error("cannot make the test home");
    // A child started with kDataElsewhere set has GIO's Trash away from ~/.local/share.
    fs::create_directories(home_storage() + "/.local/share");
    const std::string data =
        home_storage() +
        (std::getenv(kDataElsewhere) != nullptr ? "/data-elsewhere" : "/.local/share");
    fs::create_directories(data);
    ::setenv("HOME", home_storage().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  void TearDown() override {
    // This covers the whole run: one failed test keeps the home.
    if (::testing::UnitTest::GetInstance()->Passed()) {
      std::error_code ignored;
      fs::remove_all(home_storage(), ignored);
    } else {
      std::cerr << "test home kept at " << home_storage() << "\n";
    }
  }
};

// Runs during static initialisation, before main starts the tests. gtest takes ownership of the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ProcessHome);

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%20" becomes a space. A percent sign without two hex digits after it is copied as it is, so
// "100%" stays unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

const std::string& process_home() {
  if (home_storage().empty()) throw std::logic_error("the test home is set up before tests run");
  return home_storage();
}

std::string trash_folder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }

void make_dirs(const std::string& p) { fs::create_directories(p); }

void write_file(const std::string& p, std::string_view content, FileMode mode) {
  fs::create_directories(fs::path(p).parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(p.c_str(), mode == FileMode::executable ? 0755 : 0644);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // Lexically: fs::relative would resolve a link on the way and name what it points to.
    const auto rel = it->path().lexically_relative(root).string();
    // Looks at the link itself, so a dangling link is recorded by its target text and a link to a
    // folder does not pass for a folder.
    const auto status = it->symlink_status();
    if (fs::is_symlink(status))
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      out[rel] = "dir";
    else if (const auto size = fs::file_size(it->path()); size > kSnapshotContentLimit)
      out[rel] = "file of " + std::to_string(size) + " bytes";
    else
      out[rel] = "file:" + read_all(it->path());
  }
  return out;
}

std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out = snapshot(root);
  for (auto& [rel, entry] : out) {
    struct stat st {};
    if (::lstat((fs::path(root) / rel).c_str(), &st) != 0) {
      entry += " (gone)";
      continue;
    }
    // The inode number reveals a file that was replaced by an identical copy, which snapshot()
    // alone would not show.
    entry += " size " + std::to_string(st.st_size) + " inode " + std::to_string(st.st_ino);
  }
  return out;
}

std::optional<std::string> read_file(const std::string& p) {
  // Follows links, unlike snapshot(): a link to a regular file is read, while a folder or a
  // missing path gives no value.
  if (!fs::is_regular_file(p)) return std::nullopt;
  return read_all(p);
}

std::vector<TrashEntry> trash_entries(const std::string& original) {
  std::vector<TrashEntry> out;
  const fs::path info_dir = fs::path(trash_folder()) / "info";
  if (!fs::is_directory(info_dir)) return out;
  for (const auto& entry : fs::directory_iterator(info_dir)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kSuffix = ".trashinfo";
    if (!name.ends_with(kSuffix)) continue;
    const std::string info = read_all(entry.path());
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("Path=") && percent_decode(line.substr(5)) == original) {
        // The record's name without its suffix is the item's name: info/a.txt.trashinfo belongs to
        // files/a.txt. Several items may share one original path, hence a list.
        const std::string item =
            trash_folder() + "/files/" + name.substr(0, name.size() - kSuffix.size());
        out.push_back(TrashEntry{item, info});
      }
    }
  }
  return out;
}

TrashBlocker::TrashBlocker() {
  const std::string trash = trash_folder();
  // Without symlink_status a dangling link would count as absent and stay in the way.
  if (fs::exists(fs::symlink_status(trash))) {
    fs::rename(trash, trash + ".aside");
    moved_aside_ = true;
  }
  write_file(trash, "not a folder");
}

TrashBlocker::~TrashBlocker() {
  const std::string trash = trash_folder();
  // The blocking file has to go first, because a folder cannot be renamed onto a plain file.
  fs::remove(trash);
  if (moved_aside_) fs::rename(trash + ".aside", trash);
}

}  // namespace kestrin::test
