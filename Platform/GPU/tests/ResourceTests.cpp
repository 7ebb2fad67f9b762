/*
 * Checks the pixel formats and the textures and buffers that hold them. The format tests need no
 * device: they lay TextureAccess over plain arrays and compare what it reads and writes with
 * hand-set values or with its own one-texel path. The texture and buffer tests go through
 * device(), put bytes in with replaceRegion or through external memory, and read them back with
 * getBytes. Refusals are tested by their exact GPUError, so changing which check answers first can
 * break a row here.
 */
#include "Support.h"

#include <Platform/GPU/Shader.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>

using namespace gputest;

TEST(PixelFormat, LayoutTable)
{
    struct Row {
        PixelFormat format;
        // The numeric value is pinned as well as the layout, so renumbering an enumerator fails
        // even if the format still behaves the same.
        std::uint32_t raw;
        int bytes;
        int channels;
    } rows[] = {
        {PixelFormat::r8Unorm, 10, 1, 1},     {PixelFormat::r16Unorm, 20, 2, 1},
        {PixelFormat::r16Float, 25, 2, 1},    {PixelFormat::rg8Unorm, 30, 2, 2},
        {PixelFormat::r32Float, 55, 4, 1},    {PixelFormat::rg16Unorm, 60, 4, 2},
        {PixelFormat::rg16Float, 65, 4, 2},   {PixelFormat::rgba8Unorm, 70, 4, 4},
        {PixelFormat::bgra8Unorm, 80, 4, 4},  {PixelFormat::rgba16Float, 115, 8, 4},
        {PixelFormat::rgba32Float, 125, 16, 4},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(static_cast<std::uint32_t>(r.format), r.raw);
        EXPECT_EQ(pixelFormatInfo(r.format).bytesPerPixel, r.bytes) << r.raw;
        EXPECT_EQ(pixelFormatInfo(r.format).channels, r.channels) << r.raw;
    }
    EXPECT_FALSE(isValid(PixelFormat::invalid));
    // 81 lies between two listed values, 80 and 115, so a plain range check would accept it.
    // Validity has to be decided format by format.
    EXPECT_FALSE(isValid(static_cast<PixelFormat>(81)));
}

