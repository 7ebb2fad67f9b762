/*
 * Checks, trims and splits text held as UTF-8 bytes. Validation comes first: trimming and the
 * digit test decode code points without checking form or bounds, so their input must already have
 * passed isValidUtf8. Splitting and number parsing work on plain bytes. Trimming and splitting
 * return views into the caller's buffer, which has to outlive the result.
 */
#include "Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace lutrix::detail {

namespace {

// The first code point (digit zero) of every run of ten Unicode decimal digits
// (general category Nd, Unicode 14).
constexpr std::array<char32_t, 66> kDecimalDigitZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
    0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// White space (tab and general category Zs) and line breaks (LF, VT, FF, CR, NEL,
// line and paragraph separators).
bool isWhitespaceOrNewline(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The code point starting at `text[at]` and its length; `text` is valid UTF-8.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t &length)
{
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    // The shift keeps just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three continuation bytes. E2 80 A8 gives 2, then 0x80, then 0x2028, the line separator.
    char32_t c = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3F);
    length = static_cast<std::size_t>(extra) + 1;
    return c;
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p != end) {
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            if (b0 == 0xE0)
                low = 0xA0;  // overlong
            else if (b0 == 0xED)
                high = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            if (b0 == 0xF0)
                low = 0x90;  // overlong
            else if (b0 == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Catches a sequence cut off by the end of the input before p[1] is read: for a lone C3
        // one byte is left, and 1 <= 1 fails.
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i)
            if (!isContinuation(p[i]))
                return false;
        p += extra + 1;
    }
    return true;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size()) {
        std::size_t length = 0;
        if (!isWhitespaceOrNewline(decodeAt(text, first, length)))
            break;
        first += length;
    }
    std::size_t last = text.size();
    while (last > first) {
        // Backs up to the lead byte, where decodeAt has to start. For text ending in E3 80 80
        // (U+3000) all three bytes are dropped together.
        std::size_t start = last - 1;
        while (start > first && isContinuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t length = 0;
        if (!isWhitespaceOrNewline(decodeAt(text, start, length)))
            break;
        last = start;
    }
    return text.substr(first, last - first);
}

bool startsWithDecimalDigit(std::string_view text)
{
    if (text.empty())
        return false;
    std::size_t length = 0;
    const char32_t c = decodeAt(text, 0, length);
    // The candidate run is the one before the first zero greater than c, so the table must stay
    // sorted. For U+0665 that next zero is 0x6F0, the one before it is 0x660, and the difference
    // of 5 is below 10.
    auto it = std::upper_bound(kDecimalDigitZeros.begin(), kDecimalDigitZeros.end(), c);
    if (it == kDecimalDigitZeros.begin())
        return false;
    return c - *(it - 1) < 10;
}

std::optional<std::uint64_t> decimalFrom(std::string_view digits)
{
    // The empty test has to come first, because front() of an empty view is undefined.
    if (digits.empty() || !isAsciiDigit(digits.front()))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "12a" stops before the end and 18446744073709551616 is out of range; both give no value.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Each pass moves start past a separator, and the last one sets it to size() + 1, which ends
    // the loop. "a,,b" split at the comma yields "a", skips the empty piece at 2, then yields "b".
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace lutrix::detail
