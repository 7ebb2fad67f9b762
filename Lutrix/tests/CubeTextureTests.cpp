// The upload of a table into a 3-D texture. Half floats are checked against the
// compiler's own float-to-binary16 conversion (_Float16, round to nearest even).
#include <Lutrix/Cube.h>
#include <Lutrix/FastLutrix.h>

#include "TestFiles.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using lutrix::Cube;
using lutrix::RGB;
namespace gpu = platform::gpu;

namespace {

// The bits are compared rather than the value, so the signs of zeros count too.
std::uint16_t referenceHalf(float value)
{
    return std::bit_cast<std::uint16_t>(static_cast<_Float16>(value));
}

// An all-ones exponent with a zero mantissa is infinity; only a nonzero mantissa makes it a NaN.
bool isHalfNaN(std::uint16_t h)
{
    return (h & 0x7C00u) == 0x7C00u && (h & 0x03FFu) != 0;
}

// An N^3 table whose entries all differ: entry n is (n, n + 0.25, -n, 1 - n / 64).
Cube numbered(std::uint64_t n, std::size_t extra = 0)
{
    std::vector<RGB> values;
    // With extra above 0 the table holds more entries than its size calls for: numbered(2, 5) has
    // 8 + 5 = 13.
    for (std::size_t i = 0; i < n * n * n + extra; ++i) {
        const float f = static_cast<float>(i);
        values.emplace_back(f, f + 0.25f, -f, 1.0f - f / 64.0f);
    }
    return Cube(std::nullopt, std::nullopt, std::nullopt, n, {}, std::move(values));
}

template<typename T>
std::vector<T> texels(const gpu::Texture &texture)
{
    // The width stands for all three dimensions, so this fits cubic textures only. For size 3 in
    // rgba32Float a row is 48 bytes and the whole is 432 bytes, or 108 floats.
    const std::size_t n = texture.width();
    const std::size_t bytesPerRow = n * gpu::pixelFormatInfo(texture.pixelFormat()).bytesPerPixel;
    std::vector<T> out(bytesPerRow * n * n / sizeof(T));
    const auto got = texture.getBytes(out.data(), bytesPerRow, bytesPerRow * n, gpu::makeRegion(n, n, n));
    // The function returns a value, so it cannot use the ASSERT macros, which need a void
    // function.
    EXPECT_TRUE(got.has_value());
    return out;
}

// The contents of a private texture, copied back through a shared one by the GPU.
std::shared_ptr<gpu::Texture> readBack(const std::shared_ptr<gpu::Device> &device,
                                       const std::shared_ptr<gpu::Texture> &texture)
{
    // The copy takes over format and extent, so the blit moves the texels without converting them
    // and the result can be compared bit for bit.
    auto copy = device->makeTexture(gpu::TextureDescriptor::texture3D(texture->pixelFormat(), texture->width(),
                                                                      texture->height(), texture->depth()));
    EXPECT_TRUE(copy.has_value());
    const auto commands = device->makeCommandQueue()->makeCommandBuffer();
    auto blit = commands->makeBlitCommandEncoder();
    EXPECT_TRUE(blit.has_value());
    (*blit)->copy(texture, *copy);
    (*blit)->endEncoding();
    EXPECT_TRUE(commands->commit().has_value());
    // The commit only hands the work to the GPU. Without this wait the caller could read the copy
    // before the blit has filled it.
    commands->waitUntilCompleted();
    return *copy;
}

void expectHalves(const std::vector<std::uint16_t> &halves, const std::vector<RGB> &values)
{
    // Keeps values[i / 4] in range. Spare entries are allowed, since a texture holds just the
    // first N^3 of them.
    ASSERT_LE(halves.size(), values.size() * 4);
    int failures = 0;
    for (std::size_t i = 0; i < halves.size() && failures < 10; ++i) {
        const RGB &entry = values[i / 4];
        const float source[] = {entry.red(), entry.green(), entry.blue(), entry.alpha()};
        const float f = source[i % 4];
        // A NaN may carry different payload bits after conversion, so any half NaN is accepted for
        // it; every other value has to match exactly.
        const bool same = std::isnan(f) ? isHalfNaN(halves[i]) : halves[i] == referenceHalf(f);
        // The increment sits in the condition so that it happens on a mismatch only. The loop ends
        // after ten failures, which keeps a wholly wrong texture from flooding the log.
        if (!same && ++failures)
            ADD_FAILURE() << "entry " << i / 4 << " channel " << i % 4 << " (" << f << "): 0x" << std::hex
                          << halves[i] << " instead of 0x" << referenceHalf(f);
    }
}

}  // namespace

