#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
  int status;
  std::string output;  // standard output and error together
};

ProgramRun run_kestrin(const std::string& args) {
  const std::string command = std::string(KESTRIN_BINARY) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CommandLine, VersionAndHelp) {
  const ProgramRun version = run_kestrin("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "0.2.1\n");

  for (const char* args : {"--help", "-h", "scan --help"}) {
    const ProgramRun help = run_kestrin(args);
    EXPECT_EQ(help.status, 0) << args;
    EXPECT_NE(help.output.find("kestrin serve [--port N] [--listen ADDR] [--open]"),
              std::string::npos)
        << args;
    EXPECT_NE(help.output.find("kestrin scan PATH [--json] [--depth N] [--top N] [--export FILE]"),
              std::string::npos)
        << args;
  }
}

TEST(CommandLine, UnknownSubcommandOrOptionFails) {
  for (const char* args : {"frobnicate", "--frobnicate", "serve --port notanumber"}) {
    const ProgramRun r = run_kestrin(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.output.find("Usage:"), std::string::npos) << args;
  }
}

}  // namespace
