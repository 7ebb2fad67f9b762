/*
 * Checks rational times, four-character codes and pixel buffers in memory, without an encoder or a
 * movie file. Each test builds its own values, so they can run in any order. The geometry test is
 * driven by a table and compares the zeroing factory with the overwriting one; the others cover
 * refused arguments, attachments, row alignment and nested locks.
 */
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/Time.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform::media;

TEST(Time, ComparesRationallyAndKeepsInvalidApart)
{
    // Equality goes by value, not by fields: 1 * 60000 equals 1000 * 60.
    EXPECT_EQ(Time::make(1, 60), Time::make(1000, 60000));
    // A nanosecond rounding of 1/60 is a different time: 16666667 * 60 is 1000000020, not
    // 1000000000.
    EXPECT_NE(Time::make(1, 60), Time::make(16666667, 1000000000));
    EXPECT_LT(compare(Time::make(1, 60), Time::make(1, 30)), 0);
    // A zero timescale makes a time invalid, whatever its value; zero over a nonzero timescale, on
    // the next line, is an ordinary time.
    EXPECT_EQ(Time::invalid(), Time::make(1, 0));
    EXPECT_NE(Time::invalid(), Time::make(0, 1));
    EXPECT_DOUBLE_EQ(Time::make(1, 4).seconds(), 0.25);
    EXPECT_EQ(text(Time::make(1, 30)), "1/30");
    EXPECT_EQ(text(Time::invalid()), "invalid");
    EXPECT_FALSE(Time::fromSeconds(std::numeric_limits<double>::quiet_NaN(), 600).isValid());
}

TEST(FourCC, CharactersInOrder)
{
    // The first character lands in the highest byte: '4' is 0x34 and 'v', the last, is 0x76.
    EXPECT_EQ(fourCC("420v"), 0x34323076u);
    EXPECT_EQ(fourCCText(fourCC("BGRA")), "BGRA");
    EXPECT_EQ(fourCCFromText("x420"), fourCC("x420"));
    // Text that isn't four characters long gives 0 rather than a padded code.
    EXPECT_EQ(fourCCFromText("abc"), 0u);
}

TEST(PixelBuffer, PlaneGeometryPerFormat)
{
    struct Case {
        FourCharCode format;
        int width, height;
        std::size_t planes;
        int chromaWidth, chromaHeight;
        // Bytes the pixels of a row take in each plane, before padding. They are exact, since the
        // padding check below starts at this offset.
        std::size_t minRow0, minRow1;
    };
    // Odd sizes round chroma up: 33x7 in 4:2:0 has 17x4 chroma, and each Cb/Cr pair takes 2 bytes,
    // so 34 per row. 4:2:2 halves the width only and keeps all 7 rows. 10-bit samples take 2 bytes
    // each, so a width of 5 needs 10 luma bytes and 3 * 2 * 2 = 12 chroma bytes.
    const Case cases[] = {
        {pixel_format::bgra32, 33, 7, 1, 0, 0, 132, 0},
        {pixel_format::yuv420BiPlanarVideoRange, 33, 7, 2, 17, 4, 33, 34},
        {pixel_format::yuv420BiPlanarFullRange, 64, 2, 2, 32, 1, 64, 64},
        {pixel_format::yuv420BiPlanar10VideoRange, 5, 5, 2, 3, 3, 10, 12},
        {pixel_format::yuv422BiPlanarVideoRange, 33, 7, 2, 17, 7, 33, 34},
        {pixel_format::yuv422BiPlanarFullRange, 8, 3, 2, 4, 3, 8, 8},
        {pixel_format::yuv422BiPlanar10VideoRange, 5, 5, 2, 3, 5, 10, 12},
        {pixel_format::yuv422BiPlanar10FullRange, 6, 1, 2, 3, 1, 12, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fourCCText(c.format));
        auto buffer = PixelBuffer::make(c.width, c.height, c.format);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->planeCount(), c.planes);
        EXPECT_GE(buffer->bytesPerRow(0), c.minRow0);
        // Without an alignment argument rows are multiples of 64 bytes, so the 132 bytes of 33
        // BGRA pixels need a row of at least 192.
        EXPECT_EQ(buffer->bytesPerRow(0) % 64, 0u);
        if (c.planes == 2) {
            EXPECT_EQ(buffer->planeWidth(1), c.chromaWidth);
            EXPECT_EQ(buffer->planeHeight(1), c.chromaHeight);
            EXPECT_GE(buffer->bytesPerRow(1), c.minRow1);
        }
        // make() zeroes everything; makeForOverwrite() has the same geometry and
        // zeroes the padding after each row's pixels, which no producer writes.
        auto overwrite = PixelBuffer::makeForOverwrite(c.width, c.height, c.format);
        ASSERT_TRUE(overwrite);
        ASSERT_EQ(overwrite->planeCount(), c.planes);
        for (std::size_t p = 0; p < c.planes; ++p) {
            EXPECT_EQ(overwrite->planeWidth(p), buffer->planeWidth(p));
            EXPECT_EQ(overwrite->planeHeight(p), buffer->planeHeight(p));
            EXPECT_EQ(overwrite->bytesPerRow(p), buffer->bytesPerRow(p));
            // Only bytes from here to the row's end are checked in the overwrite buffer; its pixel
            // bytes have no promised content.
            const std::size_t used = p == 0 ? c.minRow0 : c.minRow1;
            for (int y = 0; y < buffer->planeHeight(p); ++y) {
                const std::uint8_t *zeroed = buffer->row(p, y), *padded = overwrite->row(p, y);
                EXPECT_TRUE(std::all_of(zeroed, zeroed + buffer->bytesPerRow(p), [](auto b) { return b == 0; }));
                EXPECT_TRUE(std::all_of(padded + used, padded + overwrite->bytesPerRow(p),
                                        [](auto b) { return b == 0; }))
                    << "plane " << p << " row " << y;
            }
        }
        // The last byte of the last row is addressable.
        buffer->row(c.planes - 1, buffer->planeHeight(c.planes - 1) - 1)[buffer->bytesPerRow(c.planes - 1) - 1] = 1;
    }
}

