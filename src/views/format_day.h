#pragma once

#include <cstdint>
#include <string>

namespace kestrin::views {

// A day in local time as the page and the terminal write it: "14 Dec", with the year when it is
// not the year of `now` ("14 Dec 2025"). Month names are English whatever the locale, as every
// other text is. Both times are Unix seconds.
std::string format_day(std::int64_t time, std::int64_t now);

// The same with the time of day, for telling apart two scans of one day: "14 Dec 09:05",
// "14 Dec 2025 09:05".
std::string format_day_time(std::int64_t time, std::int64_t now);

}  // namespace kestrin::views
