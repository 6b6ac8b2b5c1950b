/*
 * Runs the reveal code against real processes instead of mocks: a private dbus-daemon, a file
 * manager served from a thread of the test, and a shell script named xdg-open. A test starts the
 * bus, optionally puts the file manager on it, then points DBUS_SESSION_BUS_ADDRESS and PATH at
 * them before it calls platform::reveal or the reveal command. Results come back by two ways: the
 * addresses the file manager recorded, and the log the script writes. Both variables belong to the
 * whole process, so they are set through guards that put them back. The helpers are declared after
 * the TempTree they live in, so they are torn down before it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "platform/reveal.h"
#include "scanner/scan.h"
#include "support/app.h"
#include "support/support.h"

// POSIX leaves this declaration to the program; posix_spawnp below needs it to hand the daemon
// this process's environment.
extern char** environ;

namespace kestrin {
namespace {

using test::TempTree;

// ---- reveal ----------------------------------------------------------------------------------

// Sets an environment variable for the scope of one test.
class ScopedEnv {
 public:
  // Keeps only the pointer to the name, so the name must outlive the object; the tests pass string
  // literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate what getenv returned. A variable that was not set
    // leaves old_ empty, which is how the destructor knows to unset it instead of leaving it as an
    // empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would restore the old value a second time, possibly over a later setting.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A private message bus that starts nothing by activation.
class TestBus {
 public:
  // Writes a config that listens on a socket in `dir`, starts the daemon with it and returns once
  // the socket exists, so that a client can connect right after construction.
  explicit TestBus(const TempTree& dir) {
    const std::string socket = dir / "bus";
    address_ = "unix:path=" + socket;
    const std::string config = dir / "bus.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // daemon is started to read the file.
    std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy></busconfig>";
    const std::string config_arg = "--config-file=" + config;
    // Kept in the foreground so that pid_ is the daemon itself, which the destructor can signal
    // and wait for.
    const char* argv[] = {"dbus-daemon", "--nofork", config_arg.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;  // it complains about fd limits it may not raise
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The result is an error number, and pid_ has no defined value after a failure, so it is set
    // back to -1 for running() and the destructor.
    if (::posix_spawnp(&pid_, "dbus-daemon", &quiet, nullptr, const_cast<char**>(argv), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
    // The spawn returns before the daemon listens. 500 rounds of 10 ms give it up to 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TestBus(const TestBus&) = delete;
  TestBus& operator=(const TestBus&) = delete;
  // Waits for the daemon to end after the signal, so that no zombie stays behind in the test
  // process.
  ~TestBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Owns org.freedesktop.FileManager1 on a bus and records the items it is asked to show.
class FakeFileManager {
 public:
  // The thread is started in the body, not in the initializer list: thread_ is the first member,
  // and serve() uses the mutex and the condition declared after it. The wait lasts until serve()
  // has either taken the name or failed, so a test can call serving() at once.
  explicit FakeFileManager(const std::string& address) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::starting; });
  }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;
  // The join comes before any member is destroyed, because callbacks on the thread still use the
  // mutex and the list.
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  // Needs no lock: state_ leaves `starting` once, and the constructor has waited for that.
  bool serving() const { return state_ == State::serving; }

  // Returns a copy made under the lock, since on_call appends from the serving thread.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  enum class State { starting, serving, failed };

  // Runs on the serving thread, with the object given at registration as `self`. The items are
  // stored before the reply is sent, so a caller that has its reply finds them in shown().
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    if (std::string_view(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // The "&s" strings are borrowed from `parameters` and are not freed; the iterator is
      // allocated and is. emplace_back copies each address, so the list outlives the message.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(fm->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) fm->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // The null value stands for an empty reply, which fits a method declared without results. The
    // call also takes over the invocation, so it is not touched afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The whole life of the thread: connect, register the object, take the name, report the outcome,
  // run the loop until the destructor quits it, then clean up. A failure reports `failed`, skips
  // the loop and goes through the same cleanup.
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // Has to come before the registration: GDBus delivers an object's calls in the context that is
    // the thread's default at that moment, and this thread runs only its own.
    g_main_context_push_thread_default(context);
    // A connection of its own to the given address, rather than the shared session bus connection
    // of the process, which the code under test might use. The message bus flag makes it introduce
    // itself to the daemon, without which it could not own a name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // the object. A registration id of 0 means failure.
    bool ok = connection != nullptr &&
              g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                info->interfaces[0], &vtable, this, nullptr,
                                                nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ok = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    // Made before the state is published under the lock, so the constructor's thread sees loop_
    // set once its wait ends.
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      state_ = ok ? State::serving : State::failed;
    }
    changed_.notify_all();
    if (ok) g_main_loop_run(loop_);
    // Closing the connection makes the bus drop the name, so a reveal after this object is gone
    // finds no file manager again. The end of the RevealCommand test relies on that.
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::starting;
  std::vector<std::string> shown_;
};

// A stand-in xdg-open that appends its arguments to a file, first on PATH.
struct FakeXdgOpen {
  // dir.dir("bin") creates the folder that the script is written into below. The old PATH stays
  // behind it, because the script itself needs cat and mv.
  explicit FakeXdgOpen(const TempTree& dir)
      : log(dir / "xdg-open.log"), path(dir.dir("bin") + ":" + std::getenv("PATH")) {
    const std::string script = dir / "bin/xdg-open";
    // Each call adds a line; written aside and renamed, so that the log never shows up half
    // written.
    std::ofstream(script) << "#!/bin/sh\n{ cat '" << log
                          << "' 2>/dev/null; printf '%s\\n' \"$*\"; } > '" << log << ".new' && mv '"
                          << log << ".new' '" << log << "'\n";
    ::chmod(script.c_str(), 0755);
  }
  // The arguments of every call so far, one line each, after waiting up to a few seconds for one.
  std::vector<std::string> calls(bool wait) const {
    // Polls for at most 5 seconds when asked to wait; a log that never appears gives an empty
    // list. Without `wait` it reports what is there now.
    for (int i = 0; wait && i < 500 && !std::filesystem::exists(log); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Tests remove this file between cases, so that a wait ends on the new call and not on an old
  // line.
  std::string log;
  // A value for PATH, not applied here: the test sets it through ScopedEnv.
  std::string path;
};

TEST(Reveal, AsksTheFileManagerToShowTheItem) {
  TempTree dir;
  dir.dir("a b");
  // The space in the folder's name checks the encoding: "a b" has to arrive as "a%20b".
  const std::string item = dir.file("a b/report.txt", 1);
  TestBus bus(dir);
  ASSERT_TRUE(bus.running());
  FakeFileManager manager(bus.address());
  ASSERT_TRUE(manager.serving());
  FakeXdgOpen xdg(dir);
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ScopedEnv path("PATH", xdg.path);

  ASSERT_TRUE(platform::reveal(item).ok());
  EXPECT_EQ(manager.shown(),
            std::vector<std::string>{"file://" + dir.root() + "/a%20b/report.txt"});
  EXPECT_TRUE(xdg.calls(false).empty());
}

TEST(Reveal, OpensTheFolderWhenNoFileManagerAnswers) {
  TempTree dir;
  const std::string folder = dir.dir("photos");
  TestBus bus(dir);
  ASSERT_TRUE(bus.running());
  FakeXdgOpen xdg(dir);
  ScopedEnv path("PATH", xdg.path);
  struct Case {
    const char* name;
    std::string bus_address;
    std::string item;
  };
  // Neither item exists, so both must end in opening the folder that would hold it. The second
  // path has a "/./" in it, yet the script must get the plain path of photos.
  const std::vector<Case> cases = {
      {"a bus without a file manager", bus.address(), folder + "/missing.jpg"},
      {"no bus at all", "unix:path=" + (dir / "no-bus"), folder + "/./missing.jpg"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(xdg.log);
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
    ASSERT_TRUE(platform::reveal(c.item).ok()) << c.name;
    EXPECT_EQ(xdg.calls(true), std::vector<std::string>{folder}) << c.name;
  }
}

// Waits for xdg-open to be started with `folder` and answers every call it had by then: a reveal
// refused just before this one must have started nothing, and then this is the only call.
std::vector<std::string> calls_up_to(const FakeXdgOpen& xdg, const std::string& folder) {
  std::filesystem::remove(xdg.log);
  EXPECT_TRUE(platform::reveal(folder).ok());
  return xdg.calls(true);
}

// What reaches the file manager when the disk is not as a tree says: a file of another type, or a
// link, on the way is never opened, and xdg-open gets a folder only.
TEST(Reveal, HandsXdgOpenOnlyAFolderReachedWithoutLinks) {
  TempTree dir;
  const std::string photos = dir.dir("photos");
  dir.file("photos/a.jpg", 10);
  const std::string desktop = dir.file_text("evil.desktop", "[Desktop Entry]\nExec=touch pwned\n");
  dir.link("to-photos", photos);
  // Nobody owns the file manager's name on this bus, so every accepted reveal has to come out at
  // xdg-open, where the case can see it.
  TestBus bus(dir);
  ASSERT_TRUE(bus.running());
  FakeXdgOpen xdg(dir);
  ScopedEnv path("PATH", xdg.path);
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  struct Case {
    const char* name;
    std::string item;
    std::string opened;  // what xdg-open gets; empty: nothing, and `error` is the reply
    std::string error;
  };
  // What counts is the way to the item, not the item: photos/gone.jpg is missing but its folder is
  // there, so photos opens, while gone/a.jpg has no folder and fails. A link as the last part is
  // shown where it lies (to-photos gives the root, not photos), but a link in the middle, as in
  // to-photos/a.jpg, is refused with the same error as a file there.
  const std::vector<Case> cases = {
      {"a file is shown in its folder", desktop, dir.root(), ""},
      {"a folder is opened itself", photos, photos, ""},
      {"a link to a folder is shown in its own folder", dir / "to-photos", dir.root(), ""},
      {"a missing item in a folder", photos + "/gone.jpg", photos, ""},
      {"a path through a file", desktop + "/child", "",
       "A part of its path is a file, not a folder (Not a directory, os error 20)"},
      {"a path through a link", dir / "to-photos/a.jpg", "",
       "A part of its path is a file, not a folder (Not a directory, os error 20)"},
      {"a path whose folder is gone", dir / "gone/a.jpg", "",
       "It does not exist (No such file or directory, os error 2)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(xdg.log);
    const auto result = platform::reveal(c.item);
    if (c.opened.empty()) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_EQ(calls_up_to(xdg, photos), std::vector<std::string>{photos}) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      EXPECT_EQ(xdg.calls(true), std::vector<std::string>{c.opened}) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// The reveal command shows only the scan root and the nodes of the stored tree of this computer;
// the file manager is asked to show the item's address, and xdg-open, where none answers, gets a
// folder: a large file named evil.desktop is shown in its folder, never opened.
TEST(RevealCommand, ShowsOnlyItemsOfTheTreeOfThisComputer) {
  TempTree dir;
  const std::string root = dir.dir("tree");
  const std::string photos = dir.dir("tree/photos");
  dir.file("tree/photos/a.jpg", 5000);
  // Space, '#' and '%' have a meaning in addresses or are not allowed there; the name must arrive
  // as odd%20%23%25name below.
  const std::string odd = dir.dir("tree/odd #%name");
  const std::string loose = dir.file_text("loose.desktop", "[Desktop Entry]\n");
  const std::string desktop = dir.file("tree/evil.desktop", 0);
  const int fd = ::open(desktop.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Gives the file its full size in blocks without writing the data, so that the scan keeps a node
  // for it; a.jpg with 5000 bytes gets none. The function returns its error instead of setting
  // errno.
  const int allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(scanner::kLargeFileBytes));
  ::close(fd);
  if (allocated != 0) GTEST_SKIP() << "this file system cannot allocate without writing";
  TestBus bus(dir);
  ASSERT_TRUE(bus.running());
  FakeXdgOpen xdg(dir);
  ScopedEnv path("PATH", xdg.path);
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const commands::AppHandle app = test::make_app(dir.root());
  // Goes through the command's dispatch, so the tree check is tested along with the reveal behind
  // it.
  const auto reveal = [&](const std::string& item) {
    return commands::dispatch(app, "reveal", {{"path", item}});
  };
  using Kind = commands::CommandReply::Kind;

  // Has to run before store_scan, while the state holds no tree.
  EXPECT_EQ(reveal(photos).error, "no scan yet");
  test::store_scan(*app.state, root);
  struct Refused {
    std::string item;
    std::string error;
  };
  // Being on the disk is not enough: loose.desktop exists but lies outside the scanned folder, and
  // dir.root() is the parent of the scan root. photos/../evil.desktop leads to an item that is
  // accepted under its own path, yet is refused in this spelling.
  const std::vector<Refused> refused = {
      {"/nowhere/at/all", "path not in tree"},  {loose, "path not in tree"},
      {desktop + "/child", "path not in tree"}, {photos + "/../evil.desktop", "path not in tree"},
      {photos + "/a.jpg", "path not in tree"},  // a small file has no node
      {dir.root(), "path not in tree"},
  };
  for (const auto& c : refused) {
    std::filesystem::remove(xdg.log);
    const auto reply = reveal(c.item);
    EXPECT_EQ(reply.kind, Kind::failed) << c.item;
    EXPECT_EQ(reply.error, c.error) << c.item;
    EXPECT_EQ(calls_up_to(xdg, photos), std::vector<std::string>{photos}) << c.item;
  }

  // No file manager on the bus: xdg-open gets folders only.
  const std::vector<std::pair<std::string, std::string>> opened = {
      {desktop, root}, {photos, photos}, {root, root}, {odd, odd}};
  // A file gives its parent folder and a folder gives itself, the scan root included.
  for (const auto& [item, folder] : opened) {
    std::filesystem::remove(xdg.log);
    const auto reply = reveal(item);
    ASSERT_EQ(reply.kind, Kind::ok) << item << ": " << reply.error;
    EXPECT_EQ(xdg.calls(true), std::vector<std::string>{folder}) << item;
  }

  // A file manager shows the item itself, by its percent-encoded address; xdg-open is not run.
  {
    // Lives only in this block, so the name is free again for the last check, which expects
    // xdg-open to be used.
    FakeFileManager manager(bus.address());
    ASSERT_TRUE(manager.serving());
    std::filesystem::remove(xdg.log);
    for (const std::string& item : {desktop, odd}) ASSERT_EQ(reveal(item).kind, Kind::ok) << item;
    EXPECT_EQ(manager.shown(), (std::vector<std::string>{"file://" + root + "/evil.desktop",
                                                         "file://" + root + "/odd%20%23%25name"}));
    EXPECT_TRUE(xdg.calls(false).empty());
  }

  // A tree read from a scan file names another computer's paths.
  scanfile::ScanFile file;
  // Only this mark changes; the tree still holds photos, which was accepted above. The refusal
  // therefore comes from the tree's origin and not from a missing node.
  file.path = dir / "export.json";
  app.state->map.stored.write()->file = std::move(file);
  std::filesystem::remove(xdg.log);
  EXPECT_EQ(reveal(photos).error,
            "This map was read from a scan file — its items are not on this computer.");
  EXPECT_EQ(calls_up_to(xdg, photos), std::vector<std::string>{photos});
}

TEST(Reveal, ReportsAnOpenerThatCannotStart) {
  TempTree dir;
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus"));
  // PATH holds nothing but the empty test folder, so no xdg-open can be found, and with no bus
  // either there is no other way to show the item.
  ScopedEnv path("PATH", dir.root());
  const auto result = platform::reveal(dir / "x");
  ASSERT_FALSE(result.ok());
  // This is the error of starting the opener, not of "x": a missing item whose folder exists is no
  // failure, as the cases above show.
  EXPECT_EQ(result.error(), "It does not exist (No such file or directory, os error 2)");
}

}  // namespace
}  // namespace kestrin