// Every format decodes its stored bytes to (r, g, b, a) in the shaders' channel order.
TEST(PixelFormat, TexelChannelOrder)
{
    // These four values are exact in half precision, so decoding them loses nothing and the
    // expected floats can be written as they are.
    const std::uint16_t h[4] = {floatToHalf(0.25f), floatToHalf(0.5f), floatToHalf(0.75f), floatToHalf(1.0f)};
    const std::uint16_t u16[2] = {0, 65535};
    const float f32[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Codes that give round fractions: 51 / 255 = 0.2 and 102 / 255 = 0.4. Read as bgra8Unorm, the
    // bytes 0, 51, 102, 255 are blue, green, red, alpha, hence the expected (0.4, 0.2, 0, 1).
    const std::uint8_t u8[4] = {0, 51, 102, 255};
    struct Row {
        PixelFormat format;
        // Points at the first byte of the texel, not always at the start of an array: u8 + 1
        // starts at 51, so the one-channel row does not test a zero that an empty read would give
        // too.
        const void *bytes;
        Float4 expected;
    } rows[] = {
        {PixelFormat::r8Unorm, u8 + 1, {0.2f, 0, 0, 1}},
        {PixelFormat::rg8Unorm, u8 + 1, {0.2f, 0.4f, 0, 1}},
        {PixelFormat::rgba8Unorm, u8, {0, 0.2f, 0.4f, 1}},
        {PixelFormat::bgra8Unorm, u8, {0.4f, 0.2f, 0, 1}},
        {PixelFormat::r16Unorm, u16 + 1, {1, 0, 0, 1}},
        {PixelFormat::rg16Unorm, u16, {0, 1, 0, 1}},
        {PixelFormat::r16Float, h, {0.25f, 0, 0, 1}},
        {PixelFormat::rg16Float, h, {0.25f, 0.5f, 0, 1}},
        {PixelFormat::rgba16Float, h, {0.25f, 0.5f, 0.75f, 1}},
        {PixelFormat::r32Float, f32, {0.1f, 0, 0, 1}},
        {PixelFormat::rgba32Float, f32, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const auto &r : rows) {
        // Sixteen bytes hold the widest texel, rgba32Float. Copying into aligned storage also lets
        // a row start at an odd address such as u8 + 1.
        alignas(16) std::byte texel[16] = {};
        std::memcpy(texel, r.bytes, pixelFormatInfo(r.format).bytesPerPixel);
        const TextureAccess access(texel, r.format, 1, 1, 1, 16, 16);
        const Float4 v = access.read(0, 0);
        EXPECT_FLOAT_EQ(v.x, r.expected.x) << pixelFormatInfo(r.format).name;
        EXPECT_FLOAT_EQ(v.y, r.expected.y) << pixelFormatInfo(r.format).name;
        EXPECT_FLOAT_EQ(v.z, r.expected.z) << pixelFormatInfo(r.format).name;
        EXPECT_FLOAT_EQ(v.w, r.expected.w) << pixelFormatInfo(r.format).name;
        alignas(16) std::byte written[16] = {};
        access.encode(v, written);
        // Only the format's own bytes are compared. Decoding and encoding must be exact inverses
        // here: 51 reads as 0.2 and has to go back as 51, not 50.
        EXPECT_EQ(std::memcmp(written, texel, pixelFormatInfo(r.format).bytesPerPixel), 0)
            << pixelFormatInfo(r.format).name << " does not write back what it read";
    }
}

TEST(PixelFormat, UnormWritesClampAndRoundToNearestEven)
{
    EXPECT_EQ(toUnorm8(0.5f), 128);  // 127.5 rounds to even
    EXPECT_EQ(toUnorm8(1.5f / 255.0f), 2);
    EXPECT_EQ(toUnorm8(-1.0f), 0);
    EXPECT_EQ(toUnorm8(7.0f), 255);
    // NaN needs a defined result, because converting it to an integer is undefined in C++. A clamp
    // whose comparisons let NaN through would fail here.
    EXPECT_EQ(toUnorm8(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(toUnorm16(1.0f), 65535);
    EXPECT_EQ(toUnorm16(0.5f), 32768);  // 32767.5 rounds to even
}

TEST(Texture, CreationIsRefusedWithTypedErrors)
{
    // A descriptor based on this one differs from it in a single field, so the error can only come
    // from that field. The lambdas change copies and leave base as it is for the next row.
    auto base = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4);
    struct Row {
        const char *what;
        TextureDescriptor descriptor;
        GPUError error;
    } rows[] = {
        {"zero width", [&] { auto d = base; d.width = 0; return d; }(), GPUError::invalidDescriptor},
        {"2-D with depth", [&] { auto d = base; d.depth = 2; return d; }(), GPUError::invalidDescriptor},
        {"mipmaps", [&] { auto d = base; d.mipmapLevelCount = 3; return d; }(), GPUError::invalidDescriptor},
        {"too wide", [&] { auto d = base; d.width = kMaxTextureSize2D + 1; return d; }(), GPUError::sizeOutOfRange},
        {"too deep 3-D", TextureDescriptor::texture3D(PixelFormat::rgba16Float, 4, 4, kMaxTextureSize3D + 1),
         GPUError::sizeOutOfRange},
        {"unknown format", [&] { auto d = base; d.pixelFormat = static_cast<PixelFormat>(3); return d; }(),
         GPUError::unsupportedPixelFormat},
    };
    for (const auto &r : rows) {
        const auto t = device()->makeTexture(r.descriptor);
        // Stops the test if a texture was made after all, since there would be no error to read on
        // the next line.
        ASSERT_FALSE(t.has_value()) << r.what;
        EXPECT_EQ(t.error(), r.error) << r.what;
    }
}

TEST(Texture, ReplaceAndGetRoundTripOddSizesAndStrides)
{
    for (const PixelFormat format : {PixelFormat::r8Unorm, PixelFormat::rg8Unorm, PixelFormat::bgra8Unorm,
                                     PixelFormat::rgba16Float, PixelFormat::rgba32Float, PixelFormat::rg16Unorm}) {
        const std::size_t w = 13, h = 7, bpp = pixelFormatInfo(format).bytesPerPixel;
        auto t = makeTexture(TextureDescriptor::texture2D(format, w, h));
        ASSERT_TRUE(t);
        // The texture may pad its rows, so its own stride is only bounded from below. Callers must
        // not assume packed rows.
        EXPECT_GE(t->bytesPerRow(), w * bpp);
        // Five extra bytes put every second row at an odd offset even for formats with wide
        // components: for rgba16Float the stride is 13 * 8 + 5 = 109.
        const std::size_t stride = w * bpp + 5;  // padded source rows
        std::vector<std::uint8_t> source(stride * h);
        // The byte counter wraps from 255 to 0. The pad bytes are numbered too, so a copy that
        // took them for texels would shift the later rows.
        std::iota(source.begin(), source.end(), std::uint8_t{1});
        ASSERT_TRUE(t->replaceRegion(makeRegion(w, h), 0, source.data(), stride).has_value());

        std::vector<std::uint8_t> back(w * bpp * h);
        ASSERT_TRUE(t->getBytes(back.data(), w * bpp, makeRegion(w, h)).has_value());
        // Rows are compared one at a time because the two strides differ: the result is packed,
        // the source has its five pad bytes.
        for (std::size_t y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(back.data() + y * w * bpp, source.data() + y * stride, w * bpp), 0)
                << pixelFormatInfo(format).name << " row " << y;

        // A sub-region lands at its origin and leaves the rest alone.
        std::vector<std::uint8_t> patch(3 * bpp * 2, 0xee);
        // Origin (5, 4) with size 3 x 2 covers columns 5 to 7 and rows 4 and 5, the half-open
        // ranges that inPatch tests below.
        ASSERT_TRUE(t->replaceRegion(Region{{5, 4, 0}, {3, 2, 1}}, 0, patch.data(), 3 * bpp).has_value());
        ASSERT_TRUE(t->getBytes(back.data(), w * bpp, makeRegion(w, h)).has_value());
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const bool inPatch = x >= 5 && x < 8 && y >= 4 && y < 6;
                const std::uint8_t expected = inPatch ? 0xee : source[y * stride + x * bpp];
                ASSERT_EQ(back[(y * w + x) * bpp], expected) << pixelFormatInfo(format).name << " " << x << "," << y;
            }
    }
}

TEST(Texture, CpuAccessRules)
{
    auto privateTexture =
        makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4, TextureUsage::shaderRead,
                                                 StorageMode::privateStorage));
    std::uint8_t bytes[4 * 4 * 4] = {};
    EXPECT_EQ(privateTexture->getBytes(bytes, 16, makeRegion(4, 4)).error(), GPUError::privateStorage);
    EXPECT_EQ(privateTexture->replaceRegion(makeRegion(4, 4), 0, bytes, 16).error(), GPUError::privateStorage);

    auto t = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4));
    // The size fits by itself, but columns 1 to 4 pass the last column, 3. The check must add the
    // origin.
    EXPECT_EQ(t->getBytes(bytes, 16, Region{{1, 0, 0}, {4, 4, 1}}).error(), GPUError::regionOutOfBounds);
    // A row of four texels takes 16 bytes, so 15 is one too few.
    EXPECT_EQ(t->getBytes(bytes, 15, makeRegion(4, 4)).error(), GPUError::invalidBytesPerRow);
    EXPECT_EQ(t->replaceRegion(makeRegion(4, 4), 1, bytes, 16).error(), GPUError::regionOutOfBounds);
    // A depth of 2 is out of bounds for a 2-D texture, which has a single slice.
    EXPECT_EQ(t->replaceRegion(makeRegion(4, 4, 2), 0, bytes, 16).error(), GPUError::regionOutOfBounds);

    auto privateBuffer = device()->makeBuffer(64, StorageMode::privateStorage);
    ASSERT_TRUE(privateBuffer);
    // Creating a private buffer succeeds. It is contents() that gives null, so callers have to
    // test the pointer before using it.
    EXPECT_EQ((*privateBuffer)->contents(), nullptr);
    auto sharedBuffer = device()->makeBuffer(64);
    ASSERT_TRUE(sharedBuffer);
    ASSERT_NE((*sharedBuffer)->contents(), nullptr);
    // The last of the 64 bytes reads 0 without having been written: new shared buffers start
    // cleared over their whole length.
    EXPECT_EQ(static_cast<const std::uint8_t *>((*sharedBuffer)->contents())[63], 0);
    EXPECT_EQ(device()->makeBuffer(0).error(), GPUError::invalidDescriptor);
}

