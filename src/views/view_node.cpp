#include "views/view_node.h"

#include <optional>
#include <utility>

#include "scanner/links.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::views {
namespace {

// The child that stands for the entries of the folder at `path` (a view's text) without a node.
ViewNode loose_child(const scanner::Node& folder, std::string_view path) {
  ViewNode view;
  view.name = loose_name(folder.loose_count);
  view.path = util::path::join(path, kLooseMarker);
  view.size = scanner::loose_bytes(folder);
  view.loose = true;
  return view;
}

}  // namespace

std::string loose_name(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

ViewNode build_view(const scanner::Node& node, std::string_view path, const rules::RulePack& rules,
                    std::uint32_t depth, std::uint64_t top, const rules::MatchContext* tree) {
  ViewNode view;
  view.name = node.name;
  view.path = util::text::lossy_utf8(path);
  view.size = node.size;
  view.is_dir = node.is_dir;
  view.unreadable = node.unreadable;
  if (node.mount_point) {
    view.rule_name = std::string(kMountedHere);
  } else if (node.unreadable) {
    view.rule_name = std::string(kCannotBeRead);
  } else {
    rules::Classification c = rules.classify(path, node.is_dir, tree);
    view.tier = c.tier;
    view.rule_name = std::move(c.label);
  }
  std::optional<ViewNode> loose;
  if (node.is_dir && node.loose_count > 0) loose = loose_child(node, view.path);
  // Children in the order of size, `loose` among them: the first `top` shown, the rest summed.
  std::uint64_t position = 0;
  const auto fits = [&] { return depth > 0 && position++ < top; };
  const auto summed = [&](std::uint64_t size) {
    view.truncated_count += 1;
    view.truncated_size += size;
  };
  const auto place_loose = [&] {
    if (fits())
      view.children.push_back(std::move(*loose));
    else
      summed(loose->size);
    loose.reset();
  };
  for (const scanner::Node& child : node.children) {
    if (loose && child.size < loose->size) place_loose();
    if (fits())
      view.children.push_back(
          build_view(child, util::path::join(view.path, child.name), rules, depth - 1, top, tree));
    else
      summed(child.size);
  }
  if (loose) place_loose();
  return view;
}

nlohmann::ordered_json to_json(const ViewNode& view) {
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const ViewNode& child : view.children) children.push_back(to_json(child));
  nlohmann::ordered_json out;
  out["name"] = view.name;
  out["path"] = view.path;
  out["size"] = view.size;
  out["is_dir"] = view.is_dir;
  out["tier"] = rules::to_string(view.tier);
  out["rule_name"] = view.rule_name ? nlohmann::ordered_json(*view.rule_name) : nullptr;
  out["children"] = std::move(children);
  out["truncated_count"] = view.truncated_count;
  out["truncated_size"] = view.truncated_size;
  out["loose"] = view.loose;
  out["unreadable"] = view.unreadable;
  return out;
}

}  // namespace kestrin::views
