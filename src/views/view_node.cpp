#include "views/view_node.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "scanner/links.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::views {
namespace {

// The record of `node` at `path`, without its children.
ViewNode record_of(const scanner::Node& node, std::string path, const rules::RulePack& rules,
                   const rules::MatchContext* tree) {
  ViewNode view;
  view.name = node.name;
  view.path = std::move(path);
  view.size = node.size;
  view.shared = scanner::shared_bytes(node);
  view.is_dir = node.is_dir;
  view.unreadable = node.unreadable;
  if (node.mount_point) {
    view.rule_name = std::string(kMountedHere);
  } else if (node.unreadable) {
    view.rule_name = std::string(kCannotBeRead);
  } else {
    rules::Classification c = rules.classify(view.path, node.is_dir, tree);
    view.tier = c.tier;
    view.rule_name = std::move(c.label);
  }
  return view;
}

// What of `folder` its nodes do not hold: its entries without a node and its own blocks.
std::uint64_t rest_of(const scanner::Node& folder) {
  return scanner::loose_bytes(folder) + folder.own;
}

// The child that stands for the entries of the folder at `path` (a view's text) without a node,
// and for the folder's own blocks.
ViewNode loose_child(const scanner::Node& folder, std::string_view path) {
  ViewNode view;
  view.name = loose_name(folder.loose_count);
  view.path = util::path::join(path, kLooseMarker);
  view.size = rest_of(folder);
  view.loose = true;
  return view;
}

// A folder's children as a view lists them: its nodes in the tree's order (largest first) with
// the "N files" child among them, after the nodes of its size or more.
class ViewChildren {
 public:
  explicit ViewChildren(const scanner::Node& folder) : folder_(folder) {
    const auto& children = folder.children;
    if (!folder.is_dir || folder.loose_count == 0) return;
    loose_size_ = rest_of(folder);
    loose_at_ = static_cast<std::size_t>(
        std::find_if(children.begin(), children.end(),
                     [&](const scanner::Node& c) { return c.size < loose_size_; }) -
        children.begin());
  }
  std::size_t size() const { return folder_.children.size() + (has_loose() ? 1 : 0); }
  bool is_loose(std::size_t k) const { return has_loose() && k == loose_at_; }
  // The node at `k`, which is not the "N files" child.
  const scanner::Node& node(std::size_t k) const {
    return folder_.children[has_loose() && k > loose_at_ ? k - 1 : k];
  }
  std::uint64_t bytes(std::size_t k) const { return is_loose(k) ? loose_size_ : node(k).size; }

 private:
  bool has_loose() const { return loose_at_ != kNone; }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const scanner::Node& folder_;
  std::size_t loose_at_ = kNone;
  std::uint64_t loose_size_ = 0;
};

// The bytes of `text` as a JSON string in to_json's compact form, quotes included.
std::size_t json_length(std::string_view text) {
  std::size_t n = 2;
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
      case '\b':
      case '\f':
      case '\n':
      case '\r':
      case '\t':
        n += 2;
        break;
      default:
        n += static_cast<unsigned char>(c) < 0x20 ? 6 : 1;  // \u00XX
    }
  }
  return n;
}

// A record of empty strings, a null label and a size of 0 whose other numbers are as wide as
// they go (the sums are not known yet) and whose tier is the longest, made by to_json itself, so
// that a key added there is counted here: its bytes without the strings, the label and the size.
std::size_t frame_bytes(bool compared) {
  ViewNode empty;
  empty.compared = compared;
  empty.was = compared ? std::optional<std::uint64_t>(UINT64_MAX) : std::nullopt;
  nlohmann::ordered_json widest = to_json(empty);
  for (auto& value : widest) {
    if (value.is_number()) value = UINT64_MAX;
    if (value.is_boolean()) value = false;
  }
  widest["tier"] = rules::to_string(rules::Tier::your_files);
  widest["size"] = 0;
  return widest.dump().size() - 2 * json_length("") - std::string_view("null").size() - 1;
}

// The most a record takes in JSON without its children, the comma before it included.
std::size_t record_bytes(const ViewNode& view) {
  static const std::size_t plain = frame_bytes(false);
  static const std::size_t compared = frame_bytes(true);
  const std::size_t frame = view.compared ? compared : plain;
  std::size_t digits = 1;
  for (std::uint64_t rest = view.size; rest >= 10; rest /= 10) ++digits;
  return frame + digits + json_length(view.name) + json_length(view.path) +
         (view.rule_name ? json_length(*view.rule_name) : std::string_view("null").size()) + 1;
}

}  // namespace

std::string loose_name(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

ViewNode build_view(const scanner::Node& node, std::string_view path, const rules::RulePack& rules,
                    std::uint32_t depth, std::uint64_t top, const rules::MatchContext* tree,
                    std::size_t bytes, const EarlierSize* earlier) {
  // Before its bytes are counted, so that the budget holds the key.
  const auto compare = [earlier](ViewNode& record, std::string_view folder) {
    if (earlier == nullptr) return;
    record.compared = true;
    record.was = record.loose ? (*earlier)(folder, true) : (*earlier)(record.path, false);
  };
  ViewNode view = record_of(node, util::text::lossy_utf8(path), rules, tree);
  compare(view, {});
  std::size_t used = record_bytes(view);
  // Every record with its node and level, in the order they were added: breadth first, so that
  // the queue of records still to fill is the tail of this list. A record's children are
  // reserved before the first is added, so the pointers stay valid.
  struct Placed {
    ViewNode* record;
    const scanner::Node* node;
    std::uint32_t level;
  };
  std::vector<Placed> placed{{&view, &node, 0}};
  bool full = false;
  for (std::size_t i = 0; i < placed.size() && !full; ++i) {
    const Placed parent = placed[i];
    if (parent.level == depth) break;  // and so are all after it
    const ViewChildren children(*parent.node);
    const std::size_t shown = std::min<std::uint64_t>(top, children.size());
    parent.record->children.reserve(shown);
    for (std::size_t k = 0; k < shown; ++k) {
      const bool loose = children.is_loose(k);
      ViewNode record =
          loose ? loose_child(*parent.node, parent.record->path)
                : record_of(children.node(k),
                            util::path::join(parent.record->path, children.node(k).name), rules,
                            tree);
      compare(record, parent.record->path);
      const std::size_t more = record_bytes(record);
      if (used + more > bytes) {
        full = true;
        break;
      }
      used += more;
      parent.record->children.push_back(std::move(record));
      // The "N files" child has nothing below it.
      if (!loose)
        placed.push_back({&parent.record->children.back(), &children.node(k), parent.level + 1});
    }
  }
  for (const Placed& p : placed) {
    const ViewChildren children(*p.node);
    for (std::size_t k = p.record->children.size(); k < children.size(); ++k) {
      p.record->truncated_count += 1;
      p.record->truncated_size += children.bytes(k);
    }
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
  out["loose"] = view.loose;
  out["unreadable"] = view.unreadable;
  if (view.compared) out["was"] = view.was ? nlohmann::ordered_json(*view.was) : nullptr;
  return out;
}

}  // namespace kestrin::views
