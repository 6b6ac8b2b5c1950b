// The history store on real SQLite files: what it keeps and gives back, how it thins, the older
// layout it migrates, and the files it must refuse without changing a byte of them.

#include "history/history.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using history::History;
using history::ScanSummary;
using history::StoredItem;
using Items = std::vector<StoredItem>;

constexpr std::int64_t kHour = std::int64_t{60} * 60;
// A day and a week are counted here in hours, not seconds. An age is multiplied by kHour only when
// it becomes a start time, so 3 * kDayHours + 2 stands for 74 hours.
constexpr std::int64_t kDayHours = 24;
constexpr std::int64_t kWeekHours = 7 * kDayHours;
constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

// Whole seconds since the epoch, the unit in which `started` and the age arithmetic of these tests
// work.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A scan's summary with fixed, distinct numbers, so that a test reading it back would notice two
// columns exchanged. The id is not set here: the tests take it from what add_scan returns.
ScanSummary summary(const std::string& root, std::int64_t started, std::uint64_t total = 0) {
  ScanSummary s;
  s.root = root;
  s.real_root = root;
  s.host = "testhost";
  s.started = started;
  s.duration_ms = 1234;
  s.total = total;
  s.entries = 42;
  s.errors = 1;
  return s;
}

// For a folder, a quarter of `size` counts as its own files, so a 6 MiB folder has 1.5 MiB of
// them, which files_was_of must give back. A file gets zero for both own fields.
StoredItem item(const std::string& path, std::uint64_t size, bool is_dir = true) {
  StoredItem i;
  i.path = path;
  i.is_dir = is_dir;
  i.size = size;
  i.own_size = is_dir ? size / 4 : 0;
  i.own_count = is_dir ? 7 : 0;
  i.mtime = 1'700'000'000;
  i.tier = rules::Tier::safe;
  return i;
}

// `n` folders below `root`, with long enough names to make a file of some size.
std::vector<StoredItem> many_items(const std::string& root, int n) {
  // The root's own item comes first, with n MiB as the sum of the n children of 1 MiB each, so the
  // result holds n + 1 items.
  std::vector<StoredItem> out{item(root, static_cast<std::uint64_t>(n) * kMiB)};
  for (int i = 0; i < n; ++i)
    out.push_back(item(root + "/some/deeper/folder/of/the/tree/item-" + std::to_string(i), kMiB));
  return out;
}

