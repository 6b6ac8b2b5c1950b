/*
 * Answers commands given by name with JSON arguments. dispatch finds the name in a fixed table,
 * wraps the arguments in a decoder and runs the handler, which calls into the map, history, scan
 * or clean code and turns the outcome into a reply. The handlers share one AppState, reached
 * through the AppHandle. A reply that takes time carries a LaterReply, which joins the side that
 * gives it to the side that takes it, in whichever order they come. At the end of the process
 * wind_down stops both kinds of job and waits for them and for the history writes.
 */
#include "commands/commands.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "commands/app_state.h"
#include "commands/clean.h"
#include "commands/list_folders.h"
#include "commands/records.h"
#include "commands/scan_job.h"
#include "commands/volumes.h"
#include "map/compare.h"
#include "map/explain.h"
#include "map/reclaimable.h"
#include "map/remeasure.h"
#include "map/reveal.h"
#include "map/search.h"
#include "map/subtree.h"
#include "map/volume.h"
#include "platform/fs.h"
#include "platform/full_disk_access.h"
#include "platform/reveal.h"
#include "platform/system_name.h"
#include "rules/rules.h"
#include "util/text.h"
#include "views/view_node.h"

namespace kestrin::commands {
namespace {

using Json = nlohmann::ordered_json;

// Decodes a command's arguments in order. The first missing or mistyped one is remembered and
// every later read is skipped, so a handler reads all its arguments and then checks failed().
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {
    // A JSON null passes as "no arguments": cancel_scan runs with it, while a command that needs
    // "path" gets the missing-argument error from get. An array, string or number sets the error
    // here, and dispatch answers it without running the handler.
    if (!args.is_object() && !args.is_null())
      error_ = "command " + std::string(command) + ": the arguments must be a JSON object";
  }

  // Gives "" both for a failure and for an argument that really is empty, so only failed() tells
  // the two apart.
  std::string text(std::string_view key) {
    const auto* value = get(key);
    if (value == nullptr) return {};
    if (!value->is_string()) return mistyped(key, "a string"), std::string();
    return value->get<std::string>();
  }

  // A text argument that may be left out: "" then.
  std::string optional_text(std::string_view key) {
    // Only an absent key counts as left out: {"prefix": null} reaches text and is refused as not
    // being a string. An earlier failure returns first, which keeps its message.
    if (failed() || !args_.is_object() || !args_.contains(key)) return {};
    return text(key);
  }
  // A true-or-false argument that may be left out: false then.
  bool optional_flag(std::string_view key) {
    if (failed() || !args_.is_object() || !args_.contains(key)) return false;
    const auto* value = get(key);
    if (value == nullptr) return false;
    // Nothing is converted: 1 or "true" is refused. The comma records the error and then yields
    // false as the value.
    if (!value->is_boolean()) return mistyped(key, "true or false"), false;
    return value->get<bool>();
  }

