#include "NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <system_error>

namespace lutrix::detail {

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Exact value of a number that std::from_chars found out of range (it leaves the value
// unset then): the C library in the C locale gives the infinity, zero or subnormal.
float outOfRange(const char *first, const char *last)
{
    std::string text(first, last);
    return strtof_l(text.c_str(), nullptr, cLocale());
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A plain decimal ("0.123456", "1", ".5", "12."): digits, one optional point, no
// exponent, whose digits make an integer below 2^24 with at most 10 after the point.
// Then the integer and the power of ten are floats exactly, and their quotient is the
// correctly rounded float of the text, as std::from_chars gives it. Anything else
// (more digits, an exponent, hexadecimal, inf, nan) returns nullptr for the full reader.
const char *scanPlainDecimal(const char *p, const char *last, float &magnitude)
{
    static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    constexpr std::uint32_t kExactLimit = 1u << 24;
    std::uint32_t digits = 0;
    int fraction = -1;  // digits after the point; -1 before it
    bool any = false;
    for (; p != last; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + std::uint32_t(c - '0');
            if (digits >= kExactLimit)
                return nullptr;
            any = true;
            if (fraction >= 0 && ++fraction > 10)
                return nullptr;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    if (!any || (p != last && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')))
        return nullptr;
    magnitude = float(digits) / kPowersOfTen[fraction > 0 ? fraction : 0];
    return p;
}

}  // namespace

const char *scanFloat(const char *first, const char *last, float &value)
{
    const char *p = first;
    while (p != last && isCSpace(*p))
        ++p;
    const char *const start = p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == last || *p == '+' || *p == '-')
        return nullptr;

    float magnitude = 0.0f;
    const char *end = scanPlainDecimal(p, last, magnitude);
    if (end) {
        value = negative ? -magnitude : magnitude;
        return end;
    }
    if (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // std::from_chars reads hexadecimal without its prefix; "0x" followed by no
        // hexadecimal digits is the number 0 followed by text.
        const char *digits = p + 2;
        const bool hasDigits = digits != last &&
                               (isHexDigit(*digits) || (*digits == '.' && last - digits >= 2 && isHexDigit(digits[1])));
        if (!hasDigits) {
            value = negative ? -0.0f : 0.0f;
            return p + 1;
        }
        const auto result = std::from_chars(digits, last, magnitude, std::chars_format::hex);
        if (result.ec == std::errc::result_out_of_range) {
            value = outOfRange(start, result.ptr);
            return result.ptr;
        }
        if (result.ec != std::errc()) {
            value = negative ? -0.0f : 0.0f;
            return p + 1;
        }
        end = result.ptr;
    } else {
        const auto result = std::from_chars(p, last, magnitude, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            value = outOfRange(start, result.ptr);
            return result.ptr;
        }
        if (result.ec != std::errc())
            return nullptr;
        end = result.ptr;
    }
    value = negative ? -magnitude : magnitude;
    return end;
}

bool readWholeFloat(std::string_view text, float &value)
{
    if (text.empty() || isCSpace(text.front()))
        return false;
    const char *last = text.data() + text.size();
    return scanFloat(text.data(), last, value) == last;
}

void appendFloat(std::string &out, float value)
{
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const float magnitude = std::fabs(value);
    if (magnitude != 0.0f && (exponent < -4 || magnitude > 16777216.0f)) {
        out += text;
        return;
    }

    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    if (magnitude == 0.0f) {
        out += "0.0";
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, integerDigits);
        out += '.';
        out.append(digits, integerDigits);
    }
}

}  // namespace lutrix::detail
