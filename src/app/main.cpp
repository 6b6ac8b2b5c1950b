// The kestrin program: parses the command line and hands over to the library. Built twice: as
// `kestrin` with KESTRIN_TERMINAL_ONLY, which runs the terminal commands itself and becomes
// kestrin-app for the rest, and as kestrin-app, which runs them all.

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/cli_history.h"
#include "app/cli_scan.h"
#include "app/programs.h"
#include "app/run_app.h"
#include "history/history.h"
#include "platform/home.h"

#ifdef KESTRIN_TEST_HOOKS
#include <fcntl.h>
#include <unistd.h>

#include "commands/scan_job.h"
#endif

namespace {

// Printed on standard output for --help and on standard error after a bad command line. The
// descriptions given to CLI11 in main do not appear in it, so a new option has to be added here as
// well.
constexpr const char* kUsage =
    "Usage:\n"
    "  kestrin [PATH] [--home] [--free] [--no-history]\n"
    "                                the app window (where no display is available, browser "
    "mode\n"
    "                                instead), scanning the folder or opening the scan file PATH,\n"
    "                                or the home folder (--home), and then showing what can be\n"
    "                                freed (--free, of the home folder without a PATH)\n"
    "  kestrin serve [--port N] [--listen ADDR] [--open] [--no-history]\n"
    "  kestrin scan PATH [--json] [--depth N] [--top N] [--export FILE] [--reclaimable] "
    "[--no-history] [--compare [ID|last]]\n"
    "  kestrin history [PATH]        the stored scans, newest first\n"
    "  kestrin view FILE [--keep-in-history] [--no-history]\n"
    "                                the app on a scan file (ncdu's JSON format, plain or gzip)\n"
    "  kestrin --help | --version\n";

#ifdef KESTRIN_TEST_HOOKS
// Test builds only (the kestrin-testing program): while the FIFO named by KESTRIN_TEST_HOLD_SCAN
// exists, a scan job that has finished scanning waits until something is written to it and
// closed, then removes it. A test can so press "Stop scan" while the job is surely still running.
void hold_scans_for_testing() {
  const char* fifo = std::getenv("KESTRIN_TEST_HOLD_SCAN");
  if (fifo == nullptr || *fifo == '\0') return;
  // The path is copied into the closure, which runs long after this function has returned.
  kestrin::commands::set_scan_job_pause_for_testing([path = std::string(fifo)] {
    // Without the FIFO a scan job goes straight on. As the hook removes the FIFO after one wait,
    // each FIFO holds back one job, and later jobs run freely until a test makes another.
    if (::access(path.c_str(), F_OK) != 0) return;
    // Opening a FIFO for reading blocks until a writer opens it, and this is where the job first
    // waits. The read loop then discards what arrives until read returns 0, once the last writer
    // has closed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
    ::unlink(path.c_str());
  });
}
#endif

// The home folder; none, said on standard error, when there is none.
std::optional<std::string> home_folder() {
  auto home = kestrin::platform::home_directory();
  if (home) return std::move(*home);
  std::cerr << "kestrin: cannot find the home folder: HOME is not set and the account has none\n";
  return std::nullopt;
}

}  // namespace

