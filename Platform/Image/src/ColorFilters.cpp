// The tone, colour and compositing filters. The single-image ones are point stages
// (they fuse with their neighbours, Image.h); they work on the image's own encoding,
// except temperature and tint, which scales linear light.
//
//   "CIToneCurve"       inputPoint0…4 (x, y): a natural cubic spline through the points
//                       (sorted by x; of points at the same x the lowest-numbered one),
//                       flat beyond the first and last, clamped to 0…1, on red, green
//                       and blue; alpha kept.
//   "ChannelToneCurves" inputRedPoint0…4, inputGreenPoint0…4, inputBluePoint0…4: a curve
//                       of "CIToneCurve" on each channel alone (one pass, one table a
//                       channel); alpha kept.
//   "CIColorControls"   inputSaturation (1): mix with Rec. 709 luma; inputBrightness (0):
//                       added; inputContrast (1): scaled about 0.5; in that order.
//   "CIVibrance"        inputAmount (0): saturation scaled by 1 + amount × (1 − chroma),
//                       chroma = max − min, about Rec. 709 luma: weak colours move most.
//   "CITemperatureAndTint"  inputNeutral, inputTargetNeutral (temperature K, tint), both
//                       (6500, 0): the neutral's white becomes the target's white: linear
//                       light scaled by white(target) / white(neutral) per channel (von
//                       Kries in linear sRGB), luma of white kept. A target below the
//                       neutral's temperature warms the picture, a positive target tint
//                       turns it green. white(T, tint): the Planckian locus (Kang et al.
//                       2002, 1667-25000 K) moved tint × 2e-4 along its normal in CIE 1960
//                       uv (positive: toward green).
//   "CIColorMatrix"     inputRVector, inputGVector, inputBVector, inputAVector (the rows,
//                       identity), inputBiasVector (0): out = rows · (r, g, b, a) + bias.
//   "CISourceAtopCompositing"  inputImage over inputBackgroundImage (straight alpha):
//                       rgb = src × a + bg × (1 − a), a = src.a held to 0…1, alpha = bg.a;
//                       extent of the background.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <Platform/GPU/ColorRows.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ColorFilters.h"
#include "ColorMath.h"