// The test's own connection to a file, for what the store must find or must not do.
class Raw {
 public:
  // sqlite3_open creates the file when there is none, which the tests that build a database by
  // hand rely on.
  explicit Raw(const std::string& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK) << file;
  }
  // Closing matters to the tests that hand the file on: they end the object's scope before a
  // History opens the same file. Copying is deleted because two copies would close one handle
  // twice.
  ~Raw() { sqlite3_close(db_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  void exec(const std::string& sql) {
    // SQLite allocates the message and the caller must release it with sqlite3_free. It stays null
    // on success, and freeing null does nothing.
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  // Gives the first column of the first row as text. A statement that fails, a result without rows
  // and a NULL all give "", so a check against "0" also shows that the query ran.
  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* p = sqlite3_column_text(stmt, 0);
      // Copied into `out` here because the pointer from sqlite3_column_text is no longer valid
      // once the statement is finalized.
      out = p ? reinterpret_cast<const char*>(p) : "";
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Start times in the order the store gives them, newest first. A failed read is recorded as a test
// failure and gives an empty list, so the caller can go on.
std::vector<std::int64_t> started_of(const History& h, const std::string& root) {
  std::vector<std::int64_t> out;
  auto scans = h.scans(root);
  EXPECT_TRUE(scans.ok()) << (scans.ok() ? "" : scans.error());
  if (scans)
    for (const auto& s : *scans) out.push_back(s.started);
  return out;
}

// A file that does not exist counts as 0 bytes, so an upper bound on a journal's size also holds
// when there is no journal.
std::uint64_t file_size(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

TEST(HistoryStore, KeepsScansAndGivesThemBack) {
  test::TempTree t;
  const std::string file = t / "state/kestrin/history.sqlite3";  // folders made as needed
  History h(file);
  ASSERT_TRUE(h.on()) << h.off_reason();
  EXPECT_EQ(h.take_off_notice(), std::nullopt);

  // Three hours back, with the later scans one and two hours after it: all are well within the
  // last two days, so thinning by age takes none of them away.
  const std::int64_t t0 = now() - 3 * kHour;
  std::vector<StoredItem> items = {item("/data", 10 * kMiB), item("/data/a", 6 * kMiB),
                                   item("/data/a/big.iso", 5 * kMiB, false),
                                   item("/data/b", 3 * kMiB)};
  items[2].shared = 4096;
  auto first = h.add_scan(summary("/data", t0, 10 * kMiB), items);
  ASSERT_TRUE(first.ok()) << first.error();
  // A scan without any items is valid: its summary is stored and listed like the others.
  auto second = h.add_scan(summary("/data", t0 + kHour, 12 * kMiB), {});
  ASSERT_TRUE(second.ok());
  auto other = h.add_scan(summary("/elsewhere", t0 + 2 * kHour), {});
  ASSERT_TRUE(other.ok());

  auto all = h.scans();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, *other);  // newest first
  const auto of_data = h.scans(std::string_view("/data"));
  ASSERT_TRUE(of_data.ok());
  ASSERT_EQ(of_data->size(), 2u);
  // Index 1 is the older of the two /data scans, because the list is newest first; the one stored
  // an hour later is at index 0.
  const ScanSummary& s = (*of_data)[1];
  EXPECT_EQ(s.id, *first);
  EXPECT_EQ(s.root, "/data");
  EXPECT_EQ(s.host, "testhost");
  EXPECT_EQ(s.started, t0);
  EXPECT_EQ(s.duration_ms, 1234);
  EXPECT_EQ(s.total, 10 * kMiB);
  EXPECT_EQ(s.entries, 42u);
  EXPECT_EQ(s.errors, 1u);

  auto cmp = h.comparison(*first, "/data");
  ASSERT_TRUE(cmp.ok()) << cmp.error();
  EXPECT_EQ(cmp->scan.id, *first);
  EXPECT_EQ(cmp->threshold, history::kStoredItemBytes);
  EXPECT_EQ(cmp->was.size(), 4u);
  EXPECT_EQ(cmp->was_of("/data/a"), 6 * kMiB);
  EXPECT_EQ(cmp->was_of("/data/a/big.iso"), 5 * kMiB);
  EXPECT_EQ(cmp->was_of("/data/c"), std::nullopt);
  EXPECT_EQ(cmp->files_was_of("/data/a"), 6 * kMiB / 4);
  EXPECT_EQ(cmp->files_was_of("/data/a/big.iso"), std::nullopt);  // a file has no own files

  // Another root's scan is not this folder's, and asking is no failure of the store.
  for (const auto& [id, root] : std::vector<std::pair<std::int64_t, std::string>>{
           {*other, "/data"}, {*first, "/data/a"}, {999, "/data"}}) {
    // The root must match exactly: /data/a is an item within the first scan, yet it was not the
    // folder scanned, so it is refused just like another root or an id that was not given out.
    auto refused = h.comparison(id, root);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no stored scan of this folder");
  }
  EXPECT_TRUE(h.on());
}

TEST(HistoryStore, CleansOfAPlaceAndWhatIsInside) {
  test::TempTree t;
  History h(t / "history.sqlite3");
  ASSERT_TRUE(h.on());
  // The times are deliberately out of order (100, 200, 150, 50, 60), so an answer that is oldest
  // first must come from sorting and not from the order of insertion.
  const std::vector<history::CleanRecord> recorded = {
      {"/home/u/.cache", 100, "official-cleaner", 5 * kMiB, 0},
      {"/home/u/.cache/pip", 200, "trash", 3 * kMiB, 0},
      {"/home/u/.cachefoo", 150, "trash", kMiB, 0},  // a sibling whose name starts alike
      {"/home/u", 50, "trash", kMiB, 0},             // above, not inside
      {"/", 60, "trash", 1, 0},
  };
  for (const auto& c : recorded) ASSERT_TRUE(h.add_clean(c).ok());

  struct Case {
    std::string path;
    std::int64_t since;
    std::vector<std::int64_t> times;  // of the cleans answered, oldest first
  };
  // A place matches itself and whatever lies below it, with the slash as the border: .cache must
  // not bring in .cachefoo. The root "/" is a case of its own, since adding a slash to it would
  // give "//", with which no recorded path begins. Asking since 101 leaves out the clean made at
  // 100.
  const std::vector<Case> cases = {
      {"/home/u/.cache", 0, {100, 200}},   {"/home/u/.cache", 101, {200}},
      {"/home/u/.cache/pip", 0, {200}},    {"/home/u/.cachefoo", 0, {150}},
      {"/home/u", 0, {50, 100, 150, 200}}, {"/", 0, {50, 60, 100, 150, 200}},
      {"/home/u/.cache/pip/x", 0, {}},
  };
  for (const Case& c : cases) {
    auto found = h.cleans(c.path, c.since);
    ASSERT_TRUE(found.ok());
    std::vector<std::int64_t> times;
    for (const auto& r : *found) times.push_back(r.time);
    EXPECT_EQ(times, c.times) << c.path << " since " << c.since;
  }
  auto pip = h.cleans("/home/u/.cache/pip", 0);
  ASSERT_TRUE(pip.ok());
  ASSERT_EQ(pip->size(), 1u);
  EXPECT_EQ((*pip)[0].method, "trash");
  EXPECT_EQ((*pip)[0].before, 3 * kMiB);
}

// Thinning, with scans made at chosen ages: every scan of the last two days, then the newest of
// each day up to four weeks, then the newest of each week, and at most scans_per_root.
TEST(HistoryStore, ThinsOldScansByAge) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> ages;  // of the scans stored before, in hours, in storing order
    int scans_per_root;
    std::vector<std::int64_t> kept;  // ages of the scans kept, newest first (the new one: 0)
  };
  // In the daily case, 82 and 74 hours both come to 3 whole days, so the newer, 74, stays, while
  // 97 hours comes to 4 days and stays too. In the weekly case, 870 and 842 hours are different
  // days (36 and 35) but the same week (5), so 842 stays; 720 hours is week 4 and 1008 is week 6.
  const std::vector<Case> cases = {
      {"every scan of the last two days", {47, 30, 5, 1}, 50, {0, 1, 5, 30, 47}},
      {"one a day after two days",
       {3 * kDayHours + 10, 3 * kDayHours + 2, 4 * kDayHours + 1},
       50,
       {0, 3 * kDayHours + 2, 4 * kDayHours + 1}},
      {"one a week after four weeks",
       {5 * kWeekHours + 30, 5 * kWeekHours + 2, 6 * kWeekHours, 30 * kDayHours},
       50,
       {0, 30 * kDayHours, 5 * kWeekHours + 2, 6 * kWeekHours}},
      {"at most scans_per_root, the newest", {1, 2, 3, 4}, 3, {0, 1, 2}},
      {"a limit of one keeps the scan just stored", {1, 2}, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree t;
    // With 200 megabytes allowed, these scans without items come nowhere near the size limit, so
    // age and count alone decide what is kept.
    History h(t / "history.sqlite3", history::Retention{c.scans_per_root, 200});
    ASSERT_TRUE(h.on());
    // The clock is read once per case. Every start is then a whole number of hours before `at`,
    // and dividing by kHour below gives the ages back exactly, however long the storing takes.
    const std::int64_t at = now();
    // Stored oldest last is no different: the store sorts by when each scan started.
    for (const std::int64_t age : c.ages)
      ASSERT_TRUE(h.add_scan(summary("/r", at - age * kHour), {}).ok());
    ASSERT_TRUE(h.add_scan(summary("/r", at), {}).ok());
    // Stored after the last scan of /r, so the list checked below also shows that storing for one
    // root leaves the scans of another in place.
    ASSERT_TRUE(h.add_scan(summary("/other", at - 8 * kWeekHours * kHour), {}).ok());
    std::vector<std::int64_t> kept;
    for (const std::int64_t started : started_of(h, "/r")) kept.push_back((at - started) / kHour);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(started_of(h, "/other").size(), 1u);  // another root's scans are its own
  }
}

TEST(HistoryStore, StaysUnderItsSizeAndGivesTheSpaceBack) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  // One megabyte is the limit under test; 50 scans per root is out of reach with the eight stored
  // here.
  History h(file, history::Retention{50, 1});
  ASSERT_TRUE(h.on());
  const std::int64_t at = now();
  std::vector<std::int64_t> ids;
  // Each scan takes some hundreds of kilobytes; the paths differ per scan so nothing is shared.
  for (int k = 0; k < 8; ++k) {
    // The scans run from eight hours old (k = 0) to one hour old (k = 7). All are within the last
    // two days, where age drops nothing, so whatever goes missing was let go for size.
    auto id = h.add_scan(summary("/r", at - (8 - k) * kHour),
                         many_items("/r/" + std::to_string(k), 3000));
    ASSERT_TRUE(id.ok()) << id.error();
    ids.push_back(*id);
  }
  auto kept = h.scans();
  ASSERT_TRUE(kept.ok());
  // Both bounds are needed: fewer than eight shows that the limit was applied at all, and at least
  // one that it did not empty the history.
  ASSERT_LT(kept->size(), 8u);
  ASSERT_GE(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].id, ids.back());  // the newest stays; the oldest went first
  for (std::size_t i = 1; i < kept->size(); ++i) EXPECT_GT((*kept)[i - 1].id, (*kept)[i].id);
  EXPECT_LE(file_size(file), kMiB);
  // The journal is measured as well while the store is still open; a small main file would mean
  // little if the pages had just moved to the WAL.
  EXPECT_LE(file_size(file + "-wal"), 64 * 1024);
  // The paths of the scans let go are gone with them.
  Raw raw(file);
  // Scan k = 0 is the oldest and so the first to go; all 3000 of its items lie below /r/0/.
  EXPECT_EQ(raw.text("SELECT count(*) FROM paths WHERE path LIKE '/r/0/%'"), "0");
}

