#pragma once
// Limits shared by every way of showing a scan: the page's views and the terminal report.

#include <chrono>
#include <cstdint>

namespace kestrin::views {

// The largest view: levels below its node, and children per node. Larger requests are quietly
// reduced to these.
inline constexpr std::uint32_t kMaxViewDepth = 3;
inline constexpr std::uint64_t kMaxViewTop = 64;

// How often a running scan reports its counts (the page's progress events, the terminal's
// progress line).
inline constexpr std::chrono::milliseconds kProgressInterval{150};

}  // namespace kestrin::views
