#pragma once
// Everything in the stored tree that a rule names as safe or caution and that may be cleaned:
// the answer to "what can I free?", across the whole scan.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map/stored_map.h"
#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::map {

// At most this many items are listed; the rest are only counted.
inline constexpr std::size_t kReclaimableItems = 200;

struct ReclaimableItem {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t shared = 0;           // of `size`, what names outside keep (scanner::shared_bytes)
  const rules::Rule* rule = nullptr;  // never null; its tier is safe or caution
  bool cleaner_runs = false;          // a clean runs the owner's command (offers_cleaner)
  // A part without a rule of its own of the safe place of `rule`, which holds places marked
  // caution elsewhere (alone_in_place): its clean moves it alone to the Trash.
  bool part = false;

  // What a clean of it gives back: its size less what names outside keep on the disk.
  std::uint64_t frees() const { return size > shared ? size - shared : 0; }
};

struct TierTotal {
  std::uint64_t size = 0;  // what cleaning them gives back: the sum of their frees()
  std::size_t count = 0;
};

struct Reclaimable {
  std::vector<ReclaimableItem> items;  // largest first, at most kReclaimableItems
  // Every safe item found, listed or not, largest first: what cleaning all safe items takes, so
  // that it agrees with the safe total however many there are.
  std::vector<ReclaimableItem> safe_items;
  TierTotal safe, caution;   // over every item found, listed or not
  std::size_t left_out = 0;  // items found beyond kReclaimableItems
  // Of every item found, listed or not: what their cleans give back at once (the owners' own
  // commands), and what only once the Trash is emptied (the moves to the Trash).
  std::uint64_t frees_now = 0, frees_after_emptying = 0;
  // The home's Trash, when the tree holds it with something inside and its rule can empty it
  // (empties_a_trash): apart from the items, since what it holds was thrown away already.
  std::optional<ReclaimableItem> trash;
  // The trees the system manages (cleaner::managed_tree) that the scan holds or lies in, whose
  // items are left out however a rule names them.
  std::vector<std::string> managed_left_out;
};

// Walks the stored tree for items that a rule names with tier safe or caution and that the page
// may offer to clean (may_offer_clean), outermost only: nothing inside a listed item is listed.
// A safe folder whose clean would take places marked caution along is not listed itself: what is
// inside it is looked at instead, so that no safe item carries a caution one, and its parts that
// hold none are listed as parts of it (ReclaimableItem::part). "no scan yet" before
// a scan. Rule matching, which may look at the disk, runs only for the few
// items whose name or place some rule can name.
Result<Reclaimable> find_reclaimable(const MapState& state);

}  // namespace kestrin::map
