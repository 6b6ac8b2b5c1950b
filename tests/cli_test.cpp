/*
 * Runs the built program as a child process and checks its exit status and printed text for the
 * version, help and wrong usage. Both tests start it through run_kestrin, and shown turns the
 * arguments into text for failure messages.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.h"

namespace {

using Args = std::vector<std::string>;

// The program with `args`, without a shell between (the build folder may hold any character).
kestrin::test::Ran run_kestrin(const Args& args) {
  // The program's path leads the vector, so callers pass just the arguments after it.
  Args argv = {KESTRIN_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return kestrin::test::run(argv);
}

std::string shown(const Args& args) {
  std::string text;
  // The space is added once text is non-empty, so {"scan", "--help"} gives "scan --help".
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(CommandLine, VersionAndHelp) {
  const auto version = run_kestrin({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.2.1\n");

  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"scan", "--help"}}) {
    const auto help = run_kestrin(args);
    EXPECT_EQ(help.status, 0) << shown(args);
    EXPECT_NE(help.out.find("kestrin serve [--port N] [--listen ADDR] [--open]"), std::string::npos)
        << shown(args);
    EXPECT_NE(help.out.find("kestrin scan PATH [--json] [--depth N] [--top N] [--export FILE]"),
              std::string::npos)
        << shown(args);
  }
}

TEST(CommandLine, UnknownSubcommandOrOptionFails) {
  for (const Args& args :
       {Args{"frobnicate"}, Args{"--frobnicate"}, Args{"serve", "--port", "notanumber"}}) {
    const auto r = run_kestrin(args);
    EXPECT_NE(r.status, 0) << shown(args);
    // The two streams are joined, so the usage text may arrive on either one.
    EXPECT_NE((r.out + r.err).find("Usage:"), std::string::npos) << shown(args);
  }
}

}  // namespace
