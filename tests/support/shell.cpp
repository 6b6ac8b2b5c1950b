/*
 * Runs programs in their own process groups, prepares files for them to use, and drives and
 * photographs their windows on a private X server. VirtualDisplay owns an Xvfb child and one Xlib
 * connection to it; its window and input methods send requests over that connection, so they need
 * ok() to be true. Input requests are followed by XSync, which means that the server has processed
 * them, not that the program has reacted. Screenshots pass from capture() into Pixels as packed
 * RGB, from which colours are counted and PNG files written.
 */
#include "support/shell.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

extern char** environ;

namespace kestrin::test {

namespace {

Display* as_display(void* p) { return static_cast<Display*>(p); }

// What a desktop session sets to choose a display, a scale or a look for GTK programs.
constexpr std::array<std::string_view, 8> kDesktopLook = {
    "WAYLAND_DISPLAY", "GDK_BACKEND", "GDK_SCALE", "GDK_DPI_SCALE",
    "GTK_THEME",       "GTK_MODULES", "GTK_CSD",   "GSETTINGS_BACKEND"};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& set,
                           const std::vector<std::string>& unset, const std::string& stdout_path,
                           const std::string& stderr_path) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Names in set are dropped here too, so that adding set afterwards leaves one entry for each
    // and can restore a desktop variable.
    if (set.contains(name) || std::find(unset.begin(), unset.end(), name) != unset.end() ||
        std::find(kDesktopLook.begin(), kDesktopLook.end(), name) != kDesktopLook.end())
      continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);

  std::vector<char*> c_argv;
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  // Taken only once env is complete: a push_back that reallocates could move the strings and leave
  // these pointers dangling.
  std::vector<char*> c_env;
  for (auto& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which lets the destructor signal it as
  // -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawnp returns the error number instead of setting errno, and searches PATH for a name
  // without a slash.
  int error = posix_spawnp(&pid_, c_argv[0], &actions, &attributes, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  // The whole group: the program and whatever it started (web processes, a message bus).
  ::kill(-pid_, SIGTERM);
  if (!wait_for_exit(5s)) {
    ::kill(-pid_, SIGKILL);
    wait_for_exit(5s);
  }
  ::kill(-pid_, SIGKILL);  // stragglers of the group, if any
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  // waitpid can collect a child only once, so the status is kept for later calls.
  if (status_) return status_;
  eventually(
      [&] {
        int raw = 0;
        // Zero means still running; -1 is also taken as not ended yet, and the wait goes on until
        // the timeout.
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        // exit(3) gives 3; death by SIGKILL gives 128 + 9 = 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
      },
      timeout);
  return status_;
}

void ChildProcess::signal(int signal_number) const { ::kill(pid_, signal_number); }

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void install_recording_opener(const std::string& home, const std::string& record_file,
                              const std::string& command_line_file) {
  namespace fs = std::filesystem;
  const std::string applications = home + "/.local/share/applications";
  fs::create_directories(applications);
  fs::create_directories(home + "/.config");
  const std::string script = applications + "/record-opened";
  std::ofstream out(script);
  out << "#!/bin/sh\n";
  // $$ is the shell's own pid, and the NUL bytes between arguments in cmdline become newlines.
  if (!command_line_file.empty())
    out << "tr '\\0' '\\n' < /proc/$$/cmdline >> '" << command_line_file << "'\n";
  out << "printf '%s\\n' \"$1\" >> '" << record_file << "'\n";
  out.close();
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  std::ofstream(applications + "/recording-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recording opener\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
         "mailto;x-scheme-handler/tel;\n";
  std::ofstream mimeapps(home + "/.config/mimeapps.list");
  mimeapps << "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel"})
    mimeapps << "x-scheme-handler/" << scheme << "=recording-opener.desktop\n";
}

void fill_tree(const std::string& root, int folders, int files, std::size_t bytes) {
  for (int i = 0; i < files; ++i) {
    // Files are dealt out in turn: with 5 files and 2 folders, folder0 gets file0, file2 and
    // file4, and folder1 the other two. folders must not be 0 when there are files.
    const std::string folder = root + "/folder" + std::to_string(i % folders);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/file" + std::to_string(i), std::ios::binary)
        << std::string(bytes, 'x');
  }
}

std::vector<std::string> file_lines(const std::string& path) {
  std::istringstream lines(file_text(path));
  std::vector<std::string> out;
  // A final newline adds no empty line, while a blank line in the middle stays as an empty string.
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

VirtualDisplay::VirtualDisplay() {
  // Xvfb writes the display number it chose to the descriptor given with -displayfd.
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // Only the read end is closed on exec; Xvfb has to inherit the write end, whose number is on its
  // command line.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  try {
    server_.emplace(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        std::map<std::string, std::string>{}, std::vector<std::string>{}, "/dev/null", "/dev/null");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << " (Xvfb comes with the xvfb package: run scripts/setup.sh)";
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // With the parent's copy closed, the read below sees end of file if Xvfb dies without writing a
  // number.
  close(fds[1]);
  std::string number;
  // The 10 seconds apply to each byte, not to the whole number. The text 99 and a newline make the
  // name :99.
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return;
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) ADD_FAILURE() << "cannot connect to Xvfb on " << name_;
}

