#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/app.h"
#include "support/shell.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin {
namespace {

using test::TempTree;

// The script is a single argument, so only the shell splits or expands it. "sh" is a bare name and
// is looked up in the PATH of the environment passed along with it.
std::vector<std::string> sh(std::string script) { return {"sh", "-c", std::move(script)}; }

// An executable script named `name` in `dir`.
void write_script(const TempTree& dir, const std::string& name, const std::string& body) {
  // The interpreter line has to be the very first bytes of the file for the system to run it as a
  // script.
  const std::string p = dir.file_text(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
}

// A nonzero exit is not an error of the call: the result is ok and carries the code, and only
// succeeded() turns false.
TEST(RunProgram, KeepsOutputAndErrorApartAndReportsTheExit) {
  const auto result =
      platform::run_program(sh("echo out; echo err >&2; exit 3"), platform::current_environment());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, "out\n");
  EXPECT_EQ(result->err, "err\n");
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(result->succeeded());
}

TEST(RunProgram, DrainsBothPipesOfAChattyProgramAndKeepsTheirEnds) {
  // Far more than a pipe holds, on both streams: waiting on one pipe only would stall the child.
  const auto result = platform::run_program(sh("seq 1 400000 >&2; seq 1 500000; printf end >&2"),
                                            platform::current_environment());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->succeeded());
  std::string out;
  for (int i = 1; i <= 500000; ++i) out += std::to_string(i) + "\n";
  std::string err;
  for (int i = 1; i <= 400000; ++i) err += std::to_string(i) + "\n";
  err += "end";
  constexpr std::size_t kKept = platform::kKeptHead + platform::kKeptTail;
  EXPECT_EQ(result->out,
            out.substr(0, platform::kKeptHead) + out.substr(out.size() - platform::kKeptTail));
  EXPECT_EQ(result->out_dropped, out.size() - kKept);
  EXPECT_EQ(result->err,
            err.substr(0, platform::kKeptHead) + err.substr(err.size() - platform::kKeptTail));
  EXPECT_EQ(result->err_dropped, err.size() - kKept);
}

// What a stream keeps, with small bounds, for sizes around them and for writes of every size: the
// first `head` bytes and the last `tail`, or all of it when it is no longer than both.
TEST(KeptOutput, KeepsTheFirstAndTheLastBytesAndCountsTheRest) {
  constexpr std::size_t kHead = 8;
  constexpr std::size_t kTail = 5;
  std::string written;
  for (std::size_t i = 0; i < 200; ++i) written.push_back(static_cast<char>('!' + i % 90));
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 12, 13, 14, 17, 18, 19, 23, 24, 100, 200};
  for (const std::size_t size : sizes) {
    const std::string_view all = std::string_view(written).substr(0, size);
    const bool whole = size <= kHead + kTail;
    const std::string expected =
        whole ? std::string(all)
              : std::string(all.substr(0, kHead)) + std::string(all.substr(size - kTail));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{6}, size + 1}) {
      platform::KeptOutput kept(kHead, kTail);
      for (std::size_t at = 0; at < size; at += piece) kept.append(all.substr(at, piece));
      EXPECT_EQ(kept.text(), expected) << size << " bytes in pieces of " << piece;
      EXPECT_EQ(kept.dropped(), whole ? 0 : size - kHead - kTail)
          << size << " bytes in pieces of " << piece;
    }
  }
  platform::KeptOutput nothing_kept(0, 0);
  nothing_kept.append("abc");
  nothing_kept.append("de");
  EXPECT_EQ(nothing_kept.text(), "");
  EXPECT_EQ(nothing_kept.dropped(), 5u);
}

// Without arguments cat copies its input until the end, so it returns at once only if its input is
// empty. With an inherited terminal it would wait for someone to type.
TEST(RunProgram, GivesTheProgramNoInput) {
  const auto result =
      platform::run_program(std::vector<std::string>{"cat"}, platform::current_environment());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, "");
  EXPECT_TRUE(result->succeeded());
}

// In the script $$ is the shell's own pid, so the program that was started dies by the signal and
// has no exit code to report.
TEST(RunProgram, ReportsAKillingSignalAsNotExited) {
  const auto result = platform::run_program(sh("kill -9 $$"), platform::current_environment());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->exited);
  EXPECT_FALSE(result->succeeded());
}

TEST(RunProgram, PassesExactlyTheGivenEnvironmentAndSearchesItsPath) {
  TempTree bin;
  write_script(bin, "kestrin-probe", "echo \"$KESTRIN_PROBE\"; env | sort");
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin:" + bin.root(),
                                        "KESTRIN_PROBE=one two"};
  const auto result = platform::run_program(std::vector<std::string>{"kestrin-probe"}, env);
  ASSERT_TRUE(result.ok()) << result.error();
  // sh adds PWD (and may add SHLVL, _) of its own; everything else must be what was given.
  EXPECT_EQ(result->out.substr(0, result->out.find('\n')), "one two");
  EXPECT_NE(result->out.find("KESTRIN_PROBE=one two\n"), std::string::npos);
  EXPECT_EQ(result->out.find("HOME="), std::string::npos);

  // The program is looked up in the given PATH, not in this process's.
  const auto missing = platform::run_program(std::vector<std::string>{"kestrin-probe"},
                                             platform::current_environment());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "It does not exist (No such file or directory, os error 2)");
}

