// The real program's window under a private X server: its size and minimum size, its title, the
// command bridge and the events as the page sees them, and where links go.

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rules/rules.h"
#include "support/shell.h"
#include "support/support.h"

namespace kestrin::test {
namespace {

using nlohmann::json;

// What the test page posts: {"kind": ..., "data": ...}, kept in arrival order.
class ReportSink {
 public:
  ReportSink() {
    server_.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Access-Control-Allow-Origin", "*");
      auto report = json::parse(req.body, nullptr, false);
      if (report.is_discarded()) return;
      {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
      }
      arrived_.notify_all();
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ReportSink() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }

  // The data of the first report of this kind that arrives after report number `after`.
  std::optional<json> wait_for(const std::string& kind, std::chrono::seconds timeout,
                               std::size_t after = 0) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    arrived_.wait_for(lock, timeout, [&] {
      for (std::size_t i = after; i < reports_.size(); ++i)
        if (reports_[i]["kind"] == kind || reports_[i]["kind"] == "failed")
          return found = reports_[i], true;
      return false;
    });
    if (found && (*found)["kind"] == "failed")
      ADD_FAILURE() << "the test page failed: " << (*found)["data"];
    return found ? std::optional<json>((*found)["data"]) : std::nullopt;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json> reports_;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay; }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(display_->ok());
    runtime_ = dir_.dir("run", 0700);
    home_ = dir_.dir("home");
    fill_tree(home_ + "/tree", 4, 20, 4096);
    opened_ = dir_ / "opened.txt";
    install_recording_opener(home_, opened_);
  }

  // The program in a session bus of its own (so nothing it starts outlives the test).
  void start(const std::map<std::string, std::string>& extra = {},
             const std::string& program = KESTRIN_BINARY,
             const std::vector<std::string>& args = {}) {
    std::map<std::string, std::string> env{
        {"DISPLAY", display_->name()},
        {"HOME", home_},
        {"XDG_RUNTIME_DIR", runtime_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"XDG_DATA_HOME", home_ + "/.local/share"},
        {"XDG_CACHE_HOME", home_ + "/.cache"},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"NO_AT_BRIDGE", "1"},
    };
    env.insert(extra.begin(), extra.end());
    std::vector<std::string> argv{"dbus-run-session", "--", program};
    argv.insert(argv.end(), args.begin(), args.end());
    kestrin_.emplace(argv, env,
                     std::vector<std::string>{"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
                     dir_ / "stdout.txt", dir_ / "stderr.txt");
  }

  // Starts the program on the test page, with its reports going to `sink`.
  void start_on_test_page(ReportSink& sink) {
    std::string page = file_text(std::string(KESTRIN_SOURCE_DIR) + "/tests/window_test_page.html");
    page = std::regex_replace(page, std::regex("@SINK_PORT@"), std::to_string(sink.port()));
    const std::string page_path = dir_ / "test_page.html";
    std::ofstream(page_path) << page;
    start({{"KESTRIN_TEST_PAGE", page_path}}, KESTRIN_TESTING_WINDOW_BINARY);
  }

  // The test page's window once the page has exercised the bridge; 0 (a failure) when not.
  unsigned long open_test_page(ReportSink& sink) {
    start_on_test_page(sink);
    const unsigned long window = wait_for_window();
    if (window == 0) return 0;
    const bool reported = sink.wait_for("bridge", 90s).has_value();
    EXPECT_TRUE(reported) << file_text(dir_ / "stderr.txt");
    return reported ? window : 0;
  }

  unsigned long wait_for_window() {
    unsigned long window = 0;
    eventually([&] { return (window = display_->find_window("Kestrin")) != 0; }, 30s);
    EXPECT_NE(window, 0u) << "no window named Kestrin appeared; stderr:\n"
                          << file_text(dir_ / "stderr.txt");
    return window;
  }

  static VirtualDisplay* display_;
  test::TempTree dir_;
  std::string home_, runtime_, opened_;
  std::optional<ChildProcess> kestrin_;
};

VirtualDisplay* WindowTest::display_ = nullptr;

// The test page hook is compiled only into the window program the tests build for themselves.
TEST(WindowProgram, TheShippedOneHasNoTestHooks) {
  const std::string shipped = file_text(std::string(KESTRIN_BUILD_DIR) + "/kestrin-window");
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(shipped.find("KESTRIN_TEST_PAGE"), std::string::npos);
  EXPECT_NE(file_text(KESTRIN_TESTING_WINDOW_BINARY).find("KESTRIN_TEST_PAGE"), std::string::npos);
}

