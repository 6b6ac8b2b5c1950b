// The pieces both shells are built from: who browser mode lets in, where the window's links go,
// the page's call format, and the one command thread.

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bridge.h"
#include "shell/command_thread.h"
#include "shell/held_events.h"
#include "shell/http/request_access.h"
#include "shell/links.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

TEST(AccessPolicy, HostAndOriginMustNameTheServerItself) {
  struct Case {
    const char* listen;
    std::uint16_t port;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", 8080, "127.0.0.1:8080", true},
      {"127.0.0.1", 8080, "localhost:8080", true},
      {"127.0.0.1", 8080, "LocalHost:8080", true},
      {"127.0.0.1", 8080, "127.0.0.1", false},              // port left out
      {"127.0.0.1", 8080, "127.0.0.1:8081", false},         // another port
      {"127.0.0.1", 8080, "attacker.example:8080", false},  // a rebound name
      {"127.0.0.1", 8080, "localhost.attacker.example:8080", false},
      {"127.0.0.1", 8080, "127.0.0.1:8080.attacker.example", false},
      {"127.0.0.1", 8080, "", false},
      {"127.0.0.1", 80, "127.0.0.1", true},  // browsers leave out port 80
      {"::1", 8080, "[::1]:8080", true},
      {"::1", 8080, "localhost:8080", true},
      {"192.168.1.5", 8080, "192.168.1.5:8080", true},
      {"192.168.1.5", 8080, "localhost:8080", false},  // not bound to loopback
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " " + c.host);
    shell::AccessPolicy policy(std::string(64, '0'), c.listen, c.port);
    EXPECT_EQ(policy.host_allowed(c.host), c.allowed);
    EXPECT_EQ(policy.origin_allowed(std::string("http://") + c.host), c.allowed);
  }

  // These fail for their form, not their host: the policy compares the whole origin, so another
  // scheme or a mere trailing slash is enough to refuse it.
  shell::AccessPolicy policy(std::string(64, '0'), "127.0.0.1", 8080);
  for (const char* origin :
       {"null", "https://127.0.0.1:8080", "http://127.0.0.1:8080/", "kestrin://app", ""})
    EXPECT_FALSE(policy.origin_allowed(origin)) << origin;
}

TEST(AccessPolicy, TokensAreFreshAndMatchOnlyExactly) {
  auto token = shell::new_token();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 64u);
  EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*shell::new_token(), *token);

  shell::AccessPolicy policy(*token, "127.0.0.1", 8080);
  EXPECT_TRUE(policy.token_matches(*token));
  // The last character is sure to change: a token ending in 0 now ends in 1, and one ending in
  // anything else ends in 0. Length and first 63 characters stay equal, so a comparison that
  // stopped early would wrongly accept it.
  std::string last_differs = *token;
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  for (const std::string& wrong : {std::string(), token->substr(0, 63), *token + "0", last_differs})
    EXPECT_FALSE(policy.token_matches(wrong)) << wrong;
}

// The code of the one-time address: in a row, as a browser and others would present it.
TEST(OneTimeCode, OpensOnceAndOnlyInItsFirstMinute) {
  // Redeeming takes the current time as an argument, so the steps give times counted from this one
  // and the test never has to wait.
  const auto made = std::chrono::steady_clock::now();
  const std::string code(64, 'c');
  struct Step {
    const char* what;
    std::string presented;
    std::chrono::seconds after;
    bool opens;
  };
  const std::vector<Step> steps{
      {"another code", std::string(64, 'd'), 1s, false},
      {"the code cut short", code.substr(0, 63), 1s, false},
      {"the code, the first time", code, 59s, true},
      {"the code again", code, 59s, false},
  };
  // One object takes all the steps, so their order matters. The two wrong tries must not use the
  // code up, or the third step would fail. The fourth comes at the same 59 seconds as the third,
  // so it can be refused only because the code is spent, not because it is old.
  shell::OneTimeCode once(code, made);
  for (const auto& step : steps)
    EXPECT_EQ(once.redeem(step.presented, made + step.after), step.opens) << step.what;

  // A second object is needed because the first has been redeemed. The limit is exclusive: at
  // exactly kLifetime the right code is already too late.
  shell::OneTimeCode late(code, made);
  EXPECT_FALSE(late.redeem(code, made + shell::OneTimeCode::kLifetime));
}

