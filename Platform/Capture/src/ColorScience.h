#pragma once
// Colour facts shared by the devices and the simulated renderer: the simulated
// sensor's white of a light of a given colour temperature, and the conversion
// between white-balance gains and temperature with tint.

#include <array>

#include <Platform/Capture/Types.h>

namespace platform::capture::detail {

using Rgb = std::array<double, 3>;

// The simulated sensor's channels for a Planckian light of `kelvin` (clamped to
// 1667...25000 K), scaled so that green is 1.
Rgb whitePoint(double kelvin);

// Gains that make a grey lit by the temperature neutral, with the tint raising
// (positive) or lowering the green gain; the smallest gain is 1.
WhiteBalanceGains gainsFor(WhiteBalanceTemperatureAndTintValues values);
// The inverse of gainsFor.
WhiteBalanceTemperatureAndTintValues temperatureAndTintFor(WhiteBalanceGains gains);

}  // namespace platform::capture::detail
