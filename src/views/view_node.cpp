#include "views/view_node.h"

#include "scanner/links.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::views {
ViewNode build_view(const scanner::Node& node, std::string_view path, const rules::RulePack& rules,
                    std::uint32_t depth, std::uint64_t top, const rules::MatchContext* tree) {
  ViewNode view;
  view.name = node.name;
  view.path = util::text::lossy_utf8(path);
  view.size = node.size;
  view.shared = scanner::shared_bytes(node);
  view.is_dir = node.is_dir;
  if (node.mount_point) {
    view.rule_name = std::string(kMountedHere);
  } else {
    rules::Classification c = rules.classify(path, node.is_dir, tree);
    view.tier = c.tier;
    view.rule_name = std::move(c.label);
  }
  std::uint64_t position = 0;
  for (const scanner::Node& child : node.children) {
    if (depth > 0 && position < top) {
      view.children.push_back(
          build_view(child, util::path::join(view.path, child.name), rules, depth - 1, top, tree));
    } else {
      view.truncated_count += 1;
      view.truncated_size += child.size;
    }
    ++position;
  }
  return view;
}

nlohmann::ordered_json to_json(const ViewNode& view) {
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const ViewNode& child : view.children) children.push_back(to_json(child));
  nlohmann::ordered_json out;
  out["name"] = view.name;
  out["path"] = view.path;
  out["size"] = view.size;
  out["shared"] = view.shared;
  out["is_dir"] = view.is_dir;
  out["tier"] = rules::to_string(view.tier);
  out["rule_name"] = view.rule_name ? nlohmann::ordered_json(*view.rule_name) : nullptr;
  out["children"] = std::move(children);
  out["truncated_count"] = view.truncated_count;
  out["truncated_size"] = view.truncated_size;
  return out;
}

}  // namespace kestrin::views
