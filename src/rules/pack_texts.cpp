/*
 * Hands out the texts of three rule packs as views over byte arrays defined elsewhere. Nothing is
 * copied, and each length comes from its own size symbol, so no terminating null is needed and
 * null bytes would not shorten a text.
 */
#include <cstddef>
#include <string_view>

#include "rules/rules.h"

extern const unsigned char kestrin_common_pack[];
extern const std::size_t kestrin_common_pack_size;
extern const unsigned char kestrin_linux_pack[];
extern const std::size_t kestrin_linux_pack_size;
extern const unsigned char kestrin_macos_pack[];
extern const std::size_t kestrin_macos_pack_size;

namespace kestrin::rules {

std::string_view common_pack_text() {
  return {reinterpret_cast<const char*>(kestrin_common_pack), kestrin_common_pack_size};
}

std::string_view linux_pack_text() {
  return {reinterpret_cast<const char*>(kestrin_linux_pack), kestrin_linux_pack_size};
}

std::string_view macos_pack_text() {
  return {reinterpret_cast<const char*>(kestrin_macos_pack), kestrin_macos_pack_size};
}

}  // namespace kestrin::rules
