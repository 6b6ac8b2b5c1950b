/*
 * Escapes control bytes in names, and lays out tables in two passes, since no cell can be padded
 * before every row has been measured.
 */
#include "app/cli_text.h"

#include <algorithm>
#include <cstddef>

namespace kestrin::app {

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where plain char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test
    // below 0x20; unsigned, they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      // ESC, 0x1B, splits into 1 and 0xB and prints as \x1b.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 const std::vector<Align>& align) {
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    if (width.size() < row.size()) width.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      // Never negative, as width[c] is the maximum over all rows.
      const std::size_t pad = width[c] - row[c].size();
      const bool right = c < align.size() && align[c] == Align::right;
      if (right) line.append(pad, ' ');
      line += row[c];
      if (!right && c + 1 < row.size()) line.append(pad, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace kestrin::app
