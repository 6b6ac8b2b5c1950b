#include "map/search.h"

#include <algorithm>
#include <utility>

#include "scanner/node.h"
#include "util/path.h"
#include "util/text.h"
#include "views/view_node.h"

namespace kestrin::map {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` holds `lowered`, a lower-cased query. Lower-casing an ASCII name gives ASCII, so
// such a name is compared byte by byte; any other is lower-cased whole.
class NameMatcher {
 public:
  explicit NameMatcher(std::string lowered)
      : lowered_(std::move(lowered)), ascii_(is_ascii(lowered_)) {}

  bool operator()(std::string_view name) const {
    if (!is_ascii(name)) return util::text::to_lower(name).find(lowered_) != std::string::npos;
    if (!ascii_) return false;
    return std::search(name.begin(), name.end(), lowered_.begin(), lowered_.end(),
                       [](char a, char b) { return ascii_lower(a) == b; }) != name.end();
  }

 private:
  std::string lowered_;
  bool ascii_;
};

// A match among the largest so far, in the order the walk met it.
struct Kept {
  std::uint64_t size;
  std::uint64_t order;
  const scanner::Node* node;  // valid while the map's lock is held
  std::string path;
};

// Of two kept matches, the one listed first: the larger, or of equal sizes the one met first.
bool listed_before(const Kept& a, const Kept& b) {
  return a.size != b.size ? a.size > b.size : a.order < b.order;
}

}  // namespace

Result<SearchResult> search(const MapState& state, std::string_view query, std::uint64_t limit) {
  if (query.find('\0') != std::string_view::npos) return Error{std::string(kSearchHoldsNul)};
  limit = std::min(limit, kMostSearchMatches);
  const auto map = state.stored.read();
  if (!map->tree) return Error{"no scan yet"};
  SearchResult out;
  if (query.empty()) return out;
  const NameMatcher matches(util::text::to_lower(query));
  const std::string root = util::text::lossy_utf8(map->root);

  // A heap whose top is the kept match listed last, the first to give way.
  std::vector<Kept> kept;
  // The walk: each folder with how many of its children have been visited; `names` holds the
  // names from below the root down to the folder on top.
  struct Frame {
    const scanner::Node* node;
    std::size_t next;
  };
  std::vector<Frame> stack{{&*map->tree, 0}};
  std::vector<std::string_view> names;
  std::uint64_t order = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->children.size()) {
      stack.pop_back();
      if (!names.empty()) names.pop_back();
      continue;
    }
    const scanner::Node& child = top.node->children[top.next++];
    if (!child.is_dir) continue;
    if (matches(child.name)) {
      ++out.total;
      const Kept candidate{child.size, order++, &child, {}};
      if (kept.size() < limit || (!kept.empty() && listed_before(candidate, kept.front()))) {
        std::string path = root;
        for (const std::string_view name : names) path = util::path::join(path, name);
        path = util::path::join(path, child.name);
        if (kept.size() == limit) {
          std::pop_heap(kept.begin(), kept.end(), listed_before);
          kept.pop_back();
        }
        kept.push_back({child.size, candidate.order, &child, std::move(path)});
        std::push_heap(kept.begin(), kept.end(), listed_before);
      }
    }
    if (!child.children.empty()) {
      names.push_back(child.name);
      stack.push_back({&child, 0});
    }
  }

  std::sort_heap(kept.begin(), kept.end(), listed_before);
  const TreeRules rules(state, *map);
  out.matches.reserve(kept.size());
  for (Kept& k : kept) {
    FoundFolder found{k.node->name, std::move(k.path), k.size, rules::Tier::unknown, std::nullopt};
    // Told as the map's views tell them (views::build_view).
    if (k.node->mount_point) {
      found.rule_name = std::string(views::kMountedHere);
    } else if (k.node->unreadable) {
      found.rule_name = std::string(views::kCannotBeRead);
    } else {
      rules::Classification c = rules.classify(found.path, true);
      found.tier = c.tier;
      found.rule_name = std::move(c.label);
    }
    out.matches.push_back(std::move(found));
  }
  return out;
}

}  // namespace kestrin::map
