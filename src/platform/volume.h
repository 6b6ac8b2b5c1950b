#pragma once
// Free and total space of the volume that holds a path, read from `df`. Runs on the command thread
// and touches no shared state.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin::platform {

struct DiskStats {
  std::uint64_t total = 0;  // bytes in the volume
  std::uint64_t free = 0;   // bytes available to the user
};

// Reads the output of `df -k`: the second line's fields 2 (size) and 4 (available), in KiB, with
// field 3 (used) checked but unused. None when a line, a field or a figure is missing or not an
// unsigned 64-bit decimal number (one leading "+" allowed), or when a product overflows.
std::optional<DiskStats> parse_df_output(std::string_view output);

// Runs `df -k` for `path` (no shell) and waits for it; none on every failure, including a df
// that cannot be started.
std::optional<DiskStats> disk_stats(std::string_view path);

}  // namespace kestrin::platform
