#pragma once
// Scan jobs: a background scan of one folder that ends by storing a new sorted tree in AppState
// and sending "scan-done", or by sending "scan-error" with the reason. Each job has a scan thread
// and a progress ticker ("scan-progress" at once, then every 150 ms while the job runs), both
// detached and both holding the application handle, so they outlive the command that started
// them. Exactly one of "scan-done" and "scan-error" is sent per job.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/events.h"
#include "util/result.h"

namespace kestrin::commands {

// Admits a job (one at a time: "a scan is already running" otherwise, changing nothing), resets
// the counters and the cancel flag, and starts both threads. Returns as soon as they exist.
// The job checks `path` as given, then scans its real path (symbolic links and ".." resolved),
// which becomes the stored root and is what "scan-done" carries. A file is read as a scan made
// elsewhere (scanfile::read_ncdu_file): then the root is the path the export names, and the stored
// tree is marked as read from that file (map::StoredMap::file).
// A completed scan of a folder is stored in the history afterwards (commands/history_job.h); a
// tree read from a scan file only when `file_history` says so (`kestrin view --keep-in-history`).
enum class ScanFileHistory { left_out, kept };
Status start_scan(const AppHandle& app, std::string path,
                  ScanFileHistory file_history = ScanFileHistory::left_out);

// What "scan-error" carries for a job that was cancelled: the page stays silent about it.
inline constexpr std::string_view kCancelled = "cancelled";

// Asks the running job, if any, to stop. The flag stays set until the next start_scan clears it.
void cancel_scan(AppState& state);

// For tests that must hold a job at a known point: `hook` runs on the scan thread after the
// scanner has returned and before the job looks at the cancel flag. An empty function removes it.
void set_scan_job_pause_for_testing(std::function<void()> hook);

}  // namespace kestrin::commands
