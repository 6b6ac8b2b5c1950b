#pragma once
// The command table: the only place that knows command names and their JSON argument keys.
// Shells hand every call here as "name, JSON object in" and get a value or an error string back;
// they know nothing else about commands.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/events.h"
#include "map/stored_map.h"
#include "util/result.h"

namespace kestrin::commands {

class LaterReply;

struct CommandReply {
  enum class Kind {
    ok,               // `value` holds the result
    failed,           // the body failed: `error` is the message the page shows
    bad_arguments,    // a missing or mistyped argument: `error` names the key and the command
    unknown_command,  // no such command: `error` says so
  };
  Kind kind = Kind::ok;
  // Ordered: the page's records have a fixed key order ("total" before "free", a view's "name"
  // first), which a key-sorted object would lose. Serialise with dump() for compact JSON.
  nlohmann::ordered_json value;
  std::string error;
  // Set by a body that answers later, from another thread (a question to a filesystem that may
  // not answer at once): the reply is this one's, and the fields above mean nothing.
  std::shared_ptr<LaterReply> later{};
};

// A reply that another thread gives after the body has returned. Thread-safe.
class LaterReply {
 public:
  using Done = std::function<void(CommandReply)>;

  // Hands the reply to `done` exactly once: at once on the calling thread when it is already
  // given, otherwise on the thread that gives it. Called once.
  void then(Done done);
  // Gives the reply; only the first one given counts.
  void give(CommandReply reply);

 private:
  std::mutex mutex_;
  std::optional<CommandReply> reply_;
  Done done_;
  bool given_ = false;
};

// The reply itself: for one that comes later, waits for it. For callers that run no command
// thread (tests, fuzzers, benchmarks); a shell's command thread hands a later reply on instead.
CommandReply await_reply(CommandReply reply);

// Runs the command's body on the calling thread, to completion; a body that waits on the system
// (`disk_stats`) answers with a LaterReply instead and gives it from a thread of its own. Names are
// matched exactly (case-sensitive). `args` should be a JSON object (null counts as an empty one);
// anything else is an argument error. Arguments are decoded in the command's order and the first
// missing or mistyped one ends the call before the body runs: integer arguments take only whole
// JSON numbers in range (never a number written with a fraction or an exponent); unknown keys are
// ignored.
CommandReply dispatch(const AppHandle& app, std::string_view command, const nlohmann::json& args);

// The `explain` command's body: map::explain as its record (records.h), with `history`'s cleans
// when given. Kept apart from the records, whose terminal program must not load what finding an
// item's owner needs.
Result<nlohmann::ordered_json> explain_command(const map::MapState& state, std::string_view path,
                                               const history::History* history = nullptr);

// Winds the background work down before the application ends: cancels a running scan, ends a
// running cleanup program with everything it started, and waits until both jobs are over, so
// that none is still at work while the process tears down. A clean stopped this way leaves the
// tree as it was.
void wind_down(AppState& state);

}  // namespace kestrin::commands
