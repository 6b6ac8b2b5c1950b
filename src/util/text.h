#pragma once
// Text helpers for names that come from the file system as raw bytes.

#include <string>
#include <string_view>

namespace kestrin::util::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, replacing every maximal ill-formed subsequence with one U+FFFD
// (the Unicode "substitution of maximal subparts" practice). Valid input is returned unchanged.
std::string lossy_utf8(std::string_view bytes);

// `bytes` as text that shows on one line and holds nothing a terminal or a page would act on:
// decoded as lossy_utf8, then line feeds, carriage returns and tabs become spaces and every other
// control character (the rest of C0, DEL, C1) becomes U+FFFD; spaces at either end are dropped.
std::string one_line(std::string_view bytes);

// Full Unicode lower-casing of UTF-8 text (not ASCII-only); invalid input is decoded lossily first.
std::string to_lower(std::string_view utf8);

// Appends at most `max_chars` Unicode scalar values of valid UTF-8 `utf8` (whole characters only).
std::string first_chars(std::string_view utf8, std::size_t max_chars);

}  // namespace kestrin::util::text
