// The kestrin program: parses the command line and hands over to the library.

#include <cstdlib>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/cli_scan.h"
#include "app/run_app.h"
#include "platform/home.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  kestrin                       the app window; where no display is available, browser mode "
    "instead\n"
    "  kestrin serve [--port N] [--listen ADDR] [--open]\n"
    "  kestrin scan PATH [--json] [--depth N] [--top N] [--export FILE]\n"
    "  kestrin --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Kestrin: the disk map that tells you what everything is — and what's safe to delete."};
  app.set_version_flag("--version", std::string(KESTRIN_VERSION));
  app.require_subcommand(0, 1);

  kestrin::app::RunOptions run_options;
  auto* serve = app.add_subcommand("serve", "Browser mode on the loopback address");
  serve->add_option("--port", run_options.port, "TCP port (default: any free port)");
  serve->add_option("--listen", run_options.listen_address, "address to listen on");
  serve->add_flag("--open", run_options.open_browser, "open the page in the default browser");

  kestrin::app::CliScanOptions scan_options;
  std::string export_path;
  auto* scan = app.add_subcommand("scan", "Scan a folder and print what uses the space");
  scan->add_option("PATH", scan_options.path, "folder to scan")->required();
  scan->add_flag("--json", scan_options.json, "print one JSON object instead of the report");
  scan->add_option("--depth", scan_options.depth,
                   "levels of largest items below the folder (at most 3)");
  scan->add_option("--top", scan_options.top, "largest items shown per level (at most 64)");
  scan->add_option("--export", export_path,
                   "write the tree in ncdu's JSON format ('-': standard output)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --version
    std::cerr << "kestrin: " << e.what() << "\n" << kUsage;
    return EXIT_FAILURE;
  }

  if (scan->parsed()) {
    if (scan->count("--export") > 0) scan_options.export_path = export_path;
    auto home = kestrin::platform::home_directory();
    if (!home) {
      std::cerr << "home dir\n";
      return EXIT_FAILURE;
    }
    scan_options.home = std::move(*home);
    return kestrin::app::cli_scan(scan_options, std::cout, std::cerr);
  }
  if (serve->parsed()) run_options.mode = kestrin::app::RunOptions::Mode::serve;
  return kestrin::app::run_app(run_options);
}
