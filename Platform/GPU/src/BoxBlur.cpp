// The box blur: the double-precision reference, and the split of the fast loop over
// the layer's threads (bands of rows, both passes in one).
#include <Platform/GPU/BoxBlur.h>

#include <Platform/GPU/Parallel.h>
#include <Platform/GPU/SrgbBytes.h>

#include "BoxBlurLines.h"
#include "CpuFeatures.h"
#include "Internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace platform::gpu {

namespace {

std::atomic<bool> portableForced{false};

bool vectorised()
{
#if defined(__x86_64__)
    return detail::cpuRunsAVX2Variants() && !portableForced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// One pass of the reference along rows or columns.
void referencePass(const float *in, float *out, int width, int height, int radius, bool horizontal)
{
    const double scale = 1.0 / double(2 * radius + 1);
    const std::size_t rowFloats = std::size_t(width) * 4;
    if (horizontal) {
        for (int y = 0; y < height; ++y) {
            const float *src = in + std::size_t(y) * rowFloats;
            float *dst = out + std::size_t(y) * rowFloats;
            auto at = [&](int x) { return src + std::size_t(std::clamp(x, 0, width - 1)) * 4; };
            double sum[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += at(i)[c];
            for (int x = 0; x < width; ++x) {
                const float *enter = at(x + radius + 1), *leave = at(x - radius);
                for (int c = 0; c < 4; ++c) {
                    dst[std::size_t(x) * 4 + std::size_t(c)] = float(sum[c] * scale);
                    sum[c] += double(enter[c]) - double(leave[c]);
                }
            }
        }
        return;
    }
    auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * rowFloats; };
    std::vector<double> sum(rowFloats, 0.0);
    for (int i = -radius; i <= radius; ++i) {
        const float *src = row(i);
        for (std::size_t k = 0; k < rowFloats; ++k)
            sum[k] += src[k];
    }
    for (int y = 0; y < height; ++y) {
        float *dst = out + std::size_t(y) * rowFloats;
        const float *enter = row(y + radius + 1), *leave = row(y - radius);
        for (std::size_t k = 0; k < rowFloats; ++k) {
            dst[k] = float(sum[k] * scale);
            sum[k] += double(enter[k]) - double(leave[k]);
        }
    }
}

// Bands of rows, each a pool task that reads 2r rows more than it writes: at least
// four windows high (at most a quarter more read), at most 32 of them, and no more
// than two for each thread the pool runs (fewer rows read twice on a small pool).
int bandRows(int height, int radius)
{
    const int threads = static_cast<int>(std::max<std::size_t>(1, detail::poolThreads()));
    const int bands = std::clamp(std::min(height / (4 * (2 * radius + 1)), 2 * threads), 1, 32);
    return (height + bands - 1) / bands;
}

// One pass of the 16-bit reference along rows (`stride` 4, `length` the width) or
// columns (`stride` a row, `length` the height): each value the sum of the 2r + 1
// around it, indices clamped to the line. Whole numbers, so exact in any order.
void referenceSums(const std::uint32_t *in, std::uint32_t *out, std::size_t lines, std::size_t lineStep, int length,
                   std::size_t stride, int radius)
{
    for (std::size_t line = 0; line < lines; ++line) {
        const std::uint32_t *src = in + line * lineStep;
        std::uint32_t *dst = out + line * lineStep;
        auto at = [&](int i) { return src[std::size_t(std::clamp(i, 0, length - 1)) * stride]; };
        std::uint32_t sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        for (int i = 0; i < length; ++i) {
            dst[std::size_t(i) * stride] = sum;
            sum = sum + at(i + radius + 1) - at(i - radius);
        }
    }
}

}  // namespace

namespace boxblur {

float sumScale(int radius) { return float(1.0 / (double(2 * radius + 1) * double(2 * radius + 1) * 65535.0)); }

void srgbBytesOfSums(const std::uint32_t *sums, std::uint8_t *out, std::size_t pixels, float scale)
{
    for (std::size_t i = 0; i < pixels * 4; ++i) {
        const float m = float(sums[i]) * scale;
        float r;
        if (i % 4 == 3 || m <= kLinearEnd) {
            r = std::fma(m, i % 4 == 3 ? 255.0f : kLinearSlope, 0.5f);
        } else {
            const float s = std::sqrt(m);
            r = kCurve[6];
            for (int k = 5; k >= 0; --k)
                r = std::fma(r, s, kCurve[k]);
        }
        out[i] = std::uint8_t(std::min(std::uint32_t(r), 255u));
    }
}

}  // namespace boxblur

bool linearToUnorm16(const float *rgba, std::uint16_t *out, std::size_t values)
{
    for (std::size_t i = 0; i < values; ++i) {
        const float v = rgba[i];
        if (!(v >= 0.0f && v <= 1.0f))  // NaN fails both
            return false;
        out[i] = std::uint16_t(v * 65535.0f + 0.5f);
    }
    return true;
}

bool linearToUnorm16Rgb(const float *rgba, std::uint16_t *rgb, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        if (rgba[i * 4 + 3] != 1.0f)
            return false;
        if (!linearToUnorm16(rgba + i * 4, rgb + i * 3, 3))
            return false;
    }
    return true;
}

