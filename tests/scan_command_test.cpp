// `kestrin scan`, its ncdu export and the subtree view it prints.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cli_scan.h"
#include "rules/rules.h"
#include "scanfile/ncdu_export.h"
#include "support/support.h"
#include "views/format_size.h"
#include "views/view_node.h"

namespace kestrin {
namespace {

using test::TempTree;

// The unit is picked from the raw byte count before rounding, so 999'500 rounds up to "1000 KB"
// instead of moving on to "1 MB". The same rule makes 9'999'999'999 print as "10.0 GB": it is
// still below the 10 GB point where the decimal is dropped. GB is the largest unit, and UINT64_MAX
// checks that rounding up does not wrap around.
TEST(FormatSize, DecimalUnitsRoundedHalfUp) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1 KB"},
      {999'499, "999 KB"},
      {999'500, "1000 KB"},
      {1'500'000, "2 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'050'000'000, "1.1 GB"},
      {9'940'000'000, "9.9 GB"},
      {9'999'999'999, "10.0 GB"},
      {10'000'000'000, "10 GB"},
      {1'234'000'000'000, "1234 GB"},
      {UINT64_MAX, "18446744074 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(views::format_size(bytes), text) << bytes;
}

// Builds a folder node by hand, keeping the invariant the tests rely on: size is the folder's own
// bytes plus the full size of each child. Children must already carry their totals, so trees are
// built from the inside out.
scanner::Node folder(std::string name, std::uint64_t own, std::vector<scanner::Node> children) {
  scanner::Node n;
  n.name = std::move(name);
  n.is_dir = true;
  n.own = own;
  n.size = own;
  // Has to run before the move below, which leaves the parameter without its nodes.
  for (const scanner::Node& c : children) n.size += c.size;
  n.children = std::move(children);
  return n;
}

scanner::Node file(std::string name, std::uint64_t size) {
  scanner::Node n;
  n.name = std::move(name);
  n.size = size;
  return n;
}

rules::RulePack pack(const std::string& home) { return rules::macos_rules_in_force(home); }

// The sizes, own bytes included, are 4696 for __pycache__ (4096 + 600), 4096 for src and 1000 for
// big. With top 2 the first two are shown and big becomes the truncated remainder of one entry and
// 1000 bytes.
TEST(Subtree, ViewsTheLargestChildrenAndSumsTheRest) {
  const rules::RulePack rules = pack("/home/ann");
  scanner::Node root =
      folder("proj", 4096,
             {folder("__pycache__", 4096, {file("a", 300), file("b", 200), file("c", 100)}),
              folder("src", 4096, {}), file("big", 1000)});
  scanner::sort_tree(root);

  // The trailing slash stays in the root's own path but must not be doubled in the paths of its
  // children.
  const views::ViewNode view = views::build_view(root, "/home/ann/proj/", rules, 2, 2);
  EXPECT_EQ(view.path, "/home/ann/proj/");
  ASSERT_EQ(view.children.size(), 2u);
  EXPECT_EQ(view.children[0].name, "__pycache__");
  EXPECT_EQ(view.children[0].path, "/home/ann/proj/__pycache__");
  EXPECT_EQ(view.children[0].tier, rules::Tier::safe);
  EXPECT_EQ(view.children[0].rule_name, "Python bytecode cache");
  EXPECT_EQ(view.truncated_count, 1u);
  EXPECT_EQ(view.truncated_size, 1000u);
  // The top limit applies at each level: a (300) and b (200) are kept here, and c is what remains
  // as 100 bytes.
  const views::ViewNode& modules = view.children[0];
  ASSERT_EQ(modules.children.size(), 2u);
  EXPECT_EQ(modules.children[1].path, "/home/ann/proj/__pycache__/b");
  EXPECT_TRUE(modules.children[1].children.empty());  // depth used up
  EXPECT_EQ(modules.truncated_count, 1u);
  EXPECT_EQ(modules.truncated_size, 100u);

  // At depth 0 no child is shown, so all three count as truncated: 13888 - 4096 = 9792 bytes. The
  // folder's own bytes belong to no child and stay out of that sum.
  const views::ViewNode flat = views::build_view(root, "/home/ann/proj", rules, 0, 48);
  EXPECT_TRUE(flat.children.empty());
  EXPECT_EQ(flat.truncated_count, 3u);
  EXPECT_EQ(flat.truncated_size, root.size - root.own);

  // A top of 0 hides the children just as depth 0 does, even with depth to spare.
  const views::ViewNode none = views::build_view(root, "/home/ann/proj", rules, 2, 0);
  EXPECT_TRUE(none.children.empty());
  EXPECT_EQ(none.truncated_count, 3u);

  // Comparing the dumped text fixes the order of the keys as well as their values. A path that no
  // rule matches has tier "unknown" and a null rule name.
  EXPECT_EQ(views::to_json(views::build_view(file("big", 7), "/x/big", rules, 2, 48)).dump(),
            R"({"name":"big","path":"/x/big","size":7,"shared":0,"is_dir":false,"tier":"unknown",)"
            R"("rule_name":null,"children":[],"truncated_count":0,"truncated_size":0,)"
            R"("loose":false,"unreadable":false,"touched":null})");
}

// Names that JSON must escape, one that only raw UTF-8 may carry, and bytes that are not UTF-8.
const std::vector<std::string> kAwkwardNames = {
    "q\"uote",
    "back\\slash",
    "new\nline",
    "tab\there",
    "ctl\x01\x1f\x7f",
    "bad\xff\xfe",
    "\xc3\xbcn\xc3\xaf \xf0\x9f\x93\x81",
    "(smaller files)",
};

// Uses each name for a folder and for a file inside it, so both kinds of entry have to survive
// escaping. The folder called "(smaller files)" shares its name with the entry the exporter makes
// up itself.
void make_awkward_tree(const TempTree& t) {
  for (const std::string& name : kAwkwardNames) {
    t.dir(name);
    t.file(name + "/" + name, 9000);
    t.dir(name + "/sub");
    t.file(name + "/sub/f", 3000);
  }
  // The parent folder is one of kAwkwardNames and exists because of the loop above; changing that
  // name means changing it here too.
  t.allocated("\xc3\xbcn\xc3\xaf \xf0\x9f\x93\x81/large", scanner::kLargeFileBytes);
  t.fifo("fifo");
  // Following this link would bring the contents of /etc into the totals that are compared with
  // du.
  t.link("link", "/etc");
}

// In ncdu's format a folder is an array whose first element describes the folder itself and whose
// other elements are its entries, while a file is a plain object. A missing dsize counts as 0. For
// example, [{"dsize":4096},{"dsize":100}] gives 4196.
std::uint64_t sum_dsize(const nlohmann::json& item) {
  if (!item.is_array()) return item.value("dsize", std::uint64_t{0});
  std::uint64_t total = item[0].value("dsize", std::uint64_t{0});
  for (std::size_t i = 1; i < item.size(); ++i) total += sum_dsize(item[i]);
  return total;
}

// Compares an exported folder with its node: names, sizes, and the "(smaller files)" entry.
void expect_matches(const nlohmann::json& item, const scanner::Node& node) {
  const nlohmann::json& info = item.is_array() ? item[0] : item;
  EXPECT_EQ(info["name"], node.name);
  // ncdu uses these fields to recognise hard links and count them once, which could make its total
  // differ from the scan's.
  EXPECT_FALSE(info.contains("ino") || info.contains("hlnkc") || info.contains("nlink"));
  EXPECT_EQ(info["mtime"], node.mtime);
  if (!node.is_dir) {
    EXPECT_EQ(info["dsize"], node.size);
    return;
  }
  // Just the folder's own bytes are exported, since readers add up the entries themselves; writing
  // node.size would count the contents twice.
  EXPECT_EQ(info["dsize"], node.own);
  // Starts as everything below the folder and loses each child that has a node, leaving the bytes
  // of the files that have none. With size 20000, own 4096 and one child of 9000, 6904 remain.
  std::uint64_t loose = node.size - node.own;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    // Entry i sits at i + 1, after the folder's own info. This needs the export and the node to
    // list children in the same order.
    expect_matches(item[i + 1], node.children[i]);
    loose -= node.children[i].size;
  }
  if (node.loose_count == 0) {
    EXPECT_EQ(item.size(), node.children.size() + 1);
  } else {
    // One element for the folder's info and one for the combined entry, which comes last.
    ASSERT_EQ(item.size(), node.children.size() + 2);
    EXPECT_EQ(item.back()["name"], "(smaller files)");
    EXPECT_EQ(item.back()["dsize"], loose);
    EXPECT_EQ(item.back()["kestrin_files"], node.loose_count);
  }
}

TEST(NcduExport, AwkwardNamesMakeValidJsonThatNcduAndGduOpen) {
  TempTree t;
  make_awkward_tree(t);
  auto scanned = test::scan(t.root());
  scanner::sort_tree(scanned.tree);
  std::ostringstream out;
  scanfile::write_ncdu_export(out, scanned.tree, t.root(), 1700000000);
  const std::string text = out.str();

  // Raw control characters and \u escapes above 0x7F are what ncdu 1.18 cannot read.
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n');
  EXPECT_EQ(text.find("\\ud"), std::string::npos);

  // The parser throws on ill-formed UTF-8, so the name with the bytes \xff\xfe must have been
  // exported as valid text.
  const auto doc = nlohmann::json::parse(text);
  ASSERT_EQ(doc.size(), 4u);
  EXPECT_EQ(doc[0], 1);
  EXPECT_EQ(doc[1], 2);
  EXPECT_EQ(doc[2]["progname"], "kestrin");
  EXPECT_EQ(doc[2]["timestamp"], 1700000000);
  EXPECT_EQ(doc[3][0]["name"], t.root());
  // The export names its root by the full path given to it, so the comparison uses a copy of the
  // tree with that name.
  scanner::Node renamed = scanned.tree;
  renamed.name = t.root();
  expect_matches(doc[3], renamed);
  EXPECT_EQ(sum_dsize(doc[3]), scanned.tree.size);

  const std::string file = t / "export.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ncdu opens it.
  std::ofstream(file) << text;
  // ncdu reads the file and writes it out again: what it read must add up to the scan's total.
  const test::Ran ncdu = test::run({"/usr/bin/ncdu", "-f", file, "-o", t / "again.json"});
  ASSERT_EQ(ncdu.status, 0) << ncdu.err;
  std::ifstream again(t / "again.json");
  EXPECT_EQ(sum_dsize(nlohmann::json::parse(again)[3]), scanned.tree.size);

  // These options make gdu print one total in plain bytes without its interactive screen; stoull
  // then reads the leading number and ignores what follows it.
  const test::Ran gdu = test::run({"/usr/bin/gdu", "-n", "-p", "-s", "--no-prefix", "-f", file});
  ASSERT_EQ(gdu.status, 0) << gdu.err;
  EXPECT_EQ(std::stoull(gdu.out), scanned.tree.size) << gdu.out;
}

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun run_scan(app::CliScanOptions options) {
  // Keeps a test that sets no home from depending on the home folder of whoever runs it.
  if (options.home.empty()) options.home = "/nonexistent-home";
  std::ostringstream out, err;
  const int status = app::cli_scan(options, out, err);
  return {status, out.str(), err.str()};
}

TEST(ScanCommand, RefusesWhatCannotBeScanned) {
  TempTree t;
  t.dir("folder");
  t.file("file", 10);
  // The link leads to a real folder and is still refused: a scan root that is a link is not
  // followed.
  t.link("link", t / "folder");
  struct Case {
    std::string path;
    bool json;
    std::optional<std::string> export_path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {t / "missing",
       false,
       {},
       t / "missing" + ": That folder does not exist (No such file or directory, os error 2)"},
      {t / "file", false, {}, t / "file" + ": That is not a folder"},
      {t / "link", false, {}, t / "link" + ": That is not a folder"},
      {t / "folder", true, "-", "--json and --export - both write to standard output"},
      {t / "folder", false, t / "missing/out.json",
       t / "missing/out.json" +
           ": The export file cannot be written (No such file or directory, os error 2)"},
  };
  for (const Case& c : cases) {
    app::CliScanOptions options;
    options.path = c.path;
    options.json = c.json;
    options.export_path = c.export_path;
    const CommandRun r = run_scan(options);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, "kestrin scan: " + c.message + "\n");
  }
}

TEST(ScanCommand, JsonReport) {
  TempTree t;
  t.dir("node_modules");
  t.file("node_modules/pkg", 50'000);
  t.file("package.json", 10);
  t.dir("src");
  t.file("src/main.c", 2'000);
  app::CliScanOptions options;
  options.path = t.root() + "/";
  options.json = true;
  options.depth = 10;
  options.top = 1;
  const CommandRun r = run_scan(options);
  ASSERT_EQ(r.status, 0) << r.err;
  // The ordered variant keeps keys as they were written; plain nlohmann::json would sort them and
  // hide a change of order.
  const auto report = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("path", "size", "entries", "errors", "seconds", "view"));
  EXPECT_EQ(report["path"], t.root() + "/");
  EXPECT_EQ(report["size"], test::du_folders(t.root()).at(t.root()));
  // Two folders and three files; the root itself is not counted.
  EXPECT_EQ(report["entries"], 5);
  EXPECT_EQ(report["errors"], 0);
  const auto& view = report["view"];
  EXPECT_EQ(view["path"], t.root() + "/");
  ASSERT_EQ(view["children"].size(), 1u);
  EXPECT_EQ(view["children"][0]["path"], t / "node_modules");
  EXPECT_EQ(view["children"][0]["tier"], "caution");
  EXPECT_EQ(view["truncated_count"], 2);  // src, and the one file directly in the root
}

TEST(ScanCommand, TextReportKeepsControlCharactersOffTheTerminal) {
  TempTree t;
  // ESC ]0; up to BEL is the sequence that sets a terminal's title, and the newline could fake an
  // extra line of the report.
  t.dir("evil\x1b]0;title\x07\nname");
  t.file("evil\x1b]0;title\x07\nname/f", 20'000);
  app::CliScanOptions options;
  options.path = t.root();
  const CommandRun r = run_scan(options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith(t.root() + ": "));
  EXPECT_THAT(r.out, ::testing::HasSubstr("evil\\x1b]0;title\\x07\\nname/"));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(ScanCommand, ExportToStandardOutputMovesTheReportToStandardError) {
  TempTree t;
  make_awkward_tree(t);
  app::CliScanOptions options;
  options.path = t.root();
  options.export_path = "-";
  const CommandRun r = run_scan(options);
  ASSERT_EQ(r.status, 0) << r.err;
  // Parsing fails on any text after the JSON, so this also shows that no part of the report
  // reached standard output.
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(sum_dsize(doc[3]), test::du_folders(t.root()).at(t.root()));
  EXPECT_THAT(r.err, ::testing::StartsWith(t.root() + ": "));
}

// The binary as an unprivileged user: a scan root that cannot be listed is an error.
TEST(ScanCommand, UnlistableRootFailsAsUnprivilegedUser) {
  TempTree t;
  // Mode 0 does not stop root from listing a folder, which is why the program runs as another user
  // below.
  t.dir("closed", 0);
  // A copy inside the temporary tree, made executable for everyone, spares that user from needing
  // access to the build folder.
  const std::string exe = t / "kestrin";
  std::filesystem::copy_file(KESTRIN_BINARY, exe);
  ::chmod(exe.c_str(), 0755);
  const test::Ran ran =
      test::run({exe, "scan", t / "closed"}, {{"HOME", t.root()}}, test::As::nobody);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kestrin scan: " + t / "closed" +
                         ": Your account is not allowed to open that folder (Permission denied, "
                         "os error 13)\n");
}

}  // namespace
}  // namespace kestrin