TEST(IsLoopbackAddress, OnlyAddressesThatStayOnThisComputer) {
  for (const char* address : {"127.0.0.1", "127.0.0.2", "::1", "localhost", "LocalHost"})
    EXPECT_TRUE(shell::is_loopback_address(address)) << address;
  for (const char* address :
       {"192.168.1.10", "10.0.0.1", "::", "fe80::1", "128.0.0.1", "example.org"})
    EXPECT_FALSE(shell::is_loopback_address(address)) << address;
}

// The target matters for the application's own pages: they load in the same window and are refused
// a new one. Schemes are matched without regard to case, and the host must be "app" in full, so
// "application" is refused although it begins the same way.
TEST(RouteLink, PagesStayWebMailAndPhoneGoOutsideTheRestIsRefused) {
  struct Case {
    const char* uri;
    shell::LinkTarget target;
    shell::LinkRoute route;
  };
  const Case cases[] = {
      {"kestrin://app/index.html", shell::LinkTarget::same_window, shell::LinkRoute::load},
      {"kestrin://app/index.html#token=1", shell::LinkTarget::same_window, shell::LinkRoute::load},
      {"kestrin://app/index.html", shell::LinkTarget::new_window,
       shell::LinkRoute::refuse},  // one window only
      {"kestrin://other/index.html", shell::LinkTarget::same_window, shell::LinkRoute::refuse},
      {"kestrin://application/index.html", shell::LinkTarget::same_window,
       shell::LinkRoute::refuse},
      {"http://example.org/", shell::LinkTarget::same_window, shell::LinkRoute::open_outside},
      {"HTTPS://example.org/", shell::LinkTarget::new_window, shell::LinkRoute::open_outside},
      {"mailto:someone@example.org", shell::LinkTarget::same_window,
       shell::LinkRoute::open_outside},
      {"tel:+15551234", shell::LinkTarget::new_window, shell::LinkRoute::open_outside},
      {"file:///etc/passwd", shell::LinkTarget::same_window, shell::LinkRoute::refuse},
      {"javascript:alert(1)", shell::LinkTarget::same_window, shell::LinkRoute::refuse},
      {"about:blank", shell::LinkTarget::same_window, shell::LinkRoute::refuse},
      {"data:text/html,<p>x</p>", shell::LinkTarget::new_window, shell::LinkRoute::refuse},
      {"ftp://example.org/", shell::LinkTarget::same_window, shell::LinkRoute::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::route_link(c.uri, c.target), c.route) << c.uri;
}

TEST(ParsePageCall, NeedsACommandNameAndKeepsTheArgumentsAsSent) {
  auto call = shell::parse_page_call(R"({"command":"subtree","args":{"path":"/","depth":2}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "subtree");
  // A braced list made up of pairs that each begin with a string becomes a JSON object, here with
  // the keys path and depth.
  EXPECT_EQ(call->args, nlohmann::json({{"path", "/"}, {"depth", 2}}));

  auto bare = shell::parse_page_call(R"({"command":"rule_count"})");
  ASSERT_TRUE(bare);
  // Left-out arguments become an empty object, not null.
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Arguments that are not an object go on to the command table, which rejects them by name.
  auto odd = shell::parse_page_call(R"({"command":"rule_count","args":[1]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->args, nlohmann::json({1}));

  for (const char* bad : {"", "[]", "\"rule_count\"", R"({"args":{}})", R"({"command":7})"})
    EXPECT_FALSE(shell::parse_page_call(bad)) << bad;
}

TEST(CommandThread, RunsCommandsOneAtATimeInArrivalOrderOffTheCallersThread) {
  // Everything the command body captures by reference is declared before the CommandThread, so it
  // is destroyed after it.
  std::mutex mutex;
  std::vector<std::string> ran;
  std::set<std::thread::id> threads;
  int running = 0, most_at_once = 0;
  shell::CommandThread commands([&](std::string_view name, const nlohmann::json& args) {
    {
      // The lock is let go before the sleep. Held throughout, it would itself keep commands apart,
      // and most_at_once would be 1 even with several threads.
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      most_at_once = std::max(most_at_once, ++running);
    }
    // If commands ran side by side, "quick" would finish during this pause and come before "slow"
    // in ran.
    if (name == "slow") std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mutex);
    // The count goes down before the throw. Otherwise it would stay at 1 after "throws", and
    // "last" would raise most_at_once to 2.
    --running;
    if (name == "throws") throw std::runtime_error("broken body");
    ran.push_back(std::string(name));
    return commands::CommandReply{commands::CommandReply::Kind::ok, args, {}};
  });

  std::vector<std::future<commands::CommandReply>> replies;
  for (const char* name : {"slow", "quick", "throws", "last"}) {
    // A promise cannot be copied, and the callback runs after this turn of the loop may have
    // ended, so the callback shares ownership of it.
    auto promise = std::make_shared<std::promise<commands::CommandReply>>();
    replies.push_back(promise->get_future());
    commands.submit(name, {{"name", name}},
                    [promise](commands::CommandReply r) { promise->set_value(std::move(r)); });
  }
  // Once all four replies are in, the body has finished with the shared variables, so they are
  // read below without the lock. The time limit turns a lost reply into a failure instead of a
  // hang.
  for (auto& r : replies) ASSERT_EQ(r.wait_for(10s), std::future_status::ready);

  EXPECT_EQ(ran, (std::vector<std::string>{"slow", "quick", "last"}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_EQ(most_at_once, 1);

  // An exception from the body becomes a failed reply carrying its message, and the thread goes
  // on: "last" is still answered.
  auto thrown = replies[2].get();
  EXPECT_EQ(thrown.kind, commands::CommandReply::Kind::failed);
  EXPECT_NE(thrown.error.find("broken body"), std::string::npos);
  EXPECT_EQ(replies[3].get().value, nlohmann::ordered_json({{"name", "last"}}));
}

TEST(HeldEvents, KeepsTheNewestInOrderAndDrainsOnce) {
  struct Case {
    std::size_t sent;
    // This is 0 while everything fits, otherwise sent minus kMaxHeld. One event too many drops
    // number 0, so the oldest left is 1.
    std::size_t first_kept;  // the number of the oldest event still held
  };
  const Case cases[] = {
      {0, 0},
      {3, 0},
      {shell::HeldEvents::kMaxHeld, 0},
      {shell::HeldEvents::kMaxHeld + 1, 1},
      {shell::HeldEvents::kMaxHeld * 2 + 5, shell::HeldEvents::kMaxHeld + 5},
  };
  for (const auto& c : cases) {
    shell::HeldEvents held;
    for (std::size_t i = 0; i < c.sent; ++i) held.hold(std::to_string(i));
    std::vector<std::string> want;
    for (std::size_t i = c.first_kept; i < c.sent; ++i) want.push_back(std::to_string(i));
    const auto got = held.drain();
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), want) << c.sent;
    EXPECT_TRUE(held.drain().empty()) << c.sent;
  }

  // Clearing drops what is held but leaves the object ready to hold later events.
  shell::HeldEvents cleared;
  cleared.hold("before");
  cleared.clear();
  cleared.hold("after");
  EXPECT_EQ(cleared.drain(), std::deque<std::string>{"after"});
}

}  // namespace
}  // namespace kestrin
