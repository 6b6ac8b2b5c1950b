#pragma once
// `kestrin scan`: the app's scan (same skip decision, scanner and classification) on the
// calling terminal.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kestrin::app {

struct CliScanOptions {
  std::string path;         // the folder to scan
  std::string home;         // the home folder: Full Disk Access probe and rule patterns
  bool json = false;        // one JSON object instead of the text report
  std::uint32_t depth = 1;  // levels of the view below the root (at most 3)
  std::uint64_t top = 10;   // children per level in the view (at most 64)
  std::optional<std::string> export_path;  // ncdu export file; "-" for standard output
  bool reclaimable = false;                // what can be freed instead of the largest items
  bool history = true;                     // store the scan in the history (`--no-history`)
  // `--compare`: a stored scan's id, or "last" for the newest stored scan of the folder.
  std::optional<std::string> compare;
};

// Scans `options.path` and reports on `out`: a summary line (total, entries, unreadable,
// seconds) and the largest items with tier and label, or with `json` one object
// {"path","size","entries","errors","seconds","view"}. With `reclaimable`, the items a rule names
// as safe or caution that may be cleaned, with the totals, replace the largest items (and
// "reclaimable", as the command of that name answers it, replaces "view"). With `--export -` the
// export owns
// standard output and the report goes to `err`. While scanning, a progress line is redrawn on
// `err` when standard error is a terminal. A folder that cannot be scanned (missing, not a
// folder, not listable) gives one line on `err`. With `history`, the scan is then stored in the
// history (history::History::open_default), as the app stores its scans; a history that is off
// says so on `err` ("History is off: <reason>") and changes nothing else. With `compare`, the
// places that grew since that scan (compared before this one is stored) follow the report
// ("growth", as the command of that name answers it, in the JSON object), at most `top` of them;
// a scan that is not a stored scan of this folder gives one line on `err` after the report, and
// status 1. Returns the process exit status.
int cli_scan(const CliScanOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrin::app