// Binds options to locals, parses, then takes the commands in turn: scan and history finish here
// in either build, while serve, view and a plain start go on to the app. In the terminal-only
// build run_options is filled and checked but then dropped, because kestrin-app parses the same
// command line again. Both builds must therefore accept the same options.
int main(int argc, char** argv) {
#ifdef KESTRIN_TEST_HOOKS
  // Set before anything can start a scan job, so that the first one already meets the pause.
  hold_scans_for_testing();
#endif
  CLI::App app{
      "Kestrin: the disk map that tells you what everything is — and what's safe to delete."};
  app.set_version_flag("--version", std::string(KESTRIN_VERSION));
  // At most one subcommand; with none, the options bound directly to `app` describe what the
  // window opens.
  app.require_subcommand(0, 1);

  kestrin::app::RunOptions run_options;
  // One variable behind the flag of the program itself and of serve, scan and view, so it works
  // before or after the subcommand's name.
  bool no_history = false;
  constexpr const char* kNoHistory = "store nothing in the history of scans and cleans";
  app.add_flag("--no-history", no_history, kNoHistory);
  std::string start_path;
  bool start_home = false;
  bool start_free = false;
  app.add_option("PATH", start_path, "folder to scan, or scan file to open, in the app");
  app.add_flag("--home", start_home, "scan the home folder in the app");
  app.add_flag("--free", start_free,
               "then show what can be freed (in the home folder without PATH)");
  auto* serve = app.add_subcommand("serve", "Browser mode on the loopback address");
  serve->add_flag("--no-history", no_history, kNoHistory);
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
  scan->add_flag(
      "--reclaimable", scan_options.reclaimable,
      "list what can be freed (rule-named, safe or caution) instead of the largest items");
  scan->add_flag("--no-history", no_history, kNoHistory);

  // Stays empty when --compare comes without a value, which expected(0, 1) permits. Whether the
  // option was given at all is asked of CLI11 by count, after parsing.
  std::string compare_with;
  scan->add_option("--compare", compare_with,
                   "then what grew since a stored scan of the folder: its ID (kestrin history "
                   "lists them) or last, the newest (the default)")
      ->expected(0, 1);

  std::optional<std::string> history_path;
  auto* history = app.add_subcommand("history", "List the stored scans, newest first");
  history->add_option("PATH", history_path, "only the scans of this folder");

  std::string view_file;
  auto* view = app.add_subcommand(
      "view", "Open a scan file (ncdu's JSON export, plain or gzip) in the app, to look at only");
  view->add_option("FILE", view_file,
                   "the scan file, as written by kestrin scan --export, "
                   "ncdu -o or gdu -o")
      ->required();
  view->add_flag("--keep-in-history", run_options.keep_in_history,
                 "store the file's scan in the history, as a scan of its folder");
  view->add_flag("--no-history", no_history, kNoHistory);

  try {
    // CLI11 reports --help and --version by throwing, as it does errors. CallForHelp derives from
    // ParseError, so its handler has to come first.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --version
    std::cerr << "kestrin: " << e.what() << "\n" << kUsage;
    return EXIT_FAILURE;
  }

  // The flag reaches the app through run_options and the terminal scan through
  // scan_options.history below; both have to be set from it.
  if (no_history) run_options.history = kestrin::app::HistoryUse::off;
  if (scan->parsed()) {
    // Left unset without --export, since cli_scan takes any value present as a request to export.
    if (scan->count("--export") > 0) scan_options.export_path = export_path;
    scan_options.history = !no_history;
    // "--compare 12" passes on "12" and a bare "--compare" passes on "last"; without the option
    // `compare` stays unset and nothing is compared.
    if (scan->count("--compare") > 0)
      scan_options.compare = compare_with.empty() ? std::string("last") : compare_with;
    // Needed even when another folder is scanned, as the rules are compiled against the home
    // folder.
    auto home = home_folder();
    if (!home) return EXIT_FAILURE;
    scan_options.home = std::move(*home);
    return kestrin::app::cli_scan(scan_options, std::cout, std::cerr);
  }
  if (history->parsed()) {
    kestrin::history::History stored = kestrin::history::History::open_default();
    return kestrin::app::cli_history(stored, history_path, std::cout, std::cerr);
  }
  if (serve->parsed()) run_options.mode = kestrin::app::RunOptions::Mode::serve;
  if (view->parsed()) {
    // Said here, before any window opens: the page would only show the same error later.
    struct stat st {};
    // stat follows symbolic links, so a link to a scan file is accepted, and a dangling one is
    // reported like a missing file.
    if (::stat(view_file.c_str(), &st) != 0) {
      std::cerr << "kestrin view: " << view_file << ": " << std::strerror(errno) << "\n";
      return EXIT_FAILURE;
    }
    if (!S_ISREG(st.st_mode)) {
      std::cerr << "kestrin view: " << view_file << ": not a scan file\n";
      return EXIT_FAILURE;
    }
    run_options.open_path = view_file;
  }
  // A PATH wins over --home and --free as the place to open: "kestrin /data --free" opens /data,
  // while "kestrin --free" opens the home folder. With none of them, open_path keeps what view
  // set, if anything.
  if (!start_path.empty()) {
    struct stat st {};
    if (::stat(start_path.c_str(), &st) != 0) {
      // Most often a mistyped command rather than a path: the usage says what there is.
      std::cerr << "kestrin: " << start_path << ": " << std::strerror(errno) << "\n" << kUsage;
      return EXIT_FAILURE;
    }
    // Either kind goes into the same open_path; only sockets, devices and the like are refused
    // here.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      std::cerr << "kestrin: " << start_path << ": neither a folder nor a scan file\n";
      return EXIT_FAILURE;
    }
    run_options.open_path = start_path;
  } else if (start_home || start_free) {
    auto home = home_folder();
    if (!home) return EXIT_FAILURE;
    run_options.open_path = std::move(*home);
  }
  // Applied apart from the choice of folder above, so --free selects this view with a PATH as well
  // as without.
  if (start_free) run_options.view = kestrin::shell::StartView::free;
#ifdef KESTRIN_TERMINAL_ONLY
  // The page is shown by kestrin-app, which this process becomes with the same command line.
  return kestrin::app::become_program(kestrin::app::kAppProgram, argc, argv);
#else
  return kestrin::app::run_app(run_options);
#endif
}
