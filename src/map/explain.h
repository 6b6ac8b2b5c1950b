#pragma once
// What the detail panel says about one item of the stored map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "map/stored_map.h"
#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::map {

struct Explanation {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  // Of `size`, what hard links from outside the item keep on the disk (scanner::shared_bytes): a
  // clean gives back size - shared at most.
  std::uint64_t shared = 0;
  bool is_dir = false;
  rules::Tier tier = rules::Tier::unknown;
  std::string title;  // the rule's name, else the item's
  std::string what;   // the rule's text, else what its name suggests
  std::optional<std::string> regenerates, cleaner_display;
  std::optional<std::string> owner;     // "name — status", for a rule naming its owner
  std::optional<bool> owner_installed;  // with `owner`
  std::optional<std::int64_t> modified_days;
  bool is_protected = false;
  bool cleanable = false;  // the panel may offer a clean (clean_path checks again itself)
  bool from_rule = false;
  bool cleaner_runs = false;  // a clean would run the owner's own command
  // The program of the rule's cleanup command when it is not found here ("pnpm"): a clean moves
  // the item to the Trash instead.
  std::optional<std::string> cleaner_missing;
  // The places marked caution that a clean of this folder would take along.
  std::vector<std::string> cautious_inside;
  // Why no clean is offered, where neither the tier nor protection says it: a tree the system
  // manages, or a part of a place whose rule cleans it only as a whole. clean_path refuses with
  // the same words.
  std::optional<std::string> kept_reason;

  // While the tree is compared with an earlier scan: how the item's size changed since.
  struct Change {
    std::int64_t by = 0;     // bytes, signed; for an item not stored then, its whole size
    std::int64_t since = 0;  // the compared scan's start, Unix time
    std::string text;        // "Grew by 2.3 GB since 14 Dec"
  };
  std::optional<Change> grew;
  // A place a rule names that a clean recorded by the application emptied (since the compared
  // scan, or without a comparison since its last recorded clean) and that holds bytes again.
  struct Refill {
    std::uint64_t size = 0;    // what it holds more than the clean left
    std::int64_t cleaned = 0;  // the clean's time, Unix time
    std::string text;          // "Came back: 1.2 GB since you cleaned it on 14 Dec"
  };
  std::optional<Refill> came_back;
};

// The explanation of `path` ("no scan yet", "path not in tree" on failure). Holds the map's read
// lock for the whole call, file-system queries included, and asks `history` (when given and on)
// for the item's cleans under it; a question history cannot answer leaves `came_back` empty.
Result<Explanation> explain(const MapState& state, std::string_view path,
                            const history::History* history = nullptr);

}  // namespace kestrin::map
