#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/reveal.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

// How long a file manager gets to answer ShowItems (including its activation by the bus) before
// the folder is opened with xdg-open instead. Short: the command thread waits for it.
constexpr int kShowItemsTimeoutMs = 2000;

// A string that GLib hands out and that must be released with g_free.
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Asks the session bus's FileManager1 service to show `uri`. False when there is no session bus,
// no file manager answers in time, or it answers with an error.
bool show_items_over_dbus(const char* uri) {
  GError* error = nullptr;
  // A private connection, closed after the call: the shared session connection would end the
  // whole process if the bus went away.
  GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (address.get() == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  const bool shown = reply != nullptr;
  if (reply != nullptr) g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return shown;
}

// Whether `path` (absolute, free of "." and "..") is a folder reached from "/" one component at a
// time, none of them a symbolic link: 0, or the error number (ENOTDIR for a file of another type
// on the way, ELOOP for a link).
int folder_without_links(const std::string& path) {
  const UniqueFd dir(open_folder_without_links(path));
  return dir.valid() ? 0 : -dir.get();
}

}  // namespace

Status reveal(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Error{error_text(EINVAL)};
  // Absolute and free of "." and ".." first: the item URI needs it, and a folder argument that
  // starts with "/" can never be taken for an option of xdg-open.
  const std::string given(path);
  GText absolute(g_canonicalize_filename(given.c_str(), nullptr));
  GText folder(g_path_get_dirname(absolute.get()));
  // Only an item that lies in a folder, reached without links, is shown: what lies "inside" a
  // file of another type is no item, and a file manager asked for it could open that file.
  if (const int e = folder_without_links(folder.get()); e != 0) return Error{error_text(e)};
  // The file manager only shows the item, selected in its folder, whatever kind of file it is.
  GText uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  if (uri.get() != nullptr && show_items_over_dbus(uri.get())) return Done{};

  // xdg-open opens what it is given with its default application (a .desktop file would run),
  // so it is given a folder only: the item when it is one, else the folder that holds it.
  const bool item_is_folder = folder_without_links(absolute.get()) == 0;
  const std::vector<std::string> argv = {"xdg-open",
                                         item_is_folder ? absolute.get() : folder.get()};
  return start_program(argv, current_environment());
}

}  // namespace kestrin::platform
