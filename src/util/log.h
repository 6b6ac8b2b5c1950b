#pragma once
// The one way to write a diagnostic line: "[kestrin] " and the message on standard error.

#include <string_view>

namespace kestrin::util {

// Writes the line in one call, so that lines from several threads never interleave. Thread-safe.
void log_line(std::string_view message);

}  // namespace kestrin::util