  std::uint32_t u32(std::string_view key) {
    // The cast loses nothing, as the value is at most 4294967295 or else 0 with the error set:
    // 4294967296 is refused, not wrapped to 0.
    return static_cast<std::uint32_t>(unsigned_integer(
        key, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer"));
  }

  std::uint64_t u64(std::string_view key) {
    return unsigned_integer(key, std::numeric_limits<std::uint64_t>::max(),
                            "an unsigned 64-bit integer");
  }

  // A stored scan's id, or null for none: the key must be there either way.
  std::optional<std::int64_t> id_or_null(std::string_view key) {
    // A missing key and a null both give nullopt, but only the missing one sets the error; a
    // mistyped value gives 0 with the error set. The handler must therefore check failed() before
    // it takes nullopt to mean "none".
    const auto* value = get(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    // The limit is the largest signed 64-bit value, so the cast back to signed cannot turn an id
    // negative.
    return static_cast<std::int64_t>(unsigned_integer(key, std::numeric_limits<std::int64_t>::max(),
                                                      "a scan's id (a whole number) or null"));
  }

  // The message doubles as the flag; this works because each error text set here starts with
  // "command " and so is never empty.
  bool failed() const { return !error_.empty(); }
  CommandReply reply() const { return {CommandReply::Kind::bad_arguments, nullptr, error_}; }

 private:
  // Returns a pointer into the caller's JSON, or null once anything has failed. A key that is
  // present with a null value still gives a pointer, so each reader judges null for itself.
  const nlohmann::json* get(std::string_view key) {
    if (failed()) return nullptr;
    if (args_.is_object()) {
      const auto it = args_.find(key);
      if (it != args_.end()) return &*it;
    }
    error_ = "command " + std::string(command_) + ": missing argument \"" + std::string(key) + "\"";
    return nullptr;
  }

  // Replaces the message without looking at the old one. Readers call it only after get has
  // returned a value, which proves that no earlier error is there to be lost.
  void mistyped(std::string_view key, std::string_view expected) {
    error_ = "command " + std::string(command_) + ": argument \"" + std::string(key) +
             "\" must be " + std::string(expected);
  }

  // Whole numbers only: a value written with a fraction or an exponent (3.5, 3.0, 1e2) is a
  // floating-point JSON number and is refused like any other wrong type.
  std::uint64_t unsigned_integer(std::string_view key, std::uint64_t max,
                                 std::string_view expected) {
    const auto* value = get(key);
    if (value == nullptr) return 0;
    // This test must come first, since is_number_integer is true for unsigned numbers too: read as
    // signed, 18446744073709551615 would come out as -1. A value above `max` leaves this branch
    // and ends at mistyped, as 5000000000 does for u32.
    if (value->is_number_unsigned()) {
      const auto v = value->get<std::uint64_t>();
      if (v <= max) return v;
    } else if (value->is_number_integer()) {
      // Reached by negative numbers and by values built in code from a signed integer. The sign is
      // tested before the cast, because -1 cast to unsigned would be 18446744073709551615 and pass
      // the u64 limit.
      const auto v = value->get<std::int64_t>();
      if (v >= 0 && static_cast<std::uint64_t>(v) <= max) return static_cast<std::uint64_t>(v);
    }
    mistyped(key, expected);
    return 0;
  }

  // Neither this nor args_ is owned: both must outlive the decoder. A handler whose work goes on
  // after it returns has to copy what it read, as disk_stats does with its path.
  std::string_view command_;
  const nlohmann::json& args_;
  std::string error_;
};

CommandReply ok(Json value) { return {CommandReply::Kind::ok, std::move(value), {}}; }

CommandReply failed(std::string message) {
  return {CommandReply::Kind::failed, nullptr, std::move(message)};
}

// A success that has nothing to tell answers JSON null, which the caller tells from a failure by
// the reply's kind, not by its value.
CommandReply from(const Status& status) { return status ? ok(nullptr) : failed(status.error()); }

// Bodies may build either JSON flavour; an ordered one keeps its key order.
template <class J>
CommandReply from(Result<J> result) {
  if (!result) return failed(result.error());
  return ok(Json(std::move(result).value()));
}

// A filesystem that cannot tell (no such folder) gives null, as the page shows no figures then;
// one that does not answer gives its message.
CommandReply disk_stats_reply(const map::MapState& map, const std::string& path,
                              const VolumeProbes::Answered& answered) {
  if (!answered) return failed(answered.error());
  if (!*answered) return ok(nullptr);
  return ok(disk_stats_record(**answered, map::volume_notes(map, path, **answered)));
}

// The stored scans, newest first; of the folder `root` only (as its real path) unless empty.
CommandReply history_reply(const AppState& state, const std::string& root) {
  // With the history off this is a failure that carries the reason, so it is not mistaken for an
  // empty list, which means that no scans match.
  if (!state.history.on()) return failed(map::history_off_text(state.history));
  std::optional<std::string> real;
  if (!root.empty()) {
    // The "~" is expanded first, because real_path works on the file system, where "~" is an
    // ordinary name.
    const std::string expanded = rules::expand_home(root, state.map.home);
    // A folder that is gone has its real path still stored: it is matched as given then.
    real = platform::real_path(expanded).value_or(expanded);
  }
  // The view points into `real`, which therefore has to live until the call is over. Both branches
  // spell out the optional type so that the conditional has a single type.
  const auto scans = state.history.scans(real ? std::optional<std::string_view>(*real)
                                              : std::optional<std::string_view>());
  if (!scans) return failed(scans.error());
  Json out = Json::array();
  for (const auto& scan : *scans) out.push_back(stored_scan_record(scan));
  return ok(std::move(out));
}

using Handler = CommandReply (*)(const AppHandle& app, Arguments& args);

// The handler is a plain function pointer, so the lambdas in the table can capture nothing and get
// their state through `app`. That is what lets the whole table be a constant.
struct Command {
  std::string_view name;
  Handler run;
};

// Each handler reads its arguments in table order, then stops if one was bad: no lock is taken
// and no body runs for a bad call.
constexpr std::array kCommands = {
    Command{"home_dir", [](const AppHandle& app,
                           Arguments&) { return ok(util::text::lossy_utf8(app.state->map.home)); }},
    Command{"rule_count",
            [](const AppHandle& app, Arguments&) { return ok(app.state->map.rules.rule_count()); }},
    Command{"platform",
            [](const AppHandle&, Arguments&) { return ok(std::string(platform::system_name())); }},
    Command{"fda_status",
            [](const AppHandle& app, Arguments&) {
              return ok(platform::fda_granted(app.state->map.home));
            }},
    Command{"disk_stats",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              CommandReply reply;
              reply.later = std::make_shared<LaterReply>();
              // The answer may come after this handler has returned, so the callback keeps its own
              // copies of the state pointer and the path and shares ownership of the LaterReply.
              // It does not capture `app` or `args`, which are references to the caller's objects.
              app.state->volumes.ask(path, [state = app.state, path, later = reply.later](
                                               const VolumeProbes::Answered& answered) {
                later->give(disk_stats_reply(state->map, path, answered));
              });
              return reply;
            }},
    Command{"start_scan",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              // Cleared only once the arguments are good, but before start_scan answers, so a scan
              // that is refused clears it too.
              app.state->show_free.store(false);
              return from(start_scan(app, rules::expand_home(path, app.state->map.home)));
            }},
    Command{"scan_info",
            [](const AppHandle& app, Arguments&) {
              const bool scanning = app.state->scanning.load();
              // Held until the reply is built, so that the root, the scan file and the errors all
              // describe the same stored map.
              const auto map = app.state->map.stored.read();
              Json root = nullptr;
              // A path may hold bytes that are not UTF-8, which the JSON library by default
              // refuses to write out. Without a tree the root stays null.
              if (map->tree) root = util::text::lossy_utf8(map->root);
              return ok(Json{{"scanning", scanning},
                             {"root", std::move(root)},
                             {"scan_file", scan_file_record(*map)},
                             {"errors", map->errors},
                             {"then_show", app.state->show_free.load() ? Json("free") : Json()}});
            }},
    Command{"cancel_scan",
            [](const AppHandle& app, Arguments&) {
              cancel_scan(*app.state);
              return ok(nullptr);
            }},
    Command{"subtree",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              const auto depth = args.u32("depth");
              const auto top = args.u64("top");
              if (args.failed()) return args.reply();
              auto view = map::subtree(app.state->map, path, depth, top);
              if (!view) return failed(view.error());
              return ok(views::to_json(*view));
            }},
    Command{"search",
            [](const AppHandle& app, Arguments& args) {
              const auto query = args.text("query");
              const auto limit = args.u64("limit");
              if (args.failed()) return args.reply();
              auto found = map::search(app.state->map, query, limit);
              if (!found) return failed(found.error());
              return ok(search_record(*found));
            }},
    Command{"explain",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              return from(explain_command(app.state->map, path, &app.state->history));
            }},
    Command{"history",
            [](const AppHandle& app, Arguments& args) {
              const auto root = args.optional_text("root");
              if (args.failed()) return args.reply();
              return history_reply(*app.state, root);
            }},
    Command{"compare",
            [](const AppHandle& app, Arguments& args) {
              const auto with = args.id_or_null("with");
              if (args.failed()) return args.reply();
              const auto compared = map::set_comparison(app.state->map, app.state->history, with);
              if (!compared) return failed(compared.error());
              // A success without a comparison answers null, which is not an error.
              if (!*compared) return ok(nullptr);
              return ok(comparison_record((*compared)->scan, (*compared)->threshold));
            }},
    Command{"growth",
            [](const AppHandle& app, Arguments& args) {
              const auto top = args.u64("top");
              if (args.failed()) return args.reply();
              const auto grown = map::growth(app.state->map, top);
              if (!grown) return failed(grown.error());
              return ok(growth_record(*grown));
            }},
    Command{"forget_history",
            [](const AppHandle& app, Arguments&) {
              AppState& state = *app.state;
              if (!state.history.on()) return failed(map::history_off_text(state.history));
              // The stored history goes first: if forgetting fails, the comparison in the map
              // stays as it was.
              if (auto forgotten = state.history.forget(); !forgotten) return from(forgotten);
              state.map.stored.write()->comparison.reset();
              return ok(nullptr);
            }},
    Command{"clean_path",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              // After an owner's command that freed nothing, the page offers the Trash instead.
              const bool to_trash = args.optional_flag("to_trash");
              if (args.failed()) return args.reply();
              return from(start_clean(
                  app, path, to_trash ? map::CleanWay::to_trash : map::CleanWay::as_ruled));
            }},
    Command{"restore",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              return from(restore_command(*app.state, path));
            }},
    Command{"volumes", [](const AppHandle& app, Arguments&) { return volumes_command(app); }},
    Command{"refresh_path",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              AppState& state = *app.state;
              if (state.scanning.load()) return failed("a scan is already running");
              return from(map::refresh_folder(state.map, state.counters, path));
            }},
    Command{"list_folders",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              const auto prefix = args.optional_text("prefix");
              if (args.failed()) return args.reply();
              auto listed = list_folders_command(app.state->map.home, path, prefix);
              if (!listed) return failed(listed.error());
              return ok(Json{{"folders", std::move(listed->names)}, {"more", listed->more}});
            }},
    Command{"reclaimable",
            [](const AppHandle& app, Arguments&) {
              const auto found = map::find_reclaimable(app.state->map);
              if (!found) return failed(found.error());
              return ok(reclaimable_json(*found));
            }},
    Command{"cancel_clean",
            [](const AppHandle& app, Arguments&) {
              // Does not wait for the job and answers null even when no clean runs; how the job
              // ended is told by its own event.
              cancel_clean(*app.state);
              return ok(nullptr);
            }},
    Command{"reveal",
            [](const AppHandle& app, Arguments& args) {
              const auto path = args.text("path");
              if (args.failed()) return args.reply();
              // The check against the map comes first, so a path it refuses never reaches the
              // desktop's file manager.
              if (auto allowed = map::check_reveal(app.state->map, path); !allowed)
                return from(allowed);
              return from(platform::reveal(path));
            }},
    Command{"open_full_disk_access",
            [](const AppHandle&, Arguments&) { return from(platform::open_full_disk_access()); }},
};

}  // namespace

