#pragma once
// `kestrin history`: the stored scans, as a table on the calling terminal.

#include <optional>
#include <ostream>
#include <string>

#include "history/history.h"

namespace kestrin::app {

// Lists the scans `history` stores, newest first: of the folder `path` only (by its real path,
// or as given when it is gone) when one is given. One header line, then one line a scan: its
// id, when it started ("14 Dec 09:05"), its total, entries and unreadable entries, and the folder
// as it was asked for. "no stored scans" (of PATH) on `out` when there are none. A history that
// is off gives "kestrin history: History is off: <reason>" on `err` and status 1.
int cli_history(history::History& history, const std::optional<std::string>& path,
                std::ostream& out, std::ostream& err);

}  // namespace kestrin::app