namespace platform::image::detail {

namespace {

using Vector = std::vector<float>;

const Vector *vectorInput(const FilterInputs &inputs, const char *key, std::size_t size)
{
    const Vector *v = input<Vector>(inputs, key);
    return v && v->size() >= size ? v : nullptr;
}

// ---- tone curve ----------------------------------------------------------------

// A natural cubic spline through points sorted by x (equal x: the first point wins, so
// that the points a caller sets, 0 up, count over the later ones it kept),
// tabulated at kSteps + 1 places over 0…1 and read back linearly between them (the GPU
// layer's table rows, ColorRows.h).
constexpr int kCurveSteps = 4096;

using CurveTable = std::array<float, kCurveSteps + 1>;

std::shared_ptr<const CurveTable> tabulateCurve(std::vector<std::array<double, 2>> points)
{
    std::stable_sort(points.begin(), points.end(), [](auto &a, auto &b) { return a[0] < b[0]; });
    std::vector<std::array<double, 2>> p;
    for (const auto &point : points)
        if (p.empty() || p.back()[0] != point[0])
            p.push_back(point);
    const std::size_t n = p.size();
    std::vector<double> m(n, 0.0);  // second derivatives; 0 at both ends
    if (n > 2) {
        std::vector<double> c(n, 0.0), d(n, 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = p[i][0] - p[i - 1][0], h1 = p[i + 1][0] - p[i][0];
            const double a = h0, b = 2 * (h0 + h1), cc = h1;
            const double rhs = 6 * ((p[i + 1][1] - p[i][1]) / h1 - (p[i][1] - p[i - 1][1]) / h0);
            const double denom = b - a * c[i - 1];
            c[i] = cc / denom;
            d[i] = (rhs - a * d[i - 1]) / denom;
        }
        for (std::size_t i = n - 2; i >= 1; --i)
            m[i] = d[i] - c[i] * m[i + 1];
    }
    auto table = std::make_shared<CurveTable>();
    std::size_t segment = 0;
    for (int s = 0; s <= kCurveSteps; ++s) {
        const double x = double(s) / kCurveSteps;
        double y;
        if (n == 1 || x <= p.front()[0]) {
            y = p.front()[1];
        } else if (x >= p.back()[0]) {
            y = p.back()[1];
        } else {
            while (x > p[segment + 1][0])
                ++segment;
            const double h = p[segment + 1][0] - p[segment][0];
            const double a = (p[segment + 1][0] - x) / h, b = (x - p[segment][0]) / h;
            y = a * p[segment][1] + b * p[segment + 1][1] +
                ((a * a * a - a) * m[segment] + (b * b * b - b) * m[segment + 1]) * h * h / 6;
        }
        (*table)[std::size_t(s)] = float(std::clamp(y, 0.0, 1.0));
    }
    return table;
}

// The five points "<prefix>0" … "<prefix>4"; one that is missing or not finite is its
// place on the identity line.
std::vector<std::array<double, 2>> curvePoints(const FilterInputs &inputs, const std::string &prefix)
{
    std::vector<std::array<double, 2>> points;
    for (int i = 0; i < 5; ++i) {
        const std::string key = prefix + std::to_string(i);
        const Vector *v = vectorInput(inputs, key.c_str(), 2);
        const double fallback = i * 0.25;
        if (v && std::isfinite((*v)[0]) && std::isfinite((*v)[1]))
            points.push_back({(*v)[0], (*v)[1]});
        else
            points.push_back({fallback, fallback});
    }
    return points;
}

// Whether the table reads every value of 0…1 back as it is: entry s is s / steps (the
// table rows' mix of two such entries is then exact), so that the curve only holds
// values to 0…1 (NaN to 0), as its ends do.
bool isIdentity(const float *table)
{
    for (int s = 0; s <= kCurveSteps; ++s)
        if (table[s] != float(s) / kCurveSteps)
            return false;
    return true;
}

void holdToUnit(float *px, std::size_t count)
{
#if defined(__SSE2__)
    // One pixel a register: max(v, 0) gives 0 for NaN (its second operand), then
    // min(…, 1); alpha taken back from the pixel.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (std::size_t i = 0; i < count; ++i) {
        const __m128 v = _mm_loadu_ps(px + i * 4);
        const __m128 held = _mm_min_ps(_mm_max_ps(v, zero), one);
        _mm_storeu_ps(px + i * 4, _mm_or_ps(_mm_and_ps(colour, held), _mm_andnot_ps(colour, v)));
    }
#else
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            px[i + c] = px[i + c] > 0.0f ? (px[i + c] < 1.0f ? px[i + c] : 1.0f) : 0.0f;
#endif
}

std::optional<Image> toneCurve(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    auto table = tabulateCurve(curvePoints(inputs, "inputPoint"));
    if (isIdentity(table->data()))
        return source->applyingPointStage(holdToUnit);
    return source->applyingPointStage([table](float *px, std::size_t count) {
        // One table for the three channels; beyond its ends (NaN: the start) flat.
        gpu::tableRows(gpu::ChannelTables{table->data(), 0, kCurveSteps, 0.0f, 1.0f, nullptr, nullptr}, px, count);
    });
}

std::optional<Image> channelToneCurves(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    constexpr std::size_t kStride = kCurveSteps + 1;
    auto tables = std::make_shared<std::vector<float>>(3 * kStride);
    const char *prefixes[3] = {"inputRedPoint", "inputGreenPoint", "inputBluePoint"};
    bool identity = true;
    for (std::size_t c = 0; c < 3; ++c) {
        const auto table = tabulateCurve(curvePoints(inputs, prefixes[c]));
        identity = identity && isIdentity(table->data());
        std::copy(table->begin(), table->end(), tables->begin() + std::ptrdiff_t(c * kStride));
    }
    if (identity)
        return source->applyingPointStage(holdToUnit);
    return source->applyingPointStage([tables](float *px, std::size_t count) {
        gpu::tableRows(gpu::ChannelTables{tables->data(), kStride, kCurveSteps, 0.0f, 1.0f, nullptr, nullptr}, px, count);
    });
}

// ---- colour controls, vibrance -------------------------------------------------------

std::optional<Image> colorControls(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    const float saturation = float(number(inputs, "inputSaturation", 1));
    const float brightness = float(number(inputs, "inputBrightness", 0));
    const float contrast = float(number(inputs, "inputContrast", 1));
    return source->applyingPointStage([=](float *px, std::size_t count) {
        gpu::colorControlRows({saturation, brightness, contrast}, px, count);
    });
}

std::optional<Image> vibrance(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    const float amount = float(number(inputs, "inputAmount", 0));
    return source->applyingPointStage([=](float *px, std::size_t count) { gpu::vibranceRows(amount, px, count); });
}

// ---- temperature and tint ------------------------------------------------------------

struct XY {
    double x, y;
};

XY planckian(double kelvin)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    return {x, y};
}

