/*
 * Computes a synthetic film look and writes it as the text of a `.cube` file. filmLook() mixes the
 * channels with kMatrix, bends each with toneCurve() and tints it; filmLookCubeText() calls it for
 * each grid point, red fastest. Tests can call filmLook() again to check a table that was read.
 */
#include "CubeGenerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lutrix::tools {

namespace {

// Rows sum to one, so greys stay grey before the curve.
constexpr double kMatrix[3][3] = {
    {1.06, -0.04, -0.02},
    {-0.03, 1.05, -0.02},
    {-0.01, -0.05, 1.06},
};

// S-shaped curve with lifted blacks and rolled-off highlights.
double toneCurve(double x)
{
    constexpr double k = 3.2;
    const double s = std::tanh(k * (x - 0.45)) - std::tanh(-k * 0.45);
    // Divides by the curve's full rise, so t runs from 0 to 1 and the result from 0.025 to 0.975.
    const double t = s / (std::tanh(k * 0.55) - std::tanh(-k * 0.45));
    return 0.025 + 0.95 * t;
}

}  // namespace

std::array<double, 3> filmLook(double red, double green, double blue)
{
    const double in[3] = {red, green, blue};
    // A touch of warmth in the highlights, cooler shadows.
    const double tint[3] = {1.0, 0.99, 0.97};
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        double v = kMatrix[c][0] * in[0] + kMatrix[c][1] * in[1] + kMatrix[c][2] * in[2];
        v = std::clamp(v, 0.0, 1.0);
        // The extra blue fades as v grows: black gets 0.025 * 0.97 + 0.01 = 0.03425.
        out[static_cast<std::size_t>(c)] = std::clamp(toneCurve(v) * tint[c] + (c == 2 ? 0.01 * (1.0 - v) : 0.0), 0.0, 1.0);
    }
    return out;
}

std::string filmLookCubeText(int size)
{
    std::string text;
    // An entry line takes 27 bytes: three numbers of 8, two blanks and a line feed.
    text.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 28 + 256);
    auto out = std::back_inserter(text);
    fmt::format_to(out, "# Created by Vantor Capture test tools\n");
    fmt::format_to(out, "# Film look, {}-point\n", size);
    fmt::format_to(out, "TITLE \"Vantor Film {}\"\n", size);
    fmt::format_to(out, "LUT_3D_SIZE {}\n", size);
    fmt::format_to(out, "DOMAIN_MIN 0.0 0.0 0.0\n");
    fmt::format_to(out, "DOMAIN_MAX 1.0 1.0 1.0\n\n");
    const double step = 1.0 / (size - 1);
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                const auto rgb = filmLook(r * step, g * step, b * step);
                fmt::format_to(out, "{:.6f} {:.6f} {:.6f}\n", rgb[0], rgb[1], rgb[2]);
            }
    return text;
}

}  // namespace lutrix::tools