VirtualDisplay::~VirtualDisplay() {
  // Closed here because server_ is destroyed after this body, which ends Xvfb; the connection has
  // to go first.
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

// XQueryTree lists the root's children from the bottom of the stack up, so among windows with
// equal titles the lowest wins. Only direct children of the root are searched, which is where
// program windows sit when no window manager wraps them in frames.
unsigned long VirtualDisplay::find_window(const std::string& title) const {
  Display* d = as_display(display_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    if (this->title(children[i]) == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

VirtualDisplay::Size VirtualDisplay::size(unsigned long window) const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(as_display(display_), window, &attributes);
  return {attributes.width, attributes.height};
}

std::string VirtualDisplay::title(unsigned long window) const {
  char* name = nullptr;
  std::string text;
  if (XFetchName(as_display(display_), window, &name) && name != nullptr) {
    text = name;
    XFree(name);
  }
  return text;
}

void VirtualDisplay::resize(unsigned long window, int width, int height) const {
  XResizeWindow(as_display(display_), window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XSync(as_display(display_), False);
}

void VirtualDisplay::click(unsigned long window, int x, int y, unsigned button) const {
  Display* d = as_display(display_);
  Window child = 0;
  int root_x = 0, root_y = 0;
  // XTest moves the pointer in root coordinates: a window with its origin at 100,50 clicked at
  // 10,20 needs 110,70.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
}

void VirtualDisplay::press_key(const std::string& keysym) const {
  Display* d = as_display(display_);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  // Keycode 0 means that no key of the server's keyboard map carries this keysym.
  if (code == 0) {
    ADD_FAILURE() << "no key for " << keysym;
    return;
  }
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

std::size_t VirtualDisplay::popups() const {
  Display* d = as_display(display_);
  // A pop-up may go between the listing and the question about it: that error is no failure.
  XSync(d, False);
  // The XSync above delivers errors of earlier requests to the old handler. This one covers the
  // queries below: Xlib's default handler would exit the process when a listed window is already
  // gone.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  std::size_t found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) {
    XSetErrorHandler(previous);
    return 0;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect)
      ++found;
  }
  if (children != nullptr) XFree(children);
  // Errors still on the way must arrive before the old handler is put back.
  XSync(d, False);
  XSetErrorHandler(previous);
  return found;
}

void VirtualDisplay::press_with_control(unsigned long window, const char* key) const {
  Display* d = as_display(display_);
  // Faked keys go to whichever window holds the input focus, so the server must have processed
  // this before the first key event.
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  const unsigned control = XKeysymToKeycode(d, XStringToKeysym("Control_L"));
  const unsigned code = XKeysymToKeycode(d, XStringToKeysym(key));
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  XSync(d, False);
}

void VirtualDisplay::request_close(unsigned long window) const {
  Display* d = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, which decides
  // itself whether to close.
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
}

std::optional<Pixels> VirtualDisplay::capture(unsigned long window) const {
  Display* d = as_display(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
  Pixels out;
  out.width = attributes.width;
  out.height = attributes.height;
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(out.width),
                            static_cast<unsigned>(out.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      // Row by row, 3 bytes a pixel: in an image 100 wide, x = 2, y = 1 starts at (100 + 2) * 3 =
      // 306.
      auto* p = &out.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                          static_cast<std::size_t>(x)) *
                         3];
      // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x123456 is stored as 0x12, 0x34,
      // 0x56.
      p[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      p[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      p[2] = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  XDestroyImage(image);
  return out;
}

// x must lie in 0 to width - 1 and y in 0 to height - 1. The bytes 0x12, 0x34, 0x56 come back as
// 0x123456.
unsigned Pixels::at(int x, int y) const {
  const auto* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)) *
                       3];
  return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
}

std::size_t Pixels::colour_count() const {
  std::set<unsigned> colours;
  // Written as i + 2 so that an empty vector gives 0 colours; size() - 2 would wrap round.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    colours.insert((unsigned{rgb[i]} << 16) | (unsigned{rgb[i + 1]} << 8) | rgb[i + 2]);
  return colours.size();
}

bool Pixels::save_png(const std::string& path) const {
  // The pixbuf borrows rgb without copying, and the null destroy callback leaves ownership with
  // the vector, so rgb must stay unchanged until the unref. Rows are width * 3 bytes with no
  // padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width,
                                               height, width * 3, nullptr, nullptr);
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

bool VirtualDisplay::save_png(unsigned long window, const std::string& path) const {
  auto pixels = capture(window);
  return pixels && pixels->save_png(path);
}

// A window that cannot be captured gives 0, which differs from the 1 of a blank one.
std::size_t VirtualDisplay::colour_count(unsigned long window) const {
  auto pixels = capture(window);
  return pixels ? pixels->colour_count() : 0;
}

}  // namespace kestrin::test
