#pragma once
// Listing the folders of a folder for the page's path field.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::commands {

// At most this many names come back from list_folders...
inline constexpr std::size_t kListedFolders = 200;
// ...and at most this many entries of the folder are looked at to find them.
inline constexpr std::size_t kListedEntries = 20'000;

struct FolderList {
  std::vector<std::string> names;  // sorted, at most kListedFolders
  bool more = false;               // some were left out
};

// The `list_folders` command: the names of the folders in the folder `path` ("~" stands for
// `home`), links to folders included, for completing a typed path; with a `prefix`, only those
// that begin with it, in any case, so that a folder of thousands still offers the one typed.
// Names that are not UTF-8 are left out, since a path typed as text cannot reach them.
Result<FolderList> list_folders_command(std::string_view home, std::string_view path,
                                        std::string_view prefix = {});

}  // namespace kestrin::commands
