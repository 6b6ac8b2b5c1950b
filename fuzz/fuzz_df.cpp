// Parsing the output of `df -k`. Any bytes: no crash, and figures that are whole KiB. Output that
// is plain ASCII is also parsed by a reference that follows the rules literally (second line,
// fields split at ASCII white space, fields 2 to 4 unsigned decimal with one optional "+",
// products that fit in 64 bits), and both must agree exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/volume.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::optional<std::uint64_t> number(std::string s) {
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty()) return std::nullopt;
  __extension__ unsigned __int128 value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

std::optional<kestrin::platform::DiskStats> reference(std::string_view out) {
  const std::size_t first_end = out.find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;
  std::string_view line = out.substr(first_end + 1);
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> fields;
  std::string current;
  for (char c : line) {
    if (is_space(c)) {
      if (!current.empty()) fields.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) fields.push_back(current);
  if (fields.size() < 4) return std::nullopt;
  const auto size = number(fields[1]), used = number(fields[2]), available = number(fields[3]);
  if (!size || !used || !available) return std::nullopt;
  constexpr std::uint64_t kMaxKib = UINT64_MAX / 1024;
  if (*size > kMaxKib || *available > kMaxKib) return std::nullopt;
  return kestrin::platform::DiskStats{*size * 1024, *available * 1024};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view out(reinterpret_cast<const char*>(data), size);
  const auto parsed = kestrin::platform::parse_df_output(out);
  if (parsed) CHECK(parsed->total % 1024 == 0 && parsed->free % 1024 == 0);

  bool ascii = true;
  for (char c : out) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    const auto expected = reference(out);
    CHECK(parsed.has_value() == expected.has_value());
    if (parsed) CHECK(parsed->total == expected->total && parsed->free == expected->free);
  }
  return 0;
}
