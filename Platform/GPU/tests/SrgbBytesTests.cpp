// The view's bytes of linear light: the AVX2 loop gives the reference's bytes (with
// and without a gain), and the reference stays within one level of the exact curve.
#include <Platform/GPU/SrgbBytes.h>

#include <gtest/gtest.h>

#include <algorithm>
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
    // Every length of the vector loop's tail (eight pixels a step), from any start.
    for (std::size_t skip = 0; skip < 9; ++skip) {
        std::vector<std::uint8_t> part(values.size() - skip * 4, 0);
        gpu::linearToSrgbBytes(values.data() + skip * 4, part.data(), pixels - skip);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), reference.begin() + std::ptrdiff_t(skip * 4))) << skip;
    }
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

// A gain scales red, green and blue (not alpha) before the curve: the bytes of the
// scaled values, in the vector loop as in the reference.
TEST(SrgbBytes, AGainGivesTheBytesOfTheScaledValues)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> any(-0.1f, 1.1f);
    std::vector<float> values(4 * 1003);
    for (float &v : values)
        v = any(random);
    values[5] = std::numeric_limits<float>::quiet_NaN();
    const std::size_t pixels = values.size() / 4;
    for (const float gain : {1.0f, float(std::exp2(1.25)), 0.25f, 0.0f, 1e20f}) {
        SCOPED_TRACE(gain);
        std::vector<float> scaled = values;
        for (std::size_t i = 0; i < scaled.size(); ++i)
            if (i % 4 != 3)
                scaled[i] *= gain;
        std::vector<std::uint8_t> expected(values.size()), reference(values.size()), fast(values.size());
        gpu::linearToSrgbBytesScalar(scaled.data(), expected.data(), pixels);
        gpu::linearToSrgbBytesScalar(values.data(), reference.data(), pixels, gain);
        gpu::linearToSrgbBytes(values.data(), fast.data(), pixels, gain);
        EXPECT_EQ(reference, expected);
        EXPECT_EQ(fast, expected);
    }
}
