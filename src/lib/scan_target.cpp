/*
 * Turns one status query into either the folder's metadata or an error text, with the path made
 * printable as UTF-8.
 */
#include "lib/scan_target.h"

#include "platform/text.h"

namespace kestrin {

Result<fs::Meta> scan_target(const std::string& path) {
  fs::Meta meta;
  if (const int err = fs::stat_path(path, meta); err != 0)
    return Error{text::lossy_utf8(path) + ": " + fs::error_text(err)};
  if (meta.kind != fs::Kind::directory) return Error{"scan target must be a directory"};
  return meta;
}

}  // namespace kestrin
