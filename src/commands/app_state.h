#pragma once
// The one record that every command and background thread shares, created at start-up and kept
// for the life of the process: the stored map, and the state of the two kinds of job.
//
// The map has one lock of its own (map::MapState::stored). A clean holds `clean_lock` for its
// whole run and takes the map's lock inside it, never the other way round.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "commands/volume_probes.h"
#include "history/history.h"
#include "map/stored_map.h"
#include "platform/process.h"
#include "rules/rules.h"
#include "scanner/scan.h"

namespace kestrin::commands {

struct AppState {
  // `user_path`: the PATH the application was started with (none in tests that give none).
  // `history_store`: the store opened at start-up; off unless one is given.
  AppState(std::string home_dir, rules::RulePack pack, std::string user_path = {},
           history::History history_store = history::History::off("no history file is open"))
      : map(std::move(home_dir), std::move(pack), std::move(user_path)),
        history(std::move(history_store)) {}

  map::MapState map;
  scanner::ScanCounters counters;     // of the running scan; a clean's rescan adds its counts
  std::atomic<bool> scanning{false};  // a scan job is running; notified when it turns false
  // Held by the progress ticker while it checks `scanning` and reports, and by the job while it
  // ends, so that no progress report follows the job's last event.
  std::mutex progress_lock;

  std::mutex clean_lock;              // cleans run one at a time
  std::atomic<bool> cleaning{false};  // a clean job is running; notified when it turns false
  platform::ProcessStopper cleaner;   // ends the running clean's cleanup program
  std::atomic<bool> closing{false};   // the application is ending: jobs only wind down
  VolumeProbes volumes;               // what `disk_stats` asks filesystems, off the command thread

  history::History history;  // earlier scans and cleans, or why there are none
  // Raised under the map's write lock each time a scan job stores its tree, so that a store of a
  // scan can tell, under the read lock, that the tree is still that scan's.
  std::atomic<std::uint64_t> scans_stored{0};
  // Scans and cleans being written to the history, each raised before its job ends; notified
  // when it drops.
  std::atomic<int> storing{0};
  // The launch asked for what can be freed once its scan is done (`scan_info`'s "then_show");
  // cleared by the page's next start_scan.
  std::atomic<bool> show_free{false};
};

}  // namespace kestrin::commands
