// The box blur: the double-precision reference, and the split of the fast loops over
// the layer's threads (column strips, then bands of rows).
#include <Platform/GPU/BoxBlur.h>

#include <Platform/GPU/Parallel.h>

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

// Floats of a column strip (a pool task): a few kilobytes of sums that stay in the
// first-level cache while the strip's rows stream past.
constexpr std::size_t kStripFloats = 256;
// Rows of a band (a pool task).
constexpr int kBandRows = 16;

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

void boxBlur(const float *in, float *out, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    const std::size_t rowFloats = std::size_t(width) * 4;
    if (radius <= 0) {
        std::memcpy(out, in, rowFloats * std::size_t(height) * sizeof(float));
        return;
    }
    const bool avx2 = vectorised();
    const std::size_t strips = (rowFloats + kStripFloats - 1) / kStripFloats;
    parallelFor(strips, [&](std::size_t strip) {
        float sums[kStripFloats];
        const std::size_t first = strip * kStripFloats, last = std::min(rowFloats, first + kStripFloats);
        (avx2 ? boxblur::avx2::columns : boxblur::portable::columns)(in, out, rowFloats, height, radius, first, last,
                                                                     sums);
    });
    const std::size_t bands = std::size_t((height + kBandRows - 1) / kBandRows);
    const std::size_t paddedFloats = std::size_t(width + 2 * radius + 2) * 4;
    parallelFor(bands, [&](std::size_t band) {
        thread_local std::vector<float> padded;
        if (padded.size() < 2 * paddedFloats)
            padded.resize(2 * paddedFloats);
        const int y0 = int(band) * kBandRows, y1 = std::min(height, y0 + kBandRows);
        (avx2 ? boxblur::avx2::rows : boxblur::portable::rows)(out, width, y0, y1, radius, padded.data());
    });
}

}  // namespace platform::gpu