TEST(Texture, VolumeRoundTripUsesImageStride)
{
    const std::size_t n = 3, bpp = 8;
    auto t = makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba16Float, n, n, n));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->textureType(), TextureType::type3D);
    // A row is 3 * 8 = 24 bytes and an image 24 * 3 + 16 = 88, of which 72 are texels.
    const std::size_t row = n * bpp, image = row * n + 16;  // padded images
    std::vector<std::uint8_t> source(image * n);
    std::iota(source.begin(), source.end(), std::uint8_t{0});
    ASSERT_TRUE(t->replaceRegion(makeRegion(n, n, n), 0, source.data(), row, image).has_value());
    std::vector<std::uint8_t> back(row * n * n);
    // The 0 given as image stride means packed images: the slices are expected 72 bytes apart in
    // back.
    ASSERT_TRUE(t->getBytes(back.data(), row, 0, makeRegion(n, n, n)).has_value());
    // Slice 0 would match even if the image stride were ignored. Slices 1 and 2, at 88 and 176 in
    // the source, show that it is used.
    for (std::size_t z = 0; z < n; ++z)
        EXPECT_EQ(std::memcmp(back.data() + z * row * n, source.data() + z * image, row * n), 0) << z;
}

TEST(Texture, ExternalMemoryIsUsedInPlaceAndKeptAlive)
{
    // Twelve bytes are six 16-bit values for five texels, so each row ends with one spare value.
    const std::size_t w = 5, h = 3, stride = 12;
    auto memory = std::make_shared<std::vector<std::uint16_t>>(stride / 2 * h, 0);
    // Sees when the vector is freed without keeping it alive itself.
    std::weak_ptr<std::vector<std::uint16_t>> watch = memory;
    auto t = device()->makeTexture(TextureDescriptor::texture2D(PixelFormat::r16Unorm, w, h),
                                   ExternalMemory{memory->data(), stride, 0, memory});
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE((*t)->isExternal());
    EXPECT_EQ((*t)->bytesPerRow(), stride);
    (*memory)[stride / 2 * 2 + 4] = 0xffff;  // texel (4, 2) written through the memory
    std::uint16_t texel = 0;
    ASSERT_TRUE((*t)->getBytes(&texel, 2, Region{{4, 2, 0}, {1, 1, 1}}).has_value());
    EXPECT_EQ(texel, 0xffff);

    // Drops the test's own reference. From here only the one handed over in ExternalMemory can
    // hold the vector.
    memory.reset();
    EXPECT_FALSE(watch.expired()) << "the texture must keep its memory alive";
    // Resets the shared pointer inside the result, which destroys the texture. Its hold on the
    // memory must end with it.
    t->reset();
    EXPECT_TRUE(watch.expired());

    // Sixteen bytes are too few for three rows, so the refusals below must come before any texel
    // is touched.
    std::uint16_t small[8];
    const auto d = TextureDescriptor::texture2D(PixelFormat::r16Unorm, w, h);
    // A stride of 8 is shorter than a row of five 2-byte texels, 10 bytes.
    EXPECT_EQ(device()->makeTexture(d, ExternalMemory{small, 8, 0, nullptr}).error(), GPUError::invalidExternalMemory);
    // The stride of 12 was accepted above. Here the address is odd, which 16-bit texels cannot
    // have.
    EXPECT_EQ(device()->makeTexture(d, ExternalMemory{reinterpret_cast<std::byte *>(small) + 1, 12, 0, nullptr})
                  .error(),
              GPUError::invalidExternalMemory);
    EXPECT_EQ(device()->makeTexture(d, ExternalMemory{nullptr, 12, 0, nullptr}).error(),
              GPUError::invalidExternalMemory);
}

