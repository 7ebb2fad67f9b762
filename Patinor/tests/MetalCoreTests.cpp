/*
 * Checks the process-wide GPU core that the engine's passes share: one instance with two distinct
 * queues, the threadgroup arithmetic, texture creation and error names. Threadgroup sizes are
 * worked out from pipeline states built with chosen limits, so the expected numbers don't depend
 * on the GPU at hand. No kernel is dispatched here.
 */
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <gtest/gtest.h>

#include <thread>

using namespace patinor;
namespace gpu = platform::gpu;

TEST(MetalCore, OneSharedCoreWithLabelledQueues)
{
    MetalCore *seen[2] = {};
    // Two threads race for what may be the first call, so construction itself is under test. Each
    // writes its own slot, and the joins order both writes before the read, so no lock is needed.
    std::thread a([&] { seen[0] = &MetalCore::shared(); });
    std::thread b([&] { seen[1] = &MetalCore::shared(); });
    a.join();
    b.join();
    ASSERT_EQ(seen[0], seen[1]);
    const MetalCore &core = *seen[0];
    EXPECT_EQ(core.device(), gpu::Device::systemDefault());
    EXPECT_EQ(core.preprocessQueue()->label(), "Metal Core Queue");
    EXPECT_EQ(core.postprocessQueue()->label(), "Metal Post Queue");
    EXPECT_NE(core.preprocessQueue(), core.postprocessQueue());
    EXPECT_EQ(static_cast<int>(MetalCore::pixelFormat), 80);
    EXPECT_EQ(core.metalPerformanceShadersAreSupported(), core.device()->supportsPerformanceShaders());
    EXPECT_NE(core.pipelineStates().copy(), nullptr);
    EXPECT_EQ(&core.pipelineStates(), &MetalCore::shared().pipelineStates());
}

namespace {

// The body can stay empty because only the limits of its pipeline state are read.
void emptyKernel(const gpu::KernelContext &, const gpu::GridRegion &) {}

std::shared_ptr<gpu::ComputePipelineState> stateWith(std::uint32_t width, std::uint32_t maxThreads)
{
    auto d = gpu::FunctionDescriptor::makeKernel("k", emptyKernel);
    d.threadExecutionWidth = width;
    d.maxTotalThreadsPerThreadgroup = maxThreads;
    return *gpu::Device::systemDefault()->makeComputePipelineState(std::make_shared<gpu::Function>(d));
}

}  // namespace

TEST(MetalCore, ThreadgroupsCoverTheTexture)
{
    // Threads per group are the execution width by maxThreads / width, rounded down; group counts
    // round up so that edge pixels are covered. For 100 x 33 with limits 16 and 512: 512 / 16 = 32
    // rows, then 100 / 16 gives 7 groups and 33 / 32 gives 2. With 32 and 48, the height falls to
    // 1.
    struct Row {
        std::uint32_t width, maxThreads;
        gpu::Size texture;
        gpu::Size groups, threads;
    } rows[] = {
        {32, 1024, {1, 1, 1}, {1, 1, 1}, {32, 32, 1}},
        {32, 1024, {33, 32, 1}, {2, 1, 1}, {32, 32, 1}},
        {32, 1024, {1920, 1080, 1}, {60, 34, 1}, {32, 32, 1}},
        {32, 1024, {64, 64, 5}, {2, 2, 1}, {32, 32, 1}},  // depth ignored
        {16, 512, {100, 33, 1}, {7, 2, 1}, {16, 32, 1}},
        {32, 48, {65, 3, 1}, {3, 3, 1}, {32, 1, 1}},
    };
    for (const auto &r : rows) {
        const ThreadgroupSize t = MetalCore::getThreadgroups(*stateWith(r.width, r.maxThreads), r.texture);
        EXPECT_TRUE(gpu::sameExtent(t.groupCount, r.groups))
            << r.texture.width << "x" << r.texture.height << ": " << t.groupCount.width << "x" << t.groupCount.height
            << "x" << t.groupCount.depth;
        EXPECT_TRUE(gpu::sameExtent(t.threadCount, r.threads)) << r.texture.width << "x" << r.texture.height;
    }
}

TEST(MetalCore, MakeTextureIsTwoDimensionalAndLabelled)
{
    auto t = MetalCore::makeTexture("accum_texture", gpu::Size{7, 5, 4},
                                    gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                    gpu::PixelFormat::rgba32Float, gpu::StorageMode::shared);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->textureType(), gpu::TextureType::type2D);
    // The requested depth of 4 becomes 1. Comparing with == would not show this, as it ignores
    // depth.
    EXPECT_TRUE(gpu::sameExtent(t->size(), gpu::Size{7, 5, 1}));
    EXPECT_EQ(t->label(), "accum_texture");
    EXPECT_EQ(t->pixelFormat(), gpu::PixelFormat::rgba32Float);
    EXPECT_EQ(t->storageMode(), gpu::StorageMode::shared);

    // A width of 1048576 is refused with a null result, so callers must test the pointer before
    // use.
    EXPECT_EQ(MetalCore::makeTexture("too big", gpu::Size{1u << 20, 4, 1}, gpu::TextureUsage::shaderRead,
                                     gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage),
              nullptr);
}

TEST(MetalCore, SizesCompareWidthAndHeightOnly)
{
    EXPECT_EQ((gpu::Size{1920, 1080, 0}), (gpu::Size{1920, 1080, 1}));
    EXPECT_NE((gpu::Size{1920, 1080, 1}), (gpu::Size{1080, 1920, 1}));
    // Leaving out the depth gives 1, not 0.
    EXPECT_EQ(gpu::Size(1920, 1080).depth, 1u);
}

TEST(MetalCore, ErrorTexts)
{
    // Compares characters, not pointers; the engine's "Render frame failed: invalidFormat" log
    // line carries the same word.
    EXPECT_STREQ(text(MetalError::invalidFormat), "invalidFormat");
    EXPECT_STREQ(text(MetalError::couldNotCreateTexture), "couldNotCreateTexture");
    EXPECT_STREQ(text(MetalError::couldNotMakeCommandEncoder), "couldNotMakeCommandEncoder");
}
