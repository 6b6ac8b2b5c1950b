/*
 * Checks, repairs, shortens and lower-cases byte strings that may not be valid UTF-8. The
 * validating, decoding and truncating functions all advance by sequence_at, whose sign tells a
 * well-formed character from an ill-formed run, so they agree on where each one ends. one_line and
 * the non-ASCII path of to_lower decode through lossy_utf8 first and then work on valid text. No
 * state is kept between calls.
 */
#include "util/text.h"

#include <glib.h>

#include <cstdint>

namespace kestrin::util::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at `i`, or the length of the maximal
// ill-formed subpart there, negated. Follows Table 3-7 of the Unicode standard.
int sequence_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int need;
  // These bounds apply to the second byte only. Raising lo after E0 or F0 rules out overlong
  // forms, lowering hi after ED rules out surrogates, and after F4 it rules out values above
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // The k bytes before the missing or unfit one form the ill-formed run. For E2 82 41 the result
    // is -2, so the caller reads 41 afresh as a letter.
    if (i + static_cast<std::size_t>(k) >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if (b < lo || b > hi) return -k;
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII runs are the common case for file names.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string one_line(std::string_view bytes) {
  const std::string valid = lossy_utf8(bytes);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Looking at single bytes is enough: in valid UTF-8 every byte of a multi-byte character is
    // 0x80 or above, and C2 occurs only as a first byte.
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\n' || c == '\r' || c == '\t') {
      out.push_back(' ');
    } else if (c < 0x20 || c == 0x7F) {
      out.append(kReplacement);
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      out.append(kReplacement);  // U+0080 to U+009F, whose second byte is 0x80 to 0x9F
      ++i;
    } else {
      out.push_back(valid[i]);
    }
  }
  const std::size_t first = out.find_first_not_of(' ');
  // An empty or all-space text returns here, so the search for the last non-space below cannot
  // fail.
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::string valid = lossy_utf8(utf8);
  // GLib hands back a NUL-terminated string, so text holding NUL characters is lowered piece by
  // piece; otherwise everything after the first NUL would be lost.
  std::string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  for (;;) {
    const std::size_t nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    gchar* lowered = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    out.append(lowered);
    g_free(lowered);
    if (nul == std::string_view::npos) break;
    out.push_back('\0');
    rest.remove_prefix(nul + 1);
  }
  return out;
}

std::string first_chars(std::string_view utf8, std::size_t max_chars) {
  std::size_t i = 0;
  // An ill-formed run counts as one character and is copied unchanged. Its length is at least 1
  // and stays within the text, so the loop advances and ends.
  for (std::size_t count = 0; i < utf8.size() && count < max_chars; ++count) {
    const int n = sequence_at(utf8, i);
    i += static_cast<std::size_t>(n > 0 ? n : -n);
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace kestrin::util::text
