#include "scanfile/ncdu_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "scanfile/ncdu_export.h"
#include "scanner/links.h"
#include "scanner/scan.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::scanfile {
namespace {

using util::Error;
using util::Result;

// A string in the export longer than this is refused: a name has at most 255 bytes and a path
// at most 4096, so only a damaged or hostile file gets near it.
constexpr std::size_t kLongestString = std::size_t{1} << 16;

// How the reader gives up; caught at the top and turned into the error result.
struct Failure {
  std::string message;
  ErrorKind kind = ErrorKind::failed;
};

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// A count as the page writes one: digits in groups of three ("12,000,000").
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// A limit in the decimal units the page writes sizes in ("2 GB"), cut to whole units as round
// limits are. views::format_size is the page's twin; this layer sits beside views, not above it.
std::string limit_text(std::uint64_t bytes) {
  constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> kUnits = {
      {{1'000'000'000, " GB"}, {1'000'000, " MB"}, {1'000, " KB"}, {1, " B"}}};
  for (const auto& [unit, name] : kUnits)
    if (bytes >= unit) return grouped(bytes / unit) + std::string(name);
  return "0 B";
}

// The export's bytes, one at a time, with the offset of the next one. Fails once more than
// `limit` bytes came, and at a set `cancel` at each refill: white space and skipped values are
// read without counting an entry, so a cancel must not wait for one.
class Input {
 public:
  Input(const ImportSource& source, std::uint64_t limit, const std::atomic<bool>* cancel)
      : source_(source), buffer_(std::size_t{1} << 17), limit_(limit), cancel_(cancel) {}

  int peek() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  int get() {
    const int c = peek();
    if (c >= 0) {
      ++pos_;
      ++offset_;
    }
    return c;
  }

  // The next byte that is not white space, not taken.
  int peek_token() {
    for (;;) {
      const int c = peek();
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
      get();
    }
  }

  std::uint64_t offset() const { return offset_; }

  // Gives up on what starts at byte `at`: the file is not a scan that can be read, for the reason
  // `what`.
  [[noreturn]] static void fail_at(std::uint64_t at, std::string_view what) {
    refuse_at(at, "This scan file cannot be read: " + std::string(what));
  }

  // Gives up at byte `at` with a whole sentence of its own.
  [[noreturn]] static void refuse_at(std::uint64_t at, std::string_view sentence) {
    throw Failure{std::string(sentence) + " (at byte " + std::to_string(at) + ")"};
  }

  // Gives up on the byte just taken.
  [[noreturn]] void fail_last(std::string_view what) const {
    fail_at(offset_ == 0 ? 0 : offset_ - 1, what);
  }

  // Gives up on what stands next.
  [[noreturn]] void fail(std::string_view what) const { fail_at(offset_, what); }
  [[noreturn]] void refuse(std::string_view sentence) const { refuse_at(offset_, sentence); }

  // Fails for what stands next, which is not `wanted`.
  [[noreturn]] void unexpected(std::string_view wanted) {
    if (peek() < 0) fail("it ends too early, as if cut short");
    fail("expected " + std::string(wanted));
  }

  void expect(char c, std::string_view wanted) {
    if (peek_token() != static_cast<unsigned char>(c)) unexpected(wanted);
    get();
  }

 private:
  bool fill() {
    if (at_end_) return false;
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed))
      throw Failure{"cancelled", ErrorKind::cancelled};
    auto got = source_(buffer_.data(), buffer_.size());
    if (!got) throw Failure{got.error()};
    if (*got == 0) {
      at_end_ = true;
      return false;
    }
    if (*got > limit_ - offset_)
      throw Failure{"This scan file is larger than " + limit_text(limit_) + " uncompressed"};
    pos_ = 0;
    len_ = *got;
    return true;
  }

  const ImportSource& source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t offset_ = 0;
  bool at_end_ = false;
  std::uint64_t limit_;
  const std::atomic<bool>* cancel_;
};

// The heap that the tree being read takes, counted as it grows, against ImportLimits::memory.
// Counted: each node's place in its folder's list (the lists grow by doubling here, so the count
// is their capacity, and while one grows both its buffers count), names too long to be kept in
// the node itself, linked entries, noted paths and, before the tree is sorted, the buffer that
// sorting the longest list takes. What does not grow with the file (the reader's buffers, the
// folders still open, at most kImportDepth) is not counted.
class TreeBudget {
 public:
  explicit TreeBudget(std::uint64_t limit) : limit_(limit) {}

