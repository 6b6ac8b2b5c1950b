/*
 * Turns the back end's results into the JSON records that the page reads. Keys are written into
 * ordered objects, so the order of the statements is the order the page gets, and moving a line
 * changes the record. A missing optional value becomes null and keeps its key, so a record's shape
 * does not depend on its data. No state is kept between calls, and the caller sends or returns
 * what is built here.
 */
#include "commands/records.h"

#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"
#include "util/path.h"
#include "util/text.h"
#include "views/format_size.h"

namespace kestrin::commands {
namespace {

using Json = nlohmann::ordered_json;

// Both arms are spelled out as Json because the conditional needs one common type.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A clean's method as the page reads it.
std::string_view method_text(cleaner::Method method) {
  // There is no default, so the compiler can warn about a method added later; until handled, it
  // would read "trash".
  switch (method) {
    case cleaner::Method::owner_command:
      return "official-cleaner";
    case cleaner::Method::trash:
      break;
  }
  return "trash";
}

// The line that says why "What can I free?" leaves out the trees the system manages: "/usr",
// "/usr or /var/lib", "/usr, /opt or /var/lib".
Json managed_left_out_line(const std::vector<std::string>& trees) {
  // With nothing left out the result is JSON null, not a sentence with a gap in it.
  if (trees.empty()) return nullptr;
  std::string names;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    // The separator goes before a name. With three trees, i = 1 adds ", " and i = 2, the last,
    // adds " or "; with two, i = 1 is already the last and adds " or ".
    if (i > 0) names += i + 1 == trees.size() ? " or " : ", ";
    names += trees[i];
  }
  return "Nothing under " + names +
         " is listed: the system's package manager looks after what is there.";
}

}  // namespace

// Text is copied as given, without the lossy conversion used for scan roots, so it must already be
// valid UTF-8: dump() throws on anything else by default.
Json explanation_record(const map::Explanation& e) {
  Json out;
  out["path"] = e.path;
  out["name"] = e.name;
  out["size"] = e.size;
  out["shared"] = e.shared;
  out["is_dir"] = e.is_dir;
  out["tier"] = std::string(rules::to_string(e.tier));
  out["title"] = e.title;
  out["what"] = e.what;
  out["regenerates"] = or_null(e.regenerates);
  out["cleaner_display"] = or_null(e.cleaner_display);
  out["owner"] = or_null(e.owner);
  out["owner_installed"] = or_null(e.owner_installed);
  out["modified_days"] = or_null(e.modified_days);
  out["protected"] = e.is_protected;
  out["cleanable"] = e.cleanable;
  out["from_rule"] = e.from_rule;
  out["cleaner_runs"] = e.cleaner_runs;
  out["cleaner_missing"] = or_null(e.cleaner_missing);
  out["cautious_inside"] = e.cautious_inside;
  out["kept_reason"] = or_null(e.kept_reason);
  // Set to null first so that the key exists and holds its place; a later assignment replaces the
  // value without moving it.
  out["grew"] = nullptr;
  if (e.grew)
    out["grew"] = Json{{"by", e.grew->by}, {"since", e.grew->since}, {"text", e.grew->text}};
  out["came_back"] = nullptr;
  if (e.came_back)
    out["came_back"] = Json{{"size", e.came_back->size},
                            {"cleaned", e.came_back->cleaned},
                            {"text", e.came_back->text}};
  return out;
}

Json stored_scan_record(const history::ScanSummary& scan) {
  Json out;
  out["id"] = scan.id;
  // A path on disk may hold bytes that are not UTF-8, which dump() would refuse by default.
  out["root"] = util::text::lossy_utf8(scan.root);
  out["time"] = scan.started;
  out["total"] = scan.total;
  out["entries"] = scan.entries;
  out["errors"] = scan.errors;
  return out;
}

