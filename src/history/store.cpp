#include "history/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/fs.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::history {
namespace {

// The columns of version 2's items, keyed by (scan, path) without a rowid of their own.
constexpr std::string_view kItemColumns = R"sql((
  scan INTEGER NOT NULL,
  path INTEGER NOT NULL,
  is_dir INTEGER NOT NULL,
  size INTEGER NOT NULL,
  own_size INTEGER NOT NULL,
  own_count INTEGER NOT NULL,
  shared INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  tier INTEGER NOT NULL,
  PRIMARY KEY(scan, path)) WITHOUT ROWID;
)sql";

// The layout of version 2: a path is one row shared by every scan that stored it.
std::string schema() {
  return std::string(R"sql(
CREATE TABLE scans(
  id INTEGER PRIMARY KEY,
  root TEXT NOT NULL,
  real_root TEXT NOT NULL,
  host TEXT NOT NULL,
  started INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  total INTEGER NOT NULL,
  entries INTEGER NOT NULL,
  errors INTEGER NOT NULL,
  threshold INTEGER NOT NULL);
CREATE INDEX scans_by_root ON scans(real_root, started);
CREATE TABLE paths(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
CREATE TABLE items)sql") +
         std::string(kItemColumns) + R"sql(
CREATE TABLE cleans(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  time INTEGER NOT NULL,
  method TEXT NOT NULL,
  before INTEGER NOT NULL,
  after INTEGER NOT NULL);
CREATE INDEX cleans_by_path ON cleans(path, time);
PRAGMA user_version = 2;
)sql";
}

// From version 1, whose items held their full path as text and whose scans had no host or
// threshold (it stored items of 1 MiB and more).
std::string from_version_1() {
  return std::string(R"sql(
ALTER TABLE scans ADD COLUMN host TEXT NOT NULL DEFAULT '';
ALTER TABLE scans ADD COLUMN threshold INTEGER NOT NULL DEFAULT 1048576;
CREATE INDEX IF NOT EXISTS scans_by_root ON scans(real_root, started);
CREATE TABLE paths(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
INSERT INTO paths(path) SELECT DISTINCT path FROM items ORDER BY path;
CREATE TABLE items2)sql") +
         std::string(kItemColumns) + R"sql(
INSERT INTO items2
  SELECT i.scan, p.id, i.is_dir, i.size, i.own_size, i.own_count, i.shared, i.mtime, i.tier
  FROM items i JOIN paths p ON p.path = i.path;
DROP TABLE items;
ALTER TABLE items2 RENAME TO items;
CREATE INDEX IF NOT EXISTS cleans_by_path ON cleans(path, time);
PRAGMA user_version = 2;
)sql";
}

// A tier as stored: fixed numbers, whatever order the enumeration has.
std::int64_t tier_code(rules::Tier tier) {
  switch (tier) {
    case rules::Tier::safe:
      return 1;
    case rules::Tier::caution:
      return 2;
    case rules::Tier::your_files:
      return 3;
    case rules::Tier::system:
      return 4;
    case rules::Tier::unknown:
      return 0;
  }
  return 0;
}

