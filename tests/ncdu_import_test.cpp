// Reading scan exports: what ncdu, gdu and kestrin write of a real tree, and files that are cut
// short, malformed or hostile.

#include "scanfile/ncdu_import.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanfile/ncdu_export.h"
#include "scanner/node.h"
#include "support/support.h"

namespace kestrin {
namespace {

using test::TempTree;

// The export `text`, read from memory in pieces of `piece` bytes.
util::Result<scanfile::ImportedScan> read_text(const std::string& text, std::size_t piece = 7,
                                               scanner::ScanCounters* counters = nullptr,
                                               const std::vector<scanfile::NotedName>& noted = {},
                                               const scanfile::ImportLimits& limits = {}) {
  std::size_t at = 0;
  const scanfile::ImportSource source = [&](char* buffer,
                                            std::size_t size) -> util::Result<std::size_t> {
    const std::size_t n = std::min({size, piece, text.size() - at});
    text.copy(buffer, n, at);
    at += n;
    return n;
  };
  return scanfile::read_ncdu_export(source, counters, noted, limits);
}

std::string error_of(const std::string& text) {
  const auto read = read_text(text);
  return read ? "(read)" : read.error();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every folder of `node` (below `path`) with its size, as du_folders lists them.
void folder_sizes(const scanner::Node& node, const std::string& path,
                  std::map<std::string, std::uint64_t>& out) {
  if (!node.is_dir) return;
  out[path] = node.size;
  for (const auto& child : node.children) folder_sizes(child, path + "/" + child.name, out);
}

// Every folder of `node` (below `path`) with its count of entries without a node.
void loose_counts(const scanner::Node& node, const std::string& path,
                  std::map<std::string, std::uint64_t>& out) {
  if (!node.is_dir) return;
  out[path] = node.loose_count;
  for (const auto& child : node.children) loose_counts(child, path + "/" + child.name, out);
}

// A small tree with what exports make hard: a hard link, a name that is not UTF-8, names with
// quotes, newlines and non-ASCII text, an empty folder and a file with a node of its own.
class ExportsOfOneTree : public ::testing::Test {
 protected:
  ExportsOfOneTree() {
    t.dir("tree");
    t.dir("tree/a");
    t.dir("tree/a/deep");
    t.dir("tree/empty");
    t.dir("tree/\xc3\xbcn\xc3\xaf \xf0\x9f\x93\x81");
    t.file("tree/a/f", 10'000);
    t.hard_link("tree/a/deep/hl", "tree/a/f");
    t.file("tree/a/quo\"te\nline", 3'000);
    t.file("tree/bad\xff", 1);
    t.file("tree/\xc3\xbcn\xc3\xaf \xf0\x9f\x93\x81/x", 5'000);
    t.allocated("tree/big", scanner::kLargeFileBytes);
  }
  TempTree t;
};

TEST_F(ExportsOfOneTree, OpenWithTheTotalDuCounts) {
  const std::string root = t / "tree";
  const auto du = test::du_folders(root);
  const scanner::Node scanned = test::scan(root).tree;
  {
    std::ofstream out(t / "kestrin.json", std::ios::binary);
    scanfile::write_ncdu_export(out, scanned, root, 1'700'000'000);
  }
  std::map<std::string, std::uint64_t> files_scanned;
  loose_counts(scanned, root, files_scanned);
  ASSERT_EQ(test::run({"/usr/bin/ncdu", "-0", "-x", "-o", t / "ncdu.json", root}).status, 0);
  ASSERT_EQ(test::run({"/usr/bin/gdu", "-n", "-p", "-x", "-o", t / "gdu.json", root}).status, 0);

  struct Case {
    const char* file;
    const char* made_by;    // its start
    bool folders_sized;     // the export gives folders their own size
    std::uint64_t entries;  // kestrin's holds its nodes and linked entries, the others every entry
  };
  for (const Case& c :
       {Case{"kestrin.json", "kestrin ", true, 7}, Case{"ncdu.json", "ncdu ", true, 10},
        Case{"gdu.json", "gdu ", false, 10}}) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(test::run({"/bin/sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", t / c.file}).status, 0);
    for (const std::string& file : {t / c.file, t / c.file + ".gz"}) {
      const auto read = scanfile::read_ncdu_file(file);
      ASSERT_TRUE(read) << file << ": " << read.error();
      EXPECT_EQ(read->root_path, root);
      EXPECT_EQ(read->made_by.rfind(c.made_by, 0), 0u) << read->made_by;
      EXPECT_EQ(read->tree.name, "tree");
      EXPECT_EQ(read->entries, c.entries);
      // The large file has a node; the rest are added up in their folders.
      ASSERT_FALSE(read->tree.children.empty());
      EXPECT_EQ(read->tree.children.front().name, "big");
      EXPECT_FALSE(read->tree.children.front().is_dir);
      std::map<std::string, std::uint64_t> sizes;
      folder_sizes(read->tree, root, sizes);
      // Each folder's files without a node are as many as the scan found, whoever wrote them.
      std::map<std::string, std::uint64_t> files;
      loose_counts(read->tree, root, files);
      EXPECT_EQ(files, files_scanned);
      if (c.folders_sized) {
        // Every folder as du counts it alone, the hard link once; the name that is not UTF-8
        // reads with U+FFFD.
        EXPECT_EQ(sizes, du);
      } else {
        // Folders' own blocks are not in gdu's export: each folder is short by exactly those.
        // Nor is the first name of a linked inode marked, so each of its names counts in full.
        for (const auto& [path, size] : test::du_folders_every_link(root)) {
          std::uint64_t own = 0;
          for (const auto& [p, s] : du)
            if (p == path || p.rfind(path + "/", 0) == 0) own += test::blocks_of(p) * 512;
          EXPECT_EQ(sizes[path], size - own) << path;
        }
      }
    }
  }
}

TEST(ReadNcduExport, DecodesNamesAndSkipsWhatItDoesNotNeed) {
  // Folders have nodes, so their names show how each was decoded.
  const std::string text =
      R"([1,2,{"progname":"x","progver":"1","timestamp":42,"extra":[{"a":[1,{}]},null]},)"
      R"([{"name":"/r","dsize":4096,"mtime":-5,"dev":1,"future":{"k":[true,false,-1.5e3]}},)"
      R"([{"name":"\u00fc\ud83d\udcc1","dsize":500}],)"  // ü and a folder emoji
      R"([{"name":"lone\ud800","dsize":400}],)"
      R"([{"name":"esc\"\\\b\f\n\r\t","dsize":300}],)"
      R"({"name":"excluded","excluded":"pattern"},)"
      R"({"name":"dup","dsize":10},{"name":"dup","dsize":20},)"
      R"([{"name":"dir","dsize":8},{"name":"raw)"
      "\xff\xfe"
      R"(","dsize":104857600,"mtime":7}]],"a later element"])";
  const auto read = read_text(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->root_path, "/r");
  EXPECT_EQ(read->made_by, "x 1");
  EXPECT_EQ(read->timestamp, 42);
  EXPECT_EQ(read->entries, 8u);
  const scanner::Node& root = read->tree;
  EXPECT_EQ(root.name, "r");
  EXPECT_EQ(root.own, 4096u);
  EXPECT_EQ(root.mtime, -5);
  EXPECT_EQ(root.size, 4096u + 500 + 400 + 300 + 10 + 20 + 8 + 104'857'600);
  std::vector<std::string> names;
  for (const auto& child : root.children) names.push_back(child.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "\xc3\xbc\xf0\x9f\x93\x81", "lone\xef\xbf\xbd",
                                             "esc\"\\\b\f\n\r\t"}));
  const scanner::Node& dir = root.children[0];
  ASSERT_EQ(dir.children.size(), 1u);
  EXPECT_EQ(dir.children[0].name, "raw\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_FALSE(dir.children[0].is_dir);
  EXPECT_EQ(dir.children[0].mtime, 7);
  // Only "/" may not be in a name, written plainly or escaped.
  EXPECT_EQ(error_of(R"([1,0,{},[{"name":"/r"},{"name":"a\/b"}]])"),
            "This scan file cannot be read: an entry named \"a/b\", which no folder can hold (at "
            "byte 23)");
}