TEST(CubeTexture, FullFloatHoldsTheEntriesUnchanged)
{
    const auto device = gpu::Device::systemDefault();
    const Cube cube = numbered(3);
    const auto texture = cube.asMetalTexture(device, false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->textureType(), gpu::TextureType::type3D);
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba32Float);
    EXPECT_TRUE(gpu::sameExtent(texture->size(), gpu::Size{3, 3, 3}));
    EXPECT_EQ(texture->usage(), gpu::TextureUsage::shaderRead);
    EXPECT_EQ(texture->storageMode(), gpu::StorageMode::shared);

    const auto floats = texels<float>(*texture);
    ASSERT_EQ(floats.size(), 27u * 4u);
    // Comparing bytes is stricter than comparing floats: the blue of entry 0 is -0.0f, which ==
    // would take for 0.0f.
    EXPECT_EQ(std::memcmp(floats.data(), cube.values().data(), floats.size() * sizeof(float)), 0);

    // Texel (x, y, z) holds entry x + 3y + 9z.
    float texel[4];
    // One texel of four floats is 16 bytes, used for both the row and the image stride. The origin
    // (1, 2, 0) gives entry 1 + 3 * 2 = 7, and (0, 1, 2) below gives 3 + 18 = 21.
    ASSERT_TRUE(texture->getBytes(texel, 16, 16, gpu::Region{gpu::Origin{1, 2, 0}, gpu::Size{1, 1, 1}}));
    EXPECT_EQ(texel[0], 7.0f);
    ASSERT_TRUE(texture->getBytes(texel, 16, 16, gpu::Region{gpu::Origin{0, 1, 2}, gpu::Size{1, 1, 1}}));
    EXPECT_EQ(texel[0], 21.0f);
    EXPECT_EQ(texel[1], 21.25f);
    EXPECT_EQ(texel[2], -21.0f);
    EXPECT_EQ(texel[3], 1.0f - 21.0f / 64.0f);
}

TEST(CubeTexture, HalfFloatHoldsBinary16OfEveryEntry)
{
    const auto device = gpu::Device::systemDefault();
    const float inf = std::numeric_limits<float>::infinity();
    // Rounding cases: ties, the largest half, overflow, subnormal halves, underflow.
    const std::vector<RGB> values = {
        RGB(0.0f, -0.0f, 1.0f, 0.25f),          RGB(0.1f, 1.0f / 3.0f, 2.0f / 3.0f),
        RGB(65504.0f, 65520.0f, 70000.0f),      RGB(-65519.0f, -1e9f, inf),
        RGB(6.1035156e-05f, 6.0e-05f, 1e-06f),  RGB(5.9604645e-08f, 2.9802322e-08f, 2.98e-08f),
        RGB(1.00048828125f, 1.00146484375f, 2049.0f), RGB(std::numeric_limits<float>::quiet_NaN(), -inf, -1e-10f),
    };
    // The eight entries are exactly what size 2 needs. Among the ties, 1.00048828125 lies halfway
    // between 0x3C00 and 0x3C01 and goes down to the even 0x3C00, while 1.00146484375 goes up to
    // 0x3C02.
    const Cube cube(std::nullopt, std::nullopt, std::nullopt, 2, {}, values);
    const auto texture = cube.asMetalTexture(device, true, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba16Float);
    const auto halves = texels<std::uint16_t>(*texture);
    ASSERT_EQ(halves.size(), 32u);
    expectHalves(halves, values);
    // A few by hand: 1.0 = 0x3C00, 65504 = 0x7BFF, 65520 rounds to infinity 0x7C00,
    // 2^-24 = 0x0001, 2^-25 is a tie that rounds to even 0x0000.
    EXPECT_EQ(halves[2], 0x3C00u);
    // The index is entry * 4 + channel: 8 and 9 are red and green of entry 2, 20 and 21 those of
    // entry 5.
    EXPECT_EQ(halves[8], 0x7BFFu);
    EXPECT_EQ(halves[9], 0x7C00u);
    EXPECT_EQ(halves[20], 0x0001u);
    EXPECT_EQ(halves[21], 0x0000u);

    // Texel (1, 0, 0) holds entry 1 as four halves.
    std::uint16_t texel[4];
    ASSERT_TRUE(texture->getBytes(texel, 8, 8, gpu::Region{gpu::Origin{1, 0, 0}, gpu::Size{1, 1, 1}}));
    EXPECT_EQ(texel[0], referenceHalf(0.1f));
    // Entry 1 was built without an alpha, so its fourth half is the default 1.0.
    EXPECT_EQ(texel[3], 0x3C00u);
}

