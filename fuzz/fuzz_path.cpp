// Path normalisation, equality, hashing, prefixes and the parts of a path, checked against a plain
// reference that splits on "/" and applies the rules literally; and the lossy UTF-8 decoding that
// turns a component into text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "util/path.h"
#include "util/text.h"

namespace {

using kestrin::util::path::components;
using Parts = std::vector<std::string>;

// The rules spelled out: the root of an absolute path is "/", empty parts (repeated or trailing
// separators) vanish, "." vanishes unless it is the first part of a relative path.
Parts reference(std::string_view p) {
  Parts parts;
  const bool absolute = !p.empty() && p.front() == '/';
  if (absolute) parts.emplace_back("/");
  std::size_t start = 0;
  bool first = !absolute;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(start, end - start);
    if (!part.empty()) {
      if (part != "." || first) parts.emplace_back(part);
      first = false;
    }
    start = end + 1;
  }
  return parts;
}

Parts as_strings(const std::vector<std::string_view>& views) {
  return Parts(views.begin(), views.end());
}

bool starts_with(const Parts& whole, const Parts& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (whole[i] != prefix[i]) return false;
  return true;
}

void check_one(std::string_view p) {
  namespace path = kestrin::util::path;
  const Parts ref = reference(p);
  CHECK(as_strings(components(p)) == ref);
  CHECK(kestrin::util::path::component_count(p) == ref.size());

  const auto name = kestrin::util::path::file_name(p);
  const bool has_name =
      !ref.empty() && ref.back() != "/" && ref.back() != "." && ref.back() != "..";
  CHECK(name.has_value() == has_name);
  if (name) CHECK(*name == ref.back());

  const auto parent = kestrin::util::path::parent(p);
  const bool has_parent = !ref.empty() && !(ref.size() == 1 && ref.front() == "/");
  CHECK(parent.has_value() == has_parent);
  if (parent) CHECK(reference(*parent) == Parts(ref.begin(), ref.end() - 1));

  // Component text: valid UTF-8, unchanged when it already was, stable when decoded again.
  const std::string text = kestrin::util::path::component_text(p);
  CHECK(kestrin::util::text::is_valid_utf8(text));
  if (kestrin::util::text::is_valid_utf8(p)) CHECK(text == p);
  CHECK(kestrin::util::text::lossy_utf8(text) == text);
  const std::string lower = kestrin::util::text::to_lower(p);
  CHECK(kestrin::util::text::is_valid_utf8(lower));
  const std::string start = kestrin::util::text::first_chars(text, p.size() % 7);
  CHECK(text.compare(0, start.size(), start) == 0 && kestrin::util::text::is_valid_utf8(start));
}

void check_pair(std::string_view a, std::string_view b) {
  namespace path = kestrin::util::path;
  const Parts ra = reference(a), rb = reference(b);
  const bool same = ra == rb;
  CHECK(kestrin::util::path::equal(a, b) == same);
  CHECK(kestrin::util::path::Equal{}(a, b) == same);
  if (same) CHECK(kestrin::util::path::hash(a) == kestrin::util::path::hash(b));

  CHECK(kestrin::util::path::has_prefix(a, b) == starts_with(ra, rb));
  const auto rest = kestrin::util::path::relative_components(a, b);
  CHECK(rest.has_value() == starts_with(ra, rb));
  if (rest)
    CHECK(as_strings(*rest) ==
          Parts(ra.begin() + static_cast<std::ptrdiff_t>(rb.size()), ra.end()));

  // Joining a relative path below an absolute one appends its components ("." aside).
  if (!a.empty() && a.front() == '/' && !b.empty() && b.front() != '/') {
    Parts expected = ra;
    for (const auto& part : rb)
      if (part != ".") expected.push_back(part);
    CHECK(reference(kestrin::util::path::join(a, b)) == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string a = input.ConsumeRandomLengthString(512);
  const std::string b = input.ConsumeRemainingBytesAsString();
  check_one(a);
  check_one(b);
  check_pair(a, b);
  check_pair(b, a);
  return 0;
}
