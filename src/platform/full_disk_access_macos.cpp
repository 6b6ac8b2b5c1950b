// macOS guards the user's private folders until Full Disk Access is granted: reading one
// without it raises a privacy prompt. The probe lists a few such folders; without access a scan
// leaves out every guarded folder it knows.

#include <array>
#include <string>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/full_disk_access.h"
#include "platform/process.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

// Guarded folders that only a program with Full Disk Access may list; most homes have some.
constexpr std::array<std::string_view, 4> kProbeFolders = {"Library/Safari", "Library/Messages",
                                                           "Library/Mail", "Library/Suggestions"};

constexpr std::array<std::string_view, 7> kHomeFolders = {
    "Desktop", "Documents", "Downloads", "Pictures", "Music", "Movies", ".Trash"};

constexpr std::array<std::string_view, 29> kLibraryFolders = {
    "Accounts",
    "AppleMediaServices",
    "Autosave Information",
    "Biome",
    "Calendars",
    "ContainerManager",
    "Containers",
    "Cookies",
    "CoreFollowUp",
    "Daemon Containers",
    "DoNotDisturb",
    "DuetExpertCenter",
    "Group Containers",
    "HomeKit",
    "IdentityServices",
    "IntelligencePlatform",
    "Mail",
    "Messages",
    "PersonalizationPortrait",
    "Photos",
    "Reminders",
    "Safari",
    "Sharing",
    "Shortcuts",
    "StatusKit",
    "Suggestions",
    "Trial",
    "Weather",
    "com.apple.aiml.instrumentation",
};

constexpr std::array<std::string_view, 10> kApplicationSupportFolders = {
    "AddressBook",
    "CallHistoryDB",
    "CallHistoryTransactions",
    "CloudDocs",
    "DifferentialPrivacy",
    "FaceTime",
    "FileProvider",
    "Knowledge",
    "com.apple.TCC",
    "com.apple.sharedfilelist",
};

}  // namespace

bool fda_granted(std::string_view home) {
  bool granted = true;
  for (std::string_view probe : kProbeFolders) {
    const std::string p = util::path::join(home, probe);
    const auto found = exists(p, FollowLinks::yes);
    if (!found.ok() || !*found) continue;  // absent (or not examinable): no evidence
    if (UniqueFd(open_dir(p, FollowLinks::yes)).valid()) return true;
    granted = false;
  }
  return granted;
}

std::vector<std::string> skip_list(std::string_view home) {
  std::vector<std::string> out;
  out.reserve(kHomeFolders.size() + kLibraryFolders.size() + kApplicationSupportFolders.size());
  for (std::string_view name : kHomeFolders) out.push_back(util::path::join(home, name));
  const std::string library = util::path::join(home, "Library");
  for (std::string_view name : kLibraryFolders) out.push_back(util::path::join(library, name));
  const std::string support = util::path::join(library, "Application Support");
  for (std::string_view name : kApplicationSupportFolders)
    out.push_back(util::path::join(support, name));
  return out;
}

std::vector<std::string> scan_skip_paths(std::string_view home) {
  if (fda_granted(home)) return {};
  return skip_list(home);
}

Status open_full_disk_access() {
  const std::array<std::string, 2> argv = {
      "open", "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"};
  return start_program(argv, current_environment());
}

}  // namespace kestrin::platform
