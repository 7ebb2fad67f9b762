/*
 * Checks how capture requests are queued, how a pixel buffer is copied plane by plane, and how a
 * frame reaches a request's handler. Copies are judged by their bytes: the source gets a pattern
 * that depends on plane, row and column, so data taken from the wrong place shows up. Most copy
 * tests pass a maker callback to choose the destination's stride or geometry. The delivery tests
 * look at the lock inside the handler and again after deliver returns, so both ends of it are
 * covered.
 */
#include <Patinor/CaptureRequest.h>

#include <Platform/Media/PixelBuffer.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace patinor;
namespace media = platform::media;

namespace {

std::shared_ptr<media::PixelBuffer> patterned(int w, int h, media::FourCharCode format, std::size_t alignment = 64)
{
    auto b = media::PixelBuffer::make(w, h, format, alignment);
    // Whole rows are filled, padding included, so a later memcmp may span bytesPerRow. Plane 1,
    // row 2, byte 3 holds 101 + 14 + 3 = 118; larger sums wrap at 256.
    for (std::size_t p = 0; p < b->planeCount(); ++p)
        for (int y = 0; y < b->planeHeight(p); ++y)
            for (std::size_t x = 0; x < b->bytesPerRow(p); ++x)
                b->row(p, y)[x] = std::uint8_t(p * 101 + std::size_t(y) * 7 + x);
    return b;
}

}  // namespace

TEST(CaptureRequestQueue, RequestsLeaveOldestFirstOnePerCall)
{
    MetalEngineCaptureRequestQueue queue;
    std::vector<int> answered;
    queue.enqueueRequest({true, [&](auto) { answered.push_back(1); }});
    queue.enqueueRequest({false, [&](auto) { answered.push_back(2); }});
    auto first = queue.dequeueRequest();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->operatesInPlace);
    // Dequeuing does not answer a request; the caller has to run the handler.
    first->handler(nullptr);
    auto second = queue.dequeueRequest();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->operatesInPlace);
    second->handler(nullptr);
    EXPECT_FALSE(queue.dequeueRequest());
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));
}

TEST(PixelBufferCopy, SameStridesCopyEveryPlaneAndTheAttachments)
{
    for (auto format : {media::pixel_format::yuv420BiPlanarVideoRange, media::pixel_format::bgra32,
                        media::pixel_format::yuv422BiPlanar10FullRange}) {
        auto source = patterned(37, 9, format);
        source->setAttachment(media::attachment_key::colorPrimaries, std::string("ITU_R_2020"));
        auto c = copy(*source);
        ASSERT_TRUE(c);
        // Pointers are compared here, so the copy must be a separate buffer and not the source
        // shared again.
        EXPECT_NE(c, source);
        EXPECT_EQ(c->pixelFormat(), format);
        EXPECT_EQ(c->attachments(), source->attachments());
        for (std::size_t p = 0; p < source->planeCount(); ++p)
            EXPECT_EQ(std::memcmp(c->baseAddress(p), source->baseAddress(p),
                                  source->bytesPerRow(p) * std::size_t(source->planeHeight(p))),
                      0);
    }
}

TEST(PixelBufferCopy, WiderRowsTakeTheSourceRowAndKeepTheirTail)
{
    auto source = patterned(70, 6, media::pixel_format::yuv420BiPlanarVideoRange);  // 128-byte rows
    std::shared_ptr<media::PixelBuffer> target;
    auto c = copy(*source, [&] {
        // An alignment of 256 gives 256-byte rows against the source's 128, so bytes 128 to 255 of
        // a row must still hold 0xEE afterwards.
        target = media::PixelBuffer::make(70, 6, media::pixel_format::yuv420BiPlanarVideoRange, 256);
        for (std::size_t p = 0; p < target->planeCount(); ++p)
            std::memset(target->baseAddress(p), 0xEE, target->bytesPerRow(p) * std::size_t(target->planeHeight(p)));
        return target;
    });
    ASSERT_EQ(c, target);
    for (std::size_t p = 0; p < 2; ++p)
        for (int y = 0; y < source->planeHeight(p); ++y) {
            EXPECT_EQ(std::memcmp(c->row(p, y), source->row(p, y), source->bytesPerRow(p)), 0) << p << ' ' << y;
            for (std::size_t x = source->bytesPerRow(p); x < c->bytesPerRow(p); ++x)
                ASSERT_EQ(c->row(p, y)[x], 0xEE) << p << ' ' << y << ' ' << x;
        }
}

TEST(PixelBufferCopy, NarrowerRowsTakeWhatFits)
{
    // 70 pixels of 4 bytes take 280 bytes, which an alignment of 512 rounds up to a 512-byte row.
    // The target's rows are shorter, and their length sets how much is compared.
    auto source = patterned(70, 3, media::pixel_format::bgra32, 512);
    auto c = copy(*source, [] { return media::PixelBuffer::make(70, 3, media::pixel_format::bgra32); });
    ASSERT_TRUE(c);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(c->row(0, y), source->row(0, y), c->bytesPerRow(0)), 0);
}

TEST(PixelBufferCopy, AMakerWithTheWrongGeometryGivesNoCopy)
{
    auto source = patterned(8, 8, media::pixel_format::yuv420BiPlanarFullRange);
    // The makers get the format wrong, then the height, and the last yields no buffer; copy
    // reports each case by an empty result.
    EXPECT_FALSE(copy(*source, [] { return media::PixelBuffer::make(8, 8, media::pixel_format::bgra32); }));
    EXPECT_FALSE(copy(*source, [] { return media::PixelBuffer::make(8, 6, media::pixel_format::yuv420BiPlanarFullRange); }));
    EXPECT_FALSE(copy(*source, [] { return std::shared_ptr<media::PixelBuffer>(); }));
}

TEST(CaptureRequestDelivery, InPlaceGetsTheBufferLockedAndUnlockedAfter)
{
    auto camera = patterned(16, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    int calls = 0;
    deliver({true, [&](std::shared_ptr<media::PixelBuffer> b) {
                 ++calls;
                 EXPECT_EQ(b, camera);
                 EXPECT_TRUE(b->isLocked());
             }},
            camera);
    // The count is read straight after deliver, so the handler must have run before it returned.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(camera->isLocked());
}

TEST(CaptureRequestDelivery, CopyGetsANewBufferWithTheSameBytes)
{
    auto camera = patterned(16, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    std::shared_ptr<media::PixelBuffer> got;
    deliver({false, [&](std::shared_ptr<media::PixelBuffer> b) {
                 EXPECT_TRUE(b->isLocked());
                 // Keeping a reference past the handler lets the test see that the new buffer is
                 // unlocked too once deliver is done.
                 got = b;
             }},
            camera);
    ASSERT_TRUE(got);
    EXPECT_NE(got, camera);
    EXPECT_FALSE(got->isLocked());
    EXPECT_FALSE(camera->isLocked());
    EXPECT_EQ(std::memcmp(got->baseAddress(0), camera->baseAddress(0), camera->bytesPerRow(0) * 16), 0);

    int nulls = 0;
    // With no camera buffer the handler is still called once, with null, so the requester gets an
    // answer.
    deliver({false, [&](std::shared_ptr<media::PixelBuffer> b) { nulls += b == nullptr; }}, nullptr);
    EXPECT_EQ(nulls, 1);
}