TEST(RunProgram, FailsWithTheSystemsDescriptionWhenItCannotStart) {
  TempTree bin;
  bin.file("not-executable", 10);
  const std::vector<std::string> env = {"PATH=" + bin.root()};
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"no-such-program-kestrin"}, "It does not exist (No such file or directory, os error 2)"},
      {{"not-executable"},
       "Your account is not allowed to open it (Permission denied, os error 13)"},
      {{bin / "absent"}, "It does not exist (No such file or directory, os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = platform::run_program(c.argv, env);
    ASSERT_FALSE(result.ok()) << c.argv[0];
    EXPECT_EQ(result.error(), c.message) << c.argv[0];
  }
}

// What a process's state letter is ('Z' for a zombie); none once it is gone.
std::optional<char> process_state(const std::string& pid) {
  // If the process is gone the file cannot be opened, the text stays empty, and the search below
  // finds nothing.
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold spaces or ")", so the last ")" is
  // the one that ends it. In "12 (a) b) S 1" the state is two characters after that.
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 2 >= stat.size()) return std::nullopt;
  return stat[after_name + 2];
}

// A killed process stays listed as a zombie until its parent collects it. The test has no say in
// when that happens, so a zombie counts as gone.
bool gone(const std::string& pid) {
  const auto state = process_state(pid);
  return !state || *state == 'Z';
}

// Runs on another thread and gives up after a minute, so that a wait that never ends fails the
// test instead of hanging it.
template <class F>
std::optional<Result<platform::ProcessOutput>> run_guarded(F run) {
  // The async policy is needed: a deferred call would not start until someone asks for its result,
  // and wait_for would never report it ready.
  auto pending = std::async(std::launch::async, std::move(run));
  if (pending.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    pending.wait();  // the guard failed; still wait, for the sake of the thread
    return std::nullopt;
  }
  return pending.get();
}

// The program's background child writes its pid to `pid_file` and lives on; the program itself
// waits for it unless `exit_at_once`.
std::vector<std::string> leaves_a_child(const std::string& pid_file, bool exit_at_once) {
  // $! is the pid of the sleep, which inherits the shell's stdout and stderr and so keeps both
  // pipes open after the shell exits. The path is put in single quotes and must not contain one
  // itself.
  return sh("sleep 60 & echo $! > '" + pid_file + "'; echo started; " +
            (exit_at_once ? std::string("exit 0") : std::string("wait")));
}

TEST(RunProgram, EndsTheWholeGroupPastItsTimeLimitOrWhenStopped) {
  enum class How { time_limit, stopper, stopped_before_start };
  for (const How how : {How::time_limit, How::stopper, How::stopped_before_start}) {
    TempTree dir;
    const std::string pid_file = dir / "child";
    platform::ProcessStopper stopper;
    platform::RunLimits limits;
    // The limits keep a pointer, so the stopper is declared outside the run and lives longer than
    // it.
    limits.stopper = &stopper;
    // Long enough for the shell to start its child on a loaded machine.
    if (how == How::time_limit) limits.time_limit = std::chrono::seconds(2);
    // A stop that comes before the run must not be forgotten: the run below still has to report
    // itself as stopped.
    if (how == How::stopped_before_start) stopper.stop();
    // run_program blocks its caller, so the stop in the middle of a run has to come from a second
    // thread.
    std::thread stopping;
    if (how == How::stopper)
      stopping = std::thread([&] {
        test::eventually([&] { return std::filesystem::exists(pid_file); },
                         std::chrono::seconds(30));
        stopper.stop();
      });
    const auto result = run_guarded([&] {
      return platform::run_program(leaves_a_child(pid_file, false), platform::current_environment(),
                                   limits);
    });
    // This comes before the first ASSERT, which returns on failure: destroying a thread that is
    // still joinable would end the whole test program.
    if (stopping.joinable()) stopping.join();
    ASSERT_TRUE(result) << "still waiting after a minute";
    // Ending a run early is not an error of the call either; the two flags checked below say which
    // of the reasons it was.
    ASSERT_TRUE(result->ok()) << result->error();
    const auto& out = result->value();
    EXPECT_FALSE(out.exited);
    EXPECT_EQ(out.timed_out, how == How::time_limit);
    EXPECT_EQ(out.stopped, how != How::time_limit);
    // A run stopped before its start need not have got as far as writing the pid file, so there
    // may be no child to look for.
    if (how != How::stopped_before_start) {
      std::string child = test::read_file(pid_file).value_or("");
      // Cuts the newline that echo added: for "123\n" the last other character is at 2, so erasing
      // starts at 3. For an empty text npos + 1 wraps to 0, which erases nothing.
      child.erase(child.find_last_not_of('\n') + 1);
      ASSERT_FALSE(child.empty());
      // The kill is sent before the wait ends; the child may take a moment to act on it.
      EXPECT_TRUE(test::eventually([&] { return gone(child); }, std::chrono::seconds(30)))
          << "the child " << child << " outlived its group";
    }
  }
}