// An export that gives one inode two sizes (no disk does) reads as if every name had the size the
// first one gave: the inode counts once, at that size, and every folder holds at least its parts,
// less what they share through the links.
TEST(ReadNcduExport, AnInodeGivenTwoSizesTakesItsFirstEverywhere) {
  struct Case {
    const char* what;
    std::uint64_t first, second;
  };
  const std::vector<Case> cases = {
      {"small, then larger", 4096, 12288},
      {"larger, then small", 12288, 4096},
      {"large enough for a node of its own, then small", 200'000'000, 4096},
      {"small, then large enough for a node", 4096, 200'000'000},
  };
  const std::function<void(const scanner::Node&)> holds_what_is_inside =
      [&](const scanner::Node& node) {
        std::uint64_t inside = node.own;
        for (const auto& child : node.children) {
          inside += child.size;
          holds_what_is_inside(child);
        }
        EXPECT_GE(node.size + node.links.overlap(), inside) << node.name;
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto name = [](const char* n, std::uint64_t size) {
      return std::string(R"({"name":")") + n + R"(","dsize":)" + std::to_string(size) +
             R"(,"ino":9,"nlink":2,"hlnkc":true})";
    };
    const std::string text = R"([1,2,{},[{"name":"/r","dsize":4096},)"
                             R"([{"name":"a","dsize":4096},)" +
                             name("one", c.first) + R"(],[{"name":"b","dsize":4096},)" +
                             name("two", c.second) + "]]]";
    const auto read = read_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->tree.size, 3 * 4096 + c.first);
    holds_what_is_inside(read->tree);
    for (const auto& folder : read->tree.children) EXPECT_EQ(folder.size, 4096 + c.first);
  }
}

