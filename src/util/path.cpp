#include "util/path.h"

#include "util/text.h"

namespace kestrin::util::path {
namespace {

constexpr std::string_view kRoot = "/";

// Hands out the components of a path one at a time, normalised: the root of an absolute path is
// the view kRoot, repeated separators count as one, a trailing separator yields nothing, and "."
// survives only as the first component of a relative path. Allocates nothing.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view p) : p_(p) {
    if (!p_.empty() && p_[0] == '/') {
      root_pending_ = true;
      first_ = false;
      skip_separators();
    }
  }

  // Sets `c` to the next component; false when there is none left.
  bool next(std::string_view& c) {
    if (root_pending_) {
      root_pending_ = false;
      c = kRoot;
      return true;
    }
    while (i_ < p_.size()) {
      std::size_t j = i_;
      while (j < p_.size() && p_[j] != '/') ++j;
      const std::string_view part = p_.substr(i_, j - i_);
      const bool keep = part != "." || first_;
      first_ = false;
      i_ = j;
      skip_separators();
      if (keep) {
        c = part;
        return true;
      }
    }
    return false;
  }

 private:
  void skip_separators() {
    while (i_ < p_.size() && p_[i_] == '/') ++i_;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool root_pending_ = false;
  bool first_ = true;
};

// Calls `fn(component)` for each component in order; stops early when `fn` returns false.
template <class Fn>
void for_each_component(std::string_view p, Fn&& fn) {
  ComponentCursor cursor(p);
  std::string_view c;
  while (cursor.next(c))
    if (!fn(c)) return;
}

// Whether `a` and `b` have as many components and `same` holds for each pair in turn. Walked in
// step rather than split into vectors: this runs for every hash hit of rule matching.
template <class Same>
bool same_components(std::string_view a, std::string_view b, Same&& same) {
  ComponentCursor ca(a), cb(b);
  std::string_view x, y;
  for (;;) {
    const bool more_a = ca.next(x);
    const bool more_b = cb.next(y);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (!same(x, y)) return false;
  }
}

// The last component of `p` read from its end: the text after its last separator, when that is a
// component that normalising keeps (not empty, not "."); none otherwise, and then the caller walks
// the whole path.
std::optional<std::string_view> plain_last(std::string_view p) {
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == p.size()) return std::nullopt;
  const std::string_view last = p.substr(slash + 1);
  if (last == ".") return std::nullopt;
  return last;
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
  return same_components(a, b, [](std::string_view x, std::string_view y) { return x == y; });
}

bool matches(std::string_view pattern, std::string_view p) {
  return same_components(pattern, p, [](std::string_view want, std::string_view have) {
    return want == "*" || want == have;
  });
}

std::size_t hash(std::string_view p) {
  // FNV-1a over the components with a separator byte that cannot occur inside a component.
  std::size_t h = 14695981039346656037ull;
  for_each_component(p, [&](std::string_view c) {
    for (unsigned char ch : c) h = (h ^ ch) * 1099511628211ull;
    h = (h ^ 0x2F) * 1099511628211ull;
    return true;
  });
  return h;
}

std::optional<std::vector<std::string_view>> relative_components(std::string_view p,
                                                                 std::string_view root) {
  const auto cp = components(p);
  const auto cr = components(root);
  if (cr.size() > cp.size()) return std::nullopt;
  for (std::size_t i = 0; i < cr.size(); ++i)
    if (cp[i] != cr[i]) return std::nullopt;
  return std::vector<std::string_view>(cp.begin() + static_cast<std::ptrdiff_t>(cr.size()),
                                       cp.end());
}

bool has_prefix(std::string_view p, std::string_view prefix) {
  ComponentCursor cp(p), cr(prefix);
  std::string_view x, y;
  while (cr.next(y)) {
    if (!cp.next(x) || x != y) return false;
  }
  return true;
}

std::string join(std::string_view base, std::string_view rest) {
  std::string out;
  join_into(out, base, rest);
  return out;
}

void join_into(std::string& out, std::string_view base, std::string_view rest) {
  if (!rest.empty() && rest.front() == '/') {
    out.assign(rest);
    return;
  }
  out.assign(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(rest);
}

std::optional<std::string_view> file_name(std::string_view p) {
  if (const auto last = plain_last(p)) {
    if (*last == "..") return std::nullopt;
    return last;
  }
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

std::optional<std::string_view> parent(std::string_view p) {
  // Find the start of the last component, then trim the separators before it.
  std::string_view last;
  if (const auto plain = plain_last(p)) {
    last = *plain;
  } else {
    std::size_t count = 0;
    for_each_component(p, [&](std::string_view c) {
      last = c;
      ++count;
      return true;
    });
    if (count == 0) return std::nullopt;
  }
  if (last.data() == kRoot.data()) return std::nullopt;  // the root itself
  std::size_t end = static_cast<std::size_t>(last.data() - p.data());
  while (end > 0 && p[end - 1] == '/') --end;
  if (end == 0 && !p.empty() && p[0] == '/') return p.substr(0, 1);
  // Drop "." components (and their separators) left between the parent and the last name.
  std::string_view head = p.substr(0, end);
  while (head.size() >= 2 && head.substr(head.size() - 2) == "/.") {
    head.remove_suffix(2);
    while (!head.empty() && head.back() == '/') head.remove_suffix(1);
    if (head.empty()) return p.substr(0, 1);
  }
  return head;
}

std::string component_text(std::string_view component) { return text::lossy_utf8(component); }

}  // namespace kestrin::util::path
