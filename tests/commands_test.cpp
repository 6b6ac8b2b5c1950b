/*
 * Sends command names and JSON arguments through commands::dispatch and checks the kind, value and
 * error of the reply. Tests share no state: each runs on an application built over a fresh
 * temporary home. A refusal can be an unknown name, arguments that do not decode, or a body that
 * fails, and the reply's kind tells these apart. Where disk_stats is to succeed, its reply goes
 * through await_reply first.
 */
#include "commands/commands.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app.h"
#include "support/support.h"

namespace kestrin {
namespace {

using nlohmann::json;
using test::make_app;
using test::TempTree;
using Kind = commands::CommandReply::Kind;

// An application whose home folder is a fresh temporary folder.
struct CommandsTest : ::testing::Test {
  // Declared before app, which is built from its path; members are destroyed in reverse, so the
  // folder outlives the application handle.
  TempTree home;
  commands::AppHandle app = make_app(home.root());
};

TEST_F(CommandsTest, RefusesBadArgumentsNamingTheKeyAndTheCommand) {
  struct Case {
    const char* command;
    json args;
    const char* key;  // the argument the error must name
  };
  // Numbers are judged by type and range: 2.0 and 48.0 are refused although whole, because they
  // are floating-point, and 4294967296 is one past the largest 32-bit value. Null arguments act
  // like an empty object. Keys match by case, so "Path" does not stand in for "path".
  const std::vector<Case> cases = {
      {"subtree", json::object(), "path"},
      {"subtree", nullptr, "path"},
      {"subtree", {{"path", "/x"}, {"depth", 2}}, "top"},
      {"subtree", {{"depth", -1}, {"top", -1}}, "path"},  // the first bad one in order decides
      {"subtree", {{"path", 5}, {"depth", 2}, {"top", 48}}, "path"},
      {"subtree", {{"path", "/x"}, {"depth", -1}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", 1.5}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", 2.0}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", 4294967296ull}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", "2"}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", nullptr}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", true}, {"top", 48}}, "depth"},
      {"subtree", {{"path", "/x"}, {"depth", 2}, {"top", -48}}, "top"},
      {"subtree", {{"path", "/x"}, {"depth", 2}, {"top", 48.0}}, "top"},
      {"subtree", {{"path", "/x"}, {"depth", 2}, {"top", 1e30}}, "top"},
      {"start_scan", json::object(), "path"},
      {"start_scan", {{"path", json::array()}}, "path"},
      {"disk_stats", {{"Path", "/"}}, "path"},
      {"explain", {{"path", nullptr}}, "path"},
      {"clean_path", json::object(), "path"},
      {"reveal", {{"path", 1}}, "path"},
  };
  for (const auto& c : cases) {
    const auto reply = commands::dispatch(app, c.command, c.args);
    const std::string where = std::string(c.command) + " " + c.args.dump();
    EXPECT_EQ(reply.kind, Kind::bad_arguments) << where;
    EXPECT_NE(reply.error.find(c.command), std::string::npos) << where << ": " << reply.error;
    // The key is searched for with its quotes, since the bare word would also be found in a
    // command's name: "path" is part of clean_path.
    EXPECT_NE(reply.error.find(std::string("\"") + c.key + "\""), std::string::npos)
        << where << ": " << reply.error;
  }
  EXPECT_FALSE(app.state->scanning.load()) << "a refused start_scan started a job";
}

// The upper bounds sit right beside the refusals above: depth takes 4294967295 and refuses one
// more, while top takes all 64 bits. An empty path and an unknown key pass decoding as well.
TEST_F(CommandsTest, AcceptsTheWholeRangeOfIntegerArguments) {
  // Decoding succeeds, so the body answers (there is no tree yet).
  for (const json& args : {json{{"path", "/x"}, {"depth", 4294967295u}, {"top", UINT64_MAX}},
                           json{{"path", ""}, {"depth", 0}, {"top", 0}},
                           json{{"path", "/x"}, {"depth", 2}, {"top", 48}, {"extra", "ignored"}}}) {
    const auto reply = commands::dispatch(app, "subtree", args);
    EXPECT_EQ(reply.kind, Kind::failed) << args.dump();
    EXPECT_EQ(reply.error, "no scan yet") << args.dump();
  }
}