// A folder of another filesystem, as ncdu writes it (bracketed, "othfs") or as its format names it
// ("otherfs", here without brackets), is a mount point of size 0; one excluded by a pattern is
// not. Kestrin's own export of a mount point reads back as one.
TEST(ReadNcduExport, FoldersOfAnotherFilesystemAreMountPoints) {
  const auto read =
      read_text(R"([1,2,{},[{"name":"/r","dsize":4096},[{"name":"m","dev":44,"excluded":"othfs"}],)"
                R"({"name":"n","excluded":"otherfs"},{"name":"p","excluded":"pattern","dsize":8},)"
                R"({"name":"q","excluded":true}]])");
  ASSERT_TRUE(read) << read.error();
  const scanner::Node& root = read->tree;
  EXPECT_EQ(root.size, 4096u + 8);
  ASSERT_EQ(root.children.size(), 2u);
  for (const scanner::Node& child : root.children) {
    EXPECT_TRUE(child.is_dir && child.mount_point) << child.name;
    EXPECT_EQ(child.size, 0u) << child.name;
  }

  scanner::Node tree = root;
  std::ostringstream out;
  scanfile::write_ncdu_export(out, tree, "/r", 0);
  EXPECT_NE(out.str().find(R"([{"name":"m","excluded":"othfs"}])"), std::string::npos);
  const auto again = read_text(out.str());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(test::digest(again->tree), test::digest(tree));
  EXPECT_TRUE(again->tree.children[0].mount_point);
}

