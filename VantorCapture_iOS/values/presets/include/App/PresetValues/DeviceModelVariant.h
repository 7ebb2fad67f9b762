#pragma once
// Whether a phone's marketing name ("iPhone 15 Pro Max") is a standard, Plus, Pro
// or Pro Max model: the one test the per-device tables share.
//
// The single required word ("Pro", "Plus", "Pro Max") is searched ignoring letter
// case; the words a variant excludes are searched case-sensitively. So
// "IPHONE 15 PRO" is proOrProMax and standard at once.

#include <cstdint>
#include <string_view>

namespace app {

enum class DeviceModelVariant : std::uint8_t {
    standard,     // none of "Pro", "Plus", "Max"
    any,          // every name
    proOnly,      // "Pro", and no "Max"
    proOrProMax,  // "Pro"
    plus,         // "Plus"
    proMax,       // "Pro Max"
    nonPro,       // neither "Pro" nor "Max" (Plus models belong)
};

bool deviceModelVariant(DeviceModelVariant variant, std::string_view modelName);

// Whether `text` holds `word` anywhere, ignoring ASCII letter case (no locale).
bool containsIgnoringCase(std::string_view text, std::string_view word);

}  // namespace app
