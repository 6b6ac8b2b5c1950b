/*
 * Answers from an imported scan whether a folder holds a given name: the rules first yield the
 * small files to note, the finished read is packed into a ScanFile, and FileRules searches its
 * noted paths and the tree.
 */
#include "scanfile/scan_file.h"

#include <algorithm>
#include <utility>

#include "platform/home.h"
#include "util/path.h"

namespace kestrin::scanfile {

std::vector<NotedName> condition_files(const rules::RulePack& rules) {
  std::vector<NotedName> out;
  const auto entry = [&](const std::string& name) -> NotedName& {
    const auto it =
        std::find_if(out.begin(), out.end(), [&](const NotedName& n) { return n.name == name; });
    // The reference lasts only until a new name grows the vector, so it is used at once.
    return it != out.end() ? *it : out.emplace_back(NotedName{name, {}});
  };
  std::vector<std::string> anywhere;
  for (const rules::Rule& rule : rules.all_rules) {
    if (rule.requires_child) anywhere.push_back(*rule.requires_child);
    if (rule.requires_sibling && rule.kind == rules::PatternKind::basename)
      entry(*rule.requires_sibling).beside.push_back(rule.value);
  }
  // Runs after the loop because an empty list means any folder: cleared earlier, a later sibling
  // rule would narrow it again.
  for (const std::string& name : anywhere) entry(name).beside.clear();
  return out;
}

// Empties read of made_by and the noted paths but leaves its tree and root_path.
ScanFile scan_file_of(std::string path, ImportedScan& read) {
  return ScanFile{std::move(path), std::move(read.made_by), read.timestamp,
                  NotedFiles(std::make_move_iterator(read.noted.begin()),
                             std::make_move_iterator(read.noted.end())),
                  platform::home_places()};
}

FileRules::FileRules(const ScanFile& file, const scanner::Node& tree, std::string_view root)
    : file_(file), tree_(tree), root_(root), context_{file.homes, this} {}

std::optional<bool> FileRules::holds(std::string_view folder, std::string_view name) const {
  if (file_.noted.contains(util::path::join(folder, name))) return true;
  // A folder absent from the tree gives false, not an empty optional.
  const scanner::Node* node = scanner::find_node(tree_, root_, folder);
  return node != nullptr && std::any_of(node->children.begin(), node->children.end(),
                                        [&](const scanner::Node& c) { return c.name == name; });
}

}  // namespace kestrin::scanfile
