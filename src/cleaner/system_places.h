#pragma once
// What each system adds to the protected places that every system shares: protected_linux.cpp
// and protected_macos.cpp.

#include <span>
#include <string_view>

namespace kestrin::cleaner {

// Joined with the home folder: this system's own places that are protected as wholes.
std::span<const std::string_view> system_protected_under_home();

// The system's own folders: each of them and everything directly inside them is protected.
std::span<const std::string_view> system_trees();

// The trees that the system's package manager (or the system itself) looks after: nothing in
// them is cleaned with one click, whatever rule names it.
std::span<const std::string_view> system_managed_trees();

}  // namespace kestrin::cleaner
