// The one list of folders where owner programs and cleanup programs are looked for: this
// system's own, then the trusted folders of the user's PATH.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/installed.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

struct Folder {
  std::string path;
  bool from_user_path = false;
};

// Whether no one but root and the user `me` can change what the real path `real` names: it and
// every folder above it are owned by root or `me`, and none is writable by a group or by others,
// unless it is a folder with the sticky bit (where only an entry's owner may rename or remove it).
bool only_root_or_me_can_change(const std::string& real, uid_t me) {
  std::string at = real;
  while (true) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return false;
    if (st.st_uid != 0 && st.st_uid != me) return false;
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (others_write && !sticky_folder) return false;
    const std::size_t slash = at.find_last_of('/');
    if (at == "/" || slash == std::string::npos) return true;
    at.resize(slash == 0 ? 1 : slash);
  }
}

std::vector<Folder> all_folders(const ProgramPlaces& places) {
  std::vector<Folder> out;
  for (std::string& folder : system_program_folders(places.home))
    out.push_back({std::move(folder), false});
  const uid_t me = ::geteuid();
  std::string_view rest = places.user_path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty or relative entry names a folder relative to wherever a program happens to run.
    if (!entry.starts_with('/')) continue;
    if (std::any_of(out.begin(), out.end(),
                    [&](const Folder& f) { return util::path::equal(f.path, entry); }))
      continue;
    const std::string folder(entry);
    const auto real = real_path(folder);
    if (!real) continue;
    if (!places.excluded.empty() && (util::path::has_prefix(*real, places.excluded) ||
                                     util::path::has_prefix(folder, places.excluded)))
      continue;
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!only_root_or_me_can_change(*real, me)) continue;
    out.push_back({folder, true});
  }
  return out;
}

}  // namespace

std::string user_search_path() {
  const char* value = std::getenv("PATH");
  return value != nullptr ? std::string(value) : std::string();
}

std::vector<std::string> program_folders(const ProgramPlaces& places) {
  std::vector<std::string> out;
  for (Folder& folder : all_folders(places)) out.push_back(std::move(folder.path));
  return out;
}

std::optional<std::string> find_program(std::string_view name, const ProgramPlaces& places) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const uid_t me = ::geteuid();
  for (const Folder& folder : all_folders(places)) {
    std::string candidate = util::path::join(folder.path, name);
    const auto found = exists(candidate, FollowLinks::yes);
    if (!found.ok() || !*found) continue;
    if (folder.from_user_path) {
      const auto real = real_path(candidate);
      if (!real || !only_root_or_me_can_change(*real, me)) continue;
    }
    return candidate;
  }
  return std::nullopt;
}

}  // namespace kestrin::platform