  // Puts `child` at the end of `list`.
  void add(std::vector<scanner::Node>& list, scanner::Node&& child) {
    if (list.size() == list.capacity()) {
      const std::size_t grown = std::max<std::size_t>(4, list.capacity() * 2);
      check(grown * sizeof(scanner::Node));
      take((grown - list.capacity()) * sizeof(scanner::Node));
      list.reserve(grown);
    }
    list.push_back(std::move(child));
    longest_ = std::max(longest_, list.size());
  }

  // A string kept in the tree beside its node, or on its own (`apart`).
  void text(const std::string& s, bool apart = false) {
    const bool inline_text = s.capacity() <= std::string().capacity();
    take((apart ? 2 * sizeof(std::string) : 0) + (inline_text ? 0 : s.capacity() + 1 + kHeader));
  }

  // One linked entry: its place in its holder's list (with the list's spare room), the copy that
  // settling its folder sorts, and its inode in the sets carried up the tree (a hash map's node
  // and bucket), as measured on exports of linked files: about 150 bytes each; and the size its
  // inode's first name gave (one more hash map node and bucket).
  void link() { take(208); }

  void sorting() const { check((longest_ + 1) / 2 * sizeof(scanner::Node)); }

 private:
  // What the allocator adds to a block, at most.
  static constexpr std::size_t kHeader = 16;

  void take(std::uint64_t bytes) {
    check(bytes);
    used_ += bytes;
  }
  void check(std::uint64_t bytes) const {
    if (bytes > limit_ - used_)
      throw Failure{"This scan file needs more than " + limit_text(limit_) + " of memory to open"};
  }

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::size_t longest_ = 0;
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint32_t read_hex4(Input& in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = in.get();
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      if (c < 0) in.fail("it ends too early, as if cut short");
      in.fail_last("a \\u escape needs four hexadecimal digits");
    }
  }
  return v;
}

// A JSON string, the opening quote next. Bytes that are not UTF-8 are kept as they are (ncdu
// writes names that way); escapes are decoded, a lone surrogate as U+FFFD. Into `out` unless null.
void read_string(Input& in, std::string* out) {
  if (in.peek_token() != '"') in.unexpected("a string");
  in.get();
  std::size_t length = 0;
  const auto put = [&](std::string_view bytes) {
    length += bytes.size();
    if (length > kLongestString) in.fail_last("a string longer than 65536 bytes");
    if (out != nullptr) out->append(bytes);
  };
  for (;;) {
    const int c = in.get();
    if (c < 0) in.fail("it ends too early, as if cut short");
    if (c == '"') return;
    if (c < 0x20) in.fail_last("a control character inside a string");
    if (c != '\\') {
      const char ch = static_cast<char>(c);
      put(std::string_view(&ch, 1));
      continue;
    }
    const std::uint64_t escape = in.offset() - 1;
    const int e = in.get();
    char simple = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        simple = static_cast<char>(e);
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u': {
        std::uint32_t cp = read_hex4(in);
        if (cp >= 0xD800 && cp <= 0xDBFF && in.peek() == '\\') {
          in.get();
          if (in.get() != 'u') in.fail_last("a high surrogate must be followed by a \\u escape");
          const std::uint32_t low = read_hex4(in);
          cp = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)
                                              : 0xFFFD;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        std::string bytes;
        append_utf8(bytes, cp);
        put(bytes);
        continue;
      }
      default:
        if (e < 0) in.fail("it ends too early, as if cut short");
        Input::fail_at(escape, "an unknown escape in a string");
    }
    put(std::string_view(&simple, 1));
  }
}

// A JSON number, its first character next.
struct Number {
  bool negative = false;
  bool whole = true;       // no fraction and no exponent
  bool too_large = false;  // more than 64 bits
  std::uint64_t magnitude = 0;
};

Number read_number(Input& in) {
  Number n;
  if (in.peek() == '-') {
    n.negative = true;
    in.get();
  }
  const auto digits = [&](bool keep) {
    int count = 0;
    for (int c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
      in.get();
      ++count;
      if (!keep) continue;
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (n.magnitude > (UINT64_MAX - d) / 10) n.too_large = true;
      n.magnitude = n.magnitude * 10 + d;
    }
    if (count == 0) in.unexpected("a digit");
  };
  digits(true);
  if (in.peek() == '.') {
    in.get();
    n.whole = false;
    digits(false);
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    in.get();
    n.whole = false;
    if (in.peek() == '+' || in.peek() == '-') in.get();
    digits(false);
  }
  return n;
}