TEST_F(WindowTest, OpensAtItsSizeKeepsItsMinimumShowsThePageAndQuitsWhenClosed) {
  start();
  unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u);

  auto size = display_->size(window);
  EXPECT_EQ(size.width, 1100);
  EXPECT_EQ(size.height, 760);

  // The page paints: the embedded page loaded and its script drew the first screen.
  EXPECT_TRUE(eventually([&] { return display_->colour_count(window) > 16; }, 30s))
      << "the window stays blank";
  std::this_thread::sleep_for(1s);  // let the first answers of the back end reach the screen
  // The page's own title is "kestrin"; the window keeps its own.
  EXPECT_EQ(display_->title(window), "Kestrin");
  std::string screenshot = std::string(KESTRIN_BUILD_DIR) + "/window.png";
  EXPECT_TRUE(display_->save_png(window, screenshot)) << screenshot;

  display_->resize(window, 600, 400);
  std::this_thread::sleep_for(1s);  // time for the window to answer the request
  EXPECT_TRUE(eventually(
      [&] {
        size = display_->size(window);
        return size.width >= 880 && size.height >= 600;
      },
      5s))
      << "asked for 600x400, the window is " << size.width << "x" << size.height;

  display_->request_close(window);
  EXPECT_EQ(kestrin_->wait_for_exit(15s), std::optional<int>(0)) << file_text(dir_ / "stderr.txt");
}

TEST_F(WindowTest, PageReachesTheBackEndThroughTheBridgeAndGetsTheEvents) {
  ReportSink sink;
  start_on_test_page(sink);
  unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u);

  auto results = sink.wait_for("bridge", 90s);
  ASSERT_TRUE(results) << "the test page did not report; stderr:\n"
                       << file_text(dir_ / "stderr.txt");
  const json& r = *results;
  EXPECT_EQ(r["home"], home_);
  EXPECT_EQ(r["rule_count"],
            json({{"ok", rules::compile_packs_in_force(home_).value().rule_count()}}));
  EXPECT_EQ(r["subtree"], json({{"err", "no scan yet"}}));
  EXPECT_EQ(r["order"], json({"list_folders", "rule_count"}))
      << "commands ran out of arrival order";
  EXPECT_EQ(r["own_page"], json({{"status", 200}, {"type", "text/html; charset=utf-8"}}));
  EXPECT_EQ(r["missing_status"], 404);

  for (const char* key : {"unknown", "mistyped"}) {
    ASSERT_TRUE(r[key].contains("err")) << key << ": " << r[key];
    EXPECT_FALSE(r[key].contains("ok")) << key;
  }
  EXPECT_NE(r["unknown"]["err"].get<std::string>().find("no_such_command"), std::string::npos)
      << r["unknown"];
  EXPECT_NE(r["mistyped"]["err"].get<std::string>().find("path"), std::string::npos)
      << r["mistyped"];
  EXPECT_NE(r["mistyped"]["err"].get<std::string>().find("subtree"), std::string::npos)
      << r["mistyped"];

  EXPECT_EQ(r["start_scan"], json({{"ok", nullptr}}));
  // What the history says after a scan comes from a thread of its own (history_jobs_test).
  json events = json::array();
  for (const json& e : r["events"])
    if (!e["name"].get<std::string>().starts_with("history-")) events.push_back(e);
  ASSERT_GE(events.size(), 2u) << events;
  EXPECT_EQ(events.front()["name"], "scan-progress") << events;
  EXPECT_EQ(events.back(), json({{"name", "scan-done"}, {"payload", home_ + "/tree"}})) << events;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["name"], "scan-progress") << events;
    EXPECT_TRUE(events[i]["payload"].contains("entries") && events[i]["payload"].contains("errors"))
        << events[i];
  }

  // Records reach the page with their keys in their documented order, the clean's outcome too.
  const json& keys = r["keys"];
  EXPECT_EQ(keys["disk_stats"],
            json({"total", "free", "used", "volume_top", "shares_blocks", "unseen"}));
  EXPECT_EQ(keys["subtree"], json(test::view_keys()));
  EXPECT_EQ(keys["explain"], json(test::explanation_keys()));
  EXPECT_EQ(r["clean_path"], json({{"ok", nullptr}}));
  EXPECT_EQ(
      r["clean_outcome"],
      json({{"name", "clean-done"},
            {"keys", {"freed", "reclaimed", "in_trash", "method", "detail", "trash_entry"}}}));

  // The page changed its own title; the window's stays.
  EXPECT_EQ(r["title"], "a page title that is not the window's");
  EXPECT_EQ(display_->title(window), "Kestrin");
}

