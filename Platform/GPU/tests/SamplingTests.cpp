/*
 * Samples small textures held in ordinary vectors and compares the results with hand-computed
 * values, a double-precision reference or the colour that went in. TextureAccess is laid over the
 * vector's memory, so the vector must stay alive and keep its size while it is sampled. The tests
 * start from linearClamp() or a default SamplerDescriptor and change only the settings they are
 * about, so they also depend on the descriptor's defaults.
 */
#include <Platform/GPU/Shader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace platform::gpu;

namespace {

SamplerDescriptor linearClamp()
{
    // Only the filters are set. Clamping to the edge and normalized coordinates come from the
    // descriptor's defaults, which the expected values rely on.
    SamplerDescriptor s;
    s.minFilter = s.magFilter = SamplerFilter::linear;
    return s;
}

// A 2 × 2 texture whose red channel holds 10, 20 (top row) and 30, 40 (bottom row).
struct Quad {
    // Has to be declared before access, whose initializer takes this vector's data pointer. A
    // copied Quad would still point at the first one's texels.
    std::vector<Float4> texels{{10, 0, 0, 1}, {20, 0, 0, 1}, {30, 0, 0, 1}, {40, 0, 0, 1}};
    // Strides in bytes: a row is two texels of 16 bytes, an image two such rows.
    TextureAccess access{reinterpret_cast<std::byte *>(texels.data()), PixelFormat::rgba32Float, 2, 2, 1, 32, 64};
};

}  // namespace

// A coordinate c lies at 2c - 0.5 in texel steps. So 0.375 is at 0.25 and gives 10 + 0.25 * 10 =
// 12.5, and 0.625 downwards is at 0.75 and gives 10 + 0.75 * 20 = 25.
TEST(Sampling, BilinearUsesTexelCentres)
{
    Quad q;
    struct Row {
        Float2 coordinate;
        float red;
    } rows[] = {
        {{0.25f, 0.25f}, 10.0f},        // centre of texel (0, 0)
        {{0.75f, 0.75f}, 40.0f},        // centre of texel (1, 1)
        {{0.5f, 0.5f}, 25.0f},          // between all four
        {{0.375f, 0.25f}, 12.5f},       // a quarter of the way from (0, 0) to (1, 0)
        {{0.25f, 0.625f}, 25.0f},       // three quarters of the way down
        {{-3.0f, 0.25f}, 10.0f},        // clamped to the edge
        {{0.1f, 0.1f}, 10.0f},          // before the first centre: the edge texel
    };
    for (const auto &r : rows)
        EXPECT_FLOAT_EQ(q.access.sample(linearClamp(), r.coordinate).x, r.red)
            << r.coordinate.x << "," << r.coordinate.y;
}

TEST(Sampling, NearestAndAddressModes)
{
    Quad q;
    SamplerDescriptor nearest;
    // Nearest takes the texel the point falls in: 0.98 is column 0 and 1.02 is row 1, which holds
    // 30.
    EXPECT_EQ(q.access.sample(nearest, Float2{0.49f, 0.51f}).x, 30.0f);
    // A point exactly on the border between two texels belongs to the later one: 0.5 * 2 = 1 is
    // column 1.
    EXPECT_EQ(q.access.sample(nearest, Float2{0.5f, 0.49f}).x, 20.0f);

    SamplerDescriptor repeat;
    repeat.sAddressMode = repeat.tAddressMode = SamplerAddressMode::repeat;
    EXPECT_EQ(q.access.sample(repeat, Float2{1.25f, 0.25f}).x, 10.0f);
    // Wrapping has to round down, not towards zero: -0.25 becomes 0.75, the second column.
    EXPECT_EQ(q.access.sample(repeat, Float2{-0.25f, 0.25f}).x, 20.0f);

    SamplerDescriptor zero;
    zero.sAddressMode = SamplerAddressMode::clampToZero;
    const Float4 border = q.access.sample(zero, Float2{1.5f, 0.25f});
    // The border is zero in alpha too, unlike the alpha of 1 in all four texels.
    EXPECT_EQ(border, (Float4{0, 0, 0, 0}));

    // Linear with clamp-to-zero blends towards the border outside the edge centres.
    SamplerDescriptor linearZero = linearClamp();
    linearZero.sAddressMode = SamplerAddressMode::clampToZero;
    // 1.0 is at 2 - 0.5 = 1.5, between column 1 and the border beyond it.
    EXPECT_FLOAT_EQ(q.access.sample(linearZero, Float2{1.0f, 0.25f}).x, 10.0f);  // halfway between 20 and 0

    SamplerDescriptor pixels = linearClamp();
    pixels.normalizedCoordinates = false;
    // Without normalization x = 1 is the line between the two columns, half of 10 and half of 20,
    // and y = 0.5 is the centre of the top row.
    EXPECT_FLOAT_EQ(q.access.sample(pixels, Float2{1.0f, 0.5f}).x, 15.0f);
}

