// Writes the example LUTs the app copies into a new library, 33 points each:
//   make-example-luts <folder>
//
//   Film Look.cube          the film look of Lutrix's generator: a slight colour matrix and an
//                           S-shaped tone curve with lifted blacks (Rec.709 in and out)
//   Teal and Orange.cube    shadows pushed towards teal, mid-tones and highlights towards orange,
//                           greys kept neutral in brightness (Rec.709 in and out)
//   Warm.cube               a warmer white balance: red up, blue down (Rec.709 in and out)
//   Black and White.cube    Rec.709 luma with a little extra contrast (Rec.709 in and out)
//   Apple Log to Rec709.cube  Apple Log footage (Rec.2020 primaries) to Rec.709 display: log
//                           decoded, primaries converted, highlights rolled off
//                           (INPUT_COLOR_SPACE 9-2-9, OUTPUT_COLOR_SPACE 1-1-1)
#include "CubeGenerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Rgb = std::array<double, 3>;
using Look = std::function<Rgb(const Rgb &)>;

constexpr int kSize = 33;

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double luma709(const Rgb &c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

Rgb tealAndOrange(const Rgb &c)
{
    const double y = luma709(c);
    // Weight of the push: shadows go teal, the rest orange, fading out at the ends.
    const double shadow = std::pow(1.0 - y, 2.0) * 0.08;
    const double light = y * (1.0 - y) * 0.25;
    Rgb out = {c[0] - shadow + light, c[1] + 0.3 * shadow + 0.25 * light, c[2] + shadow - light};
    // Keep the luma of the input.
    const double dy = y - luma709(out);
    for (auto &v : out)
        v = clamp01(v + dy);
    return out;
}

Rgb warm(const Rgb &c)
{
    return {clamp01(c[0] * 1.06 + 0.01), clamp01(c[1] * 1.01), clamp01(c[2] * 0.90)};
}

Rgb blackAndWhite(const Rgb &c)
{
    const double y = luma709(c);
    const double contrast = clamp01(0.5 + (y - 0.5) * 1.12);
    return {contrast, contrast, contrast};
}

// Apple Log's published curve, decoded to scene-linear light.
double appleLogToLinear(double p)
{
    constexpr double r0 = -0.05641088, rt = 0.01, c = 47.28711236;
    constexpr double beta = 0.00964052, gamma = 0.08550479, delta = 0.69336945;
    const double pt = c * (rt - r0) * (rt - r0);
    if (p >= pt)
        return std::exp2((p - delta) / gamma) - beta;
    if (p >= 0.0)
        return std::sqrt(p / c) + r0;
    return r0;
}

double rec709Encode(double l)
{
    l = clamp01(l);
    return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
}

Rgb appleLogToRec709(const Rgb &c)
{
    const Rgb linear = {appleLogToLinear(c[0]), appleLogToLinear(c[1]), appleLogToLinear(c[2])};
    // Rec.2020 to Rec.709 primaries.
    constexpr double m[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    Rgb out{};
    for (int i = 0; i < 3; ++i) {
        double v = m[i][0] * linear[0] + m[i][1] * linear[1] + m[i][2] * linear[2];
        v = std::max(v, 0.0);
        // A soft shoulder: scene white (1.0) lands just below display white.
        v = v * 1.4 / (1.0 + v * 0.5);
        out[static_cast<std::size_t>(i)] = rec709Encode(v);
    }
    return out;
}

Rgb film(const Rgb &c)
{
    return lutrix::tools::filmLook(c[0], c[1], c[2]);
}

bool write(const std::filesystem::path &file, const std::string &title, const std::string &description,
           const char *inputSpace, const char *outputSpace, const Look &look)
{
    std::string text;
    fmt::format_to(std::back_inserter(text), "# {}\n# Example LUT of Vantor Capture\n", description);
    fmt::format_to(std::back_inserter(text), "TITLE \"{}\"\n", title);
    fmt::format_to(std::back_inserter(text), "#INPUT_COLOR_SPACE {}\n#OUTPUT_COLOR_SPACE {}\n", inputSpace, outputSpace);
    fmt::format_to(std::back_inserter(text), "LUT_3D_SIZE {}\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n", kSize);
    const double step = 1.0 / (kSize - 1);
    for (int b = 0; b < kSize; ++b)
        for (int g = 0; g < kSize; ++g)
            for (int r = 0; r < kSize; ++r) {
                const Rgb out = look({r * step, g * step, b * step});
                fmt::format_to(std::back_inserter(text), "{:.6f} {:.6f} {:.6f}\n", out[0], out[1], out[2]);
            }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << text;
    return static_cast<bool>(stream.flush());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const bool ok =
        write(folder / "Film Look.cube", "Film Look", "Film look: slight colour matrix and an S-shaped tone curve",
              "1-1-1", "1-1-1", film) &&
        write(folder / "Teal and Orange.cube", "Teal and Orange",
              "Teal shadows, orange mid-tones and highlights, brightness kept", "1-1-1", "1-1-1", tealAndOrange) &&
        write(folder / "Warm.cube", "Warm", "Warmer white balance: red up, blue down", "1-1-1", "1-1-1", warm) &&
        write(folder / "Black and White.cube", "Black and White", "Rec.709 luma with a little extra contrast", "1-1-1",
              "1-1-1", blackAndWhite) &&
        write(folder / "Apple Log to Rec709.cube", "Apple Log to Rec709",
              "Apple Log (Rec.2020 primaries) to Rec.709 display with a soft highlight roll-off", "9-2-9", "1-1-1",
              appleLogToRec709);
    return ok ? 0 : 1;
}
