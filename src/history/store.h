#pragma once
// One connection to the history database. Not thread-safe: `History` holds the one lock around
// it. Every error is already the reason history goes off, in words for the user; the database
// file is never deleted, truncated or written over because of one.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "util/result.h"

namespace kestrin::history {

// The layout this code writes. Version 1 kept every item's full path in its own row; version 2
// shares each path among the scans that stored it, and records the host and the threshold of
// each scan.
inline constexpr int kSchemaVersion = 2;

class Store {
 public:
  // Opens `file`, making its folder (mode 0700) and the database when missing, migrating an
  // older layout in one transaction. Refuses a file that is not a database, a database that is
  // not this application's (tables, but no version), one of a newer layout, and one that
  // cannot be written; none of them is changed.
  static Result<std::unique_ptr<Store>> open(std::string path,
                                             std::chrono::milliseconds busy_timeout);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Stores the scan and its items, then thins the scans of its real root as `retention` says,
  // relative to `now` (Unix seconds), all in one transaction; then gives freed pages back to the
  // filesystem.
  Result<std::int64_t> add_scan(const ScanSummary& scan, std::span<const StoredItem> items,
                                const Retention& retention, std::int64_t now);
  Status add_clean(const CleanRecord& clean);
  Result<std::vector<ScanSummary>> scans(std::optional<std::string_view> real_root);
  // None when `id` is not a scan of `real_root`.
  Result<std::optional<Comparison>> comparison(std::int64_t id, std::string_view real_root);
  Result<std::vector<CleanRecord>> cleans(std::string_view path, std::int64_t since);
  Status forget();

 private:
  Store(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  Status migrate();
  Status thin(std::string_view real_root, std::int64_t kept, const Retention& retention,
              std::int64_t now, bool& deleted);
  Status delete_scans(const std::vector<std::int64_t>& ids);
  Result<std::uint64_t> live_bytes();
  void give_back_pages();
  Error failure() const;  // the reason of the connection's last error

  sqlite3* db_;
  std::string file_;
};

}  // namespace kestrin::history