// Trilinear sampling of a 3 × 3 × 3 volume against a separate reference: linear in
// each axis between the neighbouring texel centres, edges clamped.
TEST(Sampling, TrilinearMatchesHandComputedReference)
{
    const std::size_t n = 3;
    // Red numbers the texels from 0 to 26, so swapped axes show. Green is a product that is 0
    // unless all three indices are above 0, which a blend along fewer than three axes gets wrong.
    const auto f = [](std::size_t i, std::size_t j, std::size_t k) {
        return Float4{static_cast<float>(i + 3 * j + 9 * k), static_cast<float>(i * j * k),
                      static_cast<float>((i + 1) * (k + 2)), 1.0f};
    };
    std::vector<Float4> texels(n * n * n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i)
                texels[(k * n + j) * n + i] = f(i, j, k);
    const TextureAccess volume(reinterpret_cast<std::byte *>(texels.data()), PixelFormat::rgba32Float, n, n, n,
                               n * 16, n * n * 16);

    const auto reference = [&](double u, double v, double w) {
        double result[3] = {0, 0, 0};
        const auto axis = [&](double c, std::size_t &i0, std::size_t &i1, double &t) {
            // Clamping the position gives the same as clamping each texel index, since past the
            // edge the edge texel would be blended with itself.
            const double s = std::clamp(c * n - 0.5, 0.0, static_cast<double>(n - 1));
            i0 = static_cast<std::size_t>(std::floor(s));
            // At the far edge i0 is already 2, so without the limit the corner would lie outside
            // the volume. There t is 0 and the second corner has no weight.
            i1 = std::min(i0 + 1, n - 1);
            t = s - i0;
        };
        std::size_t x0, x1, y0, y1, z0, z1;
        double tx, ty, tz;
        axis(u, x0, x1, tx);
        axis(v, y0, y1, ty);
        axis(w, z0, z1, tz);
        // Bits 0, 1 and 2 of corner choose the nearer or farther texel in x, y and z. The eight
        // weights sum to 1.
        for (int corner = 0; corner < 8; ++corner) {
            const double weight =
                ((corner & 1) ? tx : 1 - tx) * ((corner & 2) ? ty : 1 - ty) * ((corner & 4) ? tz : 1 - tz);
            const Float4 value = f((corner & 1) ? x1 : x0, (corner & 2) ? y1 : y0, (corner & 4) ? z1 : z0);
            result[0] += weight * value.x;
            result[1] += weight * value.y;
            result[2] += weight * value.z;
        }
        return std::array<double, 3>{result[0], result[1], result[2]};
    };

    // By hand: the volume's centre (texel (1, 1, 1)) and the point halfway between
    // texels (0, 0, 0) and (1, 1, 1), where i·j·k averages to 1/8.
    EXPECT_FLOAT_EQ(volume.sample(linearClamp(), Float3{0.5f, 0.5f, 0.5f}).x, 13.0f);
    // 1/3 lies at 3 * 1/3 - 0.5 = 0.5 on each axis, so all eight corners weigh 1/8.
    const Float4 between = volume.sample(linearClamp(), Float3{1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f});
    EXPECT_NEAR(between.x, 6.5, 1e-5);
    EXPECT_NEAR(between.y, 0.125, 1e-6);

    std::mt19937 random(11);
    // Reaches past 0 and 1 so that clamping is covered on both sides of each axis.
    std::uniform_real_distribution<float> coordinate(-0.2f, 1.2f);
    for (int i = 0; i < 2000; ++i) {
        const Float3 c{coordinate(random), coordinate(random), coordinate(random)};
        const Float4 got = volume.sample(linearClamp(), c);
        const auto want = reference(c.x, c.y, c.z);
        ASSERT_NEAR(got.x, want[0], 1e-4) << c.x << "," << c.y << "," << c.z;
        ASSERT_NEAR(got.y, want[1], 1e-4) << c.x << "," << c.y << "," << c.z;
        ASSERT_NEAR(got.z, want[2], 1e-4) << c.x << "," << c.y << "," << c.z;
    }
}

// An identity LUT stored as half floats gives the colour back when sampled at
// c × (N − 1) / N + 0.5 / N, to half precision.
TEST(Sampling, HalfFloatIdentityLutReturnsTheColour)
{
    // With 17 points the grid values are sixteenths, which half floats hold exactly, so storing
    // the table adds no error.
    const std::size_t n = 17;
    std::vector<std::uint16_t> texels(n * n * n * 4);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t *t = &texels[((k * n + j) * n + i) * 4];
                t[0] = floatToHalf(static_cast<float>(i) / (n - 1));
                t[1] = floatToHalf(static_cast<float>(j) / (n - 1));
                t[2] = floatToHalf(static_cast<float>(k) / (n - 1));
                t[3] = floatToHalf(1.0f);
            }
    const TextureAccess lut(reinterpret_cast<std::byte *>(texels.data()), PixelFormat::rgba16Float, n, n, n, n * 8,
                            n * n * 8);
    // Maps 0 to the first texel centre, 0.5 / 17, and 1 to the last, 16.5 / 17. Sampling at the
    // bare colour would clamp the ends and shift the values between.
    const float scale = (n - 1.0f) / n, offset = 0.5f / n;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> component(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        const Float3 c{component(random), component(random), component(random)};
        const Float4 got = lut.sample(linearClamp(), Float3{c.x * scale + offset, c.y * scale + offset, c.z * scale + offset});
        ASSERT_NEAR(got.x, c.x, 1e-3);
        ASSERT_NEAR(got.y, c.y, 1e-3);
        ASSERT_NEAR(got.z, c.z, 1e-3);
        // Alpha is 1 in every texel, so the blend must return exactly 1, with no rounding left
        // from the weights.
        ASSERT_EQ(got.w, 1.0f);
    }
}
