#pragma once
// What the jobs leave to the history: a completed scan, stored on a thread of its own after
// "scan-done" ("history-stored" when it is in), and each clean, recorded after "clean-done".
// Neither can slow or fail its job: a failure turns history off, and "history-off" says why,
// once.

#include <cstdint>
#include <string>

#include "commands/events.h"
#include "history/history.h"
#include "map/clean.h"

namespace kestrin::commands {

// Starts the thread that stores the scan `scan` describes, if the map still holds the tree that
// scan left (`generation`, AppState::scans_stored as the job left it): it lists the items under
// the map's read lock, lets go of it, stores them and sends "history-stored" {"id", "root"}.
// While history is off it only says so, once. The caller raised AppState::storing for it before
// its job ended (so that wind_down waits for it too); the thread lowers it when done.
void store_scan_later(const AppHandle& app, history::ScanSummary scan, std::uint64_t generation);

// The same, on the calling thread.
void store_scan_now(const AppHandle& app, const history::ScanSummary& scan,
                    std::uint64_t generation);

// Records a clean of `path` that ended with `done`; `before` is the item's size in the map before
// it. Call after "clean-done" was sent.
void record_clean(const AppHandle& app, const std::string& path, std::uint64_t before,
                  const map::Cleaned& done);

// Sends "history-off" {"reason"} when history is off and has not said so yet.
void say_history_off(const AppHandle& app);

}  // namespace kestrin::commands