// The white of a light (temperature, tint) in linear sRGB, luma 1.
std::array<double, 3> whiteOf(double kelvin, double tint)
{
    auto uv = [](XY p) {
        const double d = -2 * p.x + 12 * p.y + 3;
        return std::array<double, 2>{4 * p.x / d, 6 * p.y / d};
    };
    const auto here = uv(planckian(kelvin));
    const auto a = uv(planckian(kelvin - 10)), b = uv(planckian(kelvin + 10));
    double du = b[0] - a[0], dv = b[1] - a[1];
    const double length = std::hypot(du, dv);
    // The normal that points to larger v (toward green).
    double nu = -dv / length, nv = du / length;
    if (nv < 0)
        nu = -nu, nv = -nv;
    const double u = here[0] + nu * tint * 2e-4, v = here[1] + nv * tint * 2e-4;
    const double d = 2 * u - 8 * v + 4;
    const double x = 3 * u / d, y = 2 * v / d;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    std::array<double, 3> rgb{3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                              -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                              0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
    const double luma = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    for (auto &c : rgb)
        c /= luma;
    return rgb;
}

std::optional<Image> temperatureAndTint(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    auto pair = [&](const char *key) {
        const Vector *v = vectorInput(inputs, key, 2);
        return v && std::isfinite((*v)[0]) && std::isfinite((*v)[1]) ? std::array<double, 2>{(*v)[0], (*v)[1]}
                                                                       : std::array<double, 2>{6500, 0};
    };
    const auto neutral = pair("inputNeutral"), target = pair("inputTargetNeutral");
    if (neutral == target)
        return *source;
    const auto from = whiteOf(neutral[0], neutral[1]), to = whiteOf(target[0], target[1]);
    std::array<float, 3> gain;
    double luma = 0;
    for (std::size_t c = 0; c < 3; ++c)
        luma += (c == 0 ? 0.2126 : c == 1 ? 0.7152 : 0.0722) * to[c] / from[c];
    for (std::size_t c = 0; c < 3; ++c)
        gain[c] = float(to[c] / from[c] / luma);
    if (source->colorSpace() == ColorSpace::linearSRGB)
        return source->applyingPointStage([gain](float *px, std::size_t count) {
            for (std::size_t i = 0; i < count * 4; i += 4)
                for (std::size_t c = 0; c < 3; ++c)
                    px[i + c] *= gain[c];
        });
    // Through the sRGB curve: one table per channel over −0.5…1.5 (values a step or two
    // beyond the ends are common after brightness and contrast), read linearly (within
    // 1e-4: the curve's slope is bounded there); exact outside it.
    constexpr float kLow = -0.5f, kSpan = 2.0f;
    constexpr std::size_t kEntries = kCurveSteps + 1;
    struct Tables {
        std::array<float, 3> gain;
        std::vector<float> values;  // red's, green's and blue's, one after the other
    };
    auto tables = std::make_shared<Tables>(Tables{gain, std::vector<float>(3 * kEntries)});
    for (std::size_t c = 0; c < 3; ++c)
        for (int s = 0; s <= kCurveSteps; ++s)
            tables->values[c * kEntries + std::size_t(s)] =
                linearToSrgb(srgbToLinear(kLow + kSpan * float(s) / kCurveSteps) * gain[c]);
    return source->applyingPointStage([tables](float *px, std::size_t count) {
        const auto outside = [](const void *context, int c, float v) {
            return linearToSrgb(srgbToLinear(v) * static_cast<const Tables *>(context)->gain[std::size_t(c)]);
        };
        gpu::tableRows(gpu::ChannelTables{tables->values.data(), kEntries, kCurveSteps, kLow, kSpan, outside, tables.get()},
                       px, count);
    });
}

// ---- colour matrix, source atop --------------------------------------------------------

std::optional<Image> colorMatrix(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    std::array<std::array<float, 4>, 5> rows{};
    const char *keys[5] = {"inputRVector", "inputGVector", "inputBVector", "inputAVector", "inputBiasVector"};
    for (std::size_t r = 0; r < 5; ++r) {
        if (const Vector *v = vectorInput(inputs, keys[r], 4))
            std::copy_n(v->begin(), 4, rows[r].begin());
        else if (r < 4)
            rows[r][r] = 1;
    }
    return source->applyingPointStage([rows](float *px, std::size_t count) {
        for (std::size_t i = 0; i < count * 4; i += 4) {
            const float in[4] = {px[i], px[i + 1], px[i + 2], px[i + 3]};
            for (std::size_t c = 0; c < 4; ++c)
                px[i + c] = rows[c][0] * in[0] + rows[c][1] * in[1] + rows[c][2] * in[2] + rows[c][3] * in[3] + rows[4][c];
        }
    });
}

std::optional<Image> sourceAtop(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    const Image *background = input<Image>(inputs, "inputBackgroundImage");
    if (!source || !background)
        return background ? std::optional<Image>(*background) : std::nullopt;
    const Image top = source->convertedTo(background->colorSpace());
    const auto &s = top.rgba();
    std::vector<float> out(background->rgba());
    const std::size_t w = std::size_t(background->width()), h = std::size_t(background->height());
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float *d = &out[(y * w + x) * 4];
            if (x >= std::size_t(top.width()) || y >= std::size_t(top.height()))
                continue;  // transparent there: the background stays
            const float *p = &s[(y * std::size_t(top.width()) + x) * 4];
            const float a = p[3] > 0 ? std::min(p[3], 1.0f) : 0.0f;  // coverage: 0…1 (NaN none)
            for (std::size_t c = 0; c < 3; ++c)
                d[c] = p[c] * a + d[c] * (1 - a);
        }
    return Image(background->width(), background->height(), std::move(out), background->colorSpace(),
                 background->orientation());
}

