#pragma once
#include <string_view>

namespace platform::defaults {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates) without NUL
// characters: the texts a property list can carry through its C interface.
bool isValidPropertyListText(std::string_view text);

}  // namespace platform::defaults