TEST_F(CommandsTest, DecodesArgumentsBeforeTakingAnyLock) {
  auto writer = app.state->map.stored.write();  // a body that took the tree lock would wait forever
  // Dispatch runs on a second thread so that this one can stop waiting. std::launch::async is
  // named because a deferred task would never report ready from wait_for.
  auto reply = std::async(std::launch::async, [&] {
    return commands::dispatch(app, "subtree", {{"path", "/x"}, {"depth", -1}, {"top", 48}});
  });
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply.get().kind, Kind::bad_arguments);
}

TEST_F(CommandsTest, ArgumentsMustBeAnObject) {
  for (const json& args : {json::array({1}), json("path"), json(3)}) {
    for (const char* command : {"home_dir", "subtree"}) {
      const auto reply = commands::dispatch(app, command, args);
      EXPECT_EQ(reply.kind, Kind::bad_arguments) << command << " " << args.dump();
      EXPECT_NE(reply.error.find(command), std::string::npos) << reply.error;
    }
  }
}

TEST_F(CommandsTest, MatchesNamesExactly) {
  for (const char* name : {"Home_dir", "HOME_DIR", "home_dir ", "homedir", "", "subtree\n"}) {
    const auto reply = commands::dispatch(app, name, json::object());
    EXPECT_EQ(reply.kind, Kind::unknown_command) << name;
    // The name is expected back unchanged between the quotes, including a trailing space or line
    // break.
    EXPECT_NE(reply.error.find(std::string("\"") + name + "\""), std::string::npos) << reply.error;
  }
  // A name that is not valid UTF-8 still gives a message that serialises.
  const auto reply = commands::dispatch(app, "bad\xff", json::object());
  EXPECT_EQ(reply.kind, Kind::unknown_command);
  // dump() throws on text that is not valid UTF-8, so the raw 0xff byte must not reach the
  // message.
  EXPECT_NO_THROW((void)json(reply.error).dump());
}

TEST_F(CommandsTest, AnswersTheSimpleQueries) {
  const auto first = commands::dispatch(app, "home_dir", json::object());
  ASSERT_EQ(first.kind, Kind::ok);
  EXPECT_EQ(first.value, home.root());

  // The folder read at start-up stays the answer whatever HOME says later.
  const char* before = std::getenv("HOME");
  ::setenv("HOME", "/somewhere/else", 1);
  const auto again = commands::dispatch(app, "home_dir", nullptr);
  before ? ::setenv("HOME", before, 1) : ::unsetenv("HOME");
  EXPECT_EQ(again.value, home.root());

  EXPECT_EQ(commands::dispatch(app, "rule_count", json::object()).value,
            app.state->map.rules.rule_count());
  // None of the probe folders exists in a fresh home.
  EXPECT_EQ(commands::dispatch(app, "fda_status", json::object()).value, true);

  // Cancelling with no scan running is not an error: the reply is ok with a null value.
  const auto cancel = commands::dispatch(app, "cancel_scan", json::object());
  EXPECT_EQ(cancel.kind, Kind::ok);
  EXPECT_TRUE(cancel.value.is_null());

  const auto pane = commands::dispatch(app, "open_full_disk_access", json::object());
  EXPECT_EQ(pane.kind, Kind::failed);
  EXPECT_EQ(pane.error, "Full Disk Access settings exist only on macOS");
}

TEST_F(CommandsTest, DiskStatsAnswersTotalThenFreeOrNull) {
  const auto stats =
      commands::await_reply(commands::dispatch(app, "disk_stats", {{"path", home.root()}}));
  ASSERT_EQ(stats.kind, Kind::ok);
  ASSERT_TRUE(stats.value.is_object());
  // rfind from position 0 can match only at the start, so this is a prefix test. It pins the key
  // order, which sorting would turn round, as "free" comes before "total".
  EXPECT_EQ(stats.value.dump().rfind("{\"total\":", 0), 0u) << stats.value.dump();
  EXPECT_LE(stats.value["free"].get<std::uint64_t>(), stats.value["total"].get<std::uint64_t>());

  const auto missing =
      commands::await_reply(commands::dispatch(app, "disk_stats", {{"path", home / "missing"}}));
  EXPECT_EQ(missing.kind, Kind::ok);
  EXPECT_TRUE(missing.value.is_null());
}

}  // namespace
}  // namespace kestrin