TEST(HistoryStore, ForgetDeletesEverythingAndStaysOn) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  History h(file);
  // The marker is part of every item path and of the clean's path below, so a trace of either kind
  // of record would be found in the raw bytes.
  ASSERT_TRUE(h.add_scan(summary("/r", now()), many_items("/r/marker-of-the-forgotten", 200)).ok());
  ASSERT_TRUE(h.add_clean({"/r/marker-of-the-forgotten", now(), "trash", 1, 0}).ok());
  ASSERT_TRUE(h.forget().ok());
  EXPECT_TRUE(h.on());
  EXPECT_TRUE(h.scans()->empty());
  EXPECT_TRUE(h.cleans("/", 0)->empty());
  // Not only unlinked: the file and its journal no longer hold the paths.
  for (const std::string& part : {file, file + "-wal"}) {
    // Read while the store is open, because closing the last connection to a WAL database normally
    // deletes the journal and would hide what it held. A journal that does not exist reads as
    // empty, which passes.
    const std::string bytes = test::read_file(part).value_or("");
    EXPECT_EQ(bytes.find("marker-of-the-forgotten"), std::string::npos) << part;
  }
  EXPECT_TRUE(h.add_scan(summary("/r", now()), {}).ok());
  EXPECT_EQ(h.scans()->size(), 1u);
}