Result<Json> explain_command(const map::MapState& state, std::string_view path,
                             const history::History* history) {
  auto explained = map::explain(state, path, history);
  if (!explained) return Error{explained.error()};
  return explanation_record(*explained);
}

// Takes the reply if it is already there, otherwise leaves `done` for give to call; `done` thus
// runs on the thread of whichever call comes second. One call per object: a callback left after
// the reply was handed over is not called.
void LaterReply::then(Done done) {
  std::unique_lock lock(mutex_);
  if (!reply_) {
    done_ = std::move(done);
    return;
  }
  CommandReply reply = std::move(*reply_);
  reply_.reset();
  // The callback runs without the lock, so it may take long or use this object again without
  // blocking on it.
  lock.unlock();
  done(std::move(reply));
}

void LaterReply::give(CommandReply reply) {
  std::unique_lock lock(mutex_);
  // Only the first reply counts. The flag is separate from reply_ because then empties that one;
  // without it a second give could store another reply or call the callback again.
  if (given_) return;
  given_ = true;
  if (!done_) {
    reply_ = std::move(reply);
    return;
  }
  Done done = std::move(done_);
  lock.unlock();
  done(std::move(reply));
}

// Blocks until the reply is given, so it must not run on the thread that has to give it. A reply
// without `later` is returned as it is.
CommandReply await_reply(CommandReply reply) {
  if (!reply.later) return reply;
  // Shared: the giving thread may still be inside set_value when get() returns here.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answer = promise->get_future();
  // If the reply has already been given, this callback runs at once on this thread, and get below
  // returns without waiting.
  reply.later->then([promise](CommandReply r) { promise->set_value(std::move(r)); });
  return answer.get();
}

