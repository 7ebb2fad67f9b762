/*
 * Checks two sources of textures: a pool that lends a fixed number of equal textures, and a cache
 * that wraps the planes of a pixel buffer. A loan pairs a texture with a semaphore; signalling it
 * gives the texture back, and a pool with nothing free answers with an empty optional. Cache
 * textures share the buffer's memory, so ownership matters in both halves and is followed through
 * weak pointers.
 */
#include <Patinor/MetalCore.h>
#include <Patinor/TexturePool.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Media/PixelBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace patinor;
namespace gpu = platform::gpu;
namespace media = platform::media;

namespace {

std::shared_ptr<MetalTexturePool> pool(std::size_t count)
{
    return MetalTexturePool::make({16, 8, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                  gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage, count);
}

// Turns a refused loan into "none", so a comparison fails with readable text instead of
// dereferencing an empty optional.
std::string label(const std::optional<ManagedTexture> &m) { return m ? m->texture->label() : "none"; }

}  // namespace

TEST(TexturePool, LendsInTurnAndNeverTwiceAtOnce)
{
    auto p = pool(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->textureCount(), 3u);
    auto t0 = p->getUnusedTexture();
    auto t1 = p->getUnusedTexture();
    auto t2 = p->getUnusedTexture();
    EXPECT_EQ(label(t0), "Pool texture #0");
    EXPECT_EQ(label(t1), "Pool texture #1");
    EXPECT_EQ(label(t2), "Pool texture #2");
    EXPECT_FALSE(p->getUnusedTexture().has_value());
    EXPECT_EQ(t0->texture->storageMode(), gpu::StorageMode::privateStorage);

    t0->semaphore->signal();
    t0->semaphore->signal();  // a second signal of one loan gives nothing back
    // All three were out, so two signals on one loan must leave 1 free, not 2. Counting both would
    // promise a texture that is still lent.
    EXPECT_EQ(p->freeCount(), 1u);
    auto again = p->getUnusedTexture();
    EXPECT_EQ(label(again), "Pool texture #0");
    EXPECT_FALSE(p->getUnusedTexture().has_value());

    // Out of turn: texture 1 comes back while 0 and 2 are out.
    t1->semaphore->signal();
    EXPECT_EQ(label(p->getUnusedTexture()), "Pool texture #1");
}

TEST(TexturePool, EmptyAndRefusedPools)
{
    auto empty = pool(0);
    ASSERT_NE(empty, nullptr);
    // A pool of zero is a valid object, unlike the null of a refused one. Asking twice shows that
    // the first refusal does not change the answer.
    EXPECT_FALSE(empty->getUnusedTexture().has_value());
    EXPECT_FALSE(empty->getUnusedTexture().has_value());

    // A width of 1 << 20 is 1,048,576 texels. When its textures cannot be made, the result is null
    // rather than a pool with fewer of them.
    EXPECT_EQ(MetalTexturePool::make({1u << 20, 8, 1}, gpu::TextureUsage::shaderRead, gpu::PixelFormat::bgra8Unorm,
                                     gpu::StorageMode::privateStorage, 3),
              nullptr);
}

TEST(TexturePool, LoansOutliveTheirPoolAndComeBackFromAnyThread)
{
    auto p = pool(2);
    auto a = p->getUnusedTexture();
    auto b = p->getUnusedTexture();
    std::weak_ptr<gpu::Texture> watch = a->texture;
    p.reset();  // the viewfinder replaced its pool
    EXPECT_FALSE(watch.expired());
    // The pool is already gone, so the signal must not depend on it. The join is needed because
    // the lambda holds a by reference and a is reset below.
    std::thread([&] { a->semaphore->signal(); }).join();
    b->semaphore->signal();
    a.reset();
    EXPECT_TRUE(watch.expired());
}

namespace {

// The array reference takes exactly four characters and the terminator, so a code of another
// length does not compile. The check is EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::shared_ptr<media::PixelBuffer> buffer(int w, int h, const char (&code)[5])
{
    auto b = media::PixelBuffer::make(w, h, media::fourCC(code));
    EXPECT_NE(b, nullptr);
    return b;
}

}  // namespace

TEST(TextureCache, PlanesBecomeTexturesOfTheirSize)
{
    MetalTextureCache cache;
    ASSERT_TRUE(cache.isValid());
    // Expected sizes follow the chroma layout: for 1920x1080, 4:2:0 halves both sides to 960x540,
    // while 4:2:2 halves only the width, to 960x1080. The pixel format must match the plane's
    // texel size, so rg8 is refused on the 16-bit pairs of x420.
    struct Row {
        media::FourCharCode format;
        std::size_t plane;
        gpu::PixelFormat pixelFormat;
        std::size_t width, height;  // 0: refused
    } rows[] = {
        {media::fourCC("420v"), 0, gpu::PixelFormat::r8Unorm, 1920, 1080},
        {media::fourCC("420v"), 1, gpu::PixelFormat::rg8Unorm, 960, 540},
        {media::fourCC("422f"), 1, gpu::PixelFormat::rg8Unorm, 960, 1080},
        {media::fourCC("x420"), 0, gpu::PixelFormat::r16Unorm, 1920, 1080},
        {media::fourCC("x420"), 1, gpu::PixelFormat::rg16Unorm, 960, 540},
        {media::fourCC("BGRA"), 0, gpu::PixelFormat::bgra8Unorm, 1920, 1080},
        {media::fourCC("BGRA"), 1, gpu::PixelFormat::bgra8Unorm, 1920, 1080},  // not planar: the whole buffer
        {media::fourCC("420v"), 2, gpu::PixelFormat::r8Unorm, 0, 0},           // no such plane
        {media::fourCC("420v"), 0, gpu::PixelFormat::rg8Unorm, 0, 0},          // the luma plane has 1-byte texels
        {media::fourCC("x420"), 1, gpu::PixelFormat::rg8Unorm, 0, 0},
    };
    for (const auto &r : rows) {
        auto b = media::PixelBuffer::make(1920, 1080, r.format);
        ASSERT_NE(b, nullptr) << media::fourCCText(r.format);
        auto t = cache.createTexture(b, r.plane, r.pixelFormat);
        if (r.width == 0) {
            EXPECT_EQ(t, nullptr) << media::fourCCText(r.format) << " plane " << r.plane;
            continue;
        }
        ASSERT_NE(t, nullptr) << media::fourCCText(r.format) << " plane " << r.plane;
        EXPECT_EQ(t->width(), r.width) << media::fourCCText(r.format) << " plane " << r.plane;
        EXPECT_EQ(t->height(), r.height) << media::fourCCText(r.format) << " plane " << r.plane;
        EXPECT_EQ(t->pixelFormat(), r.pixelFormat);
        EXPECT_TRUE(t->isExternal());
    }
}

TEST(TextureCache, AbsentCacheGivesNothing)
{
    const MetalTextureCache cache(nullptr);
    EXPECT_FALSE(cache.isValid());
    // The buffer, plane and format would suit a working cache, so the null result comes from the
    // cache alone.
    EXPECT_EQ(cache.createTexture(buffer(64, 48, "420f"), 0, gpu::PixelFormat::r8Unorm), nullptr);
}

// GPU work on a wrapped plane changes the buffer itself, and the texture keeps the
// buffer alive after its owner let go.
TEST(TextureCache, TexturesShareTheBuffersMemory)
{
    MetalTextureCache cache;
    auto b = buffer(33, 7, "420f");
    auto luma = cache.createTexture(b, 0, gpu::PixelFormat::r8Unorm);
    ASSERT_NE(luma, nullptr);
    // The texture takes over the buffer's row stride, which may exceed the 33 bytes of a row of
    // pixels.
    EXPECT_EQ(luma->bytesPerRow(), b->bytesPerRow(0));
    std::weak_ptr<media::PixelBuffer> watch = b;

    auto source = MetalCore::makeTexture("source", {33, 7, 1}, gpu::TextureUsage::shaderRead, gpu::PixelFormat::r8Unorm,
                                         gpu::StorageMode::shared);
    // 33 x 7 gives 231 bytes with values 0 to 230. None repeats, so a shifted row or column shows
    // up in the comparison.
    std::vector<std::uint8_t> pixels(33 * 7);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(source->replaceRegion(gpu::makeRegion(33, 7), 0, pixels.data(), 33).has_value());
    auto command = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
    auto blit = *command->makeBlitCommandEncoder();
    blit->copy(source, luma);
    blit->endEncoding();
    // Let go after encoding but before commit, so the GPU writes into a buffer that its first
    // owner no longer holds.
    b.reset();
    EXPECT_FALSE(watch.expired());
    command->commit();
    // The bytes are read on the CPU below; without this wait they could be read before the blit
    // has written them.
    command->waitUntilCompleted();
    ASSERT_EQ(command->status(), gpu::CommandBufferStatus::completed);

    auto kept = watch.lock();
    ASSERT_NE(kept, nullptr);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(kept->row(0, y)[x], pixels[static_cast<std::size_t>(y * 33 + x)]) << x << "," << y;
    // Each of these may hold the buffer, directly or through the texture, so all go before the
    // final check. kept alone would keep watch from expiring.
    kept.reset();
    luma.reset();
    command.reset();
    blit.reset();
    EXPECT_TRUE(watch.expired());
}
