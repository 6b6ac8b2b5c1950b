// GApplication used for its D-Bus single instance only: the window keeps its own GTK main loop,
// which dispatches the application's "open" and "activate" calls like any other source.

#include "shell/gtk/single_instance.h"

#include <string_view>
#include <utility>

#include <gio/gio.h>

#include "util/log.h"

namespace kestrin::shell {
namespace {

// The hint that a hand-over carries for StartView::free.
constexpr std::string_view kFreeHint = "free";

}  // namespace

// Lives on the heap so that its address stays the same when ownership moves into the WindowClaim;
// the signal handlers keep that address as their data.
struct WindowClaim::Parts {
  GApplication* app = nullptr;
  bool registered = false;
  Opened opened;
};

WindowClaim::WindowClaim(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

WindowClaim::~WindowClaim() {
  if (parts_->app != nullptr) g_object_unref(parts_->app);
}

std::unique_ptr<WindowClaim> WindowClaim::claim() {
  auto parts = std::make_unique<Parts>();
  // Without the HANDLES_OPEN flag GApplication would not take files, and "open" would never be
  // emitted.
  parts->app = g_application_new(KESTRIN_APP_ID, G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  // Registering also succeeds when another process already owns the id; this application is then
  // remote, which elsewhere() asks about.
  if (parts->app != nullptr && g_application_register(parts->app, nullptr, &error) != 0) {
    parts->registered = true;
  } else {
    util::log_line(std::string("single window: not registered on the session bus: ") +
                   (error != nullptr ? error->message : "no application"));
    if (error != nullptr) g_error_free(error);
  }
  Parts* raw = parts.get();
  if (raw->app != nullptr) {
    g_signal_connect(raw->app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                       auto* p = static_cast<Parts*>(data);
                       // The handler is looked up at each call, so on_open() may come after
                       // claim(); until it does, hand-overs are dropped.
                       if (p->opened) p->opened({}, StartView::map);
                     }),
                     raw);
    g_signal_connect(
        raw->app, "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, const gchar* hint, gpointer data) {
          auto* p = static_cast<Parts*>(data);
          if (!p->opened) return;
          std::string path;
          if (count > 0) {
            // Only the first file counts. One without a local path gives null, which leaves `path`
            // empty, the same as a plain activation.
            if (gchar* local = g_file_get_path(files[0])) {
              path = local;
              g_free(local);
            }
          }
          const bool free = hint != nullptr && std::string_view(hint) == kFreeHint;
          p->opened(path, free ? StartView::free : StartView::map);
        }),
        raw);
  }
  return std::unique_ptr<WindowClaim>(new WindowClaim(std::move(parts)));
}

bool WindowClaim::elsewhere() const {
  // The order matters: GApplication answers whether it is remote only once it is registered.
  return parts_->registered && g_application_get_is_remote(parts_->app) != 0;
}

Status WindowClaim::hand_over(const std::string& path, StartView view) {
  if (!elsewhere()) return Error{"no other window holds " KESTRIN_APP_ID};
  if (path.empty()) {
    g_application_activate(parts_->app);
  } else {
    // Resolves a relative path against this process's working directory, which the receiving
    // window need not share.
    GFile* file = g_file_new_for_commandline_arg(path.c_str());
    GFile* files[] = {file};
    // The temporary hint string lives until the call returns; "" stands for the map view, since
    // the hint may not be null.
    g_application_open(parts_->app, files, 1,
                       view == StartView::free ? std::string(kFreeHint).c_str() : "");
    g_object_unref(file);
  }
  GDBusConnection* bus = g_application_get_dbus_connection(parts_->app);
  GError* error = nullptr;
  // Activate and open only queue their message; a process that ended before this flush could lose
  // it.
  if (bus != nullptr && g_dbus_connection_flush_sync(bus, nullptr, &error) == 0) {
    Error failed{std::string("the running window could not be reached: ") + error->message};
    g_error_free(error);
    return failed;
  }
  return Done{};
}

void WindowClaim::on_open(Opened opened) { parts_->opened = std::move(opened); }

}  // namespace kestrin::shell
