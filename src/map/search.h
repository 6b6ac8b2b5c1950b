#pragma once
// Finding folders of the stored map by name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/stored_map.h"
#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::map {

// The most matches one search answers with; a larger limit is clamped to it.
inline constexpr std::uint64_t kMostSearchMatches = 200;

// The text of a search that holds a NUL byte, which no name can hold.
inline constexpr std::string_view kSearchHoldsNul =
    "The search holds a NUL character, which no name can contain.";

// One folder whose name holds the search, classified as the map's views classify it.
struct FoundFolder {
  std::string name;
  std::string path;  // as text: the scan root's joined with the names on the way
  std::uint64_t size = 0;
  rules::Tier tier = rules::Tier::unknown;
  std::optional<std::string> rule_name;
};

struct SearchResult {
  std::vector<FoundFolder> matches;  // largest first; of equal sizes, the first in tree order
  std::uint64_t total = 0;           // every folder that matched, shown or not
};

// The folders below the scan root (the root itself is not one) whose names hold `query`, compared
// without case (full Unicode lower-casing), at most `limit` (clamped to kMostSearchMatches) of
// them, largest first. A name that was not UTF-8 is matched as the map shows it, with U+FFFD for
// its bad bytes; a folder's "N files" child is no folder and never matches. An empty query matches
// nothing. Refused before any scan and for a query holding a NUL byte (kSearchHoldsNul). Holds the
// map's read lock for one walk of every node of the tree; a name is lower-cased only where it is
// not ASCII, and a path is made only for a folder among the largest so far.
Result<SearchResult> search(const MapState& state, std::string_view query, std::uint64_t limit);

}  // namespace kestrin::map