std::uint64_t whole_number(Input& in, std::string_view what) {
  if (const int c = in.peek_token(); c != '-' && (c < '0' || c > '9'))
    in.unexpected(std::string(what) + " as a number");
  const std::uint64_t start = in.offset();
  const Number n = read_number(in);
  if (n.negative || !n.whole || n.too_large)
    Input::fail_at(start,
                   std::string(what) + " must be a whole number from 0 to 18446744073709551615");
  return n.magnitude;
}

void read_word(Input& in, std::string_view word) {
  const std::uint64_t start = in.offset();
  for (const char c : word) {
    if (in.peek() != static_cast<unsigned char>(c)) {
      if (in.peek() < 0) in.unexpected("a JSON value");
      Input::fail_at(start, "expected a JSON value");
    }
    in.get();
  }
}

// Any JSON value, read and forgotten. Nesting is followed with a counter, not by recursion.
void skip_value(Input& in) {
  std::vector<char> open;  // the closing bracket of each container entered
  for (;;) {
    const int c = in.peek_token();
    if (c == '[' || c == '{') {
      in.get();
      open.push_back(c == '[' ? ']' : '}');
      if (open.size() > kImportDepth) in.fail_last("values nested too deeply");
      if (in.peek_token() == open.back()) {
        in.get();
        open.pop_back();
      } else {
        if (c == '{') {
          read_string(in, nullptr);
          in.expect(':', "':'");
        }
        continue;
      }
    } else if (c == '"') {
      read_string(in, nullptr);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      (void)read_number(in);
    } else if (c == 't') {
      read_word(in, "true");
    } else if (c == 'f') {
      read_word(in, "false");
    } else if (c == 'n') {
      read_word(in, "null");
    } else {
      in.unexpected("a JSON value");
    }
    // After a value: the next one in the container, or its end.
    for (;;) {
      if (open.empty()) return;
      const int next = in.peek_token();
      if (next == ',') {
        in.get();
        if (open.back() == '}') {
          read_string(in, nullptr);
          in.expect(':', "':'");
        }
        break;
      }
      if (next != open.back()) in.unexpected(open.back() == ']' ? "',' or ']'" : "',' or '}'");
      in.get();
      open.pop_back();
    }
  }
}

// Reads a JSON object key by key: `on_key(key)` reads the value of the keys it knows and returns
// true, or returns false to have it skipped.
template <class OnKey>
void read_object(Input& in, OnKey on_key) {
  in.expect('{', "'{'");
  if (in.peek_token() == '}') {
    in.get();
    return;
  }
  std::string key;
  for (;;) {
    key.clear();
    read_string(in, &key);
    in.expect(':', "':'");
    if (!on_key(key)) skip_value(in);
    const int c = in.peek_token();
    if (c != '}' && c != ',') in.unexpected("',' or '}'");
    in.get();
    if (c == '}') return;
  }
}

// What the export says of one entry.
struct Info {
  std::string name;
  bool named = false;
  std::uint64_t dsize = 0;
  std::int64_t mtime = 0;
  bool other_fs = false;  // "excluded": another filesystem was mounted there
  std::optional<std::uint64_t> ino;
  std::uint64_t nlink = 0;  // 0: not given
  bool hlnkc = false;
  bool read_error = false;  // of a folder: it could not be listed
  std::uint64_t files = 1;  // the entries that a Kestrin "(smaller files)" entry stands for
};

// The hard link an entry (not a folder) is, when the export says it is one name of an inode
// with several: its "ino" with "hlnkc" (ncdu since 1.9) or an "nlink" above 1 (since 1.16).
std::optional<scanner::HardLink> hard_link(const Info& info) {
  if (!info.ino || (!info.hlnkc && info.nlink < 2)) return std::nullopt;
  return scanner::HardLink{*info.ino, info.dsize, info.nlink < 2 ? 0 : info.nlink};
}

