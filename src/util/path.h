#pragma once
// Path helpers. Every place that compares two paths (tree lookup, rule matching, protected
// locations) goes through these, so that they all agree on one notion of "the same path":
// repeated separators count as one, a trailing separator is ignored, "." is dropped (except as
// the first component of a relative path), ".." is an ordinary component that is never resolved,
// and names compare byte for byte, case-sensitively. Nothing here touches the file system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::util::path {

// The root component of an absolute path is the view "/"; other components view into the
// input, so the input must outlive the result.
std::vector<std::string_view> components(std::string_view p);

// The number of components (the root "/" counts as one).
std::size_t component_count(std::string_view p);

bool equal(std::string_view a, std::string_view b);

// Whether `p` has the components of `pattern`, where a "*" component of the pattern stands for
// any one component: "/a/*/c" matches "/a/b/c" but not "/a/c" nor "/a/b/x/c".
bool matches(std::string_view pattern, std::string_view p);

// A hash that agrees with `equal`.
std::size_t hash(std::string_view p);

// True when the components of `prefix` are the first components of `p` (a path is a prefix of
// itself; /Users/ann is a prefix of /Users/ann/Music but not of /Users/anna).
bool has_prefix(std::string_view p, std::string_view prefix);

// The components of `p` after those of `root`, or none when `root` is not a prefix of `p`.
std::optional<std::vector<std::string_view>> relative_components(std::string_view p,
                                                                 std::string_view root);

// `base` joined with `rest`: a separator is inserted unless `base` is empty or already ends with
// one; an absolute `rest` replaces `base`.
std::string join(std::string_view base, std::string_view rest);

// join into `out`, whose buffer is reused: for a path made in a loop.
void join_into(std::string& out, std::string_view base, std::string_view rest);

// The last component when it is a normal name; none for "/", for a path ending in "..", and for
// a lone ".".
std::optional<std::string_view> file_name(std::string_view p);

// The path without its last component ("/" for a path directly under the root, "" for a single
// relative component); none for the root and for the empty path.
std::optional<std::string_view> parent(std::string_view p);

// What a component reads as when compared with a node name: a normal name decoded lossily
// as UTF-8, the root as "/", "." and ".." as themselves.
std::string component_text(std::string_view component);

// Hash and equality functors for unordered containers keyed by path.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view p) const { return hash(p); }
};
struct Equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

}  // namespace kestrin::util::path
