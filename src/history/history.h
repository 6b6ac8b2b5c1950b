#pragma once
// What earlier scans left behind: every completed scan of a folder with its larger items, and
// every clean made through the application, kept in one SQLite database so that a place can be
// followed across scans and cleans. A store is one connection; `History` is the application's
// one store, or the reason it has none.

#include <chrono>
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
// nothing of them but that they were smaller, or absent. Measured on homes made by real tools,
// /usr and /root: 256 KiB keeps 11-18% of the folders, whose own files hold 75-94% of the bytes
// (decision 0025).
inline constexpr std::uint64_t kStoredItemBytes = std::uint64_t{256} * 1024;

// One stored scan.
struct ScanSummary {
  std::int64_t id = 0;
  std::string root;          // the folder as it was asked for
  std::string real_root;     // its real path, which every stored path starts with
  std::string host;          // the machine's host name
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
  std::int64_t time = 0;     // Unix time, seconds
  std::string method;        // "official-cleaner" or "trash", as the clean's record says
  std::uint64_t before = 0;  // the item's size before the clean
  std::uint64_t after = 0;   // and after it (0 once moved)
};

// What one stored scan says of the tree now shown: the size each stored item had then.
struct Comparison {
  ScanSummary scan;
  std::uint64_t threshold = kStoredItemBytes;          // what was smaller was not stored
  std::unordered_map<std::string, std::uint64_t> was;  // full path → size then
  // A stored folder's full path → its own_size then (its direct files, the "N files" child).
  std::unordered_map<std::string, std::uint64_t> files_was;
  // The size `path` had in that scan; none when it was not stored (absent, or under threshold).
  std::optional<std::uint64_t> was_of(std::string_view path) const;
  // The own_size the folder `path` had in that scan; none when the folder was not stored.
  std::optional<std::uint64_t> files_was_of(std::string_view path) const;
};

// Limits the store keeps to (settings.toml).
struct Retention {
  int scans_per_root = 50;        // at most this many scans of one real root
  std::uint64_t megabytes = 200;  // the database's size at most
};

// How long a write waits for another connection (another Kestrin) to finish its own before it
// gives up, and history goes off.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

class Store;

// The application's history: a store opened once at start-up, or the reason there is none
// ("History is off: <reason>" is said once). Thread-safe: every call takes the store's lock.
class History {
 public:
  // Opens (creating, migrating) the database at `file`; failure leaves history off.
  explicit History(std::string file, Retention retention = {},
                   std::chrono::milliseconds busy_timeout = kBusyTimeout);
  // History off from the start (`--no-history`, or tests): `reason` is given as why. Off by
  // request, it is not announced: take_off_notice answers nothing.
  static History off(std::string reason);
  // The application's: default_history_file(), kept to the retention of default_settings_file().
  // A settings file that cannot be read leaves history off with its error as the reason (said
  // once), rather than thinning by limits the user did not set.
  static History open_default();
  History(History&&) noexcept;
  ~History();

  bool on() const;
  // Why history is off; empty while it is on.
  std::string off_reason() const;
  // The reason once: the first call after history went off answers it, later calls nothing.
  std::optional<std::string> take_off_notice();

  // Every call below answers "History is off: <reason>" while history is off, and a failure of
  // the database (not "no stored scan of this folder") turns it off with its reason.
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
  History() = default;
  // Under the lock: a database failure, even while reading, closes the store and turns history
  // off with its reason; answers "History is off: <reason>" for it.
  template <class T>
  Result<T> checked(Result<T> outcome) const;

  mutable std::mutex mutex_;
  mutable std::unique_ptr<Store> store_;  // null while history is off
  mutable std::string off_reason_;
  bool noticed_ = false;
  Retention retention_;
};

// $XDG_STATE_HOME/kestrin/history.sqlite3 (~/.local/state/kestrin/ by default).
std::string default_history_file();

// $XDG_CONFIG_HOME/kestrin/settings.toml (~/.config/kestrin/ by default).
std::string default_settings_file();

// The [history] table of the settings file `file`: scans_per_root (at least 1) and megabytes (at
// least 1); a key left out keeps its default, and so does every key when the file does not exist.
// A file that cannot be read or parsed, or a value of the wrong type or out of range, is an error
// that names the file and the key.
Result<Retention> read_retention(const std::string& file);

}  // namespace kestrin::history