Info read_info(Input& in) {
  Info info;
  read_object(in, [&](const std::string& key) {
    if (key == "name") {
      info.name.clear();
      read_string(in, &info.name);
      info.named = true;
    } else if (key == "dsize") {
      info.dsize = whole_number(in, "\"dsize\"");
    } else if (key == "excluded" && in.peek_token() == '"') {
      std::string why;
      read_string(in, &why);
      info.other_fs = why == "othfs" || why == "otherfs";
    } else if (key == "ino") {
      info.ino = whole_number(in, "\"ino\"");
    } else if (key == "nlink") {
      info.nlink = whole_number(in, "\"nlink\"");
    } else if (key == "hlnkc" || key == "read_error") {
      const int c = in.peek_token();
      if (c != 't' && c != 'f') return false;  // not a flag: read as any other value
      read_word(in, c == 't' ? "true" : "false");
      (key == "hlnkc" ? info.hlnkc : info.read_error) = c == 't';
    } else if (key == kSmallerFilesCount) {
      info.files = whole_number(in, "\"" + std::string(kSmallerFilesCount) + "\"");
    } else if (key == "mtime") {
      if (const int c = in.peek_token(); c != '-' && (c < '0' || c > '9'))
        in.unexpected("\"mtime\" as a number");
      const Number n = read_number(in);
      // Only a time that fits is kept; ncdu writes it unsigned, other writers may not.
      if (n.whole && !n.too_large && n.magnitude <= static_cast<std::uint64_t>(INT64_MAX))
        info.mtime = n.negative ? -static_cast<std::int64_t>(n.magnitude)
                                : static_cast<std::int64_t>(n.magnitude);
    } else {
      return false;
    }
    return true;
  });
  return info;
}

// An entry's name (of the entry that starts at byte `at`) must be one a folder can hold, or the
// map's paths would lead elsewhere.
void check_name(std::uint64_t at, const Info& info) {
  if (!info.named) Input::fail_at(at, "an entry without a \"name\"");
  const std::string_view n = info.name;
  if (n.empty()) Input::fail_at(at, "an entry with an empty name");
  if (n.find('\0') != std::string_view::npos)
    Input::fail_at(at, "an entry whose name holds a NUL byte");
  if (n == "." || n == ".." || n.find('/') != std::string_view::npos)
    Input::fail_at(
        at, "an entry named \"" + util::text::lossy_utf8(n) + "\", which no folder can hold");
}

struct Meta {
  std::string progname, progver;
  std::int64_t timestamp = 0;
};

Meta read_meta(Input& in) {
  Meta meta;
  read_object(in, [&](const std::string& key) {
    if (key == "progname") {
      read_string(in, &meta.progname);
    } else if (key == "progver") {
      read_string(in, &meta.progver);
    } else if (key == "timestamp") {
      const std::uint64_t t = whole_number(in, "\"timestamp\"");
      meta.timestamp = t > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(t);
    } else {
      return false;
    }
    return true;
  });
  return meta;
}

scanner::Node folder_node(Info&& info) {
  scanner::Node node;
  node.name = util::text::lossy_utf8(info.name);
  node.is_dir = true;
  node.own = info.other_fs ? 0 : info.dsize;  // what a mount point holds is not counted here
  node.size = node.own;
  node.mtime = info.mtime;
  node.touched = info.mtime;
  node.mount_point = info.other_fs;
  node.unreadable = info.read_error && !info.other_fs;
  return node;
}

