// The box blur: the double-precision reference, and the split of the fast loop over
// the layer's threads (bands of rows, both passes in one).
#include <Platform/GPU/BoxBlur.h>

#include <Platform/GPU/Parallel.h>
#include <Platform/GPU/SrgbBytes.h>

#include "BoxBlurLines.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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

// Bands of rows, each a pool task that reads 2r rows more than it writes: about four
// windows high (a quarter more read) and at most 32 of them.
int bandRows(int height, int radius)
{
    const int bands = std::clamp(height / (4 * (2 * radius + 1)), 1, 32);
    return (height + bands - 1) / bands;
}

}  // namespace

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

// Both passes over bands of rows on the pool, into `out`'s floats or `bytes`.
void runBands(const float *in, float *out, std::uint8_t *bytes, int width, int height, int radius)
{
    const bool avx2 = vectorised();
    const std::size_t rowFloats = std::size_t(width) * 4;
    const int rows = bandRows(height, radius);
    const std::size_t bands = std::size_t((height + rows - 1) / rows);
    const std::size_t paddedFloats = std::size_t(width + 2 * radius + 2) * 4;
    parallelFor(bands, [&](std::size_t band) {
        thread_local std::vector<float> sums, padded, row;
        if (sums.size() < rowFloats)
            sums.resize(rowFloats);
        if (padded.size() < paddedFloats)
            padded.resize(paddedFloats);
        if (bytes && row.size() < rowFloats)
            row.resize(rowFloats);
        const int y0 = int(band) * rows, y1 = std::min(height, y0 + rows);
        (avx2 ? boxblur::avx2::band : boxblur::portable::band)(in, out, bytes, width, height, radius, y0, y1,
                                                               sums.data(), padded.data(), row.data());
    });
}

}  // namespace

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
