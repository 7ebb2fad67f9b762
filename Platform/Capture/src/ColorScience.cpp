#include "ColorScience.h"

#include <algorithm>
#include <cmath>

namespace platform::capture::detail {

namespace {
constexpr double kMinKelvin = 1667;
constexpr double kMaxKelvin = 25000;
constexpr double kTintScale = 150;  // tint units per doubling of the green gain

// CIE 1931 chromaticity of the Planckian locus (cubic approximation by Kim et al.).
void planckian(double t, double &x, double &y)
{
    const double t2 = t * t, t3 = t2 * t;
    if (t <= 4000)
        x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
    else
        x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
}
}  // namespace

// The simulated sensor's response to a white lit by a blackbody: its chromaticity
// in a wide-gamut RGB (ROMM primaries, which hold the whole locus: a 1800 K white
// has no positive sRGB blue at all), green 1. A phone sensor's overlapping channels
// never see whites as far apart as the warmest ones are there, so a spread of the
// channels (in log terms) beyond 3x is eased towards 4x, the gains the phones'
// cameras reach: every white of the Kelvin slider's 1800-9800 K is then within
// the gains, with its hue, where clamping a gain alone turned a daylit white
// green-cyan.
Rgb whitePoint(double kelvin)
{
    const double t = std::clamp(std::isfinite(kelvin) ? kelvin : 6500.0, kMinKelvin, kMaxKelvin);
    double x = 0, y = 0;
    planckian(t, x, y);
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    Rgb rgb = {1.3459433 * X - 0.2556075 * Y - 0.0511118 * Z, -0.5445989 * X + 1.5081673 * Y + 0.0205351 * Z,
               1.2118128 * Z};
    Rgb logs{};
    for (std::size_t c = 0; c < 3; ++c)
        logs[c] = std::log(std::max(rgb[c], 1e-6) / rgb[1]);
    const double spread = *std::max_element(logs.begin(), logs.end()) - *std::min_element(logs.begin(), logs.end());
    const double knee = std::log(3.0), limit = std::log(4.0);
    if (spread > knee) {
        const double over = spread - knee, room = limit - knee;
        const double eased = knee + room * over / (over + room);  // rises towards `limit`
        for (double &l : logs)
            l *= eased / spread;
    }
    for (std::size_t c = 0; c < 3; ++c)
        rgb[c] = std::exp(logs[c]);
    return rgb;
}

WhiteBalanceGains gainsFor(WhiteBalanceTemperatureAndTintValues values)
{
    const Rgb w = whitePoint(values.temperature);
    const double tint = std::isfinite(values.tint) ? values.tint : 0.0;
    double r = 1 / w[0], g = std::exp2(tint / kTintScale), b = 1 / w[2];
    const double lowest = std::min({r, g, b});
    r /= lowest, g /= lowest, b /= lowest;
    return {float(r), float(g), float(b)};
}

WhiteBalanceTemperatureAndTintValues temperatureAndTintFor(WhiteBalanceGains gains)
{
    const double r = std::max(double(gains.redGain), 1e-6), g = std::max(double(gains.greenGain), 1e-6),
                 b = std::max(double(gains.blueGain), 1e-6);
    // b / r = w.r / w.b falls as the temperature rises; search on a log scale.
    const double q = b / r;
    auto ratio = [](double t) {
        const Rgb w = whitePoint(t);
        return w[0] / w[2];
    };
    double lo = std::log(kMinKelvin), hi = std::log(kMaxKelvin);
    if (q >= ratio(kMinKelvin)) {
        hi = lo;
    } else if (q <= ratio(kMaxKelvin)) {
        lo = hi;
    } else {
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (ratio(std::exp(mid)) > q)
                lo = mid;
            else
                hi = mid;
        }
    }
    const double t = std::exp(0.5 * (lo + hi));
    const Rgb w = whitePoint(t);
    const double tint = kTintScale * std::log2((g / r) / w[0]);
    return {float(t), float(tint)};
}

}  // namespace platform::capture::detail
