#pragma once
// Refreshing one folder of the stored tree after its contents changed outside the application,
// and listing the folders of a folder for the page's path field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "util/result.h"

namespace kestrin::commands {

// The `refresh_path` command: scans the folder `path` of the stored tree again, puts what is there
// now in place of its node and corrects every folder above it, as a clean does after its cleanup.
// Answers the folder's new size: 0 when it is gone, and then it has left the tree. Refused while a
// scan job runs ("a scan is already running"), before any scan, for a tree read from a scan file,
// for a path the tree does not hold and for an item that is not a folder. The scan root refreshes
// the whole tree in place.
Result<std::uint64_t> refresh_path_command(AppState& state, std::string_view path);

// At most this many names come back from list_folders...
inline constexpr std::size_t kListedFolders = 200;
// ...and at most this many entries of the folder are looked at to find them.
inline constexpr std::size_t kListedEntries = 20'000;

struct FolderList {
  std::vector<std::string> names;  // sorted, at most kListedFolders
  bool more = false;               // some were left out
};

// The `list_folders` command: the names of the folders in the folder `path` ("~" stands for the
// home), links to folders included, for completing a typed path; with a `prefix`, only those
// that begin with it, in any case, so that a folder of thousands still offers the one typed.
// Names that are not UTF-8 are left out, since a path typed as text cannot reach them.
Result<FolderList> list_folders_command(const AppState& state, std::string_view path,
                                        std::string_view prefix = {});

}  // namespace kestrin::commands
