#pragma once
// The checks both readers make of what a table holds: sizes within bounds, values that
// are finite numbers. Their errors name the line (1-based, as an editor counts).

#include <Lutrix/Cube.h>
#include <Lutrix/ReadError.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutrix::detail {

// The largest LUT_3D_SIZE either reader accepts.
inline constexpr std::uint64_t kMaxCubeSize = 256;

// "line N: text", the text cut to its first 80 bytes (at a character boundary) and left
// out when it is not UTF-8; a line end at its end is not shown.
std::string lineDetail(std::uint64_t line, std::string_view text);

// A "LUT_3D_SIZE" word that is a decimal number (an optional sign, then digits only)
// outside 1…kMaxCubeSize: `sizeZero` or `sizeTooLarge` (also beyond 64 bits). Words
// that are no such number, and negative numbers, are left to the readers' own rules.
std::optional<ReadErrorCode> sizeBoundError(std::string_view word);

inline bool isFinite(float red, float green, float blue)
{
    return std::isfinite(red) && std::isfinite(green) && std::isfinite(blue);
}

inline bool isFinite(const RGB &rgb)
{
    return isFinite(rgb.red(), rgb.green(), rgb.blue());
}

}  // namespace lutrix::detail
