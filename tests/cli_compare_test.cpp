// The terminal's history: `kestrin history [PATH]` and `kestrin scan PATH --compare [ID|last]`,
// run as the real program on real trees, with a history of its own (XDG_STATE_HOME).

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "history/history.h"
#include "support/support.h"
#include "support/test_home.h"
#include "views/format_size.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Files are sized in binary units while the program prints decimal ones, so the expected texts
// differ from the multiplier: 35 MiB is 36,700,160 bytes and shows as 37 MB.
constexpr std::uint64_t kMiB = 1024 * 1024;

// A closing newline adds no empty last element: "a\nb\n" gives two lines and empty text gives
// none. The tests rely on this when they take back() as the last printed row.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a fresh fixture, so it starts with an empty history and an empty tree. Members
// initialize in declaration order: scratch has to stay first, because root and env are built from
// it.
struct TerminalHistory : ::testing::Test {
  test::TempTree scratch;
  const std::string root = scratch / "data";
  std::map<std::string, std::string> env = {{"XDG_STATE_HOME", scratch / "state"},
                                            {"XDG_CONFIG_HOME", scratch / "config"}};

  // Every run in a test shares env, so a scan stored by one call is seen by the next.
  test::Ran kestrin(const Args& args) {
    Args argv = {KESTRIN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv, env);
  }
  // Reserves real blocks without writing data, so large files are quick to make and are not
  // sparse. A failed ASSERT here leaves only this helper; the calling test goes on.
  void allocate(const std::string& path, std::uint64_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(test::run({"/usr/bin/fallocate", "-l", std::to_string(bytes), path}).status, 0)
        << path;
  }
  // The ids `kestrin history` lists, newest first.
  std::vector<std::string> ids(const Args& args = {}) {
    Args all = {"history"};
    all.insert(all.end(), args.begin(), args.end());
    const auto listed = kestrin(all);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> out;
    const auto lines = lines_of(listed.out);
    // Starts at 1 to skip the header. The single "no stored scans" line is skipped the same way,
    // so an empty history gives an empty vector.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream row(lines[i]);
      std::string id;
      row >> id;
      out.push_back(id);
    }
    return out;
  }
};