// The scan's figures without entries and errors. The threshold is no part of the scan summary, so
// the caller passes it in.
Json comparison_record(const history::ScanSummary& scan, std::uint64_t threshold) {
  Json out;
  out["id"] = scan.id;
  out["root"] = util::text::lossy_utf8(scan.root);
  out["time"] = scan.started;
  out["total"] = scan.total;
  out["threshold"] = threshold;
  return out;
}

Json growth_record(const map::Growth& growth) {
  Json items = Json::array();
  for (const map::GrowthItem& item : growth.items) {
    Json record;
    record["path"] = util::text::lossy_utf8(item.path);
    record["name"] = util::text::lossy_utf8(item.name);
    record["size"] = item.size;
    // Null when there is no earlier size to compare with, which differs from an earlier size of 0.
    record["was"] = or_null(item.was);
    record["by"] = item.by;
    record["is_dir"] = item.is_dir;
    record["tier"] = std::string(rules::to_string(item.tier));
    record["rule_name"] = or_null(item.rule_name);
    items.push_back(std::move(record));
  }
  Json out;
  out["since"] = comparison_record(growth.since, growth.threshold);
  out["items"] = std::move(items);
  return out;
}

Json reclaimable_json(const map::Reclaimable& found) {
  Json items = Json::array();
  for (const auto& item : found.items) {
    Json record;
    record["path"] = item.path;
    record["name"] = item.name;
    record["size"] = item.size;
    record["shared"] = item.shared;
    // The tier comes from the rule, which is read without a check: an item must have one.
    record["tier"] = std::string(rules::to_string(item.rule->safety));
    record["rule"] = item.rule->name;
    record["regenerates"] = or_null(item.rule->regenerates);
    // A part is moved to the Trash alone: the place's command is not its clean.
    record["cleaner_display"] = item.part ? nullptr : or_null(item.rule->cleaner_display);
    record["cleaner_runs"] = item.cleaner_runs;
    record["part"] = item.part;
    items.push_back(std::move(record));
  }
  Json safe_items = Json::array();
  // These have no rule or tier of their own in the record. The inner lists are pairs that begin
  // with a string, which is what makes the library build an object here and not an array.
  for (const auto& item : found.safe_items) {
    safe_items.push_back(
        {{"path", item.path}, {"name", item.name}, {"size", item.size}, {"shared", item.shared}});
  }
  const auto total = [](const map::TierTotal& t) {
    Json out;
    out["size"] = t.size;
    out["count"] = t.count;
    return out;
  };
  Json out;
  out["items"] = std::move(items);
  out["safe_items"] = std::move(safe_items);
  out["totals"] = {{"safe", total(found.safe)}, {"caution", total(found.caution)}};
  out["left_out"] = found.left_out;
  // Either the finished sentence or null, so the page need not join the names itself.
  out["system_left_out"] = managed_left_out_line(found.managed_left_out);
  out["frees"] = {{"now", found.frees_now}, {"after_emptying_trash", found.frees_after_emptying}};
  // Stays null when no Trash was found. When one was, its rule is read unchecked and must be set.
  out["trash"] = nullptr;
  if (found.trash) {
    out["trash"] = {{"path", found.trash->path},
                    {"size", found.trash->size},
                    {"shared", found.trash->shared},
                    {"cleaner_display", or_null(found.trash->rule->cleaner_display)}};
  }
  return out;
}

Json clean_record(const map::Cleaned& done) {
  Json out;
  out["freed"] = done.freed;
  out["reclaimed"] = done.reclaimed;
  out["in_trash"] = done.in_trash;
  out["method"] = std::string(method_text(done.method));
  out["detail"] = done.detail;
  // Json() is null: the clean named no entry in the Trash.
  out["trash_entry"] = done.trash_entry ? Json(util::text::lossy_utf8(*done.trash_entry)) : Json();
  return out;
}

// Gives other files the same words as clean_record, so the history and the page name a method
// alike.
std::string_view clean_method_text(cleaner::Method method) { return method_text(method); }

Json history_stored_record(std::int64_t id, const std::string& root) {
  return Json{{"id", id}, {"root", root}};
}

