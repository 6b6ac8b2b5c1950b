#pragma once
// Limits shared by every way of showing a scan: the page's views and the terminal report.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kestrin::views {

// The largest view: levels below its node, and children per node. Larger requests are quietly
// reduced to these.
inline constexpr std::uint32_t kMaxViewDepth = 3;
inline constexpr std::uint64_t kMaxViewTop = 64;

// The most a view may take as compact JSON, in bytes. The page's own view (depth 2, top 48: at
// most 2,353 records) of ordinary names takes under 1 MB, and fits whole even where every name
// has 255 bytes, up to paths of about 1,200 bytes; only long names in deep paths meet the limit
// (every record at 255 bytes of name and 4,096 of path would take about 12 MB). The largest view
// (depth 3, top 64: 266,305 records) of a wide tree would take about 48 MB and a second to build.
// A view keeps its records level by level: the first level is whole before the second begins.
inline constexpr std::size_t kMaxViewBytes = 4'000'000;

// How often a running scan reports its counts (the page's progress events, the terminal's
// progress line).
inline constexpr std::chrono::milliseconds kProgressInterval{150};

}  // namespace kestrin::views
