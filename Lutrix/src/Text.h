#pragma once
// Text helpers of the readers: UTF-8 validation, Unicode trimming, word splitting.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lutrix::detail {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space and line breaks at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// True when the first code point of `text` (valid UTF-8) is a Unicode decimal digit.
bool startsWithDecimalDigit(std::string_view text);

// The pieces of `text` between occurrences of `separator`, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);

// `digits` read wholly as an unsigned 64-bit decimal: ASCII digits only, within range.
std::optional<std::uint64_t> decimalFrom(std::string_view digits);

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace lutrix::detail
