// The application's settings file, of which the history reads its [history] table.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <toml++/toml.h>

#include "history/history.h"
#include "platform/fs.h"
#include "util/text.h"

namespace kestrin::history {
namespace {

// The integer at `key` of `table`, within [1, most]; `fallback` when the key is absent.
Result<std::int64_t> whole_number(const toml::table& table, std::string_view key,
                                  std::int64_t fallback, std::int64_t most,
                                  const std::string& where) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return fallback;
  // No conversion is made: 50.0, "50" and true are all refused, as are 0 and negative numbers.
  const auto value = node->value_exact<std::int64_t>();
  if (!value || *value < 1 || *value > most)
    return Error{where + ": [history] " + std::string(key) + " must be a whole number from 1 to " +
                 std::to_string(most)};
  return *value;
}

}  // namespace

Result<Retention> read_retention(const std::string& file) {
  // For messages only; the file itself is opened by its original bytes.
  const std::string where = util::text::lossy_utf8(file);
  Retention out;
  struct stat st {};
  // Checked before parsing because the parser reports a missing file as a parse error too, and a
  // missing file must yield the defaults.
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;  // never written: the defaults
    return Error{where + ": " + platform::error_text(errno)};
  }
  toml::table doc;
  // The parser throws; its exception becomes an ordinary error here, with the line where it
  // stopped.
  try {
    doc = toml::parse_file(file);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return Error{where + ":" + std::to_string(at.line) + ": " + std::string(e.description())};
  }
  const toml::node* section = doc.get("history");
  // Other tables in the file are ignored.
  if (section == nullptr) return out;
  const toml::table* table = section->as_table();
  if (table == nullptr) return Error{where + ": [history] must be a table"};
  // The default already in `out` serves as the fallback, so an absent key changes nothing.
  auto scans = whole_number(*table, "scans_per_root", out.scans_per_root, 100000, where);
  if (!scans) return Error{scans.error()};
  auto megabytes = whole_number(*table, "megabytes", static_cast<std::int64_t>(out.megabytes),
                                std::int64_t{1024} * 1024, where);
  if (!megabytes) return Error{megabytes.error()};
  // The upper bounds make these casts lossless: 100000 fits an int, and 1048576 megabytes is 2^40
  // bytes, so the store's multiplication into bytes cannot overflow.
  out.scans_per_root = static_cast<int>(*scans);
  out.megabytes = static_cast<std::uint64_t>(*megabytes);
  return out;
}

}  // namespace kestrin::history
