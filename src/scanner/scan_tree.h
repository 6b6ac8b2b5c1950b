#pragma once
// The one way a scan starts: check the folder that was asked for, walk it and sort the tree. Scan
// jobs, the terminal scan and the clean's rescan all go through here.

#include <span>
#include <string>

#include "platform/fs.h"
#include "scanner/node.h"
#include "scanner/scan.h"
#include "util/result.h"

namespace kestrin::scanner {

// The metadata of the folder to scan, read without following a final symbolic link. Fails with
// `platform::error_text` in words about the folder ("That folder does not exist (No such file or
// directory, os error 2)") when it cannot be read (a path with an embedded NUL, which names no
// file, included) or cannot be opened for listing, and with "That is not a folder" when it is
// not one (a symbolic link to a folder included). The path is not repeated: whoever asked has it.
Result<platform::Meta> scan_target(const std::string& path);

// Checks `path` with scan_target, scans it with `skip_paths` and `noted` (see scan_dir) and sorts
// the tree, largest first. The tree of a cancelled scan is partial: the caller decides what to do
// with it.
Result<Node> scan_tree(const std::string& path, ScanCounters& counters,
                       std::span<const std::string> skip_paths = {},
                       const NotedNames* noted = nullptr);

// The same for a folder whose own metadata the caller has just read (`root`, a folder).
Node scan_tree(const std::string& path, const platform::Meta& root, ScanCounters& counters,
               std::span<const std::string> skip_paths = {}, const NotedNames* noted = nullptr);

}  // namespace kestrin::scanner
