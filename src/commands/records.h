#pragma once
// The JSON records the commands and events answer with. Each keeps its keys in the order the page
// documents, hence ordered objects; these are the only texts of the wire besides the command
// table's argument keys.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/volume_probes.h"
#include "history/history.h"
#include "map/clean.h"
#include "map/compare.h"
#include "map/explain.h"
#include "map/reclaimable.h"
#include "map/search.h"
#include "map/stored_map.h"
#include "map/volume.h"
#include "platform/volume.h"
#include "platform/volumes.h"
#include "scanner/scan.h"

namespace kestrin::commands {

// `explain`: {"path", "name", "size", "is_dir", "tier", "title", "what", "regenerates",
// "cleaner_display", "owner", "owner_installed", "modified_days", "protected", "cleanable",
// "from_rule", "cleaner_runs", "cautious_inside", "kept_reason", "grew" ({"by", "since",
// "text"}), "came_back" ({"size", "cleaned", "text"})}, absent values as null.
nlohmann::ordered_json explanation_record(const map::Explanation& e);

// `history`'s items: {"id", "root", "time", "total", "entries", "errors"}.
nlohmann::ordered_json stored_scan_record(const history::ScanSummary& scan);

// `compare`: the scan compared, {"id", "root", "time", "total", "threshold"}.
nlohmann::ordered_json comparison_record(const history::ScanSummary& scan, std::uint64_t threshold);

// `growth`: {"since": the comparison's record, "items": [{"path", "name", "size", "was", "by",
// "is_dir", "tier", "rule_name"}...]}.
nlohmann::ordered_json growth_record(const map::Growth& growth);

// `reclaimable`: {"items": [{"path", "name", "size", "tier", "rule", "regenerates",
// "cleaner_display"}...], "totals": {"safe": {"size", "count"}, "caution": {...}}, "left_out": N,
// "trash": {"path", "size", "cleaner_display"} or null}.
nlohmann::ordered_json reclaimable_json(const map::Reclaimable& found);

// "clean-done": {"freed", "reclaimed", "in_trash", "method" ("official-cleaner" or "trash"),
// "detail", "trash_entry" (where a move put the item, or null)}.
nlohmann::ordered_json clean_record(const map::Cleaned& done);

// A clean's method as "clean-done" and the history's clean records write it.
std::string_view clean_method_text(cleaner::Method method);

// "history-stored": {"id", "root"}; "history-off": {"reason"}.
nlohmann::ordered_json history_stored_record(std::int64_t id, const std::string& root);
nlohmann::ordered_json history_off_record(const std::string& reason);
// `restore`: {"path" (where the item is again), "size" (its bytes in the map), "detail"}.
nlohmann::ordered_json restore_record(const map::Restored& done);

// One of `volumes`: {"name", "mount_point", "device", "fstype", "total", "free", "used",
// "removable", "error"}; the figures are null and "error" says why when the volume did not
// answer, "error" is null otherwise. The name: "Computer" for the root, "Home" for a volume
// mounted at `home`, else its label, else "<total> Volume".
nlohmann::ordered_json volume_record(const platform::Volume& volume,
                                     const VolumeProbes::Answered& answered,
                                     const std::string& home);

// `scan_info`'s "scan_file": {"path", "made_by", "timestamp"}, or null for a scan of this disk.
nlohmann::ordered_json scan_file_record(const map::StoredMap& map);

// `disk_stats`: {"total", "free", "used", "volume_top" (a whole filesystem is mounted at the
// folder), "shares_blocks", "unseen" (bytes, or null)}.
nlohmann::ordered_json disk_stats_record(const map::VolumeFacts& facts,
                                         const map::VolumeNotes& notes);

// `search`: {"matches": [{"name", "path", "size", "tier", "rule_name"}...], "total": N}, the
// matches largest first, "total" every folder that matched.
nlohmann::ordered_json search_record(const map::SearchResult& found);
// "scan-progress": {"entries", "errors", "bytes"}, the running scan's counts.
nlohmann::ordered_json progress_record(const scanner::ScanCounters& counters);

}  // namespace kestrin::commands
