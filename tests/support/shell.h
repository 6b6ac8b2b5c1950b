#pragma once
// Support for the tests that run the real program: child processes in their own process group,
// a private X server (Xvfb) and a few X requests (find, size, resize, click, close, screenshot).

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::test {

using namespace std::chrono_literals;

// A program started in a process group of its own, with the test's environment changed by
// `set` (NAME → value) and `unset`. The desktop's own display, scale and theme settings
// (WAYLAND_DISPLAY, GDK_BACKEND, GDK_SCALE, GTK_THEME and the like) are never passed on, so a
// test run from a desktop session draws on the test's X server as it does under CI; `set` can
// still give one. Standard output and error go to the files given. The
// destructor ends the whole group (SIGTERM, then SIGKILL) unless the program already ended.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
               const std::vector<std::string>& unset, const std::string& stdout_path,
               const std::string& stderr_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (or 128 + signal), once the program ended within `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  void signal(int signal_number) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The whole content of a file; empty when it cannot be read.
std::string file_text(const std::string& path);

// Polls `condition` every 50 ms until it holds or `timeout` passes; returns its last value.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Makes a program that only appends the address it is given to `record_file` the default
// application for http, https, mailto and tel addresses in the XDG folders below `home`
// ($home/.local/share and $home/.config, which the program under test must use). With
// `command_line_file`, it also appends its own command line there, one argument a line, as
// /proc/PID/cmdline shows it to every user.
void install_recording_opener(const std::string& home, const std::string& record_file,
                              const std::string& command_line_file = {});

// `files` files of `bytes` bytes each, spread over `folders` folders below `root` (made as needed).
void fill_tree(const std::string& root, int folders, int files, std::size_t bytes);

// The lines of a file.
std::vector<std::string> file_lines(const std::string& path);

// A window's pixels: packed RGB rows.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  unsigned at(int x, int y) const;  // 0xRRGGBB
  // How many different colours there are (a blank window shows one).
  std::size_t colour_count() const;
  // As a PNG file; false when it cannot be written.
  bool save_png(const std::string& path) const;
};

// A private X server on a free display number; ended with the object.
class VirtualDisplay {
 public:
  VirtualDisplay();  // fails the current test (ADD_FAILURE) when Xvfb cannot start
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }  // ":N"

  struct Size {
    int width = 0;
    int height = 0;
  };

  // The id of a mapped top-level window with this exact title (WM_NAME), or 0.
  unsigned long find_window(const std::string& title) const;
  Size size(unsigned long window) const;
  std::string title(unsigned long window) const;
  // As a client without a window manager would: a plain ConfigureWindow request.
  void resize(unsigned long window, int width, int height) const;
  // A real pointer click (XTest) at a point inside the window; button 3 is a right click.
  void click(unsigned long window, int x, int y, unsigned button = 1) const;
  // A real press and release of a key (XTest), by its keysym name ("Escape", "Menu").
  void press_key(const std::string& keysym) const;
  // How many pop-up windows (menus, tooltips: mapped and override-redirect) show now.
  std::size_t popups() const;
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const;
  // Real key presses (XTest) of `key` (an X keysym name, "q") with Control held, the window
  // given the input focus first.
  void press_with_control(unsigned long window, const char* key) const;
  // What the window shows; none when its pixels cannot be read.
  std::optional<Pixels> capture(unsigned long window) const;
  // The window's pixels as a PNG file; false when they cannot be read or written.
  bool save_png(unsigned long window, const std::string& path) const;
  // How many different colours the window shows (a blank window shows one).
  std::size_t colour_count(unsigned long window) const;

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
  void* display_ = nullptr;  // Display*
};

}  // namespace kestrin::test
