/*
 * Works on paths as text, without looking at the disk: links are not resolved and ".." stays an
 * ordinary component. One walker splits a path, and comparison, hashing, prefix tests and name
 * look-ups all rest on it, so they agree that "/a//b/" and "/a/./b" are the same path. Returned
 * views point into the caller's string, or at a constant for the root, so that string must outlive
 * them.
 */
#include "platform/path.h"

#include "platform/text.h"

namespace kestrin::path {
namespace {

// Its address marks the root: file_name and parent recognise the root component by comparing data
// pointers, so the walker must hand out this very view.
constexpr std::string_view kRoot = "/";

// Calls `fn(component)` for each component in order; stops early when `fn` returns false.
template <class Fn>
void for_each_component(std::string_view p, Fn&& fn) {
  std::size_t i = 0;
  const std::size_t n = p.size();
  bool first = true;
  // However many slashes lead, they make one root component: "//a/./b/" yields "/", "a", "b",
  // while "./a" yields ".", "a".
  if (n > 0 && p[0] == '/') {
    if (!fn(kRoot)) return;
    first = false;
    while (i < n && p[i] == '/') ++i;
  }
  while (i < n) {
    std::size_t j = i;
    while (j < n && p[j] != '/') ++j;
    const std::string_view c = p.substr(i, j - i);
    // "." survives only as the first component of a relative path.
    if (c != "." || first) {
      if (!fn(c)) return;
    }
    first = false;
    i = j;
    while (i < n && p[i] == '/') ++i;
  }
}

}  // namespace

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  for_each_component(p, [&](std::string_view c) {
    out.push_back(c);
    return true;
  });
  return out;
}

std::size_t component_count(std::string_view p) {
  std::size_t count = 0;
  for_each_component(p, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

bool equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto ca = components(a);
  const auto cb = components(b);
  return ca == cb;
}

std::size_t hash(std::string_view p) {
  // FNV-1a over the components with a separator byte that cannot occur inside a component.
  std::size_t h = 14695981039346656037ull;
  for_each_component(p, [&](std::string_view c) {
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended.
    for (unsigned char ch : c) h = (h ^ ch) * 1099511628211ull;
    // Without this step "a/b" and "ab" would hash alike.
    h = (h ^ 0x2F) * 1099511628211ull;
    return true;
  });
  return h;
}

std::optional<std::vector<std::string_view>> relative_components(std::string_view p,
                                                                 std::string_view root) {
  const auto cp = components(p);
  const auto cr = components(root);
  // Also keeps `cp[i]` below within bounds.
  if (cr.size() > cp.size()) return std::nullopt;
  for (std::size_t i = 0; i < cr.size(); ++i)
    if (cp[i] != cr[i]) return std::nullopt;
  // "/a/b/c" under "/a" gives "b", "c"; a path equal to the root gives an empty list, which is
  // still a match. "/ab" is not under "/a", since whole components are compared.
  return std::vector<std::string_view>(cp.begin() + static_cast<std::ptrdiff_t>(cr.size()), cp.end());
}

bool has_prefix(std::string_view p, std::string_view prefix) {
  return relative_components(p, prefix).has_value();
}

std::string join(std::string_view base, std::string_view rest) {
  // An absolute `rest` replaces the base altogether.
  if (!rest.empty() && rest.front() == '/') return std::string(rest);
  std::string out(base);
  // An empty base adds no slash, so `rest` stays relative; an empty `rest` leaves "/a" as "/a/".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(rest);
  return out;
}

std::optional<std::string_view> file_name(std::string_view p) {
  std::string_view last;
  bool any = false;
  for_each_component(p, [&](std::string_view c) {
    last = c;
    any = true;
    return true;
  });
  if (!any || last.data() == kRoot.data()) return std::nullopt;
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

// Gives a leading part of `p` itself: "/a/b" gives "/a", "/a" gives "/", and a lone "a" gives an
// empty view rather than none.
std::optional<std::string_view> parent(std::string_view p) {
  // Find the start of the last component, then trim the separators before it.
  std::string_view last;
  std::size_t count = 0;
  for_each_component(p, [&](std::string_view c) {
    last = c;
    ++count;
    return true;
  });
  if (count == 0) return std::nullopt;
  if (last.data() == kRoot.data()) return std::nullopt;  // the root itself
  // Subtracting the pointers is valid only because the root, whose view lies outside `p`, has
  // already returned.
  std::size_t end = static_cast<std::size_t>(last.data() - p.data());
  while (end > 0 && p[end - 1] == '/') --end;
  if (end == 0 && !p.empty() && p[0] == '/') return p.substr(0, 1);
  // Drop "." components (and their separators) left between the parent and the last name.
  std::string_view head = p.substr(0, end);
  // For "/a/./b" the head is "/a/." and becomes "/a"; for "/./a" nothing remains, so the root is
  // returned.
  while (head.size() >= 2 && head.substr(head.size() - 2) == "/.") {
    head.remove_suffix(2);
    while (!head.empty() && head.back() == '/') head.remove_suffix(1);
    if (head.empty()) return p.substr(0, 1);
  }
  return head;
}

std::string component_text(std::string_view component) { return text::lossy_utf8(component); }

}  // namespace kestrin::path
