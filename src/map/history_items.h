#pragma once
// What a scan leaves to the history: the items of the stored tree that are large enough to be
// followed from scan to scan.

#include <cstdint>
#include <vector>

#include "history/history.h"
#include "map/stored_map.h"

namespace kestrin::map {

// The root of `map`'s tree, then every folder and file below it of at least `threshold` bytes,
// parents before their children, each with its full path, sizes, own files (the "N files" child
// of the views: its direct entries without a node and its own blocks, and how many such entries),
// shared bytes, modification time and tier as the map shows it. Empty without a tree.
// The caller holds `state.stored`'s lock (a read lock is enough) and passes what it guards; one
// walk of the tree, classifying only what is listed.
std::vector<history::StoredItem> items_to_store(
    const MapState& state, const StoredMap& map,
    std::uint64_t threshold = history::kStoredItemBytes);

}  // namespace kestrin::map
