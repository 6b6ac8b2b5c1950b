// A build tool: reads a rules pack and writes it as C++ data (rules::PackedRule), so that the
// programs start without reading TOML. A pack that does not read fails the build with the
// reader's error.
//
//   kestrin_pack_data PACK.toml OUTPUT.cpp FUNCTION
//
// OUTPUT.cpp defines `std::span<const PackedRule> kestrin::rules::FUNCTION()`.

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rules/rules.h"

namespace {

// `text` as a C++ string_view literal: printable ASCII as it is, every other byte (and the quote
// and backslash) as a three-digit octal escape, which never runs into the next character.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
    } else {
      out.push_back('\\');
      for (const int shift : {6, 3, 0})
        out.push_back(static_cast<char>('0' + ((byte >> shift) & 7)));
    }
  }
  return out + "\"sv";
}

std::string optional_literal(const std::optional<std::string>& text) {
  return text ? literal(*text) : "{}";
}

using Words = std::optional<std::vector<std::string>>;

// The array `prefix``index` holding `words`, when there are any.
void words_array(std::ostream& out, std::string_view prefix, std::size_t index,
                 const Words& words) {
  if (!words || words->empty()) return;
  out << "constexpr std::string_view " << prefix << index << "[] = {";
  for (std::size_t j = 0; j < words->size(); ++j) out << (j ? ", " : "") << literal((*words)[j]);
  out << "};\n";
}

// The span field for `words`: the array words_array wrote, or none.
std::string words_field(std::string_view prefix, std::size_t index, const Words& words) {
  if (!words || words->empty()) return "{}";
  return std::string(prefix) + std::to_string(index);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kestrin_pack_data PACK.toml OUTPUT.cpp FUNCTION\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const auto read = kestrin::rules::read_pack(text.str());
  if (!read) {
    std::cerr << argv[1] << ": " << read.error() << '\n';
    return 1;
  }

  std::ostringstream out;
  out << "// Generated from " << argv[1] << " by kestrin_pack_data; do not edit.\n"
      << "#include \"rules/rules.h\"\n\n"
      << "namespace kestrin::rules {\nnamespace {\n\nusing namespace "
         "std::string_view_literals;\n\n";
  for (std::size_t i = 0; i < read->size(); ++i) {
    words_array(out, "kCommand", i, (*read)[i].rule.cleaner_cmd);
    words_array(out, "kLocate", i, (*read)[i].rule.cleaner_locate);
  }
  out << "\nconstexpr PackedRule kRules[] = {\n";
  for (std::size_t i = 0; i < read->size(); ++i) {
    const kestrin::rules::ReadRule& entry = (*read)[i];
    const kestrin::rules::Rule& rule = entry.rule;
    out << "    {" << literal(entry.pattern) << ", " << literal(rule.name) << ", "
        << literal(rule.what) << ", " << literal(entry.safety) << ",\n     "
        << optional_literal(rule.regenerates) << ", " << optional_literal(rule.cleaner_display)
        << ", " << optional_literal(rule.owner) << ", " << optional_literal(rule.requires_sibling)
        << ", " << optional_literal(rule.requires_child) << ",\n     "
        << (rule.cleaner_cmd ? "true" : "false") << ", ";
    out << words_field("kCommand", i, rule.cleaner_cmd) << ",\n     "
        << (rule.cleaner_locate ? "true" : "false") << ", "
        << words_field("kLocate", i, rule.cleaner_locate) << ", "
        << (rule.cleaner_empties_trash ? "true" : "false") << ", "
        << (rule.whole ? "true" : "false") << "},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const PackedRule> " << argv[3]
      << "() { return kRules; }\n\n}  // namespace kestrin::rules\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
