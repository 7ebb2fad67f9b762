// The view's bytes of linear light: the AVX2 loop gives the reference's bytes, and the
// reference stays within one level of the exact curve.
#include <Platform/GPU/SrgbBytes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace gpu = platform::gpu;

TEST(SrgbBytes, TheVectorLoopGivesTheReferencesBytes)
{
    // Every table step's edges, values outside 0…1, NaN and infinities, and noise; an odd
    // count so that the loop's tail is the reference's.
    std::vector<float> values;
    for (int i = 0; i <= 16384; i += 7) {
        const float at = float(i) / 16384.0f;
        values.insert(values.end(), {at, std::nextafter(at, 0.0f), std::nextafter(at, 2.0f)});
    }
    const float inf = std::numeric_limits<float>::infinity();
    values.insert(values.end(), {-1.0f, -0.0f, 1.0f, 1.5f, 1e30f, -inf, inf, std::numeric_limits<float>::quiet_NaN()});
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(-0.2f, 1.2f);
    for (int i = 0; i < 4000; ++i)
        values.push_back(any(random));
    while (values.size() % 4 != 0 || (values.size() / 4) % 2 == 0)
        values.push_back(0.25f);
    const std::size_t pixels = values.size() / 4;
    std::vector<std::uint8_t> reference(values.size()), fast(values.size());
    gpu::linearToSrgbBytesScalar(values.data(), reference.data(), pixels);
    gpu::linearToSrgbBytes(values.data(), fast.data(), pixels);
    EXPECT_EQ(fast, reference);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (i % 4 == 3) {
            const float held = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            EXPECT_EQ(reference[i], std::uint8_t(std::lround(held * 255.0f))) << v << " alpha";
        } else {
            EXPECT_LE(std::abs(int(reference[i]) - int(gpu::srgbByteOfLinearExact(v))), 1) << v;
        }
    }
}
