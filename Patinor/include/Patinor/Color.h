#pragma once
// The framework's colour value (the platform's UI colour as the filters use it):
// red, green, blue and alpha components, normally from 0 to 1.

#include <array>
#include <cstdint>

namespace patinor {

struct Color {
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;

    // (red, green, blue, alpha) as they are.
    std::array<float, 4> rgba() const { return {red, green, blue, alpha}; }
    // 0xRRGGBB: each of red, green and blue × 255, truncated; alpha ignored.
    std::uint32_t asUInt() const;

    friend bool operator==(const Color &, const Color &) = default;
};

}  // namespace patinor
