/*
 * Builds the byte block that the 8-bit recording kernel reads: a Plan header followed by the LUT
 * in Q14. The LUT's texels are read as floats, blended with the identity by the intensity, rounded
 * to int16 and then rearranged so that a lookup finds neighbouring nodes side by side. Colour
 * matrices and offsets are copied from the caller's records unchanged. Input that fails a check
 * gives nullopt, not a partial block.
 */
#include "LUTRecording.h"

#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gpu {

std::optional<std::vector<std::byte>> lutRecording8Parameters(const Texture &lut, std::span<const std::byte> yCbCr,
                                                              std::span<const std::byte> rgbY,
                                                              std::span<const std::byte> rgbCbCr,
                                                              std::span<const std::byte> lutSampling)
{
    using namespace lut_recording;
    const std::size_t n = lut.width();
    if (yCbCr.size() < 64 || rgbY.size() < 20 || rgbCbCr.size() < 32 || lutSampling.size() < 12 || n < 2 ||
        n > kMostNodes || lut.height() != n || lut.depth() != n)
        return std::nullopt;
    const std::size_t texels = n * n * n;
    std::vector<float> values(4 * texels);
    const Region region = makeRegion(n, n, n);
    if (lut.pixelFormat() == PixelFormat::rgba32Float) {
        if (!lut.getBytes(values.data(), n * 16, n * n * 16, region))
            return std::nullopt;
    } else if (lut.pixelFormat() == PixelFormat::rgba16Float) {
        std::vector<std::uint16_t> halves(4 * texels);
        if (!lut.getBytes(halves.data(), n * 8, n * n * 8, region))
            return std::nullopt;
        for (std::size_t i = 0; i < halves.size(); ++i)
            values[i] = halfToFloat(halves[i]);
    } else {
        return std::nullopt;
    }

    // The vector starts as zero bytes, which supplies the zero entries that must follow the last
    // node.
    std::vector<std::byte> bytes(planBytes(n));
    Plan plan;
    plan.n = std::uint32_t(n);
    for (std::size_t k = 0; k < 3; ++k)
        std::memcpy(plan.c[k], yCbCr.data() + 16 * k, 12);
    std::memcpy(plan.offset, yCbCr.data() + 48, 12);
    std::memcpy(plan.toY, rgbY.data(), 12);
    // The luma record holds its offset at byte 16, so the four bytes after the three weights are
    // skipped.
    std::memcpy(&plan.toY[3], rgbY.data() + 16, 4);
    std::memcpy(plan.toCbCr, rgbCbCr.data(), 32);
    float scale, offset, intensity;
    std::memcpy(&scale, lutSampling.data(), 4);
    std::memcpy(&offset, lutSampling.data() + 4, 4);
    std::memcpy(&intensity, lutSampling.data() + 8, 4);
    // identity() divides by scale, so zero has to stop here, as do values that would spread NaN or
    // infinity through the table.
    if (!std::isfinite(scale) || scale == 0.0f || !std::isfinite(offset) || !std::isfinite(intensity))
        return std::nullopt;
    plan.scale = scale;
    plan.lutOffset = offset;

    // The table with the intensity mixed in: (1 - i) identity + i table, where the
    // identity's texel j holds the input the lookup places at j, so that its linear
    // mix gives the input back.
    std::vector<std::int16_t> table(4 * texels);
    // Solves position = (colour scale + offset) n - 0.5 for the colour. With n = 33, scale 32/33
    // and offset 0.5/33, texel 0 gives 0 and texel 32 gives (32.5/33 - 0.5/33) / (32/33) = 1.
    const auto identity = [&](std::size_t j) { return ((double(j) + 0.5) / double(n) - offset) / scale; };
    for (std::size_t z = 0; z < n; ++z)
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) {
                const std::size_t i = (z * n + y) * n + x;
                const double in[3] = {identity(x), identity(y), identity(z)};
                for (std::size_t k = 0; k < 3; ++k) {
                    const double v = in[k] + (double(values[4 * i + k]) - in[k]) * intensity;
                    // 1.99 becomes 32604 in Q14, within int16's 32767. Writing the test negated
                    // also turns away NaN, which fails every ordered comparison.
                    if (!(std::abs(v) <= 1.99))
                        return std::nullopt;
                    table[4 * i + k] = std::int16_t(std::lround(v * kOne));
                }
            }
    // The fourth value of each texel was never written and is still 0, so it can't affect this
    // test.
    plan.unitTable = std::all_of(table.begin(), table.end(), [](std::int16_t v) { return v >= 0 && v <= kOne; });
    // Each node beside its red neighbour, channel by channel, the entries in green's
    // order within red's within blue's.
    auto *entries = reinterpret_cast<std::int16_t *>(bytes.data() + sizeof(Plan));
    for (std::size_t z = 0; z < n; ++z)
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) {
                const std::size_t i = (z * n + y) * n + x, next = x + 1 < n ? i + 1 : i;
                // With n = 2, node (1, 0, 0) is texel 1 but goes to entry (0 * 2 + 1) * 2 + 0 = 2.
                std::int16_t *e = entries + 8 * ((z * n + x) * n + y);
                for (std::size_t k = 0; k < 3; ++k) {
                    e[2 * k] = table[4 * i + k];
                    e[2 * k + 1] = table[4 * next + k];
                }
                e[6] = e[7] = 0;
            }
    std::memcpy(bytes.data(), &plan, sizeof plan);
    return bytes;
}

}  // namespace platform::gpu