Json history_off_record(const std::string& reason) { return Json{{"reason", reason}}; }

Json progress_record(const scanner::ScanCounters& counters) {
  // The scan may still be counting. Relaxed loads read each counter whole but not the three at one
  // moment, so they can be slightly out of step, which is enough for showing progress.
  return Json{{"entries", counters.entries.load(std::memory_order_relaxed)},
              {"errors", counters.errors.load(std::memory_order_relaxed)},
              {"bytes", counters.bytes.load(std::memory_order_relaxed)}};
}

Json restore_record(const map::Restored& done) {
  return Json{{"path", util::text::lossy_utf8(done.path)},
              {"size", done.size},
              {"detail", "put back from the Trash"}};
}

// `answered` has three outcomes: an error, an answer without figures, or an answer with them. The
// record is complete in each case, so a volume that does not answer can still be listed.
Json volume_record(const platform::Volume& volume, const VolumeProbes::Answered& answered,
                   const std::string& home) {
  // Points into `answered` and is null unless the question succeeded and brought figures; the
  // tests below rely on that.
  const platform::DiskStats* stats = answered && *answered ? &(*answered)->stats : nullptr;
  // The first match wins: the root is "Computer" even when it has a label, then come the home, the
  // label, the size, and last the mount point's file name. An unlabelled volume is therefore named
  // by its size only if it gave one.
  std::string name;
  if (volume.point == "/")
    name = "Computer";
  else if (util::path::equal(volume.point, home))
    name = "Home";
  else if (!volume.label.empty())
    name = util::text::lossy_utf8(volume.label);
  else if (stats != nullptr)
    name = views::format_size(stats->total) + " Volume";
  else
    name = util::text::lossy_utf8(std::string(util::path::file_name(volume.point).value_or("")));
  // Takes a pointer to the member so that the three figures share one null test: they are numbers
  // together or null together.
  const auto figure = [&](std::uint64_t platform::DiskStats::*field) {
    return stats != nullptr ? Json(stats->*field) : Json();
  };
  // Stays null exactly when the figures are present, so the page can test either.
  Json error;
  if (!answered)
    error = answered.error();
  else if (!*answered)
    error = "The volume at " + util::text::lossy_utf8(volume.point) + " could not tell its size.";
  return Json{{"name", std::move(name)},
              {"mount_point", util::text::lossy_utf8(volume.point)},
              {"device", util::text::lossy_utf8(volume.device)},
              {"fstype", volume.fstype},
              {"total", figure(&platform::DiskStats::total)},
              {"free", figure(&platform::DiskStats::free)},
              {"used", figure(&platform::DiskStats::used)},
              {"removable", volume.removable},
              {"error", std::move(error)}};
}

// Null says that the map was not loaded from a scan file.
Json scan_file_record(const map::StoredMap& map) {
  if (!map.file) return nullptr;
  return Json{
      {"path", map.file->path}, {"made_by", map.file->made_by}, {"timestamp", map.file->timestamp}};
}

// Joins two sources: measured figures from `facts`, and from `notes` what qualifies them.
Json disk_stats_record(const map::VolumeFacts& facts, const map::VolumeNotes& notes) {
  const platform::DiskStats& stats = facts.stats;
  return Json{{"total", stats.total},
              {"free", stats.free},
              {"used", stats.used},
              {"volume_top", facts.top},
              {"shares_blocks", notes.shares_blocks},
              {"unseen", or_null(notes.unseen)}};
}

Json search_record(const map::SearchResult& found) {
  Json matches = Json::array();
  for (const auto& m : found.matches)
    matches.push_back({{"name", m.name},
                       {"path", m.path},
                       {"size", m.size},
                       {"tier", std::string(rules::to_string(m.tier))},
                       {"rule_name", or_null(m.rule_name)}});
  Json out;
  out["matches"] = std::move(matches);
  // Taken from the search result, not counted from the array above.
  out["total"] = found.total;
  return out;
}

}  // namespace kestrin::commands
