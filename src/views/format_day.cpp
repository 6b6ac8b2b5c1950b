/*
 * Turns Unix seconds into short local-time labels. format_day_time builds on format_day, so the
 * rule for showing the year is the same in both.
 */
#include "views/format_day.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace kestrin::views {
namespace {

std::tm local(std::int64_t time) {
  const auto clock = static_cast<std::time_t>(time);
  std::tm out{};
  // A time that cannot be converted yields all-zero fields, which the callers can still format.
  if (::localtime_r(&clock, &out) == nullptr) out = std::tm{};
  return out;
}

}  // namespace

std::string format_day(std::int64_t time, std::int64_t now) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm day = local(time);
  const std::tm today = local(now);
  std::string out = std::to_string(day.tm_mday) + " " +
                    kMonths[static_cast<std::size_t>(day.tm_mon) % kMonths.size()];
  // tm_year counts from 1900, so 125 prints as 2025.
  if (day.tm_year != today.tm_year) out += " " + std::to_string(day.tm_year + 1900);
  return out;
}

std::string format_day_time(std::int64_t time, std::int64_t now) {
  const std::tm day = local(time);
  // Holds five characters such as "09:05" and the NUL.
  char clock[8];
  (void)std::snprintf(clock, sizeof clock, "%02d:%02d", day.tm_hour % 100, day.tm_min % 100);
  return format_day(time, now) + " " + clock;
}

}  // namespace kestrin::views
