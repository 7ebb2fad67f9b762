/*
 * Builds the line part of error details and judges size words. Both functions work only on what
 * they are passed and keep no state between calls.
 */
#include "Checks.h"

#include "Text.h"

#include <algorithm>

namespace lutrix::detail {

std::string lineDetail(std::uint64_t line, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    constexpr std::size_t kShown = 80;
    std::string out = "line " + std::to_string(line);
    if (!isValidUtf8(text))
        return out;
    if (text.size() > kShown) {
        std::size_t cut = kShown;
        // Steps back over UTF-8 continuation bytes: when a two-byte character fills bytes 79 and
        // 80, the cut moves from 80 to 79.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    out += ": ";
    out += text;
    return out;
}

std::optional<ReadErrorCode> sizeBoundError(std::string_view word)
{
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (word.empty() || !std::all_of(word.begin(), word.end(), isAsciiDigit))
        return std::nullopt;
    const auto value = decimalFrom(word);
    if (!value)
        return negative ? std::nullopt : std::optional(ReadErrorCode::sizeTooLarge);
    // Tested before the sign, so "-0" gives `sizeZero` while "-5" gives nothing.
    if (*value == 0)
        return ReadErrorCode::sizeZero;
    if (negative)
        return std::nullopt;
    if (*value > kMaxCubeSize)
        return ReadErrorCode::sizeTooLarge;
    return std::nullopt;
}

}  // namespace lutrix::detail
