#pragma once
// The one record that every command and background thread shares, created at start-up and kept
// for the life of the process.
//
// Lock order, whenever more than one is held: clean_lock, then tree, then root. `root` is held
// only to copy or replace the path: a scan job replaces it inside the tree's write lock, so no
// reader pairs a new tree with an old root.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "rules/rules.h"
#include "scanner/entry.h"
#include "scanner/node.h"
#include "scanner/scan.h"
#include "util/rw_lock.h"

namespace kestrin::commands {

// A stored tree that was read from a scan file (an export made here or on another machine)
// rather than scanned: it is only looked at, never cleaned or refreshed.
struct ScanFile {
  std::string path;          // the file, as it was given
  std::string made_by;       // the program that wrote it ("ncdu 1.18"), or ""
  std::int64_t timestamp{};  // when its scan was made, seconds since the epoch; 0 when unknown
};

struct AppState {
  AppState(std::string home_dir, rules::RulePack pack)
      : home(std::move(home_dir)),
        home_real(platform::real_path(home).value_or(home)),
        rules(std::move(pack)),
        noted(rules::condition_names(rules)),
        root(home) {}

  const std::string home;       // read once at start-up, as the environment gives it
  const std::string home_real;  // its real path (the same text when no link leads there)
  const rules::RulePack rules;  // never modified
  // The names the rules' conditions look for, which every scan notes in the folders it lists.
  const scanner::NotedNames noted;
  util::RwLock<std::optional<scanner::Node>>
      tree;                           // the last completed scan; empty until one succeeds
  util::RwLock<std::string> root;     // the real path `tree` was scanned from
  std::int64_t root_device = 0;       // the device of that folder; guarded by `tree`'s lock
  std::optional<ScanFile> scan_file;  // where `tree` was read from; guarded by `tree`'s lock
  // For a tree read from a scan file: `rules` with that tree's homes, asking that tree about
  // entries. Guarded by `tree`'s lock.
  std::optional<rules::RulePack> scan_file_rules;
  scanner::ScanCounters counters;     // of the running scan
  std::atomic<bool> scanning{false};  // a scan job is running; notified when it turns false
  // Held by the progress ticker while it checks `scanning` and reports, and by the job while it
  // ends, so that no progress report follows the job's last event.
  std::mutex progress_lock;

  std::mutex clean_lock;              // cleans run one at a time
  std::atomic<bool> cleaning{false};  // a clean job is running; notified when it turns false
  platform::ProcessStopper cleaner;   // ends the running clean's cleanup program
  std::atomic<bool> closing{false};   // the application is ending: jobs only wind down

  // The rules that tier and explain the stored tree. Call with `tree` locked.
  const rules::RulePack& tree_rules() const { return scan_file_rules ? *scan_file_rules : rules; }
};

}  // namespace kestrin::commands