bool boxBlur16ToSrgbBytesScalar(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius)
{
    if (radius < 0 || radius > kBoxBlur16MaxRadius)
        return false;
    if (width <= 0 || height <= 0)
        return true;
    const std::size_t rowValues = std::size_t(width) * 4, values = rowValues * std::size_t(height);
    std::vector<std::uint32_t> wide(in, in + values), across(values), square(values);
    for (int c = 0; c < 4; ++c) {
        referenceSums(wide.data() + c, across.data() + c, std::size_t(height), rowValues, width, 4, radius);
        referenceSums(across.data() + c, square.data() + c, std::size_t(width), 4, height, rowValues, radius);
    }
    boxblur::srgbBytesOfSums(square.data(), out, values / 4, boxblur::sumScale(radius));
    return true;
}

void setBoxBlurLoops(BoxBlurLoops loops)
{
    portableForced.store(loops == BoxBlurLoops::portable, std::memory_order_relaxed);
}

void boxBlurScalar(const float *in, float *out, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    if (radius <= 0) {
        std::memcpy(out, in, std::size_t(width) * std::size_t(height) * 4 * sizeof(float));
        return;
    }
    std::vector<float> pass(std::size_t(width) * std::size_t(height) * 4);
    referencePass(in, pass.data(), width, height, radius, true);
    referencePass(pass.data(), out, width, height, radius, false);
}

namespace {

// body(y0, y1) for each band of rows [y0, y1), on the pool.
void forEachBand(int height, int radius, const std::function<void(int, int)> &body)
{
    const int rows = bandRows(height, radius);
    parallelFor(std::size_t((height + rows - 1) / rows), [&](std::size_t band) {
        const int y0 = int(band) * rows;
        body(y0, std::min(height, y0 + rows));
    });
}

// Both passes over bands of rows on the pool, into `out`'s floats or `bytes`.
void runBands(const float *in, float *out, std::uint8_t *bytes, int width, int height, int radius)
{
    const bool avx2 = vectorised();
    const std::size_t rowFloats = std::size_t(width) * 4;
    const std::size_t paddedFloats = std::size_t(width + 2 * radius + 2) * 4;
    forEachBand(height, radius, [&](int y0, int y1) {
        thread_local std::vector<float> sums, padded, row;
        if (sums.size() < rowFloats)
            sums.resize(rowFloats);
        if (padded.size() < paddedFloats)
            padded.resize(paddedFloats);
        if (bytes && row.size() < rowFloats)
            row.resize(rowFloats);
        (avx2 ? boxblur::avx2::band : boxblur::portable::band)(in, out, bytes, width, height, radius, y0, y1,
                                                               sums.data(), padded.data(), row.data());
    });
}

}  // namespace

namespace {

// The 16-bit loops of `channels` values a pixel over bands of rows on the pool.
bool runBands16(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius, int channels)
{
    if (radius < 0 || radius > kBoxBlur16MaxRadius)
        return false;
    if (width <= 0 || height <= 0)
        return true;
    const bool avx2 = vectorised();
    const auto lines = channels == 3 ? (avx2 ? boxblur::avx2::band16Rgb : boxblur::portable::band16Rgb)
                                     : (avx2 ? boxblur::avx2::band16 : boxblur::portable::band16);
    const std::size_t rowValues = std::size_t(width) * 4;
    // One more than the padded pixels: a pixel of three is read as four.
    const std::size_t paddedValues = std::size_t(width + 2 * radius + 2) * std::size_t(channels) + 1;
    forEachBand(height, radius, [&](int y0, int y1) {
        thread_local std::vector<std::uint32_t> padded, rowSums;
        if (rowSums.size() < rowValues)
            rowSums.resize(rowValues);
        if (padded.size() < paddedValues)
            padded.resize(paddedValues);
        lines(in, out, width, height, radius, y0, y1, padded.data(), rowSums.data());
    });
    return true;
}

}  // namespace

bool boxBlur16ToSrgbBytes(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius)
{
    return runBands16(in, out, width, height, radius, 4);
}

bool boxBlur16RgbToSrgbBytes(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius)
{
    return runBands16(in, out, width, height, radius, 3);
}

void boxBlur(const float *in, float *out, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    if (radius <= 0) {
        std::memcpy(out, in, std::size_t(width) * std::size_t(height) * 4 * sizeof(float));
        return;
    }
    runBands(in, out, nullptr, width, height, radius);
}

void boxBlurToSrgbBytes(const float *in, std::uint8_t *out, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    if (radius <= 0) {
        linearToSrgbBytes(in, out, std::size_t(width) * std::size_t(height));
        return;
    }
    runBands(in, nullptr, out, width, height, radius);
}

}  // namespace platform::gpu