FilterInputs points(std::initializer_list<std::pair<float, float>> list,
                    std::initializer_list<const char *> prefixes = {"inputPoint"})
{
    FilterInputs inputs;
    for (const char *prefix : prefixes) {
        int i = 0;
        for (auto [x, y] : list)
            inputs[prefix + std::to_string(i++)] = Vector{x, y};
    }
    return inputs;
}

constexpr std::initializer_list<std::pair<float, float>> kIdentityCurve = {
    {0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}};

}  // namespace

std::vector<FilterEntry> colorFilters()
{
    return {
        {"CIToneCurve", toneCurve, points(kIdentityCurve)},
        {"ChannelToneCurves", channelToneCurves,
         points(kIdentityCurve, {"inputRedPoint", "inputGreenPoint", "inputBluePoint"})},
        {"CIColorControls", colorControls, {{"inputSaturation", 1.0}, {"inputBrightness", 0.0}, {"inputContrast", 1.0}}},
        {"CIVibrance", vibrance, {{"inputAmount", 0.0}}},
        {"CITemperatureAndTint", temperatureAndTint,
         {{"inputNeutral", Vector{6500, 0}}, {"inputTargetNeutral", Vector{6500, 0}}}},
        {"CIColorMatrix", colorMatrix,
         {{"inputRVector", Vector{1, 0, 0, 0}},
          {"inputGVector", Vector{0, 1, 0, 0}},
          {"inputBVector", Vector{0, 0, 1, 0}},
          {"inputAVector", Vector{0, 0, 0, 1}},
          {"inputBiasVector", Vector{0, 0, 0, 0}}}},
        {"CISourceAtopCompositing", sourceAtop, {}},
    };
}

}  // namespace platform::image::detail
