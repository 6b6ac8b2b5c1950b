#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "lib/scan_command.h"

namespace {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Kestrin: what uses the space on your disk"};
  app.set_version_flag("--version", KESTRIN_VERSION);

  kestrin::ScanOptions scan;
  std::string export_path;
  CLI::App* scan_cmd = app.add_subcommand("scan", "Scan a folder and report on the terminal");
  scan_cmd->add_option("PATH", scan.path, "Folder to scan")->required();
  scan_cmd->add_flag("--json", scan.json, "Print one JSON object instead of the text report");
  scan_cmd->add_option("--depth", scan.depth, "Levels of the largest items below the folder (at most 3)")
      ->capture_default_str();
  scan_cmd->add_option("--top", scan.top, "Largest items shown per level (at most 64)")
      ->capture_default_str();
  scan_cmd->add_option("--export", export_path, "Write the tree in ncdu's JSON format ('-': standard output)");

  CLI11_PARSE(app, argc, argv);
  if (scan_cmd->parsed()) {
    if (scan_cmd->count("--export") > 0) scan.export_path = export_path;
    scan.home = home_folder();
    if (scan.home.empty()) {
      std::cerr << "home dir\n";
      return 1;
    }
    return kestrin::scan_command(scan, std::cout, std::cerr);
  }
  std::cout << app.help();
  return 0;
}