TEST(CubeTexture, PrivateStorageHoldsTheSameTexels)
{
    const auto device = gpu::Device::systemDefault();
    const Cube cube = numbered(4);
    for (bool half : {false, true}) {
        const auto shared = cube.asMetalTexture(device, half, false);
        const auto privateTexture = cube.asMetalTexture(device, half, true);
        ASSERT_TRUE(shared && privateTexture);
        EXPECT_EQ(privateTexture->storageMode(), gpu::StorageMode::privateStorage);
        EXPECT_EQ(privateTexture->pixelFormat(), shared->pixelFormat());
        EXPECT_TRUE(gpu::sameExtent(privateTexture->size(), gpu::Size{4, 4, 4}));
        std::uint8_t byte;
        // The CPU cannot read private storage directly, which is why the texels go through
        // readBack below.
        EXPECT_FALSE(privateTexture->getBytes(&byte, 1, gpu::makeRegion(1, 1)).has_value());
        // The element type only slices the bytes, so 16-bit units serve both formats; a full float
        // is simply compared as two of them.
        EXPECT_EQ(texels<std::uint16_t>(*readBack(device, privateTexture)), texels<std::uint16_t>(*shared))
            << (half ? "half" : "full");
    }
}

TEST(CubeTexture, RefusedTables)
{
    const auto device = gpu::Device::systemDefault();
    struct Row {
        const char *name;
        Cube cube;
    };
    // With size 2^40 the product N^3 is 2^120, which wraps to 0 in 64-bit arithmetic. An unchecked
    // product would then match the empty entry list and let the table through.
    const Row rows[] = {
        {"no size", Cube(std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, numbered(2).values())},
        {"size 0", Cube(std::nullopt, std::nullopt, std::nullopt, 0, {}, {})},
        {"fewer than N^3 entries", Cube(std::nullopt, std::nullopt, std::nullopt, 3, {}, numbered(2).values())},
        {"size of 99999999", Cube(std::nullopt, std::nullopt, std::nullopt, 99999999, {}, numbered(2).values())},
        {"N^3 beyond 64 bits", Cube(std::nullopt, std::nullopt, std::nullopt, std::uint64_t{1} << 40, {}, {})},
        {"beyond the largest 3-D texture", Cube(std::nullopt, std::nullopt, std::nullopt,
                                                gpu::kMaxTextureSize3D + 1, {}, {})},
    };
    for (const Row &row : rows)
        for (bool half : {false, true})
            for (bool privateStorage : {false, true})
                EXPECT_EQ(row.cube.asMetalTexture(device, half, privateStorage), nullptr) << row.name;
    // A missing device gives a null texture as well, even for a table that is otherwise complete.
    EXPECT_EQ(numbered(2).asMetalTexture(nullptr, false, false), nullptr);
}

TEST(CubeTexture, ExtraEntriesAreNotRead)
{
    const auto device = gpu::Device::systemDefault();
    const Cube cube = numbered(2, 5);
    const auto texture = cube.asMetalTexture(device, false, false);
    ASSERT_TRUE(texture);
    const auto floats = texels<float>(*texture);
    ASSERT_EQ(floats.size(), 32u);
    // Index 28 is the red of entry 7, the last one of a 2^3 table; entries 8 to 12 must leave no
    // trace.
    EXPECT_EQ(floats[28], 7.0f);
}

TEST(CubeTexture, FilmLook33AsHalves)
{
    const auto cube = lutrix::FastLutrix(lutrix::test::fixture("film33.cube")).parse(false);
    ASSERT_TRUE(cube);
    const auto texture = cube->asMetalTexture(gpu::Device::systemDefault(), true, false);
    ASSERT_TRUE(texture);
    const auto halves = texels<std::uint16_t>(*texture);
    // Equality here also shows that the fixture holds no spare entries, so expectHalves covers all
    // of its values.
    ASSERT_EQ(halves.size(), cube->values().size() * 4);
    expectHalves(halves, cube->values());
}
