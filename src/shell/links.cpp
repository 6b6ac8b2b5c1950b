/*
 * Sorts a link by its scheme and target window, and launches addresses through GIO. Both functions
 * get the lower-cased scheme from the same helper; routing only returns a decision and leaves
 * acting on it to the caller.
 */
#include "shell/links.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <gio/gio.h>

namespace kestrin::shell {

namespace {

std::string lower_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  // Without a colon the scheme is empty, which matches nothing in route_link and so ends in a
  // refusal.
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

LinkRoute route_link(std::string_view uri, LinkTarget target) {
  static constexpr std::array<std::string_view, 4> kOutside{"http", "https", "mailto", "tel"};
  auto scheme = lower_scheme(uri);
  if (std::find(kOutside.begin(), kOutside.end(), scheme) != kOutside.end())
    return LinkRoute::open_outside;
  if (scheme == kPageScheme && target == LinkTarget::same_window) {
    auto rest = uri.substr(scheme.size() + 1);  // after "kestrin:"
    if (rest == "//app" || rest.starts_with("//app/") || rest.starts_with("//app?") ||
        rest.starts_with("//app#"))
      return LinkRoute::load;
  }
  return LinkRoute::refuse;
}

Status open_with_default_app(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Done{};
  std::string message = "no application could open a " + lower_scheme(uri) + " address";
  if (error != nullptr) {
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED)
      message += " (none is set as the default)";
    g_error_free(error);
  }
  return Error{message};
}

}  // namespace kestrin::shell
