#pragma once
// The JSON records the commands and events answer with. Each keeps its keys in the order the page
// documents, hence ordered objects; these are the only texts of the wire besides the command
// table's argument keys.

#include <nlohmann/json.hpp>

#include "map/clean.h"
#include "map/explain.h"
#include "map/reclaimable.h"
#include "map/stored_map.h"
#include "map/volume.h"
#include "platform/volume.h"
#include "scanner/scan.h"

namespace kestrin::commands {

// `explain`: {"path", "name", "size", "is_dir", "tier", "title", "what", "regenerates",
// "cleaner_display", "owner", "owner_installed", "modified_days", "protected", "cleanable",
// "from_rule", "cleaner_runs", "cautious_inside"}, absent values as null.
nlohmann::ordered_json explanation_record(const map::Explanation& e);

// `reclaimable`: {"items": [{"path", "name", "size", "tier", "rule", "regenerates",
// "cleaner_display"}...], "totals": {"safe": {"size", "count"}, "caution": {...}}, "left_out": N,
// "trash": {"path", "size", "cleaner_display"} or null}.
nlohmann::ordered_json reclaimable_json(const map::Reclaimable& found);

// "clean-done": {"freed", "method" ("official-cleaner" or "trash"), "detail"}.
nlohmann::ordered_json clean_record(const map::Cleaned& done);

// `scan_info`'s "scan_file": {"path", "made_by", "timestamp"}, or null for a scan of this disk.
nlohmann::ordered_json scan_file_record(const map::StoredMap& map);

// `disk_stats`: {"total", "free", "used", "volume_top" (a whole filesystem is mounted at the
// folder), "shares_blocks", "unseen" (bytes, or null)}.
nlohmann::ordered_json disk_stats_record(const map::VolumeFacts& facts,
                                         const map::VolumeNotes& notes);

// "scan-progress": {"entries", "errors", "bytes"}, the running scan's counts.
nlohmann::ordered_json progress_record(const scanner::ScanCounters& counters);

}  // namespace kestrin::commands
