#pragma once
// A stored tree read from a scan file (an export made here or on another machine) rather than
// scanned: where it came from, and what the rules need to know to tier a tree that is not on this
// disk. Such a tree is only looked at, never cleaned or refreshed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/rules.h"
#include "scanfile/ncdu_import.h"
#include "scanner/node.h"

namespace kestrin::scanfile {

using NotedFiles = std::unordered_set<std::string, util::path::Hash, util::path::Equal>;

struct ScanFile {
  std::string path;          // the file, as it was given
  std::string made_by;       // the program that wrote it ("ncdu 1.18"), or ""
  std::int64_t timestamp{};  // when its scan was made, seconds since the epoch; 0 when unknown
  // The small files that the rules' conditions name and that the file holds, as full paths: they
  // have no node of their own in the tree.
  NotedFiles noted;
  // Where that machine's users' homes lie ("/home/*"): a path under one is matched as the same
  // path under this home, so that another user's "~/.cache" is known too.
  std::vector<std::string> homes;
};

// The small files that the rules' conditions ask about, which a scan file's tree has no node for:
// a sibling condition's file beside the named item, a child condition's file anywhere. What
// read_ncdu_file is asked to note.
std::vector<NotedName> condition_files(const rules::RulePack& rules);

// The scan file `read` came from, at `path`, with the homes of this kind of system.
ScanFile scan_file_of(std::string path, ImportedScan& read);

// The rules' view of a tree read from a scan file (`tree`, whose root is `root`): that machine's
// homes, and the file, never this disk, asked whether an entry is there (the tree for folders and
// large files, the noted files for the small ones the conditions name). Holds references only:
// it lives no longer than the lock under which the tree was reached.
class FileRules final : public rules::KnownEntries {
 public:
  FileRules(const ScanFile& file, const scanner::Node& tree, std::string_view root);
  FileRules(const FileRules&) = delete;
  FileRules& operator=(const FileRules&) = delete;

  std::optional<bool> holds(std::string_view folder, std::string_view name) const override;
  const rules::MatchContext& context() const { return context_; }

 private:
  const ScanFile& file_;
  const scanner::Node& tree_;
  std::string_view root_;
  rules::MatchContext context_;
};

}  // namespace kestrin::scanfile
