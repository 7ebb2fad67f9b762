#include "NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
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
    const char *end = nullptr;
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
