// The command table with arbitrary names and arguments, against a state that holds a small real
// scanned tree, with HOME (and so the Trash) in a temporary folder.
//
// Input: a command name, a newline, then the arguments as JSON text (any text: what does not
// parse is skipped, as the shells answer it themselves). "%ROOT%" in the text stands for the
// scanned folder, so that seeds can name items in it. Every call must answer with a value that
// serialises as strict JSON, or with a non-empty, valid UTF-8 error; unknown names and only those
// are refused as unknown. start_scan and reveal are left out: one starts scans that outlive the
// call, the other asks the desktop to show things. A clean that succeeds moves an item to this
// Trash; the tree is then made again, so every input starts from the same state.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "check.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "map/search.h"
#include "platform/fs.h"
#include "rules/rules.h"
#include "scanner/node.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = kestrin::commands::CommandReply::Kind;

constexpr std::string_view kRootMark = "%ROOT%";

// Keeps the last event, for the outcome of a clean.
class LastEvent final : public kestrin::commands::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    const std::lock_guard lock(mutex);
    name = event;
    data = payload;
  }
  std::mutex mutex;
  std::string name;
  nlohmann::ordered_json data;
};

struct Fixture {
  std::string home;
  std::string root;  // the scanned folder, inside home
  kestrin::commands::AppHandle app;
  std::shared_ptr<LastEvent> events = std::make_shared<LastEvent>();
};

Fixture* fixture = nullptr;

void write(const fs::path& p, std::size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Makes the tree on disk, empties the Trash and stores a fresh scan of the tree.
void reset(Fixture& f) {
  std::error_code ignored;
  fs::remove_all(f.root, ignored);
  fs::remove_all(f.home + "/.local/share/Trash", ignored);
  const fs::path root = f.root;
  write(root / "a/f", 4096);
  write(root / "a/b/c/g", 20000);
  write(root / "Cache/x", 8192);
  write(root / "node_modules/y", 100);
  write(root / "new\nline/z", 10);
  write(root / "quo\"te\\back/w", 10);
  write(root / "bad\xff\xfe/v", 10);
  write(root / "tab\there/t", 10);

  kestrin::commands::AppState& state = *f.app.state;
  kestrin::platform::Meta meta;
  CHECK(kestrin::platform::stat_path(f.root, meta) == 0);
  state.counters.cancel = false;
  kestrin::scanner::Node tree = kestrin::scanner::scan_dir(f.root, meta, state.counters);
  kestrin::scanner::sort_tree(tree);
  *state.map.stored.write() =
      kestrin::map::StoredMap{std::move(tree), f.root, meta.dev, std::nullopt};
}

bool in_table(std::string_view name) {
  for (const char* known : {"home_dir",       "rule_count",  "platform",
                            "fda_status",     "disk_stats",  "start_scan",
                            "cancel_scan",    "subtree",     "search",
                            "explain",        "clean_path",  "refresh_path",
                            "list_folders",   "reclaimable", "scan_info",
                            "cancel_clean",   "reveal",      "open_full_disk_access",
                            "history",        "compare",     "growth",
                            "forget_history", "restore",     "volumes"})
    if (name == known) return true;
  return false;
}

// Sizes in a view add up: what a record shows of its children and what it sums up never exceed
// its own size, and no record holds more children than the limit. A record carries "was", last,
// only while the tree is compared with an earlier scan.
void check_view(const nlohmann::ordered_json& view) {
  CHECK(view.is_object() && (view.size() == 13 || (view.size() == 14 && view.contains("was"))));
  std::uint64_t shown = 0;
  CHECK(view["children"].size() <= 64);
  for (const auto& child : view["children"]) {
    check_view(child);
    shown += child["size"].get<std::uint64_t>();
  }
  CHECK(shown + view["truncated_size"].get<std::uint64_t>() <= view["size"].get<std::uint64_t>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // GLib reads HOME and XDG_DATA_HOME once, at its first use: set them before anything else.
  std::string base = (fs::temp_directory_path() / "kestrin-fuzz-XXXXXX").string();
  CHECK(::mkdtemp(base.data()) != nullptr);
  static Fixture f;
  f.home = base + "/home";
  f.root = f.home + "/data";
  fs::create_directories(f.home + "/.local/share");
  ::setenv("HOME", f.home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (f.home + "/.local/share").c_str(), 1);
  f.app.state = std::make_shared<kestrin::commands::AppState>(
      f.home, kestrin::rules::macos_rules_in_force(f.home));
  f.app.events = f.events;
  reset(f);
  fixture = &f;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(fs::path(fixture->home).parent_path(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string name(input.substr(0, newline));
  if (name == "start_scan" || name == "reveal") return 0;
  std::string text(newline == std::string_view::npos ? "" : input.substr(newline + 1));
  for (std::size_t at; (at = text.find(kRootMark)) != std::string::npos;)
    text.replace(at, kRootMark.size(), fixture->root);
  const json args = text.empty() ? json::object() : json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;

  const kestrin::commands::CommandReply reply =
      kestrin::commands::await_reply(kestrin::commands::dispatch(fixture->app, name, args));
  CHECK((reply.kind == Kind::unknown_command) == !in_table(name));
  if (reply.kind == Kind::ok) {
    (void)reply.value.dump();  // throws on text that is not UTF-8
    if (name == "subtree") check_view(reply.value);
    if (name == "search") {
      // At most as many as asked for and the most answered, largest first, of all that matched.
      const auto& matches = reply.value["matches"];
      CHECK(matches.size() <=
            std::min(args["limit"].get<std::uint64_t>(), kestrin::map::kMostSearchMatches));
      CHECK(matches.size() <= reply.value["total"].get<std::uint64_t>());
      for (std::size_t i = 1; i < matches.size(); ++i)
        CHECK(matches[i - 1]["size"].get<std::uint64_t>() >=
              matches[i]["size"].get<std::uint64_t>());
    }
    if (name == "refresh_path") {
      // The answer is the size the tree now holds for the folder (none when it is gone).
      const auto map = fixture->app.state->map.stored.read();
      const auto* node =
          kestrin::scanner::find_node(*map->tree, fixture->root, args["path"].get<std::string>());
      CHECK(reply.value.get<std::uint64_t>() == (node != nullptr ? node->size : 0));
    }
    if (name == "explain")
      CHECK(reply.value.size() == 22 &&
            reply.value["path"].get<std::string>() == args["path"].get<std::string>());
  } else {
    CHECK(!reply.error.empty() && kestrin::util::text::is_valid_utf8(reply.error));
  }

  if (name == "clean_path" && reply.kind == Kind::ok) {
    // The clean runs as a job: its outcome is the one event it sends when it ends.
    CHECK(reply.value.is_null());
    fixture->app.state->cleaning.wait(true);
    for (;;) {  // the job sends its outcome just after it stops counting as running
      std::unique_lock lock(fixture->events->mutex);
      if (fixture->events->name.empty()) {
        lock.unlock();
        std::this_thread::yield();
        continue;
      }
      if (fixture->events->name == "clean-done") {
        CHECK(fixture->events->data["method"] == "trash");
      } else {
        CHECK(fixture->events->name == "clean-error" && fixture->events->data.is_string());
      }
      fixture->events->name.clear();
      break;
    }
    reset(*fixture);
  } else {
    fixture->app.state->counters.cancel = false;
  }
  return 0;
}
