#pragma once
// Number text of `.cube` files: read and written in the C locale whatever the process
// locale is.

#include <string>
#include <string_view>

namespace lutrix::detail {

// C white space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Like strtof in the C locale, bounded by `last`: skips C white space, then reads the
// longest floating-point number that starts there (optional sign, decimal digits with
// an optional point and exponent, "0x" hexadecimal, "inf", "infinity", "nan",
// "nan(...)"); overflow gives an infinity, underflow zero or a subnormal. Returns the
// end of the number, or nullptr when no number starts there.
const char *scanFloat(const char *first, const char *last, float &value);

// True when `text` is wholly one number by the rule above, with no white space before.
bool readWholeFloat(std::string_view text, float &value);

// Appends the shortest text that reads back to `value`: decimal notation with at least
// one decimal place ("1.0", "0.5", "0.0001"), exponent notation when the magnitude is
// below 1e-4 or above 2^24 ("1e-05", "1.6777218e+07"); "inf", "-inf", "nan".
void appendFloat(std::string &out, float value);

}  // namespace lutrix::detail