// The row conversions of tile memory (vectorised where the CPU allows) give what the
// one-texel encoder and decoder give, on odd counts (a vector tail), out-of-range,
// infinite and NaN values and values half way between two codes.
TEST(PixelFormat, RowConversionsMatchOneTexelAtATime)
{
    std::vector<Float4> values;
    const float specials[] = {-1.0f, 0.0f, 2.0f, INFINITY, -INFINITY, NAN, 0.5f / 255.0f, 1.5f / 255.0f, 254.5f / 255.0f};
    for (int i = 0; i < 37; ++i) {
        const auto f = [&](int k) {
            const int j = i * 4 + k;
            // Every fifth component is a special value. As 5 and the four channels share no
            // factor, the specials move through all channels, and the 148 components use each of
            // the nine at least three times. The others are hundredths from 0 to 1: j = 3 gives
            // 111 % 101 = 10, so 0.1.
            return j % 5 == 0 ? specials[std::size_t(j / 5) % std::size(specials)] : float((j * 37) % 101) / 100.0f;
        };
        values.push_back({f(0), f(1), f(2), f(3)});
    }
    for (PixelFormat format : {PixelFormat::r8Unorm, PixelFormat::rg8Unorm, PixelFormat::rgba8Unorm,
                               PixelFormat::bgra8Unorm, PixelFormat::r16Unorm}) {
        SCOPED_TRACE(pixelFormatInfo(format).name);
        const std::size_t bpp = pixelFormatInfo(format).bytesPerPixel;
        // A single texel, a count of eight, and 37, which leaves a remainder for any vector width
        // that is a power of two.
        for (std::size_t count : {std::size_t(1), std::size_t(8), std::size_t(37)}) {
            std::vector<std::byte> rowBytes(count * bpp), texelBytes(count * bpp);
            const TextureAccess row(rowBytes.data(), format, count, 1, 1, count * bpp, count * bpp);
            const TextureAccess one(texelBytes.data(), format, count, 1, 1, count * bpp, count * bpp);
            row.writeRow(0, 0, 0, count, values.data());
            for (std::size_t i = 0; i < count; ++i)
                one.write(values[i], i, 0);
            // Must hold before the reads below mean anything: they compare a row read from one
            // array with single texels read from the other.
            ASSERT_EQ(std::memcmp(rowBytes.data(), texelBytes.data(), rowBytes.size()), 0) << count;

            std::vector<Float4> read(count);
            row.readRow(0, 0, 0, count, read.data());
            std::vector<Float4> rounded(values.begin(), values.begin() + std::ptrdiff_t(count));
            // Has to give in place what a write and a read would, including the channels the
            // format lacks: for r8Unorm, 0.37 becomes 94 / 255, green and blue become 0 and alpha
            // 1.
            roundToPixelFormat(format, rounded.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const Float4 want = one.read(i, 0);
                // Exact equality works although the input has NaNs, because a stored unorm code
                // cannot read back as NaN.
                EXPECT_EQ(read[i], want) << "read " << i;
                EXPECT_EQ(rounded[i], want) << "rounded " << i;
            }
        }
    }
}
