/*
 * Checks the conversions between 32-bit floats and 16-bit halves against the compiler's own
 * _Float16, compared bit by bit. Widening is tested over all 65536 halves, through the
 * single-value, bulk and scalar bulk functions, and each non-NaN result is narrowed back.
 * Narrowing is tested on a table of rounding edges, then in bulk on random floats. NaNs are held
 * to looser rules, since their payload bits are not compared with the reference.
 */
#include <Platform/GPU/Half.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace platform::gpu;

namespace {

// The compiler's own binary16 conversion is the independent reference.
std::uint16_t referenceHalf(float f) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(f)); }
float referenceFloat(std::uint16_t h) { return static_cast<float>(std::bit_cast<_Float16>(h)); }

bool isNanHalf(std::uint16_t h) { return (h & 0x7c00u) == 0x7c00u && (h & 0x3ffu) != 0; }

}  // namespace

TEST(Half, EveryHalfWidensExactly)
{
    std::vector<std::uint16_t> all(65536);
    // The counter is wider than 16 bits because a uint16_t would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t i = 0; i < 65536; ++i)
        all[i] = static_cast<std::uint16_t>(i);
    std::vector<float> fast(all.size()), scalar(all.size());
    convertHalfToFloat(all.data(), fast.data(), all.size());
    convertHalfToFloatScalar(all.data(), scalar.data(), all.size());
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint16_t h = all[i];
        const float expected = referenceFloat(h);
        if (isNanHalf(h)) {
            EXPECT_TRUE(std::isnan(halfToFloat(h)) && std::isnan(fast[i]) && std::isnan(scalar[i])) << std::hex << h;
            // The two bulk paths must still agree on the NaN's exact bits, though neither is
            // compared with the reference.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast[i]), std::bit_cast<std::uint32_t>(scalar[i])) << std::hex << h;
            continue;
        }
        // Comparing bits tells -0 from +0, which a float comparison would call equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(halfToFloat(h)), std::bit_cast<std::uint32_t>(expected)) << std::hex << h;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fast[i]), std::bit_cast<std::uint32_t>(expected)) << std::hex << h;
        EXPECT_EQ(floatToHalf(expected), h) << "round trip of " << std::hex << h;
    }
}

TEST(Half, NarrowingRoundsToNearestEven)
{
    struct Row {
        float value;
        std::uint16_t half;
    } rows[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65519.99f, 0x7bff},
        {65520.0f, 0x7c00},  // halfway to 65536: ties to even, beyond the range
        {1.0e9f, 0x7c00},
        {-std::numeric_limits<float>::infinity(), 0xfc00},
        {std::ldexp(1.0f, -24), 0x0001},          // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},          // halfway to it: ties to even (0)
        {std::ldexp(3.0f, -25), 0x0002},          // 1.5 units: ties to even (2)
        {std::ldexp(1.0f, -14), 0x0400},          // smallest normal
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},   // halfway above 1: ties to even (1)
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},   // halfway: ties up to even
    };
    for (const auto &r : rows)
        EXPECT_EQ(floatToHalf(r.value), r.half) << r.value;
    EXPECT_TRUE(isNanHalf(floatToHalf(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Half, BulkConversionMatchesReferenceOnRandomFloats)
{
    std::mt19937 random(7);
    std::vector<float> values;
    // With the 10000 values added below, the total is 110003, which leaves 3 over when divided by
    // 8 or 16, so a tail remains.
    for (int i = 0; i < 100003; ++i) {  // not a multiple of the vector width
        const std::uint32_t bits = random();
        const float f = std::bit_cast<float>(bits);
        values.push_back(std::isnan(f) ? 1.0f : f);
    }
    // Random bit patterns spread over every float exponent, so most overflow or vanish as halves;
    // these values mostly stay finite, and a few pass the 65520 overflow threshold.
    std::uniform_real_distribution<float> nearRange(-70000.0f, 70000.0f);
    for (int i = 0; i < 10000; ++i)
        values.push_back(nearRange(random));
    std::vector<std::uint16_t> fast(values.size()), scalar(values.size());
    convertFloatToHalf(values.data(), fast.data(), values.size());
    convertFloatToHalfScalar(values.data(), scalar.data(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The scalar result is tied to the reference first, so a failure on the next check points
        // at the bulk path.
        ASSERT_EQ(scalar[i], referenceHalf(values[i])) << values[i];
        ASSERT_EQ(fast[i], scalar[i]) << values[i];
    }
}
