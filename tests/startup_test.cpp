#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/run_app.h"
#include "platform/home.h"

namespace kestrin {
namespace {

// Runs `body` in a forked child and returns its exit status; the child may change its user and
// environment without touching the test process.
template <class Fn>
int in_child(Fn body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(Startup, BuildsStateFromHomeAndTheRulesInForce) {
  setenv("HOME", "/home/someone", 1);
  auto state = app::prepare_app_state();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->map.home, "/home/someone");
  EXPECT_EQ((*state)->map.stored.read()->root, "/home/someone");
  EXPECT_EQ((*state)->map.rules.rule_count(),
            rules::compile_packs_in_force("/home/someone").value().rule_count());
  EXPECT_FALSE((*state)->map.stored.read()->tree.has_value());
  EXPECT_FALSE((*state)->scanning.load());
  EXPECT_EQ((*state)->counters.entries.load(), 0u);
}

TEST(Startup, HomeFallsBackToTheAccountDatabaseAndFailsWithout) {
  // Empty HOME: the account database answers for the user the test runs as.
  EXPECT_EQ(in_child([] {
              setenv("HOME", "", 1);
              auto home = platform::home_directory();
              return home && !home->empty() ? 0 : 1;
            }),
            0);
  // No HOME and a user id with no account: "home dir". Only root can take such an id.
  if (::geteuid() != 0) GTEST_SKIP() << "taking a user id without an account needs root";
  EXPECT_EQ(in_child([] {
              unsetenv("HOME");
              if (setgid(54321) != 0 || setuid(54321) != 0) return 2;
              auto state = app::prepare_app_state();
              return !state && state.error() == "home dir" ? 0 : 1;
            }),
            0);
}

TEST(Startup, BrokenPackStopsWithTheReadersError) {
  setenv("HOME", "/home/someone", 1);
  auto state = app::prepare_app_state("[[rule]]\npattern = \"~/x\"\n");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().rfind("rules pack must parse: ", 0), 0u) << state.error();
  EXPECT_NE(state.error().find("name"), std::string::npos) << state.error();
}

}  // namespace
}  // namespace kestrin