TEST_F(WindowTest, LinksGoToTheDefaultApplicationAndNeverIntoTheWindow) {
  ReportSink sink;
  const unsigned long window = open_test_page(sink);
  ASSERT_NE(window, 0u);

  // Real clicks on the page's four boxes (100 px high, 120 px apart).
  for (int box = 0; box < 4; ++box) {
    display_->click(window, 200, 50 + 120 * box);
    std::this_thread::sleep_for(300ms);
  }

  const std::set<std::string> expected{"http://example.org/from-blank-link",
                                       "https://example.org/from-window-open",
                                       "mailto:someone@example.org"};
  EXPECT_TRUE(eventually([&] { return file_lines(opened_).size() >= expected.size(); }, 15s))
      << "opened: " << file_text(opened_) << "\nstderr:\n"
      << file_text(dir_ / "stderr.txt");
  std::this_thread::sleep_for(1s);  // a wrongly handed-over file link would show up by now
  auto opened = file_lines(opened_);
  EXPECT_EQ(std::set<std::string>(opened.begin(), opened.end()), expected);
  EXPECT_EQ(opened.size(), expected.size());

  // The window still shows the page it loaded: nothing navigated it away.
  auto alive = sink.wait_for("alive", 10s, sink.count());
  ASSERT_TRUE(alive);
  EXPECT_EQ(*alive, "kestrin://app/index.html");
}

// A right click shows no menu of the web view's own (Back, Forward, Stop, Reload): where the page
// shows its own menu the page gets the event and WebKit shows nothing; where it shows none,
// nothing opens; a text field keeps its Cut, Copy and Paste, which shows that a menu of WebKit's
// would be seen.
TEST_F(WindowTest, ARightClickNeverShowsTheWebViewsNavigationMenu) {
  ReportSink sink;
  const unsigned long window = open_test_page(sink);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(display_->popups(), 0u);

  // Beside the boxes: the page's empty body, where a web view shows its navigation menu.
  display_->click(window, 700, 300, 3);
  std::this_thread::sleep_for(1s);  // a menu would have opened by now
  EXPECT_EQ(display_->popups(), 0u) << "a menu opened on the page's body";
  display_->press_key("Escape");

  const std::size_t before = sink.count();
  display_->click(window, 200, 530, 3);
  const auto own = sink.wait_for("contextmenu", 10s, before);
  ASSERT_TRUE(own) << "the page did not get the right click";
  EXPECT_EQ(*own, "own-menu");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(display_->popups(), 0u) << "a menu opened over the page's own";

  display_->click(window, 200, 630, 3);
  EXPECT_TRUE(eventually([&] { return display_->popups() > 0; }, 10s))
      << "the text field showed no editing menu";
  display_->press_key("Escape");
  EXPECT_TRUE(eventually([&] { return display_->popups() == 0; }, 10s));
}

// A solid rectangle of one colour in a screenshot.
struct Block {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};

// The bounds of the pixels of `colour` that lie in horizontal runs of at least `min_width`, when
// they are at least `min_height` rows high. Text never makes runs that long, so on the welcome
// screen the one primary button ("Scan", filled with the primary text colour) is what is found.
std::optional<Block> find_block(const Pixels& p, unsigned colour, int min_width, int min_height) {
  std::optional<Block> found;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width;) {
      int end = x;
      while (end < p.width && p.at(end, y) == colour) ++end;
      if (end - x >= min_width) {
        if (!found) found = Block{x, y, end - 1, y};
        found->left = std::min(found->left, x);
        found->right = std::max(found->right, end - 1);
        found->bottom = y;
      }
      x = std::max(end, x + 1);
    }
  if (found && found->bottom - found->top + 1 < min_height) return std::nullopt;
  return found;
}

// How many pixels in rows [top, bottom) are green, as the access-granted line under the path
// field is (it shows once the page's start-up calls have answered).
// Pixels of text (darker than the light backgrounds) between two rows.
std::size_t ink_pixels(const Pixels& p, int top, int bottom) {
  std::size_t n = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned c = p.at(x, y);
      const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 255),
                b = static_cast<int>(c & 255);
      if (std::max({r, g, b}) < 190) ++n;
    }
  return n;
}

