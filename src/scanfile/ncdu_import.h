#pragma once
// Reading a scan made elsewhere: ncdu's JSON export format (version 1.x), as `ncdu -o`,
// `gdu -o` and `kestrin scan --export` write it, plain or gzip-compressed, into the same tree a
// scan makes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scanner/node.h"
#include "scanner/scan.h"
#include "util/result.h"

namespace kestrin::scanfile {

// Folders nested deeper than this are refused: no real path has that many components, and
// every walk over the tree is recursive.
inline constexpr std::size_t kImportDepth = 2048;

// How much a scan file may hold before it is refused, so that reading one never puts the
// machine's memory at risk. A tree read from a file keeps a node (sizeof(scanner::Node), 104
// bytes) for every folder and large file in its folder's list, about 110 to 160 bytes a folder
// with the lists' spare room; files below scanner::kLargeFileBytes are only added up. Measured
// on exports read whole: 2 million folders with short names take 215 to 310 MB.
struct ImportLimits {
  // Entries read (folders and files, the root not counted). A home of 10 million entries holds
  // one or two million folders and opens in a few hundred MB; a file of this many folders with
  // short names, the cheapest hostile shape, stays under 2 GB.
  std::uint64_t entries = 12'000'000;
  // The heap the tree takes as it is read, counted as it grows: nodes in their lists, names
  // longer than a node holds itself, linked entries, noted paths, and the sort's buffer at the
  // end. It refuses what the entries let through but costs more each: long names, hard links.
  std::uint64_t memory = 2'000'000'000;
  // The bytes of JSON, after decompression: 12 million entries at more than 600 bytes each, a
  // line of ncdu's with a 255-byte name and every key. White space or values the reader skips
  // cost no memory, but reading 8 GB of them takes half a minute; a cancel ends it sooner.
  std::uint64_t text = 8'000'000'000;
};

struct ImportedScan {
  scanner::Node tree;        // sorted, largest first, as a scan stores it
  std::string root_path;     // the root's name in the export: the path that was scanned
  std::string made_by;       // the writer's "progname" and "progver" ("ncdu 1.18"), or ""
  std::int64_t timestamp{};  // when the scan was made, in seconds since the epoch; 0 when unknown
  std::uint64_t entries{};   // entries read, the root excluded
  std::vector<std::string> noted;  // the small files asked for (NotedName), as full paths
  std::uint64_t unreadable{};      // folders marked "read_error": they could not be listed
};

// A small file, one that gets no node, that is worth knowing about all the same (a rule may ask
// whether a folder holds one): a file named `name` is noted when its folder also holds a folder
// or large file named one of `beside`, or in any folder when `beside` is empty.
struct NotedName {
  std::string name;
  std::vector<std::string> beside;
};

// Hands out the next bytes of the export: at most `size` into `buffer`, 0 at the end, or an
// error message.
using ImportSource = std::function<util::Result<std::size_t>(char* buffer, std::size_t size)>;

// Reads a whole export. The sizes are the allocated sizes ("dsize"); an entry that the export
// marks as one name of an inode with several ("ino" with "hlnkc", or an "nlink" above 1) is
// counted once in every folder that holds a name of that inode, as a scan counts it (inodes are
// told apart by "ino" alone: an export of several devices whose inode numbers meet is counted as
// if they were one); an excluded or unreadable entry adds nothing. Like a scan, a file gets a
// node of its own only from scanner::kLargeFileBytes up. Folders are kept in memory; files
// below that size are only added up, so memory follows the number of folders, not of entries.
// A malformed, truncated or hostile export is an error that names the byte where it went wrong
// ("... (at byte 1234)"); no partial tree is ever returned. A file past one of `limits` is refused
// as soon as it passes it, with "This scan file is larger than 12,000,000 entries", "This scan
// file needs more than 2 GB of memory to open" or "This scan file is larger than 8 GB
// uncompressed". With `counters`, the entries read so far are published there now and then, and
// a set `cancel` ends the reading with "cancelled" (ErrorKind::cancelled). At most 64 `noted`
// names are looked for; more are ignored. A folder marked "read_error" is Node::unreadable;
// every folder counts its entries without a node (Node::loose_count), those a Kestrin
// "(smaller files)" entry stands for included.
util::Result<ImportedScan> read_ncdu_export(const ImportSource& source,
                                            scanner::ScanCounters* counters = nullptr,
                                            const std::vector<NotedName>& noted = {},
                                            const ImportLimits& limits = {});

// read_ncdu_export of the file at `path`, which may be gzip-compressed.
util::Result<ImportedScan> read_ncdu_file(const std::string& path,
                                          scanner::ScanCounters* counters = nullptr,
                                          const std::vector<NotedName>& noted = {},
                                          const ImportLimits& limits = {});

}  // namespace kestrin::scanfile