TEST(PixelBuffer, RefusesBadGeometryAndFormats)
{
    EXPECT_FALSE(PixelBuffer::make(0, 10, pixel_format::bgra32));
    EXPECT_FALSE(PixelBuffer::make(10, -1, pixel_format::bgra32));
    // The width alone is refused here: 100000 x 10 pixels of 4 bytes would be only about 4 MB.
    EXPECT_FALSE(PixelBuffer::make(100000, 10, pixel_format::bgra32));
    // A well-formed code is not enough; the format must be one the buffer supports.
    EXPECT_FALSE(PixelBuffer::make(10, 10, fourCC("yuvs")));
    EXPECT_FALSE(PixelBuffer::makeForOverwrite(0, 10, pixel_format::bgra32));
    EXPECT_FALSE(PixelBuffer::makeForOverwrite(10, 10, fourCC("yuvs")));
}

TEST(PixelBuffer, Attachments)
{
    auto buffer = PixelBuffer::make(2, 2, pixel_format::bgra32);
    buffer->setAttachment("ColorPrimaries", std::string("ITU_R_709_2"));
    buffer->setAttachment("Gamma", 2.2);
    // std::get throws if the variant holds another type, so this checks the stored type as well as
    // the text.
    EXPECT_EQ(std::get<std::string>(*buffer->attachment("ColorPrimaries")), "ITU_R_709_2");
    EXPECT_EQ(buffer->attachments().size(), 2u);
    buffer->removeAttachment("Gamma");
    EXPECT_FALSE(buffer->attachment("Gamma"));
}

TEST(PixelBuffer, RowAlignment)
{
    // Both planes need 10 bytes per row, the chroma as 5 pairs of 2, and each is rounded up to the
    // requested 256.
    auto buffer = PixelBuffer::make(10, 4, pixel_format::yuv420BiPlanarVideoRange, 256);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytesPerRow(0), 256u);
    EXPECT_EQ(buffer->bytesPerRow(1), 256u);
    // Neither 0 nor 100 is a power of two, and both alignments yield no buffer.
    EXPECT_FALSE(PixelBuffer::make(10, 4, pixel_format::bgra32, 0));
    EXPECT_FALSE(PixelBuffer::make(10, 4, pixel_format::bgra32, 100));
}

TEST(PixelBuffer, LocksNestAndRefuseAnUnmatchedUnlock)
{
    auto buffer = PixelBuffer::make(2, 2, pixel_format::bgra32);
    EXPECT_FALSE(buffer->isLocked());
    // An unlock without a lock reports failure and must not upset the count: the two locks that
    // follow still need exactly two unlocks.
    EXPECT_FALSE(buffer->unlockBaseAddress());
    EXPECT_TRUE(buffer->lockBaseAddress());
    EXPECT_TRUE(buffer->lockBaseAddress());
    EXPECT_TRUE(buffer->unlockBaseAddress());
    // One of two locks is still held, so the buffer stays locked until the second unlock.
    EXPECT_TRUE(buffer->isLocked());
    EXPECT_TRUE(buffer->unlockBaseAddress());
    EXPECT_FALSE(buffer->isLocked());
}