// Sizes are stored as SQLite's signed 64-bit integers; no size on a disk reaches 2^63.
std::int64_t as_stored(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}
std::uint64_t as_size(std::int64_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

// A prepared statement, its values always bound as parameters (paths are outside input).
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE; }
  Statement& bind(int i, std::int64_t v) {
    if (ok()) code_ = sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, std::string_view v) {
    if (ok())
      code_ = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  // True while a row is there; false at the end or on an error (ok() tells which).
  bool step() {
    if (!ok()) return false;
    code_ = sqlite3_step(stmt_);
    return code_ == SQLITE_ROW;
  }
  // Runs a statement that answers no rows; false on an error.
  bool run() {
    while (step()) {
    }
    return ok();
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    code_ = SQLITE_OK;
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int code_ = SQLITE_OK;
};

bool exec(sqlite3* db, std::string_view sql) {
  return sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A write transaction, taken at once (BEGIN IMMEDIATE) so that the busy timeout applies to it
// as a whole; rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), begun_(exec(db, "BEGIN IMMEDIATE")) {}
  ~Transaction() {
    if (begun_ && !done_) (void)exec(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool begun() const { return begun_; }
  bool commit() {
    done_ = exec(db_, "COMMIT");
    return done_;
  }

 private:
  sqlite3* db_;
  bool begun_;
  bool done_ = false;
};

// The reason for an SQLite result code, about the file `file`.
std::string reason(int code, std::string_view message, const std::string& file) {
  const std::string name = util::text::lossy_utf8(file);
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return name + " is damaged (" + std::string(message) + "); it is left as it is";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "another program held " + name + " for too long";
    case SQLITE_FULL:
      return "the disk that holds " + name + " is full";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return name + " cannot be written (" + std::string(message) + ")";
    default:
      return name + ": " + std::string(message);
  }
}

// Makes `dir` and its missing parents, mode 0700 (the history says what the user keeps where).
Status make_folders(const std::string& dir) {
  if (dir.empty() || dir == "/") return Done{};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Done{};
    return Error{util::text::lossy_utf8(dir) + " is not a folder"};
  }
  if (const auto up = util::path::parent(dir)) {
    if (auto made = make_folders(std::string(*up)); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{util::text::lossy_utf8(dir) + ": " + platform::error_text(errno)};
  return Done{};
}

std::string host_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// The range of paths strictly inside `path`: [prefix, end) where every such path starts with
// prefix, and end is the prefix with its last byte raised by one.
std::pair<std::string, std::string> inside_range(std::string_view path) {
  std::string prefix(path);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::string end = prefix;
  end.back() = static_cast<char>('/' + 1);
  return {prefix, end};
}

constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;
// Every scan of the last two days is kept, then the newest of each day up to four weeks back,
// then the newest of each week.
constexpr std::int64_t kEveryScanFor = 2 * kDay;
constexpr std::int64_t kDailyFor = 28 * kDay;

}  // namespace

Result<std::unique_ptr<Store>> Store::open(std::string path,
                                           std::chrono::milliseconds busy_timeout) {
  if (const auto folder = util::path::parent(path)) {
    if (auto made = make_folders(std::string(*folder)); !made) return Error{made.error()};
  }
  std::unique_ptr<Store> store(new Store(nullptr, std::move(path)));
  const std::string& file = store->file_;
  const int opened = sqlite3_open_v2(file.c_str(), &store->db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3* db = store->db_;
  if (opened != SQLITE_OK) return store->failure();
  (void)sqlite3_extended_result_codes(db, 1);
  (void)sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  if (sqlite3_db_readonly(db, "main") == 1)
    return Error{reason(SQLITE_READONLY, "it is read-only", file)};

  // Read before anything is written: garbage, another program's database and a newer layout are
  // all refused without a byte changed.
  std::int64_t version = 0;
  {
    Statement read(db, "PRAGMA user_version");
    if (!read.step()) return store->failure();
    version = read.integer(0);
  }
  if (version > kSchemaVersion)
    return Error{util::text::lossy_utf8(file) + " was written by a newer Kestrin (layout " +
                 std::to_string(version) + "; this one knows up to " +
                 std::to_string(kSchemaVersion) + "); it is left as it is"};
  if (version == 0) {
    Statement tables(db, "SELECT count(*) FROM sqlite_schema");
    if (!tables.step()) return store->failure();
    if (tables.integer(0) > 0)
      return Error{util::text::lossy_utf8(file) +
                   " is a database of another program; it is left as it is"};
    // Only before the first table: freed pages can then be given back without a full VACUUM.
    if (!exec(db, "PRAGMA auto_vacuum = INCREMENTAL")) return store->failure();
  }
  {
    Statement wal(db, "PRAGMA journal_mode = WAL");
    if (!wal.step()) return store->failure();
    if (wal.text(0) != "wal")
      return Error{util::text::lossy_utf8(file) + ": its journal cannot be kept beside it"};
  }
  // In WAL mode NORMAL keeps the database consistent; a power cut may lose the last scan stored.
  if (!exec(db, "PRAGMA synchronous = NORMAL")) return store->failure();
  if (auto migrated = store->migrate(); !migrated) return Error{migrated.error()};
  return store;
}

Store::~Store() { sqlite3_close_v2(db_); }

Error Store::failure() const {
  if (db_ == nullptr) return Error{reason(SQLITE_NOMEM, "out of memory", file_)};
  return Error{reason(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), file_)};
}

Status Store::migrate() {
  Transaction tx(db_);
  if (!tx.begun()) return failure();
  // Read again inside the transaction: another process may have migrated meanwhile.
  Statement read(db_, "PRAGMA user_version");
  if (!read.step()) return failure();
  const std::int64_t version = read.integer(0);
  read.reset();
  bool vacuum = false;
  if (version == 0) {
    if (!exec(db_, schema())) return failure();
  } else if (version == 1) {
    if (!exec(db_, from_version_1())) return failure();
    vacuum = true;
  } else if (version != kSchemaVersion) {
    return Error{util::text::lossy_utf8(file_) + " was written by a newer Kestrin (layout " +
                 std::to_string(version) + "); it is left as it is"};
  }
  if (!tx.commit()) return failure();
  // A database made before freed pages could be given back is rebuilt once so that they can.
  if (vacuum && (!exec(db_, "PRAGMA auto_vacuum = INCREMENTAL") || !exec(db_, "VACUUM")))
    return failure();
  return Done{};
}

Result<std::int64_t> Store::add_scan(const ScanSummary& scan, std::span<const StoredItem> items,
                                     const Retention& retention, std::int64_t now) {
  Transaction tx(db_);
  if (!tx.begun()) return failure();
  Statement add(db_,
                "INSERT INTO scans(root, real_root, host, started, duration_ms, total, entries, "
                "errors, threshold) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  add.bind(1, scan.root)
      .bind(2, scan.real_root)
      .bind(3, scan.host.empty() ? host_name() : scan.host)
      .bind(4, scan.started)
      .bind(5, scan.duration_ms)
      .bind(6, as_stored(scan.total))
      .bind(7, as_stored(scan.entries))
      .bind(8, as_stored(scan.errors))
      .bind(9, as_stored(kStoredItemBytes));
  if (!add.run()) return failure();
  const std::int64_t id = sqlite3_last_insert_rowid(db_);

  Statement find_path(db_, "SELECT id FROM paths WHERE path = ?");
  Statement add_path(db_, "INSERT INTO paths(path) VALUES(?)");
  // A tree read from a scan file may name one path twice; the first stays.
  Statement add_item(db_,
                     "INSERT OR IGNORE INTO items(scan, path, is_dir, size, own_size, own_count, "
                     "shared, mtime, tier) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const StoredItem& item : items) {
    std::int64_t path_id = 0;
    find_path.reset();
    find_path.bind(1, item.path);
    if (find_path.step()) {
      path_id = find_path.integer(0);
    } else {
      if (!find_path.ok()) return failure();
      add_path.reset();
      if (!add_path.bind(1, item.path).run()) return failure();
      path_id = sqlite3_last_insert_rowid(db_);
    }
    add_item.reset();
    add_item.bind(1, id)
        .bind(2, path_id)
        .bind(3, item.is_dir ? 1 : 0)
        .bind(4, as_stored(item.size))
        .bind(5, as_stored(item.own_size))
        .bind(6, as_stored(item.own_count))
        .bind(7, as_stored(item.shared))
        .bind(8, item.mtime)
        .bind(9, tier_code(item.tier));
    if (!add_item.run()) return failure();
  }
  find_path.reset();  // no statement left reading when the transaction ends
  bool deleted = false;
  if (auto thinned = thin(scan.real_root, id, retention, now, deleted); !thinned)
    return Error{thinned.error()};
  if (!tx.commit()) return failure();
  if (deleted) give_back_pages();
  return id;
}

Status Store::thin(std::string_view real_root, std::int64_t kept, const Retention& retention,
                   std::int64_t now, bool& deleted) {
  // The scans of this root, newest first; the one just stored is always kept.
  std::vector<std::pair<std::int64_t, std::int64_t>> scans;  // id, started
  {
    Statement list(db_,
                   "SELECT id, started FROM scans WHERE real_root = ? "
                   "ORDER BY started DESC, id DESC");
    list.bind(1, real_root);
    while (list.step()) scans.emplace_back(list.integer(0), list.integer(1));
    if (!list.ok()) return failure();
  }
  std::vector<std::int64_t> drop;
  std::set<std::int64_t> days;
  std::set<std::int64_t> weeks;
  // Beside the one just stored, the newest scans the windows keep, up to the root's limit.
  const int others_allowed = std::max(1, retention.scans_per_root) - 1;
  int others = 0;
  for (const auto& [id, started] : scans) {
    if (id == kept) continue;
    const std::int64_t age = std::max<std::int64_t>(0, now - started);
    bool keep = age < kEveryScanFor;
    if (!keep && age < kDailyFor) keep = days.insert(age / kDay).second;
    if (!keep && age >= kDailyFor) keep = weeks.insert(age / (7 * kDay)).second;
    if (keep && others < others_allowed) {
      ++others;
    } else {
      drop.push_back(id);
    }
  }
  if (auto gone = delete_scans(drop); !gone) return gone;
  deleted = !drop.empty();

  // Then the whole file under its limit: the oldest scans of any root go first, never the one
  // just stored.
  const std::uint64_t limit = retention.megabytes * 1024 * 1024;
  for (;;) {
    auto bytes = live_bytes();
    if (!bytes) return Error{bytes.error()};
    if (*bytes <= limit) break;
    Statement oldest(db_, "SELECT id FROM scans WHERE id != ? ORDER BY started, id LIMIT 1");
    oldest.bind(1, kept);
    if (!oldest.step()) {
      if (!oldest.ok()) return failure();
      break;  // the scan just stored is all there is
    }
    if (auto gone = delete_scans({oldest.integer(0)}); !gone) return gone;
    deleted = true;
  }
  return Done{};
}

Status Store::delete_scans(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return Done{};
  Statement items(db_, "DELETE FROM items WHERE scan = ?");
  Statement scans(db_, "DELETE FROM scans WHERE id = ?");
  for (const std::int64_t id : ids) {
    items.reset();
    scans.reset();
    if (!items.bind(1, id).run() || !scans.bind(1, id).run()) return failure();
  }
  // Paths that no stored item names any more.
  if (!exec(db_, "DELETE FROM paths WHERE id NOT IN (SELECT path FROM items)")) return failure();
  return Done{};
}

Result<std::uint64_t> Store::live_bytes() {
  std::array<std::int64_t, 3> n{};
  const std::array<std::string_view, 3> questions = {"PRAGMA page_count", "PRAGMA freelist_count",
                                                     "PRAGMA page_size"};
  for (std::size_t i = 0; i < n.size(); ++i) {
    Statement ask(db_, questions[i]);
    if (!ask.step()) return failure();
    n[i] = ask.integer(0);
  }
  return as_size(n[0] - n[1]) * as_size(n[2]);
}

void Store::give_back_pages() {
  // Both are best effort: a reader holding the journal only delays them to the next store.
  (void)exec(db_, "PRAGMA incremental_vacuum");
  (void)exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
}

Status Store::add_clean(const CleanRecord& clean) {
  Statement add(db_, "INSERT INTO cleans(path, time, method, before, after) VALUES(?, ?, ?, ?, ?)");
  add.bind(1, clean.path)
      .bind(2, clean.time)
      .bind(3, clean.method)
      .bind(4, as_stored(clean.before))
      .bind(5, as_stored(clean.after));
  if (!add.run()) return failure();
  return Done{};
}

Result<std::vector<ScanSummary>> Store::scans(std::optional<std::string_view> real_root) {
  Statement list(db_, real_root ? "SELECT id, root, real_root, host, started, duration_ms, total, "
                                  "entries, errors FROM scans WHERE real_root = ? "
                                  "ORDER BY started DESC, id DESC"
                                : "SELECT id, root, real_root, host, started, duration_ms, total, "
                                  "entries, errors FROM scans ORDER BY started DESC, id DESC");
  if (real_root) list.bind(1, *real_root);
  std::vector<ScanSummary> out;
  while (list.step()) {
    out.push_back({list.integer(0), list.text(1), list.text(2), list.text(3), list.integer(4),
                   list.integer(5), as_size(list.integer(6)), as_size(list.integer(7)),
                   as_size(list.integer(8))});
  }
  if (!list.ok()) return failure();
  return out;
}

Result<std::optional<Comparison>> Store::comparison(std::int64_t id, std::string_view real_root) {
  Comparison out;
  {
    Statement scan(db_,
                   "SELECT id, root, real_root, host, started, duration_ms, total, entries, "
                   "errors, threshold FROM scans WHERE id = ? AND real_root = ?");
    scan.bind(1, id).bind(2, real_root);
    if (!scan.step()) {
      if (!scan.ok()) return failure();
      return std::optional<Comparison>();
    }
    out.scan = {scan.integer(0),
                scan.text(1),
                scan.text(2),
                scan.text(3),
                scan.integer(4),
                scan.integer(5),
                as_size(scan.integer(6)),
                as_size(scan.integer(7)),
                as_size(scan.integer(8))};
    out.threshold = as_size(scan.integer(9));
  }
  Statement items(db_,
                  "SELECT p.path, i.size, i.is_dir, i.own_size FROM items i "
                  "JOIN paths p ON p.id = i.path WHERE i.scan = ?");
  items.bind(1, id);
  while (items.step()) {
    std::string path = items.text(0);
    if (items.integer(2) != 0) out.files_was.emplace(path, as_size(items.integer(3)));
    out.was.emplace(std::move(path), as_size(items.integer(1)));
  }
  if (!items.ok()) return failure();
  return std::optional<Comparison>(std::move(out));
}

Result<std::vector<CleanRecord>> Store::cleans(std::string_view path, std::int64_t since) {
  const auto [from, to] = inside_range(path);
  Statement list(db_,
                 "SELECT path, time, method, before, after FROM cleans "
                 "WHERE (path = ? OR (path >= ? AND path < ?)) AND time >= ? ORDER BY time, id");
  list.bind(1, path).bind(2, from).bind(3, to).bind(4, since);
  std::vector<CleanRecord> out;
  while (list.step()) {
    out.push_back({list.text(0), list.integer(1), list.text(2), as_size(list.integer(3)),
                   as_size(list.integer(4))});
  }
  if (!list.ok()) return failure();
  return out;
}

Status Store::forget() {
  // What is forgotten is overwritten in the file as it is deleted, not only unlinked from it.
  if (!exec(db_, "PRAGMA secure_delete = ON")) return failure();
  {
    Transaction tx(db_);
    if (!tx.begun() ||
        !exec(db_,
              "DELETE FROM items; DELETE FROM scans; DELETE FROM paths; DELETE FROM cleans;") ||
        !tx.commit()) {
      const Error failed = failure();
      (void)exec(db_, "PRAGMA secure_delete = OFF");
      return failed;
    }
  }
  (void)exec(db_, "PRAGMA secure_delete = OFF");
  give_back_pages();
  return Done{};
}

}  // namespace kestrin::history