// A folder that could not be read, as ncdu marks it, reads as unreadable and is counted; the
// export marks it the same way and keeps the count of each folder's files without a node, which
// ncdu ignores, so what is read back is the tree that was written.
TEST(ReadNcduExport, UnreadableFoldersAndTheCountOfFilesGoBothWays) {
  const auto read = read_text(
      R"([1,2,{"progname":"ncdu"},[{"name":"/r","dsize":4096},)"
      R"([{"name":"closed","dsize":4096,"read_error":true}],)"
      R"([{"name":"open","dsize":4096},{"name":"a","dsize":8192},{"name":"b","dsize":4096},)"
      R"({"name":"l","dsize":0,"notreg":true}],{"name":"x","dsize":4096,"read_error":false}]])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->unreadable, 1u);
  const auto nodes = test::by_path(read->tree, "/r");
  EXPECT_TRUE(nodes.at("/r/closed")->unreadable);
  EXPECT_FALSE(nodes.at("/r/open")->unreadable);
  EXPECT_EQ(nodes.at("/r/open")->loose_count, 3u);
  EXPECT_EQ(nodes.at("/r")->loose_count, 1u);

  std::ostringstream out;
  scanfile::write_ncdu_export(out, read->tree, "/r", 0);
  const std::string text = out.str();
  EXPECT_NE(text.find(R"({"name":"closed","dsize":4096,"mtime":0,"read_error":true})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"x({"name":"(smaller files)","dsize":12288,"kestrin_files":3})x"),
            std::string::npos)
      << text;
  const auto again = read_text(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->unreadable, 1u);
  EXPECT_EQ(test::digest(again->tree), test::digest(read->tree));
  for (const auto& [path, node] : test::by_path(again->tree, "/r")) {
    EXPECT_EQ(node->loose_count, nodes.at(path)->loose_count) << path;
    EXPECT_EQ(node->unreadable, nodes.at(path)->unreadable) << path;
  }

  // ncdu opens it, keeps the mark, and counts the same total.
  TempTree t;
  write_text(t / "export.json", text);
  const test::Ran ncdu = test::run({"/usr/bin/ncdu", "-f", t / "export.json", "-o", "-"});
  ASSERT_EQ(ncdu.status, 0) << ncdu.err;
  EXPECT_NE(ncdu.out.find(R"("name":"closed","dsize":4096,"read_error":true)"), std::string::npos)
      << ncdu.out;
}

// Small files get no node, but the ones asked for are noted with their full paths: beside an
// entry of a given name (a folder or a large file), or anywhere.
TEST(ReadNcduExport, NotesTheSmallFilesAskedFor) {
  const std::string text =
      R"([1,2,{},[{"name":"/r"},{"name":"cfg","dsize":1},)"
      R"([{"name":"app"},{"name":"lock","dsize":1},[{"name":"deps"}],)"
      R"([{"name":"sub"},{"name":"lock","dsize":1},{"name":"cfg","dsize":1}]],)"
      R"([{"name":"lone"},{"name":"lock","dsize":1}],)"
      R"([{"name":"big"},{"name":"lock","dsize":1},{"name":"deps","dsize":104857600}],)"
      R"({"name":"lock","dsize":104857600}]])";
  const auto read = read_text(text, 7, nullptr, {{"lock", {"deps"}}, {"cfg", {}}});
  ASSERT_TRUE(read) << read.error();
  auto noted = read->noted;
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted,
            (std::vector<std::string>{"/r/app/lock", "/r/app/sub/cfg", "/r/big/lock", "/r/cfg"}));
  EXPECT_TRUE(read_text(text)->noted.empty());
}

TEST(ReadNcduExport, RefusesMalformedAndHostileFilesWithTheirPlace) {
  const std::string head = R"([1,0,{"progname":"x"},[{"name":"/r"},)";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "This file is empty: it holds no scan (at byte 0)"},
      {"only white space", " \n", "This file is empty: it holds no scan (at byte 2)"},
      {"not JSON", "\x89PNG",
       "This file is not a scan export: it does not start with ncdu's JSON format (at byte 0)"},
      {"another JSON", R"({"a":1})",
       "This file is not a scan export: it does not start with ncdu's JSON format (at byte 0)"},
      {"a later major version", "[2,0,{},[{\"name\":\"/r\"}]]",
       "This scan file cannot be read: an export in format version 2, which is not known here (at "
       "byte 1)"},
      {"no folder", "[1,0,{}]", "This scan file cannot be read: expected ',' (at byte 7)"},
      {"a file for root", R"([1,0,{},{"name":"/r"}])",
       "This scan file cannot be read: the export holds a file, not a folder (at byte 8)"},
      {"root without a name", R"([1,0,{},[{"dsize":1}]])",
       "This scan file cannot be read: the scanned folder has no \"name\" (at byte 9)"},
      {"an entry without a name", head + R"({"dsize":1}]])",
       "This scan file cannot be read: an entry without a \"name\" (at byte 37)"},
      {"a name with a slash", head + R"({"name":"a/b"}]])",
       "This scan file cannot be read: an entry named \"a/b\", which no folder can hold (at byte "
       "37)"},
      {"a name that climbs", head + R"([{"name":".."}]]])",
       "This scan file cannot be read: an entry named \"..\", which no folder can hold (at byte "
       "37)"},
      {"a NUL in a name", head + R"({"name":"a\u0000"}]])",
       "This scan file cannot be read: an entry whose name holds a NUL byte (at byte 37)"},
      {"an empty name", head + R"({"name":""}]])",
       "This scan file cannot be read: an entry with an empty name (at byte 37)"},
      {"a negative size", head + R"({"name":"a","dsize":-1}]])",
       "This scan file cannot be read: \"dsize\" must be a whole number from 0 to "
       "18446744073709551615 (at byte 57)"},
      {"a fractional size", head + R"({"name":"a","dsize":1.5}]])",
       "This scan file cannot be read: \"dsize\" must be a whole number from 0 to "
       "18446744073709551615 (at byte 57)"},
      {"a size beyond 64 bits", head + R"({"name":"a","dsize":18446744073709551616}]])",
       "This scan file cannot be read: \"dsize\" must be a whole number from 0 to "
       "18446744073709551615 (at byte 57)"},
      {"a size as text", head + R"({"name":"a","dsize":"1"}]])",
       "This scan file cannot be read: expected \"dsize\" as a number (at byte 57)"},
      {"a control character", head + "{\"name\":\"a\tb\"}]]",
       "This scan file cannot be read: a control character inside a string (at byte 47)"},
      {"an unknown escape", head + R"({"name":"a\qb"}]])",
       "This scan file cannot be read: an unknown escape in a string (at byte 47)"},
      {"a short \\u escape", head + R"({"name":"a\u12"}]])",
       "This scan file cannot be read: a \\u escape needs four hexadecimal digits (at byte 51)"},
      {"a missing comma", head + R"({"name":"a"}{"name":"b"}]])",
       "This scan file cannot be read: expected ',' or ']' (at byte 49)"},
      {"a bare word", head + R"({"name":"a","x":nope}]])",
       "This scan file cannot be read: expected a JSON value (at byte 53)"},
      {"text after the end", R"([1,0,{},[{"name":"/r"}]] [)",
       "This scan file cannot be read: more text after the end of the export (at byte 25)"},
      {"a very long name", head + "{\"name\":\"" + std::string(70'000, 'n') + "\"}]]",
       "This scan file cannot be read: a string longer than 65536 bytes (at byte 65582)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.name;
}

TEST(ReadNcduExport, AnExportCutShortAnywhereIsAnErrorNeverAHalfMap) {
  const std::string text =
      "[1,2,{\"progname\":\"x\",\"timestamp\":1},\n[{\"name\":\"/r\",\"dsize\":1},\n"
      "{\"name\":\"f\\u00fc\",\"dsize\":10},\n[{\"name\":\"d\"},{\"name\":\"g\",\"x\":[1,{\"y\":2}]"
      "}]]]";
  ASSERT_TRUE(read_text(text));
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    const auto read = read_text(text.substr(0, cut), 3);
    EXPECT_FALSE(read) << "cut at " << cut;
    if (!read && cut > 0) {
      EXPECT_EQ(read.error(),
                "This scan file cannot be read: it ends too early, as if cut short (at byte " +
                    std::to_string(cut) + ")")
          << "cut at " << cut;
    }
  }
}

TEST(ReadNcduExport, StaysWithinItsLimitsOnHostileShapes) {
  // Folders nested past the limit are refused; up to it they are read.
  const auto nested = [](std::size_t depth) {
    std::string text = R"([1,0,{},[{"name":"/r"})";
    for (std::size_t i = 0; i < depth; ++i) text += R"(,[{"name":"d","dsize":1})";
    text += std::string(depth + 1, ']') + "]";
    return text;
  };
  const auto deepest = read_text(nested(scanfile::kImportDepth - 1), 4096);
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->tree.size, scanfile::kImportDepth - 1);
  EXPECT_EQ(error_of(nested(scanfile::kImportDepth))
                .rfind("This scan file cannot be read: folders nested too deeply (at byte ", 0),
            0u);
  // So are values nested past it inside an entry, without recursion.
  const std::string deep_value = R"([1,0,{},[{"name":"/r","x":)" + std::string(100'000, '[');
  EXPECT_EQ(error_of(deep_value)
                .rfind("This scan file cannot be read: values nested too deeply (at byte ", 0),
            0u);
  // Sizes that add up past 64 bits stay at the largest size.
  const std::string huge = R"([1,0,{},[{"name":"/r","dsize":18446744073709551615},)"
                           R"({"name":"a","dsize":18446744073709551615}]])";
  const auto read = read_text(huge);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->tree.size, UINT64_MAX);
}

TEST(ReadNcduFile, SaysWhyAFileCannotBeRead) {
  TempTree t;
  const std::string text = R"([1,0,{},[{"name":"/r"},{"name":"a","dsize":5}]])";
  write_text(t / "plain.json", text);
  // Without the file's name in its header, so the compressed data starts at byte 10.
  ASSERT_EQ(test::run({"/bin/sh", "-c", "gzip -nc \"$0\" > \"$0.gz\"", t / "plain.json"}).status,
            0);
  // A compressed file that lost its end.
  std::ifstream whole(t / "plain.json.gz", std::ios::binary);
  const std::string gz((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  write_text(t / "cut.json.gz", gz.substr(0, gz.size() - 6));

  EXPECT_EQ(scanfile::read_ncdu_file(t / "plain.json.gz")->tree.size, 5u);
  EXPECT_EQ(scanfile::read_ncdu_file(t / "cut.json.gz").error(),
            "This compressed scan file ends too early, as if cut short");
  EXPECT_EQ(scanfile::read_ncdu_file(t / "none").error(),
            "That scan file cannot be opened (No such file or directory, os error 2)");
  EXPECT_EQ(scanfile::read_ncdu_file(t.root()).error(),
            "That is a folder, not a scan file (Is a directory, os error 21)");
  // Compressed data that is damaged inside: its first block of a type that does not exist.
  std::string damaged = gz;
  damaged[10] = 0x07;
  write_text(t / "damaged.json.gz", damaged);
  const auto damaged_read = scanfile::read_ncdu_file(t / "damaged.json.gz");
  ASSERT_FALSE(damaged_read);
  EXPECT_EQ(damaged_read.error(), "This compressed scan file is damaged: invalid block type");
}

TEST(ReadNcduExport, ACancelEndsTheReading) {
  // The cancel is raised while the second piece is handed out. Entries look at it every 4096;
  // white space and skipped values, which count none, at the next piece.
  const std::string head = R"([1,0,{},[{"name":"/r"})";
  std::string entries = head;
  for (int i = 0; i < 10'000; ++i) entries += R"(,{"name":"f","dsize":1})";
  entries += "]]";
  const std::string spaces = head + R"(,{"name":"f","x":[)" + std::string(1 << 20, ' ') + "1]}]]";
  struct Case {
    const char* what;
    const std::string& text;
    std::uint64_t published;
  };
  for (const Case& c : {Case{"entries", entries, 4096}, Case{"white space", spaces, 0}}) {
    scanner::ScanCounters counters;
    std::size_t at = 0, calls = 0;
    const scanfile::ImportSource source = [&](char* buffer,
                                              std::size_t size) -> util::Result<std::size_t> {
      if (++calls == 2) counters.cancel = true;
      const std::size_t n = std::min({size, std::size_t{1} << 16, c.text.size() - at});
      c.text.copy(buffer, n, at);
      at += n;
      return n;
    };
    const auto read = scanfile::read_ncdu_export(source, &counters);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), "cancelled") << c.what;
    EXPECT_EQ(read.error_kind(), ErrorKind::cancelled) << c.what;
    EXPECT_EQ(counters.entries.load(), c.published) << c.what;
    EXPECT_EQ(calls, 2u) << c.what;
  }
}

// Files made to exhaust the reader, each refused as soon as it passes a limit, lowered here so
// that reaching it takes little; up to the limit the same shape is read.
TEST(ReadNcduExport, RefusesAFilePastItsLimits) {
  const auto repeated = [](const std::string& entry, std::size_t n) {
    std::string text = R"([1,0,{},[{"name":"/r"})";
    for (std::size_t i = 0; i < n; ++i) text += "," + entry;
    return text + "]]";
  };
  const auto limits = [](std::uint64_t entries, std::uint64_t memory, std::uint64_t text) {
    scanfile::ImportLimits l;
    l.entries = entries;
    l.memory = memory;
    l.text = text;
    return l;
  };
  const scanfile::ImportLimits entries = limits(1'000, UINT64_MAX, UINT64_MAX);
  const scanfile::ImportLimits memory = limits(UINT64_MAX, 1'000'000, UINT64_MAX);
  const scanfile::ImportLimits text = limits(UINT64_MAX, UINT64_MAX, 1'000'000);
  const std::string tiny = R"({"name":"f","dsize":1})";
  const std::string folder = R"([{"name":"d","dsize":4096}])";
  const std::string long_named = R"([{"name":")" + std::string(200, 'n') + R"("}])";
  const std::string linked = R"({"name":"f","dsize":4096,"ino":7,"nlink":2,"hlnkc":true})";
  const std::string large =
      R"({"name":"f","dsize":)" + std::to_string(scanner::kLargeFileBytes) + "}";
  const auto padded = [&](std::size_t bytes) {
    const std::string empty = repeated(tiny, 0);
    return empty + std::string(bytes - empty.size(), ' ');
  };
  const std::string too_many = "This scan file is larger than 1,000 entries";
  const std::string too_large = "This scan file needs more than 1 MB of memory to open";
  const std::string too_long = "This scan file is larger than 1 MB uncompressed";
  struct Case {
    const char* what;
    std::string text;
    const scanfile::ImportLimits& limits;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"tiny files up to the entry limit", repeated(tiny, 1'000), entries, ""},
      {"one tiny file more", repeated(tiny, 1'001), entries, too_many},
      {"folders up to the entry limit", repeated(folder, 1'000), entries, ""},
      {"one folder more", repeated(folder, 1'001), entries, too_many},
      // 4,096 nodes in one list fit; the list's next growth would hold 12,288 for a moment.
      {"a folder of 4,096 folders", repeated(folder, 4'096), memory, ""},
      {"a folder of 4,097 folders", repeated(folder, 4'097), memory, too_large},
      {"a folder of 4,097 large files", repeated(large, 4'097), memory, too_large},
      {"folders of long names", repeated(long_named, 2'500), memory, too_large},
      {"linked files", repeated(linked, 7'000), memory, too_large},
      {"tiny files cost no memory", repeated(tiny, 50'000), memory, ""},
      {"text up to the limit", padded(1'000'000), text, ""},
      {"white space past the limit", padded(1'000'001), text, too_long},
  };
  for (const auto& c : cases) {
    const auto read = read_text(c.text, 4096, nullptr, {}, c.limits);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.what << ": " << read.error();
    } else {
      EXPECT_EQ(read ? "(read)" : read.error(), c.error) << c.what;
    }
  }
}

// Compressed files that expand far beyond their size, made with the gzip program: each is
// refused by a bound and never read whole into memory.
TEST(ReadNcduFile, RefusesCompressedBombs) {
  TempTree t;
  scanfile::ImportLimits lowered;
  lowered.entries = 100'000;
  lowered.text = 20'000'000;
  const std::string head = R"(printf '[1,0,{},[{"name":"/r"}';)";
  struct Case {
    const char* what;
    std::string script;  // writes the export on its standard output
    scanfile::ImportLimits limits;
    std::string error;  // its start
  };
  const std::vector<Case> cases = {
      {"white space", head + "head -c 100000000 /dev/zero | tr '\\0' ' '", lowered,
       "This scan file is larger than 20 MB uncompressed"},
      {"one endless name",
       head + R"(printf ',{"name":"'; head -c 100000000 /dev/zero | tr '\0' a)",
       {},
       "This scan file cannot be read: a string longer than 65536 bytes (at byte "},
      {"folders without end",
       head + R"(yes ',[{"name":"d"}' | head -n 1000000 | tr -d '\n')",
       {},
       "This scan file cannot be read: folders nested too deeply (at byte "},
      {"values without end",
       head + R"(printf ',{"name":"f","x":'; head -c 100000000 /dev/zero)"
              R"( | tr '\0' '[')",
       {},
       "This scan file cannot be read: values nested too deeply (at byte "},
      {"tiny files", head + R"(yes ',{"name":"f"}' | head -n 100001 | tr -d '\n'; printf ']]')",
       lowered, "This scan file is larger than 100,000 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = t / "bomb.json.gz";
    ASSERT_EQ(test::run({"/bin/sh", "-c", "{ " + c.script + "; } | gzip -c > \"$0\"", file}).status,
              0);
    const auto read = scanfile::read_ncdu_file(file, nullptr, {}, c.limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
  }
}

}  // namespace
}  // namespace kestrin
