// Linear light to sRGB bytes: the table, the reference loop and the choice of variant.
#include <Platform/GPU/SrgbBytes.h>

#include "CpuFeatures.h"
#include "SrgbBytesAVX2.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::gpu {

namespace detail {

const std::uint8_t *srgbByteTable()
{
    // kSrgbSteps + 1 entries, then three spare bytes: the AVX2 loop gathers four bytes at an index.
    static const std::vector<std::uint8_t> &table = *new std::vector<std::uint8_t>([] {
        std::vector<std::uint8_t> t(kSrgbSteps + 4, 0);
        for (int i = 0; i <= kSrgbSteps; ++i)
            t[std::size_t(i)] = srgbByteOfLinearExact(float(i) / kSrgbSteps);
        return t;
    }());
    return table.data();
}

}  // namespace detail

std::uint8_t srgbByteOfLinearExact(float v)
{
    const double l = v > 0.0f ? (v < 1.0f ? double(v) : 1.0) : 0.0;  // NaN reads 0
    const double e = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return std::uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
}

void linearToSrgbBytesScalar(const float *src, std::uint8_t *out, std::size_t pixels, float gain)
{
    const std::uint8_t *table = detail::srgbByteTable();
    for (std::size_t i = 0; i < pixels; ++i, src += 4, out += 4) {
        for (int c = 0; c < 3; ++c) {
            const float s = src[c] * gain;
            const float v = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;  // NaN reads 0
            out[c] = table[std::size_t(v * float(detail::kSrgbSteps) + 0.5f)];
        }
        const float a = src[3] > 0.0f ? (src[3] < 1.0f ? src[3] : 1.0f) : 0.0f;
        out[3] = std::uint8_t(a * 255.0f + 0.5f);
    }
}

void linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels, float gain)
{
#if defined(__x86_64__)
    if (detail::cpuRunsAVX2Variants()) {
        const std::size_t done = detail::avx2::linearToSrgbBytes(rgba, out, pixels, gain, detail::srgbByteTable());
        rgba += done * 4;
        out += done * 4;
        pixels -= done;
    }
#endif
    linearToSrgbBytesScalar(rgba, out, pixels, gain);
}

}  // namespace platform::gpu