// The first layout: items with their full paths, no host or threshold per scan.
TEST(HistoryStore, MigratesTheFirstLayoutKeepingEverything) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  {
    // The block closes this connection before the store opens the file, so the migration meets a
    // finished database that nobody else holds.
    Raw old(file);
    old.exec(R"sql(
      CREATE TABLE scans(id INTEGER PRIMARY KEY, root TEXT NOT NULL, real_root TEXT NOT NULL,
        started INTEGER NOT NULL, duration_ms INTEGER NOT NULL, total INTEGER NOT NULL,
        entries INTEGER NOT NULL, errors INTEGER NOT NULL);
      CREATE TABLE items(scan INTEGER NOT NULL, path TEXT NOT NULL, is_dir INTEGER NOT NULL,
        size INTEGER NOT NULL, own_size INTEGER NOT NULL, own_count INTEGER NOT NULL,
        shared INTEGER NOT NULL, mtime INTEGER NOT NULL, tier INTEGER NOT NULL,
        PRIMARY KEY(scan, path)) WITHOUT ROWID;
      CREATE TABLE cleans(id INTEGER PRIMARY KEY, path TEXT NOT NULL, time INTEGER NOT NULL,
        method TEXT NOT NULL, before INTEGER NOT NULL, after INTEGER NOT NULL);
      INSERT INTO scans VALUES(7, '/d', '/d', 1000, 50, 9000000, 10, 0);
      INSERT INTO scans VALUES(8, '/d', '/d', 2000, 60, 9500000, 11, 2);
      INSERT INTO items VALUES(7, '/d', 1, 9000000, 100, 3, 0, 5, 1);
      INSERT INTO items VALUES(7, '/d/x', 1, 4000000, 0, 0, 0, 5, 2);
      INSERT INTO items VALUES(8, '/d', 1, 9500000, 200, 4, 0, 6, 1);
      INSERT INTO items VALUES(8, '/d/x', 1, 4500000, 0, 0, 0, 6, 2);
      INSERT INTO cleans VALUES(1, '/d/x', 1500, 'trash', 4000000, 0);
      PRAGMA user_version = 1;
    )sql");
  }
  // Thinning would drop scans this old; a large limit keeps them for the checks.
  History h(file, history::Retention{50, 200});
  ASSERT_TRUE(h.on()) << h.off_reason();
  auto scans = h.scans(std::string_view("/d"));
  ASSERT_TRUE(scans.ok());
  ASSERT_EQ(scans->size(), 2u);
  EXPECT_EQ((*scans)[0].id, 8);
  EXPECT_EQ((*scans)[0].errors, 2u);
  EXPECT_EQ((*scans)[1].total, 9000000u);
  auto cmp = h.comparison(7, "/d");
  ASSERT_TRUE(cmp.ok()) << cmp.error();
  EXPECT_EQ(cmp->was_of("/d/x"), 4000000u);
  EXPECT_EQ(cmp->files_was_of("/d"), 100u);
  // The first layout has no column for the threshold, so the migration has to supply a value for
  // the old scans: 1 MiB.
  EXPECT_EQ(cmp->threshold, 1024u * 1024u);
  auto cleans = h.cleans("/d", 0);
  ASSERT_TRUE(cleans.ok());
  ASSERT_EQ(cleans->size(), 1u);
  EXPECT_EQ((*cleans)[0].before, 4000000u);
  {
    Raw now_file(file);
    EXPECT_EQ(now_file.text("PRAGMA user_version"), "2");
    EXPECT_EQ(now_file.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(now_file.text("PRAGMA auto_vacuum"), "2");          // incremental
    EXPECT_EQ(now_file.text("SELECT count(*) FROM paths"), "2");  // each path once
  }
  // A new scan goes in beside the migrated ones.
  EXPECT_TRUE(h.add_scan(summary("/d", now()), Items{item("/d", 1)}).ok());
}

