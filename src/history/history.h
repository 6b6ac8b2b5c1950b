#pragma once
// What earlier scans left behind: every completed scan of a folder with its larger items, and
// every clean made through the application, kept in one SQLite database so that a place can be
// followed across scans and cleans. A store is one connection; `History` is the application's
// one store, or the reason it has none.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::history {

// Items (folders and files) smaller than this are not stored with a scan; a comparison knows
// nothing of them but that they were smaller, or absent.
inline constexpr std::uint64_t kStoredItemBytes = 1024 * 1024;

// One stored scan.
struct ScanSummary {
  std::int64_t id = 0;
  std::string root;       // the folder as it was asked for
  std::string real_root;  // its real path, which every stored path starts with
  std::string host;       // the machine's host name
  std::int64_t started = 0;  // Unix time, seconds
  std::int64_t duration_ms = 0;
  std::uint64_t total = 0;  // the root's size
  std::uint64_t entries = 0;
  std::uint64_t errors = 0;
};

// One item of a scan as stored.
struct StoredItem {
  std::string path;  // full path, below (or equal to) the scan's real root
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t own_size = 0;   // a folder's direct files with its own blocks (the "N files" child)
  std::uint64_t own_count = 0;  // how many direct files that is
  std::uint64_t shared = 0;     // bytes with names outside the item too
  std::int64_t mtime = 0;
  rules::Tier tier = rules::Tier::unknown;
};

// One clean as recorded.
struct CleanRecord {
  std::string path;
  std::int64_t time = 0;  // Unix time, seconds
  std::string method;     // "official-cleaner" or "trash", as the clean's record says
  std::uint64_t before = 0;  // the item's size before the clean
  std::uint64_t after = 0;   // and after it (0 once moved)
};

// What one stored scan says of the tree now shown: the size each stored item had then.
struct Comparison {
  ScanSummary scan;
  std::uint64_t threshold = kStoredItemBytes;       // what was smaller was not stored
  std::unordered_map<std::string, std::uint64_t> was;  // full path → size then
  // The size `path` had in that scan; none when it was not stored (absent, or under threshold).
  std::optional<std::uint64_t> was_of(std::string_view path) const;
};

// Limits the store keeps to (settings.toml).
struct Retention {
  int scans_per_root = 50;      // at most this many scans of one real root
  std::uint64_t megabytes = 200;  // the database's size at most
};

class Store;

// The application's history: a store opened once at start-up, or the reason there is none
// ("History is off: <reason>" is said once). Thread-safe: every call takes the store's lock.
class History {
 public:
  // Opens (creating, migrating) the database at `file`; failure leaves history off.
  explicit History(std::string file, Retention retention = {});
  // History off from the start (`--no-history`, or tests): `reason` is given as why.
  static History off(std::string reason);
  History(History&&) noexcept;
  ~History();

  bool on() const;
  // Why history is off; empty while it is on.
  std::string off_reason() const;
  // The reason once: the first call after history went off answers it, later calls nothing.
  std::optional<std::string> take_off_notice();

  // Stores a completed scan and its items in one transaction, then thins old scans. A failure
  // turns history off (with its reason) and never reaches the scan.
  Result<std::int64_t> add_scan(const ScanSummary& scan, std::span<const StoredItem> items);
  Status add_clean(const CleanRecord& clean);
  // Newest first; of one real root when given.
  Result<std::vector<ScanSummary>> scans(std::optional<std::string_view> real_root = {}) const;
  // "no stored scan of this folder" when `id` is not a scan of `real_root`.
  Result<Comparison> comparison(std::int64_t id, std::string_view real_root) const;
  // The cleans of `path` or of places inside it since `since`, oldest first.
  Result<std::vector<CleanRecord>> cleans(std::string_view path, std::int64_t since) const;
  // Deletes everything stored; history stays on.
  Status forget();

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<Store> store_;
  std::string off_reason_;
  bool noticed_ = false;
  Retention retention_;
};

// $XDG_STATE_HOME/kestrin/history.sqlite3 (~/.local/state/kestrin/ by default).
std::string default_history_file();

}  // namespace kestrin::history
