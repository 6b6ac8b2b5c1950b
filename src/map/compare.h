#pragma once
// The stored tree beside an earlier stored scan of its folder: what each record of a view was
// then, and the places that grew since.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "map/stored_map.h"
#include "rules/rules.h"
#include "util/result.h"
#include "views/view_node.h"

namespace kestrin::map {

// "History is off: <reason>", as every question to a history that is off is answered.
std::string history_off_text(const history::History& history);

// Compares the stored tree with the stored scan `id` of its folder, or ends the comparison
// (none), and answers the scan compared. "no scan yet" without a tree; history_off_text while
// history is off; "no stored scan of this folder" when `id` is not a stored scan of the tree's
// real root. Takes the
// map's read lock to read the root, asks `history` without it, then the write lock to set the
// comparison, unless another folder's tree was stored meanwhile ("no stored scan of this
// folder" then too).
struct Compared {
  history::ScanSummary scan;
  std::uint64_t threshold = 0;  // what was smaller then was not stored
};
Result<std::optional<Compared>> set_comparison(MapState& state, const history::History& history,
                                               std::optional<std::int64_t> id);

// The size the item at `path` of the tree scanned from `root` had in `comparison`: the stored
// item's, or for the root, which is always known, the scan's total. None when not stored.
std::optional<std::uint64_t> stored_size(const history::Comparison& comparison,
                                         std::string_view root, std::string_view path);

// The sizes a view's records had in `comparison` (views::EarlierSize): a node by stored_size, and
// a folder's direct files (its "N files" child) by the own size stored for that folder. Holds
// references to both arguments, which must outlive it.
views::EarlierSize earlier_sizes(const history::Comparison& comparison, const std::string& root);

// One place that grew since the compared scan.
struct GrowthItem {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> was;  // none: not stored then (absent, or under the threshold)
  std::int64_t by = 0;               // size less `was` (less 0 when none): above 0
  bool is_dir = false;
  rules::Tier tier = rules::Tier::unknown;
  std::optional<std::string> rule_name;
};

struct Growth {
  history::ScanSummary since;
  std::uint64_t threshold = 0;
  std::vector<GrowthItem> items;  // largest growth first, at most the `top` asked for
};

// What explain says of the change of an item now `size` bytes, stored then as `was` (none: not
// stored) in `comparison`: "Grew by 2.3 GB since 14 Dec", "Shrank by 20 MB since 14 Dec",
// "Unchanged since 14 Dec", or for an item not stored then "Grew by up to 2.3 GB since 14 Dec: it
// was not there, or under 1 MB". None for an item not stored then that is under the threshold
// now, of which nothing is known. `now` (Unix time) decides whether the day needs its year.
struct SizeChange {
  std::int64_t by = 0;
  std::string text;
};
std::optional<SizeChange> size_change(const history::Comparison& comparison, std::uint64_t size,
                                      std::optional<std::uint64_t> was, std::int64_t now);

// "Came back: 1.2 GB since you cleaned it on 14 Dec".
std::string came_back_text(std::uint64_t size, std::int64_t cleaned, std::int64_t now);

// A folder gives way to a child that holds at least this share of what its children grew.
inline constexpr double kGivesWayShare = 0.9;

// The places that grew most since the compared scan ("no scan yet"; "no comparison set" without
// one). The walk goes from the scanned folder down, outermost first: the scanned folder itself
// is never an item (its growth is the totals'), and each of its children that grew by at least
// the comparison's threshold is followed. A folder that is followed gives way to its child (a
// folder or a file) that holds at least kGivesWayShare of the growth of its children (a folder's
// direct files, its "N files", count as one child, to which nothing gives way); otherwise the
// folder is the item. Items never lie inside one another, so their growths add up; what shrank
// is never followed. A size below the threshold that was not stored then is taken as unchanged
// (the store knows only that it was small); one above it that was not stored counts whole.
// Holds the map's read lock.
Result<Growth> growth(const MapState& state, std::uint64_t top);

}  // namespace kestrin::map