TEST(HistoryStore, ANewFileIsInWalModeWithItsFolderPrivate) {
  test::TempTree t;
  const std::string file = t / "state/kestrin/history.sqlite3";
  {
    // Closed again before the checks, so what Raw reads below is what the file itself carries on
    // to the next program that opens it.
    History h(file);
    ASSERT_TRUE(h.on());
  }
  Raw raw(file);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
  struct stat st {};
  ASSERT_EQ(::stat((t / "state/kestrin").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions. The folder did not exist
  // before, so its mode of 0700 is the store's doing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Files the store must not use: history goes off with the reason, says it once, and the file is
// exactly as it was.
TEST(HistoryStore, RefusesWhatItCannotUseAndLeavesItAlone) {
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> make;
    std::string reason_has;
  };
  const std::vector<Case> cases = {
      {"garbage", [](const std::string& f) { test::write_file(f, std::string(8192, 'x')); },
       "is damaged"},
      {"another program's database",
       [](const std::string& f) {
         // user_version stays at SQLite's default of 0, the same as in a new, empty database, so
         // the version alone cannot tell this file from one the store may fill.
         Raw raw(f);
         raw.exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');");
       },
       "database of another program"},
      {"a newer layout",
       [](const std::string& f) {
         {
           History h(f);  // made by this code, then moved on by a later one
         }
         Raw raw(f);
         raw.exec("CREATE TABLE later(x); PRAGMA user_version = 3;");
       },
       "newer Kestrin (layout 3"},
      {"a folder where the file should be", [](const std::string& f) { test::make_dirs(f); },
       "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree t;
    const std::string file = t / "history.sqlite3";
    c.make(file);
    // The whole folder is listed, not just the file, so a journal left beside a refused database
    // would show up as well.
    const auto before = test::listing(t.root());
    History h(file);
    EXPECT_FALSE(h.on());
    EXPECT_NE(h.off_reason().find(c.reason_has), std::string::npos) << h.off_reason();
    const auto notice = h.take_off_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(*notice, h.off_reason());
    EXPECT_EQ(h.take_off_notice(), std::nullopt);  // once
    auto refused = h.add_scan(summary("/r", now()), Items{item("/r", 1)});
    ASSERT_FALSE(refused.ok());
    // Calls made while history is off put "History is off: " before the reason, whereas the notice
    // and off_reason give the bare reason.
    EXPECT_EQ(refused.error(), "History is off: " + h.off_reason());
    EXPECT_FALSE(h.scans().ok());
    EXPECT_EQ(test::listing(t.root()), before);
  }
}

// A file damaged behind its header opens, and the first read that meets the damage turns history
// off; nothing is written to it.
TEST(HistoryStore, DamageFoundLaterTurnsHistoryOff) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  {
    History h(file);
    // Leaving the block closes the store, and SQLite then brings the WAL into the main file.
    // Intact pages left in a journal would otherwise stand in for the ones overwritten below.
    ASSERT_TRUE(h.add_scan(summary("/r", now()), many_items("/r", 2000)).ok());
  }
  {
    // Every page after the first two written over.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Two pages of 4096 bytes. Page 1 holds the database header and the start of the schema, so
    // the file still looks like a database. The 2000 items make the file much longer than this,
    // which the subtraction below needs: the sizes are unsigned and would wrap round.
    constexpr std::size_t kKept = std::size_t{2} * 4096;
    f.seekp(static_cast<std::streamoff>(kKept));
    const std::string junk(static_cast<std::size_t>(file_size(file)) - kKept, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const auto before = test::listing(t.root());
  History h(file);
  // SQLite may meet the damage on opening or at the first read, and both are accepted. When it is
  // the read, checking on() afterwards tells damage from a mere "no stored scan", which leaves
  // history on.
  if (h.on()) {
    EXPECT_FALSE(h.comparison(1, "/r").ok());
    EXPECT_FALSE(h.on());
  }
  EXPECT_NE(h.off_reason().find("is damaged"), std::string::npos) << h.off_reason();
  EXPECT_TRUE(h.take_off_notice().has_value());
  EXPECT_FALSE(h.add_scan(summary("/r", now()), {}).ok());
  EXPECT_EQ(test::listing(t.root()), before);
}

TEST(HistoryStore, AFullDiskTurnsHistoryOffAndLosesNothingStored) {
  test::TempTree t;
  const std::string where = t.dir("small");
  test::ScratchMount mount(test::Mounted::tmpfs, where);
  if (!mount.ok()) GTEST_SKIP() << mount.why();
  const std::string file = where + "/history.sqlite3";
  std::int64_t first = 0;
  {
    History h(file);
    ASSERT_TRUE(h.on()) << h.off_reason();
    // The store itself leaves nothing out for being small: 3 bytes for /r/a are read back at the
    // end. Choosing items by the threshold is up to the caller.
    auto id = h.add_scan(summary("/r", now() - kHour), Items{item("/r", 5), item("/r/a", 3)});
    ASSERT_TRUE(id.ok());
    first = *id;
    // What is left of the 1 MiB is taken by another file.
    {
      std::ofstream fill(where + "/filler", std::ios::binary);
      const std::string block(std::size_t{64} * 1024, 'f');
      // The loop ends when a write fails, which on this small mount means that the space has run
      // out.
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    auto full = h.add_scan(summary("/r", now()), many_items("/r", 5000));
    ASSERT_FALSE(full.ok());
    EXPECT_FALSE(h.on());
    EXPECT_NE(h.off_reason().find("is full"), std::string::npos) << h.off_reason();
    EXPECT_TRUE(h.take_off_notice().has_value());
  }
  // Removing the filler gives back the room that the store needs to open the file and write again.
  ASSERT_EQ(::unlink((where + "/filler").c_str()), 0);
  History again(file);
  ASSERT_TRUE(again.on()) << again.off_reason();
  auto scans = again.scans();
  ASSERT_TRUE(scans.ok());
  // One scan and not two: the scan that met the full disk must be undone as a whole, without a
  // summary that lacks its items.
  ASSERT_EQ(scans->size(), 1u);
  EXPECT_EQ((*scans)[0].id, first);
  EXPECT_EQ(again.comparison(first, "/r")->was_of("/r/a"), 3u);
}

// Root writes anywhere; an immutable file or folder (chattr +i) it cannot.
TEST(HistoryStore, AReadOnlyFileOrFolderTurnsHistoryOff) {
  for (const bool whole_folder : {false, true}) {
    SCOPED_TRACE(whole_folder ? "folder" : "file");
    test::TempTree t;
    const std::string dir = t.dir("state");
    const std::string file = dir + "/history.sqlite3";
    {
      History h(file);
      ASSERT_TRUE(h.add_scan(summary("/r", now()), Items{item("/r", 5)}).ok());
    }
    // The two cases block different things. An immutable file cannot be changed, though journals
    // can still be made beside it; in an immutable folder the file itself stays writable, but no
    // journal can be created or removed.
    const std::string target = whole_folder ? dir : file;
    const auto made = test::run({"/usr/bin/chattr", "+i", target});
    if (made.status != 0) GTEST_SKIP() << "chattr +i is not available here: " << made.err;
    // Writable again however the test ends, so that its folder can go.
    const struct Unfreeze {
      std::string path;
      // `unfreeze` is declared after `t`, so it is destroyed first, also when an ASSERT leaves the
      // test early. An immutable file cannot be deleted, even by root.
      ~Unfreeze() { (void)test::run({"/usr/bin/chattr", "-i", path}); }
    } unfreeze{target};
    const auto before = test::listing(t.root());
    {
      History h(file);
      if (h.on()) {  // opened, and refused at the first write
        EXPECT_FALSE(h.add_scan(summary("/r", now()), Items{item("/r", 6)}).ok());
      }
      EXPECT_FALSE(h.on());
      EXPECT_NE(h.off_reason().find("cannot be written"), std::string::npos) << h.off_reason();
      EXPECT_TRUE(h.take_off_notice().has_value());
    }
    // Listed after the block has closed the store, so any journal made during the attempt must be
    // gone again too.
    EXPECT_EQ(test::listing(t.root()), before);
  }
}

// A second program holding a write transaction past the busy timeout: history goes off, and the
// other program's transaction is undisturbed.
TEST(HistoryStore, LockedPastTheTimeoutTurnsHistoryOff) {
  test::TempTree t;
  const std::string file = t / "history.sqlite3";
  // A short timeout keeps the test quick: the lock below is held until the test releases it, so
  // the store waits out the full 200 ms.
  History h(file, {}, std::chrono::milliseconds(200));
  ASSERT_TRUE(h.add_scan(summary("/r", now() - kHour), Items{item("/r", 5)}).ok());

  // The other program says through a FIFO when it holds the write lock.
  const std::string held = t.fifo("held");
  FILE* other = ::popen(("/usr/bin/sqlite3 " + file + " >/dev/null").c_str(), "w");
  ASSERT_NE(other, nullptr);
  // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The word goes to
  // the FIFO after the INSERT, and no COMMIT follows yet, so whoever reads it knows that the lock
  // is held.
  const std::string script =
      ".timeout 5000\nBEGIN IMMEDIATE;\nINSERT INTO cleans(path, time, method, before, after) "
      "VALUES('/r/held', 1, 'trash', 1, 0);\n.once " +
      held + "\nSELECT 'held';\n";
  ASSERT_GE(std::fputs(script.c_str(), other), 0);
  // Without the flush the script could stay in this process's buffer, and opening the FIFO below
  // would wait for ever.
  ASSERT_EQ(std::fflush(other), 0);
  {
    // Opening a FIFO for reading blocks until the other side opens it for writing, so no sleep is
    // needed to let the other program get there.
    std::ifstream said(held);
    std::string word;
    said >> word;
    ASSERT_EQ(word, "held");
  }
  const bool went_off = !h.add_scan(summary("/r", now()), Items{item("/r", 6)}).ok();
  ASSERT_TRUE(went_off);
  EXPECT_FALSE(h.on());
  EXPECT_NE(h.off_reason().find("held"), std::string::npos) << h.off_reason();
  EXPECT_TRUE(h.take_off_notice().has_value());
  EXPECT_EQ(h.take_off_notice(), std::nullopt);
  EXPECT_GE(std::fputs("COMMIT;\n.quit\n", other), 0);
  // pclose waits for the other program to end, so its commit is in the file before the store is
  // opened again.
  EXPECT_EQ(::pclose(other), 0);

  History again(file);
  ASSERT_TRUE(again.on());
  EXPECT_EQ(again.cleans("/r/held", 0)->size(), 1u);
}

TEST(HistorySettings, ReadsTheHistoryTable) {
  struct Case {
    std::string name;
    std::optional<std::string> text;             // none: no file
    std::optional<history::Retention> expected;  // none: an error
    std::string error_has;
  };
  // A missing file or table gives the defaults, and a key left out keeps its own default:
  // megabytes = 1000 alone gives {50, 1000}. A value that is present but wrong is an error and
  // does not fall back.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, history::Retention{50, 200}, ""},
      {"no table", "[other]\nx = 1\n", history::Retention{50, 200}, ""},
      {"both", "[history]\nscans_per_root = 5\nmegabytes = 30\n", history::Retention{5, 30}, ""},
      {"one", "[history]\nmegabytes = 1000\n", history::Retention{50, 1000}, ""},
      {"not a number", "[history]\nscans_per_root = \"many\"\n", std::nullopt, "scans_per_root"},
      {"a fraction", "[history]\nmegabytes = 2.5\n", std::nullopt, "megabytes"},
      {"zero", "[history]\nscans_per_root = 0\n", std::nullopt, "from 1 to"},
      {"negative", "[history]\nmegabytes = -3\n", std::nullopt, "megabytes"},
      {"not a table", "history = 3\n", std::nullopt, "must be a table"},
      {"broken", "[history\n", std::nullopt, "settings.toml:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree t;
    const std::string file = t / "kestrin/settings.toml";
    if (c.text) test::write_file(file, *c.text);
    auto read = history::read_retention(file);
    if (c.expected) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read->scans_per_root, c.expected->scans_per_root);
      EXPECT_EQ(read->megabytes, c.expected->megabytes);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_NE(read.error().find(c.error_has), std::string::npos) << read.error();
      // Each error names the file besides the key or the problem, so that the user knows what to
      // edit.
      EXPECT_NE(read.error().find(file), std::string::npos) << read.error();
    }
  }
}

TEST(HistorySettings, FilesFollowTheBaseDirectories) {
  struct Case {
    const char* state;
    const char* config;
    std::string history_file;
    std::string settings_file;
  };
  const std::string& home = test::process_home();
  const std::vector<Case> cases = {
      {nullptr, nullptr, home + "/.local/state/kestrin/history.sqlite3",
       home + "/.config/kestrin/settings.toml"},
      {"/elsewhere/state", "/elsewhere/config", "/elsewhere/state/kestrin/history.sqlite3",
       "/elsewhere/config/kestrin/settings.toml"},
      // The base directory specification ignores a relative path.
      {"relative", "relative", home + "/.local/state/kestrin/history.sqlite3",
       home + "/.config/kestrin/settings.toml"},
  };
  for (const Case& c : cases) {
    // A null value removes the variable, so neither the row before nor the environment the tests
    // were started in can reach a case that expects it unset.
    const auto set = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("XDG_STATE_HOME", c.state);
    set("XDG_CONFIG_HOME", c.config);
    // The variables change from row to row within one process, so both functions must read them at
    // each call; a remembered first answer would fail the second row.
    EXPECT_EQ(history::default_history_file(), c.history_file);
    EXPECT_EQ(history::default_settings_file(), c.settings_file);
  }
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kestrin