CommandReply dispatch(const AppHandle& app, std::string_view command, const nlohmann::json& args) {
  // A precondition rather than a handled case: builds with NDEBUG drop the check, and the handlers
  // use the state without testing it.
  assert(app.state != nullptr);
  // Names must match exactly, including case.
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [&](const Command& c) { return c.name == command; });
  if (it == kCommands.end())
    return {CommandReply::Kind::unknown_command, nullptr,
            "unknown command \"" + util::text::lossy_utf8(command) + "\""};
  Arguments decoded(it->name, args);
  if (decoded.failed()) return decoded.reply();
  return it->run(app, decoded);
}

void wind_down(AppState& state) {
  // Raised before the two cancels, so that a job woken by one of them can already see that the
  // application is ending.
  state.closing.store(true);
  cancel_scan(state);
  cancel_clean(state);
  state.scanning.wait(true);
  // This wait has to come before the one on `storing`: a clean job raises `storing` before it
  // clears `cleaning`, so once `cleaning` is false its record is already counted. The loop then
  // looks again after each change, as a drop from 2 to 1 ends one wait with a record still being
  // written.
  state.cleaning.wait(true);
  // A scan being stored is let finish: it is one transaction, bounded by the busy timeout.
  for (int n = state.storing.load(); n != 0; n = state.storing.load()) state.storing.wait(n);
}

}  // namespace kestrin::commands
