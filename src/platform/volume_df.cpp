#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/volume.h"
#include "util/text.h"

namespace kestrin::platform {
namespace {

// Length of the white-space character at the front of valid UTF-8 `s`, or 0. White space is the
// Unicode White_Space property, so a volume name with a no-break space still shifts the columns.
std::size_t white_space_at(std::string_view s) {
  // `s` must not be empty; fields checks its index before each call.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  static constexpr std::array<std::string_view, 18> kWide = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F"};
  // The wide characters all start with a byte of 0x80 or more, so plain ASCII skips the table.
  if (b < 0x80) return 0;
  for (auto w : kWide)
    if (s.starts_with(w)) return w.size();
  if (s.starts_with("\xE3\x80\x80")) return 3;
  return 0;
}

// Splits at runs of white space, so leading, trailing or doubled blanks make no empty field. The
// views point into `line`.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size()) {
      const std::size_t w = white_space_at(line.substr(i));
      if (w == 0) break;
      i += w;
    }
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && white_space_at(line.substr(i)) == 0) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives exactly UINT64_MAX and passes; digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> kib_to_bytes(std::uint64_t kib) {
  if (kib > UINT64_MAX / 1024) return std::nullopt;
  return kib * 1024;
}

}  // namespace

std::optional<DiskStats> parse_df_output(std::string_view output) {
  // `rest`, `line` and the fields are views into this copy, so it must outlive them. The repair
  // gives white_space_at the valid UTF-8 it expects.
  const std::string decoded = util::text::lossy_utf8(output);
  std::string_view rest = decoded;
  const std::size_t first_end = rest.find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;  // no second line
  rest.remove_prefix(first_end + 1);
  std::string_view line = rest.substr(0, rest.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);

  const auto f = fields(line);
  if (f.size() < 4) return std::nullopt;
  const auto size = parse_u64(f[1]);
  const auto used = parse_u64(f[2]);
  const auto available = parse_u64(f[3]);
  // Requiring all three figures also catches shifted columns: in "my disk 100 40 60" the second
  // field is "disk", so the result is none.
  if (!size || !used || !available) return std::nullopt;
  const auto total = kib_to_bytes(*size);
  const auto free = kib_to_bytes(*available);
  if (!total || !free) return std::nullopt;
  return DiskStats{*total, *free};
}

std::optional<DiskStats> disk_stats(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;  // names no file
  // "--" keeps a path that starts with "-" from being read as an option.
  const std::vector<std::string> argv = {"df", "-k", "--", std::string(path)};
  const auto output = run_program(argv, current_environment());
  // Two short lines for one path; more than run_program keeps is not df's answer.
  if (!output || output->out_dropped != 0) return std::nullopt;
  return parse_df_output(output->out);
}

}  // namespace kestrin::platform
