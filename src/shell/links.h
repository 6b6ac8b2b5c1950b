#pragma once
// Where a navigation of the window's page may go. The page lives on the private scheme; web,
// mail and telephone addresses go to the user's default application; everything else stays out.

#include <string>
#include <string_view>

#include "util/result.h"

namespace kestrin::shell {

// The address the window loads; the private scheme's only host is "app".
inline constexpr std::string_view kPageScheme = "kestrin";
inline constexpr std::string_view kPageStartUri = "kestrin://app/index.html";

enum class LinkTarget { same_window, new_window };
enum class LinkRoute {
  load,          // a page of the application, in its own window
  open_outside,  // http, https, mailto, tel: the default application
  refuse,        // anything else, and any second window
};

LinkRoute route_link(std::string_view uri, LinkTarget target);

// Hands the address to the default application for its scheme (GIO). The error text never
// repeats the address, which may carry a secret.
Status open_with_default_app(const std::string& uri);

}  // namespace kestrin::shell