TEST_F(TerminalHistory, ListsTheStoredScansNewestFirstInAlignedColumns) {
  const auto empty = kestrin({"history"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "no stored scans\n");

  allocate(root + "/a/one.bin", 2 * kMiB);
  ASSERT_EQ(kestrin({"scan", root}).status, 0);
  allocate(root + "/a/two.bin", 3 * kMiB);
  ASSERT_EQ(kestrin({"scan", root}).status, 0);
  ASSERT_EQ(kestrin({"scan", root + "/a"}).status, 0);

  const auto listed = kestrin({"history"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = lines_of(listed.out);
  // The header and one row for each of the three scans; scanning root twice keeps both rows.
  ASSERT_EQ(lines.size(), 4u) << listed.out;
  EXPECT_TRUE(lines[0].starts_with("ID  SCANNED")) << lines[0];
  // Every column starts where its header does: the folder column, last, at the same place.
  const std::size_t folder_at = lines[0].find("FOLDER");
  ASSERT_NE(folder_at, std::string::npos);
  EXPECT_TRUE(lines[1].substr(folder_at).starts_with(root + "/a")) << listed.out;
  EXPECT_EQ(lines[2].substr(folder_at), root) << listed.out;
  EXPECT_EQ(lines[3].substr(folder_at), root) << listed.out;
  // Newest first puts the second scan of root, 2 + 3 MiB, above the first, which held 2 MiB.
  EXPECT_NE(lines[2].find("5 MB"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("2 MB"), std::string::npos) << lines[3];

  const auto all = ids();
  ASSERT_EQ(all.size(), 3u);
  // Compared as numbers, since as text "10" would sort before "9".
  EXPECT_GT(std::stoll(all[0]), std::stoll(all[1]));
  // Of one folder, by any of its names; a folder never scanned has none.
  EXPECT_EQ(ids({root + "/a/.."}), (std::vector<std::string>{all[1], all[2]}));
  EXPECT_EQ(kestrin({"history", scratch / "never"}).out,
            "no stored scans of " + (scratch / "never") + "\n");
}

TEST_F(TerminalHistory, ScanWithCompareListsWhatGrewAfterTheReport) {
  allocate(root + "/projects/grow/old.bin", 5 * kMiB);
  allocate(root + "/media/shrink/big.bin", 20 * kMiB);
  allocate(root + "/media/shrink/keep.bin", 10 * kMiB);
  ASSERT_EQ(kestrin({"scan", root}).status, 0);
  const std::string first = ids().at(0);
  for (int i = 0; i < 4; ++i)
    allocate(root + "/projects/grow/new-" + std::to_string(i) + ".bin", 25 * kMiB);
  // Shrinking one place while another grows separates the two figures checked below: the whole
  // gains 100 - 20 = 80 MiB (+84 MB), while projects/grow alone gains 100 MiB (+105 MB).
  fs::remove(root + "/media/shrink/big.bin");

  struct Case {
    const char* what;
    Args args;
  };
  // Storing nothing, so that the last stored scan stays the first.
  for (const Case& c :
       {Case{"the last scan by default", {"scan", root, "--no-history", "--compare"}},
        Case{"the last scan", {"scan", root, "--compare", "last", "--no-history"}},
        Case{"a scan by its id", {"scan", root, "--no-history", "--compare", first}}}) {
    SCOPED_TRACE(c.what);
    const auto ran = kestrin(c.args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const auto lines = lines_of(ran.out);
    // Total, "since" line and at least one row. It must be fatal, because size() - 2 would wrap
    // around on a shorter output.
    ASSERT_GE(lines.size(), 3u) << ran.out;
    EXPECT_TRUE(lines[0].starts_with(root + ": 121 MB in ")) << ran.out;
    // The growth follows the report: one line for the whole, then a row a place.
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("since scan " + first + " of ")) << ran.out;
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(": +84 MB (37 MB then)")) << ran.out;
    EXPECT_TRUE(lines.back().starts_with("+105 MB  was 5 MB  ")) << ran.out;
    EXPECT_NE(lines.back().find("  " + root + "/projects/grow/"), std::string::npos) << ran.out;
  }
  EXPECT_EQ(ids().size(), 1u);

  // A scan that is stored is the last one for the next.
  ASSERT_EQ(kestrin({"scan", root}).status, 0);
  // Nothing changed since the scan just stored, so the difference is zero. Had "last" still meant
  // the first scan, this would show +84 MB again.
  const auto again = kestrin({"scan", root, "--compare"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.out.ends_with(": 0 B (121 MB then)\nnothing grew by " +
                                  views::format_size(history::kStoredItemBytes) + " or more\n"))
      << again.out;

  // The explicit id reaches back past the newer stored scan, so the growth reappears.
  const auto json_run = kestrin({"scan", root, "--json", "--compare", first});
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto report = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(report["growth"]["since"]["id"], std::stoll(first));
  // Only growth is listed: the shrunken media folder gets no item. The path has no closing slash
  // here, unlike the text row, and "by" is the exact byte count, 104,857,600.
  ASSERT_EQ(report["growth"]["items"].size(), 1u);
  EXPECT_EQ(report["growth"]["items"][0]["path"], root + "/projects/grow");
  EXPECT_EQ(report["growth"]["items"][0]["by"], 100 * kMiB);
}

TEST_F(TerminalHistory, ABadComparisonSaysWhyAfterTheReportAndFails) {
  allocate(root + "/a/one.bin", 2 * kMiB);
  struct Case {
    const char* what;
    Args args;
    std::string err;
    bool report;  // the scan is printed all the same
  };
  // Order matters: the second case runs without --no-history, so the cases that need an empty
  // history come first. That second case also shows that a run doesn't count itself as the last
  // scan.
  const std::vector<Case> cases = {
      {"nothing stored yet, storing nothing",
       {"scan", root, "--no-history", "--compare"},
       "kestrin scan: --compare last: no stored scan of this folder\n",
       true},
      {"no scan of this folder yet",
       {"scan", root, "--compare"},
       "kestrin scan: --compare last: no stored scan of this folder\n",
       true},
      {"an id never stored",
       {"scan", root, "--compare", "999999"},
       "kestrin scan: --compare 999999: no stored scan of this folder\n",
       true},
      {"not an id",
       {"scan", root, "--compare", "yesterday"},
       "kestrin scan: --compare takes a stored scan's id (kestrin history lists them) or last\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ran = kestrin(c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.err);
    // Compares two booleans, so it also fails if a report appears where none is expected: a
    // malformed id has to be refused before anything is printed.
    EXPECT_EQ(ran.out.starts_with(root + ": "), c.report) << ran.out;
  }
  // The scan of another folder is no scan of this one.
  ASSERT_EQ(kestrin({"scan", root + "/a"}).status, 0);
  // A real id this time, unlike 999999, so the refusal has to come from the folder not matching,
  // even though this folder lies inside root.
  const std::string other = ids({root + "/a"}).at(0);
  const auto ran = kestrin({"scan", root, "--compare", other});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kestrin scan: --compare " + other + ": no stored scan of this folder\n");
}

TEST_F(TerminalHistory, AHistoryThatCannotBeOpenedIsSaidAndFails) {
  // The state folder is a file: no database can be made there.
  test::write_file(scratch / "state", "not a folder");
  const auto listed = kestrin({"history"});
  EXPECT_EQ(listed.status, 1);
  const auto said = lines_of(listed.err);
  // Fatal, since back() on an empty vector is undefined. Only the last line of the error output is
  // checked, so other messages may precede it.
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.back().starts_with("kestrin history: History is off: ")) << listed.err;
  EXPECT_EQ(listed.out, "");
}

}  // namespace
}  // namespace kestrin
