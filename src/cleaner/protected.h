#pragma once

#include <string_view>

namespace kestrin::cleaner {

// True for locations that are never cleaned with one click: the home folder and its standard
// personal and library folders, media libraries and editing bundles wherever they are, and
// anything with fewer than four path components. Looks only at the text; never at the disk.
bool is_protected(std::string_view path, std::string_view home);

}  // namespace kestrin::cleaner