// The sleeping child holds the write ends of the pipes, so end of file does not come when the
// shell exits. The return has to depend on the program's own end, and what it wrote before that
// must still be there.
TEST(RunProgram, ReturnsWhenTheProgramEndsThoughItsChildKeepsTheOutputOpen) {
  TempTree dir;
  const std::string pid_file = dir / "child";
  const auto result = run_guarded([&] {
    return platform::run_program(leaves_a_child(pid_file, true), platform::current_environment());
  });
  ASSERT_TRUE(result) << "waited for the child that holds the pipes";
  ASSERT_TRUE(result->ok()) << result->error();
  EXPECT_TRUE(result->value().succeeded());
  EXPECT_EQ(result->value().out, "started\n");
  std::string child = test::read_file(pid_file).value_or("");
  child.erase(child.find_last_not_of('\n') + 1);
  // Nothing else here ends the sleep. The check for an empty text is needed because std::stoi
  // throws on one.
  if (!child.empty()) ::kill(std::stoi(child), SIGKILL);
}

TEST(RunProgram, StartsInTheWorkingFolderItIsGiven) {
  platform::RunLimits limits;
  limits.working_dir = "/";
  const auto result = platform::run_program(std::vector<std::string>{"pwd"},
                                            platform::current_environment(), limits);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, "/\n");
  // The program itself can be found, as the run above shows, so this failure comes from the
  // folder.
  limits.working_dir = "/no/such/folder";
  EXPECT_FALSE(platform::run_program(std::vector<std::string>{"pwd"},
                                     platform::current_environment(), limits)
                   .ok());
}

TEST(StartProgram, StartsWithoutWaitingAndReportsWhatCannotStart) {
  TempTree dir;
  const std::string marker = dir / "marker";
  // The program waits for a file that only appears after start_program has returned.
  const std::string go = dir / "go";
  ASSERT_TRUE(platform::start_program(
                  sh("while [ ! -e '" + go + "' ]; do sleep 0.01; done; touch '" + marker + "'"),
                  platform::current_environment())
                  .ok());
  EXPECT_FALSE(std::filesystem::exists(marker));
  dir.file("go", 0);
  for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));

  const auto missing = platform::start_program(std::vector<std::string>{"no-such-program-kestrin"},
                                               platform::current_environment());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "It does not exist (No such file or directory, os error 2)");
}

TEST(Environment, SetsOneVariableAndKeepsTheRest) {
  ::setenv("KESTRIN_TEST_VAR", "old", 1);
  // Taken while the variable is still set to "old", so this covers replacing an entry; the second
  // call below covers adding one.
  const auto env = platform::environment_with("KESTRIN_TEST_VAR", "new");
  ::unsetenv("KESTRIN_TEST_VAR");
  EXPECT_EQ(std::count(env.begin(), env.end(), "KESTRIN_TEST_VAR=new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "KESTRIN_TEST_VAR=old"), 0);
  // With n variables left after the unset, the list was made from n + 1, and replacing keeps it at
  // that. Appending without removing the old entry would give n + 2.
  EXPECT_EQ(env.size(),
            platform::current_environment().size() + 1);  // the variable was unset since

  const auto added = platform::environment_with("KESTRIN_TEST_OTHER", "x=y");
  // A new variable goes to the end of the list. Only the first "=" separates name from value, so
  // the value may hold more of them.
  EXPECT_EQ(added.back(), "KESTRIN_TEST_OTHER=x=y");
}

// Plain words first, then the system's own text and the number in parentheses.
TEST(OsErrorMessage, SaysItPlainlyThenNamesTheErrorAndItsNumber) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "It does not exist (No such file or directory, os error 2)"},
      {EACCES, "Your account is not allowed to open it (Permission denied, os error 13)"},
      {EPERM, "Your account is not allowed to open it (Operation not permitted, os error 1)"},
      {ENOSPC, "The disk is full (No space left on device, os error 28)"},
      // A number without words of its own still gets a plain start.
      {EOWNERDEAD, "The system refused (Owner died, os error 130)"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(platform::error_text(err), text) << err;
  EXPECT_EQ(platform::error_text("That folder does not exist", ENOENT),
            "That folder does not exist (No such file or directory, os error 2)");
}

}  // namespace
}  // namespace kestrin
