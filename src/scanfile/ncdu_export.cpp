#include "scanfile/ncdu_export.h"

#include <algorithm>
#include <vector>

#include "scanner/links.h"
#include "util/text.h"

namespace kestrin::scanfile {
namespace {

// The export is built in a string buffer that is handed to the stream in large pieces.
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) { buf_.reserve(kFlushBytes + 4096); }
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::string& buf() { return buf_; }

  void maybe_flush() {
    if (buf_.size() >= kFlushBytes) flush();
  }

  void flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 16;
  std::ostream& out_;
  std::string buf_;
};

// `extra`: further fields, each written as ",\"key\":value".
void append_info(std::string& buf, std::string_view name, std::uint64_t dsize,
                 const std::int64_t* mtime, const scanner::HardLink* link = nullptr,
                 std::string_view extra = {}) {
  buf += "{\"name\":";
  append_json_string(buf, name);
  buf += ",\"dsize\":";
  buf += std::to_string(dsize);
  if (mtime != nullptr) {
    buf += ",\"mtime\":";
    buf += std::to_string(*mtime < 0 ? 0 : *mtime);  // ncdu reads mtime as unsigned
  }
  // One name of an inode with several: ncdu (from 1.16) and gdu count it once per folder by
  // "ino"; "hlnkc" is what older readers look at.
  if (link != nullptr) {
    buf += ",\"ino\":";
    buf += std::to_string(link->ino);
    buf += ",\"hlnkc\":true";
    if (link->nlink != 0) {
      buf += ",\"nlink\":";
      buf += std::to_string(link->nlink);
    }
  }
  buf += extra;
  buf += '}';
}

// The bytes of the distinct inodes among `links`.
std::uint64_t distinct_bytes(std::span<const scanner::HardLink> links) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> inodes;
  inodes.reserve(links.size());
  for (const scanner::HardLink& link : links) inodes.emplace_back(link.ino, link.bytes);
  std::sort(inodes.begin(), inodes.end());
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < inodes.size(); ++i)
    if (i == 0 || inodes[i].first != inodes[i - 1].first) bytes += inodes[i].second;
  return bytes;
}

void write_node(Writer& w, const scanner::Node& node, std::string_view name) {
  std::string& buf = w.buf();
  if (node.mount_point) {  // as ncdu writes a folder of another filesystem that it did not enter
    buf += "[{\"name\":";
    append_json_string(buf, name);
    buf += ",\"excluded\":\"othfs\"}]";
    w.maybe_flush();
    return;
  }
  if (!node.is_dir) {
    const auto held = node.links.held();
    append_info(buf, name, node.size, &node.mtime, held.empty() ? nullptr : held.data());
    w.maybe_flush();
    return;
  }
  buf += '[';
  // As ncdu marks a folder it could not list.
  append_info(buf, name, node.own, &node.mtime, nullptr,
              node.unreadable ? ",\"read_error\":true" : "");
  for (const scanner::Node& child : node.children) {
    w.buf() += ",\n";
    write_node(w, child, child.name);
  }
  // The folder's linked entries without a node, one entry per name, then what its other loose
  // direct entries occupy.
  std::size_t number = 0;
  for (const scanner::HardLink& link : node.links.held()) {
    w.buf() += ",\n";
    append_info(w.buf(), std::string(kLinkedFileName) + " " + std::to_string(++number) + ")",
                link.bytes, nullptr, &link);
  }
  const std::uint64_t loose =
      scanner::loose_bytes(node) -
      std::min(scanner::loose_bytes(node), distinct_bytes(node.links.held()));
  const std::size_t linked = node.links.held().size();
  const std::uint64_t others = node.loose_count > linked ? node.loose_count - linked : 0;
  if (loose > 0 || others > 0) {
    w.buf() += ",\n";
    append_info(w.buf(), kSmallerFilesName, loose, nullptr, nullptr,
                ",\"" + std::string(kSmallerFilesCount) + "\":" + std::to_string(others));
  }
  w.buf() += ']';
  w.maybe_flush();
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_ncdu_export(std::ostream& out, const scanner::Node& root, std::string_view root_path,
                       std::int64_t timestamp) {
  Writer w(out);
  w.buf() += "[1,2,{\"progname\":\"kestrin\",\"progver\":\"" KESTRIN_VERSION "\",\"timestamp\":";
  w.buf() += std::to_string(timestamp < 0 ? 0 : timestamp);
  w.buf() += "},\n";
  write_node(w, root, util::text::lossy_utf8(root_path));
  w.buf() += "]\n";
  w.flush();
  out.flush();
}

}  // namespace kestrin::scanfile
