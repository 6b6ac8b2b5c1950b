#pragma once
// Text for the terminal: names made safe to print, and aligned tables.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::app {

// A name as the terminal may safely show it: control characters (which could move the cursor
// or retitle the window) are written as escapes instead.
std::string printable(std::string_view text);

enum class Align { left, right };

// Rows of cells in columns two spaces apart, each as wide as its widest cell (by bytes, which
// is what the terminal shows for the ASCII the numbers and sizes are written in); the last
// column is never padded. `align` gives each column's side; missing ones are left.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 const std::vector<Align>& align);

}  // namespace kestrin::app
