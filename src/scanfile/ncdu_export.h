#pragma once
// The scan tree in ncdu's JSON export format (version 1.2), which ncdu and gdu can open.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "scanner/node.h"

namespace kestrin::scanfile {

// Name of the entry that stands for a folder's direct entries without a node of their own.
inline constexpr std::string_view kSmallerFilesName = "(smaller files)";
// The key of that entry that says how many entries it stands for (ncdu and gdu ignore it).
inline constexpr std::string_view kSmallerFilesCount = "kestrin_files";

// How the entries of a folder that are names of an inode with several, and have no node, are
// named in an export: "(linked file 1)", "(linked file 2)"... (the tree keeps no such names).
inline constexpr std::string_view kLinkedFileName = "(linked file";

// Writes `root`, scanned from `root_path`, to `out`. A folder's "dsize" is its own allocated
// size; its entries are its child nodes, one file "(linked file N)" for each of its hard-linked
// entries without a node, and one file "(smaller files)" holding the allocated bytes of its other
// direct entries and their number (kSmallerFilesCount; left out when there are none). A folder
// that could not be read carries "read_error" true, as ncdu writes it. Every hard-linked entry
// carries "ino", "nlink" and "hlnkc", so a reader that counts each inode once per folder (ncdu,
// gdu, read_ncdu_export) finds the scan's sizes. A mount point is written as ncdu writes a folder
// of another filesystem: without a size, "excluded" "othfs". The root's "name" is `root_path`. Only
// allocated sizes are known, so "asize" is not written. `timestamp` is in seconds since the epoch.
void write_ncdu_export(std::ostream& out, const scanner::Node& root, std::string_view root_path,
                       std::int64_t timestamp);

// `text` as a JSON string literal the way ncdu 1.18 reads it: quotes, backslashes and control
// characters escaped, every other character written as raw UTF-8 (never a \u escape above
// U+007F, which ncdu mis-reads for surrogate pairs). `text` should be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kestrin::scanfile
