#include "cleaner/protected.h"

#include <array>
#include <string>

#include "util/path.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

// Joined with the home folder; "" is the home folder itself.
constexpr std::array<std::string_view, 11> kProtectedUnderHome = {
    "",
    "Documents",
    "Desktop",
    "Downloads",
    "Pictures",
    "Music",
    "Movies",
    "Library",
    "Library/Mail",
    "Library/Messages",
    "Library/Application Support",
};

constexpr std::array<std::string_view, 5> kProtectedEndings = {
    ".photoslibrary", ".musiclibrary", ".tvlibrary", ".imovielibrary", ".fcpbundle",
};

constexpr std::size_t kMinUnprotectedDepth = 4;

}  // namespace

bool is_protected(std::string_view p, std::string_view home) {
  for (std::string_view rel : kProtectedUnderHome) {
    const std::string location = rel.empty() ? std::string(home) : util::path::join(home, rel);
    if (util::path::equal(p, location)) return true;
  }
  if (const auto name = util::path::file_name(p)) {
    const std::string lowered = util::text::to_lower(*name);
    for (std::string_view ending : kProtectedEndings)
      if (lowered.ends_with(ending)) return true;
  }
  return util::path::component_count(p) < kMinUnprotectedDepth;
}

}  // namespace kestrin::cleaner
