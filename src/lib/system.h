#pragma once
// Questions about the machine and actions handed to the desktop: disk figures, showing an item in
// the file manager, the Full Disk Access settings pane. Every call runs on the command thread and
// touches no shared state.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace kestrin {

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

// Shows `path` selected in the file manager: the desktop's FileManager1 service over D-Bus, or,
// where none answers, `xdg-open` on the item's folder (started, not waited for). Does not check
// that the path exists. Fails only when xdg-open cannot be started.
Status reveal(std::string_view path);

// There is no Full Disk Access pane outside macOS: always fails with a message saying so.
Status open_full_disk_access();

}  // namespace kestrin