// The scanned folder and everything below it, its '[' next. Folders are followed with a stack of
// their own, so a deep export cannot exhaust the call stack.
scanner::Node read_tree(Input& in, bool loose_marker, ImportedScan& out,
                        scanner::ScanCounters* counters, const std::vector<NotedName>& noted,
                        std::uint64_t most_entries, TreeBudget& budget) {
  // Progress and a cancel are looked at once per this many entries.
  constexpr std::uint64_t kBatch = 4096;
  const auto counted = [&] {
    if (++out.entries > most_entries)
      throw Failure{"This scan file is larger than " + grouped(most_entries) + " entries"};
    if (out.entries % kBatch != 0 || counters == nullptr) return;
    counters->entries.store(out.entries, std::memory_order_relaxed);
    if (counters->cancel.load(std::memory_order_relaxed))
      throw Failure{"cancelled", ErrorKind::cancelled};
  };
  in.expect('[', "'['");
  in.peek_token();
  const std::uint64_t root_at = in.offset();
  Info root = read_info(in);
  if (!root.named || root.name.empty())
    Input::fail_at(root_at, "the scanned folder has no \"name\"");
  out.root_path = util::text::lossy_utf8(root.name);
  std::vector<scanner::Node> open;  // the folders being read, each with the size it has so far
  open.push_back(folder_node(std::move(root)));
  // The size of each linked inode, as its first name gave it.
  std::unordered_map<std::uint64_t, std::uint64_t> inode_bytes;
  open.back().name = scanner::root_name(out.root_path);
  // Per open folder, bit i: it holds a small file named noted[i].name.
  const std::size_t noted_count = std::min<std::size_t>(noted.size(), 64);
  std::vector<std::uint64_t> holds(1, 0);
  // Notes the small files of `done` (the folder just read, below the folders still open) that
  // its other entries make worth noting.
  const auto note_files = [&](const scanner::Node& done, std::uint64_t bits) {
    for (std::size_t i = 0; i < noted_count; ++i) {
      if ((bits & (std::uint64_t{1} << i)) == 0) continue;
      const auto& beside = noted[i].beside;
      if (!beside.empty() &&
          std::none_of(done.children.begin(), done.children.end(), [&](const scanner::Node& c) {
            return std::find(beside.begin(), beside.end(), c.name) != beside.end();
          }))
        continue;
      std::string path = out.root_path;
      for (std::size_t k = 1; k < open.size(); ++k) path = util::path::join(path, open[k].name);
      if (!open.empty()) path = util::path::join(path, done.name);
      out.noted.push_back(util::path::join(path, noted[i].name));
      budget.text(out.noted.back(), true);
    }
  };

  for (;;) {
    const int c = in.peek_token();
    if (c != ']' && c != ',') in.unexpected("',' or ']'");
    in.get();
    if (c == ']') {
      scanner::Node done = std::move(open.back());
      open.pop_back();
      const std::uint64_t bits = holds.back();
      holds.pop_back();
      if (bits != 0) note_files(done, bits);
      // Each inode with several names counted once in the folder, as a scan counts it.
      const scanner::SizeDelta size =
          static_cast<scanner::SizeDelta>(done.size) + scanner::settle_links(done);
      done.size = size < 0 ? 0 : size > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(size);
      if (open.empty()) {
        scanner::finish_links(done);
        return done;
      }
      scanner::Node& parent = open.back();
      parent.size = add(parent.size, done.size);
      scanner::note_touched(parent, done.touched);
      budget.add(parent.children, std::move(done));
      continue;
    }
    const int next = in.peek_token();
    const std::uint64_t at = in.offset();
    if (next == '[') {
      in.get();
      if (open.size() >= kImportDepth) Input::fail_at(at, "folders nested too deeply");
      Info info = read_info(in);
      check_name(at, info);
      counted();
      if (info.read_error) ++out.unreadable;
      open.push_back(folder_node(std::move(info)));
      budget.text(open.back().name);
      holds.push_back(0);
    } else if (next == '{') {
      Info info = read_info(in);
      check_name(at, info);
      const bool loose = loose_marker && info.name == kSmallerFilesName;
      if (!loose) counted();
      scanner::Node& parent = open.back();
      scanner::note_touched(parent, info.mtime);
      std::optional<scanner::HardLink> link =
          loose || info.other_fs ? std::nullopt : hard_link(info);
      // Every name of an inode takes the size its first name gave, as on a disk: an export that
      // gives one inode two sizes would otherwise leave a folder smaller than what it holds.
      if (link) {
        const auto [known, first] = inode_bytes.try_emplace(link->ino, link->bytes);
        if (!first) info.dsize = link->bytes = known->second;
      }
      const bool large = info.dsize >= scanner::kLargeFileBytes && !loose && !info.other_fs;
      if (link) budget.link();
      // A linked entry without a node is held by its folder, whose size counts it when complete.
      if (link && !large)
        parent.links.hold(*link);
      else
        parent.size = add(parent.size, info.dsize);
      if (!large && !info.other_fs) scanner::add_loose(parent, loose ? info.files : 1);
      if (info.other_fs) {  // a mount point written without its brackets
        scanner::Node mount = folder_node(std::move(info));
        budget.text(mount.name);
        budget.add(parent.children, std::move(mount));
      } else if (large) {
        scanner::Node file;
        file.name = util::text::lossy_utf8(info.name);
        file.size = info.dsize;
        file.mtime = info.mtime;
        file.touched = info.mtime;
        if (link) file.links.hold(*link);
        budget.text(file.name);
        budget.add(parent.children, std::move(file));
      } else if (!loose) {
        for (std::size_t i = 0; i < noted_count; ++i)
          if (info.name == noted[i].name) holds.back() |= std::uint64_t{1} << i;
      }
    } else {
      in.unexpected("an entry ('{' or '[')");
    }
  }
}

