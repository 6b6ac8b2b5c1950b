/*
 * Turns the stored scans into a table: it stops early when the history is off, brings the optional
 * folder into the form stored roots have, queries the history, and hands rows of text to
 * print_table. Failures go to `err` with status 1, while an empty result counts as success.
 */
#include "app/cli_history.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_text.h"
#include "map/compare.h"
#include "platform/fs.h"
#include "views/format_day.h"
#include "views/format_size.h"

namespace kestrin::app {

int cli_history(history::History& history, const std::optional<std::string>& path,
                std::ostream& out, std::ostream& err) {
  if (!history.on()) {
    err << "kestrin history: " << map::history_off_text(history) << '\n';
    return 1;
  }
  std::optional<std::string> real;
  if (path) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(*path, ec).lexically_normal().string();
    // A folder that no longer resolves falls back to its lexical absolute path. From /data,
    // "old/../x/" becomes "/data/x/", which the loop below cuts to "/data/x"; its size test keeps
    // "/" itself.
    real = platform::real_path(*path).value_or(ec ? *path : absolute);
    // lexically_normal keeps a final separator; a stored root has none.
    while (real->size() > 1 && real->back() == '/') real->pop_back();
  }
  const auto scans = history.scans(real ? std::optional<std::string_view>(*real) : std::nullopt);
  if (!scans) {
    err << "kestrin history: " << scans.error() << '\n';
    return 1;
  }
  if (scans->empty()) {
    out << "no stored scans" << (real ? " of " + printable(*real) : std::string()) << '\n';
    return out ? 0 : 1;
  }
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<std::vector<std::string>> rows = {
      {"ID", "SCANNED", "TOTAL", "ENTRIES", "UNREADABLE", "FOLDER"}};
  for (const auto& scan : *scans)
    rows.push_back({std::to_string(scan.id), views::format_day_time(scan.started, now),
                    views::format_size(scan.total), std::to_string(scan.entries),
                    std::to_string(scan.errors), printable(scan.root)});
  // Numbers to the right, texts to the left; the folder last, as long as it is.
  print_table(out, rows,
              {Align::right, Align::left, Align::right, Align::right, Align::right, Align::left});
  // The stream's state sets the status, so a failed write gives 1.
  return out ? 0 : 1;
}

}  // namespace kestrin::app
