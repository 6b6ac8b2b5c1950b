#pragma once
// What the in-process benchmarks time with: a steady clock, the milliseconds since a point of it,
// and the median of a run's figures.

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrin::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle figure (the upper of the two middle ones for an even count); `v` is not empty.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace kestrin::bench
