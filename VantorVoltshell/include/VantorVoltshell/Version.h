#pragma once
// Firmware version texts ("1.10.0") compared as the cases number their releases.
//
// Thread rules: pure function, callable from any thread.

#include <string_view>

namespace voltshell {

// Compares two texts with every run of digits read as a number (leading zeros do
// not count), so "1.10.0" comes after "1.9.0"; other characters compare as bytes and
// a text that is a prefix of the other comes first. Returns -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace voltshell