// The explore screen: its header bar has the card colour (#ffffff) where the other screens show
// the page background (#faf9f5), and the disk map fills the left column with tier colours.
bool shows_explore(const Pixels& p) {
  if (p.at(p.width / 2, 3) != 0xffffff) return false;
  std::size_t coloured = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width * 46 / 100; ++x) {
      const unsigned c = p.at(x, y);
      const int channels[3] = {static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 255),
                               static_cast<int>(c & 255)};
      if (*std::max_element(channels, channels + 3) - *std::min_element(channels, channels + 3) >=
          50)
        ++coloured;
    }
  return coloured >= 5000;
}

// Pixels of the focus ring's colour (--focus of the light scheme, #185fa5).
std::size_t focus_pixels(const Pixels& p) {
  std::size_t n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += p.at(x, y) == 0x185fa5;
  return n;
}

TEST_F(WindowTest, TheEmbeddedPageScansTheHomeIntoTheExploreScreen) {
  // Items of two tiers with colours of their own, beside the plain tree.
  fill_tree(home_ + "/.npm/_cacache", 2, 6, 512 * 1024);
  fill_tree(home_ + "/Documents", 1, 4, 512 * 1024);
  start();
  unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u);
  const std::string build = KESTRIN_BUILD_DIR;

  // The welcome screen, its start-up answers in: the Scan button and the line under it.
  std::optional<Pixels> shot;
  std::optional<Block> scan;
  const bool ready = eventually(
      [&] {
        shot = display_->capture(window);
        if (!shot) return false;
        scan = find_block(*shot, 0x1c1c1a, 30, 20);
        return scan && ink_pixels(*shot, scan->bottom, scan->bottom + 60) >= 10;
      },
      60s);
  if (shot) shot->save_png(build + "/window-welcome.png");
  ASSERT_TRUE(ready) << "no welcome screen with a Scan button; see " << build
                     << "/window-welcome.png\nstderr:\n"
                     << file_text(dir_ / "stderr.txt");

  display_->click(window, scan->centre_x(), scan->centre_y());
  const bool explored = eventually(
      [&] {
        shot = display_->capture(window);
        return shot && shows_explore(*shot);
      },
      60s);
  if (shot) shot->save_png(build + "/window-explore.png");
  EXPECT_TRUE(explored) << "the scan did not reach the explore screen; see " << build
                        << "/window-explore.png\nstderr:\n"
                        << file_text(dir_ / "stderr.txt");
  EXPECT_NE(file_text(dir_ / "stderr.txt").find("scan complete"), std::string::npos)
      << file_text(dir_ / "stderr.txt");
  if (!explored) return;

  // Nothing is selected, the panel is empty: every press of Tab shows where the focus is (no stop
  // of the web view's own outside the page), and a right click on a row opens the page's own
  // menu and no menu of the web view's.
  std::this_thread::sleep_for(1s);  // the list takes the focus as the screen shows
  // Round the page twice: header, map, list (the panel is empty), and back to the header.
  for (int i = 0; i < 12; ++i) {
    display_->press_key("Tab");
    std::this_thread::sleep_for(300ms);
    shot = display_->capture(window);
    ASSERT_TRUE(shot);
    const std::size_t ring = focus_pixels(*shot);
    if (ring < 100) shot->save_png(build + "/window-tab-unseen.png");
    EXPECT_GE(ring, 100u) << "press " << i + 1
                          << " of Tab put the focus where it does not show; see " << build
                          << "/window-tab-unseen.png";
  }

  // The first row of the list, in the right-hand column below the header, the list's search
  // field, its filters and its column headers (a right click on the search field would rightly
  // open the field's own editing menu).
  const auto size = display_->size(window);
  const int row_x = size.width * 3 / 4, row_y = 195;
  display_->click(window, row_x, row_y, 3);
  std::optional<Pixels> menu;
  const bool opened = eventually(
      [&] {
        menu = display_->capture(window);
        // The menu's own surface: its entries' text below the row, where the panel was empty.
        return menu && ink_pixels(*menu, row_y + 10, row_y + 160) >
                           ink_pixels(*shot, row_y + 10, row_y + 160) + 200;
      },
      10s);
  if (menu) menu->save_png(build + "/window-item-menu.png");
  EXPECT_TRUE(opened) << "no menu of the page's own; see " << build << "/window-item-menu.png";
  EXPECT_EQ(display_->popups(), 0u) << "the web view opened a menu of its own";
  display_->press_key("Escape");
}

