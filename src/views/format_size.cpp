/*
 * Picks the largest decimal unit the count reaches, then rounds within it; only 1 to 10 GB shows a
 * decimal.
 */
#include "views/format_size.h"

namespace kestrin::views {
namespace {

// bytes / unit rounded to the nearest integer, an exact half up, without overflow.
std::uint64_t rounded(std::uint64_t bytes, std::uint64_t unit) {
  const std::uint64_t q = bytes / unit;
  const std::uint64_t r = bytes % unit;
  // Same test as 2 * r >= unit, without the doubling: 1500 / 1000 leaves r = 500, so q goes from 1
  // to 2.
  return r >= unit - r ? q + 1 : q;
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kK = 1'000, kM = 1'000'000, kG = 1'000'000'000;
  if (bytes >= 10 * kG) return std::to_string(rounded(bytes, kG)) + " GB";
  if (bytes >= kG) {
    // 1,250,000,000 bytes are 12.5 tenths, rounded to 13 and printed as "1.3 GB".
    const std::uint64_t tenths = rounded(bytes, kG / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
  }
  if (bytes >= kM) return std::to_string(rounded(bytes, kM)) + " MB";
  if (bytes >= kK) return std::to_string(rounded(bytes, kK)) + " KB";
  return std::to_string(bytes) + " B";
}

}  // namespace kestrin::views