ImportedScan read_export(Input& in, scanner::ScanCounters* counters,
                         const std::vector<NotedName>& noted, const ImportLimits& limits) {
  ImportedScan out;
  TreeBudget budget(limits.memory);
  if (in.peek_token() != '[') {
    if (in.peek() < 0) in.refuse("This file is empty: it holds no scan");
    in.refuse("This file is not a scan export: it does not start with ncdu's JSON format");
  }
  in.get();
  const std::uint64_t major = whole_number(in, "the format's major version");
  if (major != 1)
    Input::fail_at(
        1, "an export in format version " + std::to_string(major) + ", which is not known here");
  in.expect(',', "','");
  (void)whole_number(in, "the format's minor version");
  in.expect(',', "','");
  Meta meta;
  if (in.peek_token() == '{') {
    meta = read_meta(in);
    in.expect(',', "','");
  }
  if (in.peek_token() == '{') in.fail("the export holds a file, not a folder");
  out.tree =
      read_tree(in, meta.progname == "kestrin", out, counters, noted, limits.entries, budget);
  // Later versions may add elements after the tree; they are not needed.
  while (in.peek_token() == ',') {
    in.get();
    skip_value(in);
  }
  in.expect(']', "']'");
  if (in.peek_token() >= 0) in.fail("more text after the end of the export");

  out.made_by = meta.progname;
  if (!meta.progver.empty()) out.made_by += (out.made_by.empty() ? "" : " ") + meta.progver;
  out.made_by = util::text::lossy_utf8(out.made_by);
  out.timestamp = meta.timestamp;
  budget.sorting();
  scanner::sort_tree(out.tree);
  if (counters != nullptr) counters->entries.store(out.entries, std::memory_order_relaxed);
  return out;
}

struct GzClose {
  void operator()(gzFile_s* f) const { gzclose(f); }
};

}  // namespace

Result<ImportedScan> read_ncdu_export(const ImportSource& source, scanner::ScanCounters* counters,
                                      const std::vector<NotedName>& noted,
                                      const ImportLimits& limits) {
  Input in(source, limits.text, counters != nullptr ? &counters->cancel : nullptr);
  try {
    return read_export(in, counters, noted, limits);
  } catch (const Failure& failure) {
    return Error{failure.message, failure.kind};
  } catch (const std::bad_alloc&) {
    return Error{"There is not enough memory to read this scan file"};
  }
}

Result<ImportedScan> read_ncdu_file(const std::string& path, scanner::ScanCounters* counters,
                                    const std::vector<NotedName>& noted,
                                    const ImportLimits& limits) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{platform::error_text("That scan file cannot be opened", errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    ::close(fd);
    return Error{platform::error_text(
        err == EISDIR ? "That is a folder, not a scan file" : "That scan file cannot be read",
        err)};
  }
  std::unique_ptr<gzFile_s, GzClose> gz(gzdopen(fd, "rb"));
  if (gz == nullptr) {
    ::close(fd);
    return Error{"There is not enough memory to read this scan file"};
  }
  gzbuffer(gz.get(), 1U << 17);
  // zlib reads a file that is not compressed as it is.
  const ImportSource source = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
    const int got =
        gzread(gz.get(), buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    const int err = errno;
    int code = Z_OK;
    const char* message = gzerror(gz.get(), &code);
    if (code == Z_ERRNO) return Error{platform::error_text("The scan file cannot be read", err)};
    if (got < 0 || (code != Z_OK && code != Z_BUF_ERROR)) {
      // zlib names the file "<fd:N>" in front of its message.
      std::string_view text = message != nullptr ? message : "";
      if (const auto colon = text.find(">: "); text.starts_with("<fd:") && colon != text.npos)
        text.remove_prefix(colon + 3);
      return Error{"This compressed scan file is damaged: " + std::string(text)};
    }
    if (got == 0 && code == Z_BUF_ERROR)
      return Error{"This compressed scan file ends too early, as if cut short"};
    return static_cast<std::size_t>(got);
  };
  return read_ncdu_export(source, counters, noted, limits);
}

}  // namespace kestrin::scanfile