TEST_F(WindowTest, OpensWithTheFolderOfItsCommandLineScanned) {
  fill_tree(home_ + "/.npm/_cacache", 2, 6, 512 * 1024);
  start({}, KESTRIN_BINARY, {home_});
  unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u);
  std::optional<Pixels> shot;
  const bool explored = eventually(
      [&] {
        shot = display_->capture(window);
        return shot && shows_explore(*shot);
      },
      60s);
  const std::string png = std::string(KESTRIN_BUILD_DIR) + "/window-opened-on-a-folder.png";
  if (shot) shot->save_png(png);
  EXPECT_TRUE(explored) << "no map of the folder; see " << png << "\nstderr:\n"
                        << file_text(dir_ / "stderr.txt");
}

// A page that reports every event and says at once that it is ready.
constexpr std::string_view kEventsPage = R"(<!doctype html><meta charset="utf-8"><script>
const sink = "http://127.0.0.1:@SINK_PORT@/report";
window.__kestrinEvent = (name, payload) =>
  fetch(sink, { method: "POST", body: JSON.stringify({ kind: name, data: payload }) });
window.webkit.messageHandlers.kestrin.postMessage({ command: "__ready", args: {} });
</script>)";

TEST_F(WindowTest, ASecondLaunchHandsItsFolderToTheRunningWindowAndEnds) {
  fill_tree(home_ + "/first", 2, 4, 4096);
  fill_tree(home_ + "/second", 2, 4, 4096);
  ReportSink sink;
  const std::string page = dir_ / "events_page.html";
  std::ofstream(page) << std::regex_replace(std::string(kEventsPage), std::regex("@SINK_PORT@"),
                                            std::to_string(sink.port()));
  // One session bus for both launches, as a desktop has.
  const std::string bus = dir_ / "bus";
  ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}, {},
                      {}, dir_ / "bus-out.txt", dir_ / "bus-err.txt");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(bus); }, 10s))
      << file_text(dir_ / "bus-err.txt");
  const std::map<std::string, std::string> env{
      {"DISPLAY", display_->name()},
      {"HOME", home_},
      {"XDG_RUNTIME_DIR", runtime_},
      {"XDG_DATA_HOME", home_ + "/.local/share"},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"NO_AT_BRIDGE", "1"},
      {"KESTRIN_TEST_PAGE", page},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus},
  };
  const std::vector<std::string> unset{"WAYLAND_DISPLAY"};
  ChildProcess first({KESTRIN_TESTING_WINDOW_BINARY, home_ + "/first"}, env, unset,
                     dir_ / "stdout.txt", dir_ / "stderr.txt");
  const auto scanned = sink.wait_for("scan-done", 60s);
  ASSERT_TRUE(scanned) << file_text(dir_ / "stderr.txt");
  EXPECT_EQ(*scanned, home_ + "/first");

  const std::size_t seen = sink.count();
  ChildProcess second({KESTRIN_TESTING_WINDOW_BINARY, home_ + "/second"}, env, unset,
                      dir_ / "second-out.txt", dir_ / "second-err.txt");
  EXPECT_EQ(second.wait_for_exit(30s), std::optional<int>(0)) << file_text(dir_ / "second-err.txt");
  const auto handed = sink.wait_for("scan-done", 60s, seen);
  ASSERT_TRUE(handed) << file_text(dir_ / "stderr.txt");
  EXPECT_EQ(*handed, home_ + "/second");
  // The second launch opened no window of its own and scanned nothing itself.
  EXPECT_EQ(file_text(dir_ / "second-err.txt").find("scan complete"), std::string::npos);

  // Ctrl+Q quits the one window.
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u);
  display_->press_with_control(window, "q");
  EXPECT_EQ(first.wait_for_exit(15s), std::optional<int>(0)) << file_text(dir_ / "stderr.txt");
}

TEST(WindowStartup, FailsWhenTheDisplayCannotBeOpened) {
  test::TempTree dir;
  auto ran = test::run({KESTRIN_BINARY},
                       {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.root()}});
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.err.find("the application failed to run"), std::string::npos) << ran.err;
}

}  // namespace
}  // namespace kestrin::test
