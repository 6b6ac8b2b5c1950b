/*
 * Exposes the two embedded rule packs as text views over their byte arrays, without copying; the
 * length comes from the size constant, so no terminating zero is needed.
 */
#include <cstddef>
#include <string_view>

#include "rules/rules.h"

extern const unsigned char kestrin_builtin_pack[];
extern const std::size_t kestrin_builtin_pack_size;
extern const unsigned char kestrin_linux_pack[];
extern const std::size_t kestrin_linux_pack_size;

namespace kestrin::rules {

std::string_view builtin_pack_text() {
  return {reinterpret_cast<const char*>(kestrin_builtin_pack), kestrin_builtin_pack_size};
}

std::string_view linux_pack_text() {
  return {reinterpret_cast<const char*>(kestrin_linux_pack), kestrin_linux_pack_size};
}

}  // namespace kestrin::rules
