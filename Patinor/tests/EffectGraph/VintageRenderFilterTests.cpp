// The chain render filter over textures: which nodes run and are copied back, the
// scratch texture and its size state, the clock, the performance mode, and the frame
// engine's render chain holding the filter.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/InstantFilmLooks.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <gtest/gtest.h>

#include <cstring>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

EffectNode::Ptr chainNode(EffectNodeType type)
{
    auto node = EffectNode::make(type);
    EXPECT_TRUE(node.has_value()) << rawValue(type);
    return node ? *node : nullptr;
}

struct FilterRig {
    std::shared_ptr<EffectClock> clock = std::make_shared<EffectClock>();
    std::shared_ptr<EffectChain> chain = std::make_shared<EffectChain>(clock);
    std::shared_ptr<VintageRenderFilter> filter = *VintageRenderFilter::make(chain);
    std::shared_ptr<gpu::CommandQueue> queue = MetalCore::shared().device()->makeCommandQueue();

    // One frame through the filter, committed and waited for.
    TextureRef render(const TextureRef &frame, RenderDestination dest = RenderDestination::viewfinder,
                      gpu::PassLog *log = nullptr)
    {
        auto cb = queue->makeCommandBuffer();
        TextureRef out;
        if (log) {
            gpu::PassLogScope scope(*log);
            out = filter->encode(*cb, frame, UVMapType::CamVideoPortrait, dest);
        } else {
            out = filter->encode(*cb, frame, UVMapType::CamVideoPortrait, dest);
        }
        EXPECT_TRUE(cb->commit());
        cb->waitUntilCompleted();
        EXPECT_FALSE(cb->error()) << cb->errorDetail();
        return out;
    }
};

TEST(VintageRenderFilter, AnEmptyChainLeavesTheFrameAndStillAdvancesTheClock)
{
    FilterRig rig;
    rig.filter->setTimeIncrementMultiplier(2.0f);
    const auto picture = randomBGRA(8, 6, 1);
    const auto frame = makeBGRA(8, 6, picture);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.render(frame), frame);
    EXPECT_EQ(bytesOf(frame), picture);
    EXPECT_NEAR(rig.clock->time(), 0.1998f, 1e-6f);
    EXPECT_EQ(rig.filter->identifier(), MetalFilterType::vintageEffect);
}

// A node that encodes nothing (a sharpen whose intensity is no float) is not copied
// back: the frame keeps its picture (the zeroed scratch texture would have blacked it
// out). The vignette after it still renders into the frame.
TEST(VintageRenderFilter, OnlyANodeThatWroteItsOutputIsCopiedBack)
{
    FilterRig rig;
    const auto sharpen = chainNode(EffectNodeType::sharpen);
    sharpen->effect()->attributes()->set("sharpen_intensity", AttributeValue::makeBool(true));
    rig.chain->add(sharpen);
    const auto picture = randomBGRA(16, 16, 2);
    const auto frame = makeBGRA(16, 16, picture);
    gpu::PassLog log;
    rig.render(frame, RenderDestination::viewfinder, &log);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(bytesOf(frame), picture);

    rig.chain->add(chainNode(EffectNodeType::vignette));
    gpu::PassLog log2;
    rig.render(frame, RenderDestination::viewfinder, &log2);
    EXPECT_EQ(kernelsOf(log2), (std::vector<std::string>{"vignetteKernel"}));
    const auto after = bytesOf(frame);
    EXPECT_NE(after, picture);
    // The corner darkens, the alpha stays.
    EXPECT_LT(after[0] + after[1] + after[2], picture[0] + picture[1] + picture[2] + 1);
    EXPECT_EQ(after[3], 255);
}

// Two frames of one size, then a portrait one, then one four times as big (1080p to
// 4K under the sanitizers): each new size remakes the zeroed scratch texture, clears
// the noise caches and recomputes the threadgroups; a frame of the same size keeps them.
TEST(VintageRenderFilter, ANewFrameSizeRemakesTheScratchTextureAndClearsTheCaches)
{
    FilterRig rig;
    const auto grain = chainNode(EffectNodeType::grain);
    rig.chain->add(grain);
    auto &cache = *dynamic_cast<NoiseCachable &>(*grain->effect()).noiseCache;

    rig.render(makeBGRA(192, 108, randomBGRA(192, 108, 3)));
    const auto first = rig.filter->tempTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 192u);
    const auto cached = cache.count();
    EXPECT_GT(cached, 0u);
    rig.render(makeBGRA(192, 108, randomBGRA(192, 108, 4)));
    EXPECT_EQ(rig.filter->tempTexture(), first);
    EXPECT_GT(cache.count(), cached);  // kept and grown

    rig.render(makeBGRA(108, 192, randomBGRA(108, 192, 5)));
    EXPECT_NE(rig.filter->tempTexture(), first);
    EXPECT_EQ(rig.filter->tempTexture()->width(), 108u);
    EXPECT_EQ(rig.filter->lastInputSize()->height, 192u);
    EXPECT_EQ(cache.count(), 1u);  // emptied, then this frame's grain

    rig.filter->setEffectChain(rig.chain);
    for (const auto &[w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const auto frame = makeBGRA(w, h);
        rig.render(frame);
        ASSERT_EQ(rig.filter->tempTexture()->width(), std::size_t(w));
        ASSERT_EQ(rig.filter->tempTexture()->height(), std::size_t(h));
        const auto groups = rig.filter->threadgroupSize()->groupCount;
        const auto threads = rig.filter->threadgroupSize()->threadCount;
        EXPECT_GE(groups.width * threads.width, std::size_t(w));
        EXPECT_GE(groups.height * threads.height, std::size_t(h));
    }
}

TEST(VintageRenderFilter, AFreshScratchTextureIsZeroed)
{
    FilterRig rig;
    rig.chain->add(chainNode(EffectNodeType::sharpen));
    rig.chain->effects()[0]->effect()->attributes()->set("sharpen_intensity", AttributeValue::makeBool(false));
    rig.render(makeBGRA(10, 4, randomBGRA(10, 4, 6)));
    const auto scratch = bytesOf(rig.filter->tempTexture());
    EXPECT_EQ(scratch, std::vector<std::uint8_t>(scratch.size(), 0));
}

TEST(VintageRenderFilter, ThePerformanceModeSwitchesTheNoiseCaches)
{
    FilterRig rig;
    rig.chain->add(chainNode(EffectNodeType::grain));
    rig.chain->add(chainNode(EffectNodeType::grain2));
    rig.chain->add(chainNode(EffectNodeType::dust));
    rig.chain->add(chainNode(EffectNodeType::vignette));
    const auto caching = [&] {
        std::vector<bool> out;
        for (const auto &n : rig.chain->effects())
            if (auto *c = dynamic_cast<NoiseCachable *>(n->effect().get()))
                out.push_back(c->cachingEnabled);
        return out;
    };
    rig.filter->setPerformanceMode(VintageRenderFilter::PerformanceMode::quality);
    EXPECT_EQ(caching(), (std::vector<bool>{false, false, false}));
    rig.filter->setPerformanceMode(VintageRenderFilter::PerformanceMode::performance);
    EXPECT_EQ(caching(), (std::vector<bool>{true, true, true}));
    // A new chain takes the current mode.
    rig.filter->setPerformanceMode(VintageRenderFilter::PerformanceMode::quality);
    auto other = std::make_shared<EffectChain>(rig.clock);
    other->add(chainNode(EffectNodeType::grain));
    rig.filter->setEffectChain(other);
    EXPECT_FALSE(dynamic_cast<NoiseCachable &>(*other->effects()[0]->effect()).cachingEnabled);
}

// The frame engine's render chain holds the filter and runs it in place on its input;
// the global arguments of every pass carry the chain clock's time and the intensity.
TEST(VintageRenderFilter, RunsInPlaceInTheFrameEnginesRenderChain)
{
    FilterRig rig;
    rig.chain->add(chainNode(EffectNodeType::vignette));
    rig.clock->set(1.5f);
    MetalRenderFilterChain renderChain;
    renderChain.addFilter(rig.filter);
    const auto picture = randomBGRA(32, 16, 7);
    const auto frame = makeBGRA(32, 16, picture);
    auto cb = rig.queue->makeCommandBuffer();
    gpu::PassLog log;
    std::expected<TextureRef, MetalError> out;
    {
        gpu::PassLogScope scope(log);
        out = renderChain.execute({}, *cb, frame);
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, frame);
    ASSERT_TRUE(cb->commit());
    cb->waitUntilCompleted();
    EXPECT_NE(bytesOf(frame), picture);
    ASSERT_EQ(log.count(), 1u);
    const auto passes = log.passes();
    float globals[2];
    std::memcpy(globals, passes[0].buffers[0]->bytes.data(), sizeof globals);
    EXPECT_EQ(globals[0], 1.5f);
    EXPECT_EQ(globals[1], float(EffectChain::globalIntensity()));
    EXPECT_FLOAT_EQ(rig.clock->time(), 1.5f + 0.0333f);
}

TEST(VintageRenderFilter, EffectsOffRunsNoOtherNodeAndTheClockStillMoves)
{
    FilterRig rig;
    rig.chain->add(chainNode(EffectNodeType::grain));
    rig.chain->add(chainNode(EffectNodeType::vignette));
    rig.filter->setEnableEffects(false);
    const auto picture = randomBGRA(8, 8, 8);
    const auto frame = makeBGRA(8, 8, picture);
    gpu::PassLog log;
    rig.render(frame, RenderDestination::viewfinder, &log);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(bytesOf(frame), picture);
    EXPECT_FLOAT_EQ(rig.clock->time(), 0.0333f);
}

// The filter's orientation lock reaches the frame systems of its chain at every frame:
// the frame system, each of its frame cells and each of its sprockets.
TEST(VintageRenderFilter, TheOrientationLockReachesTheFrameSystemsEveryFrame)
{
    FilterRig rig;
    auto sprocket = chainNode(EffectNodeType::sprocket);
    auto frames = EffectNode::make(EffectNodeType::frameSystem,
                                   AttributeMap{{"frame_sprocketNodes", AttributeValue::makeChildNodes({sprocket})}});
    ASSERT_TRUE(frames);
    rig.chain->add(*frames);
    auto *system = dynamic_cast<FrameSystemNode *>((*frames)->effect().get());
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->sprockets().size(), 1u);
    ASSERT_FALSE(system->frames().empty());
    const auto frame = makeBGRA(16, 12, randomBGRA(16, 12, 4));
    for (bool lock : {true, false, true}) {
        rig.filter->setLockEffectOrientation(lock);
        rig.render(frame);
        EXPECT_EQ(system->lockOrientation(), lock);
        for (const auto &cell : system->frames())
            EXPECT_EQ(cell->node().attribute("frame_orientationLock")->as<bool>(), lock);
        EXPECT_EQ(system->sprockets()[0]->attribute("frame_orientationLock")->as<bool>(), lock);
    }
}

// regenerate() asks every generative node of the chain for a new variant: an instant-film
// look draws a new overlay and a paper tint other than the last at its next frame; without
// it the look keeps its variant frame after frame.
TEST(VintageRenderFilter, RegenerateGivesTheLooksANewVariantAtTheNextFrame)
{
    FilterRig rig;
    auto node = chainNode(EffectNodeType::chromax);
    rig.chain->add(node);
    auto *look = dynamic_cast<InstantFilmLook *>(node->effect().get());
    ASSERT_NE(look, nullptr);
    const auto frame = makeBGRA(24, 32, randomBGRA(24, 32, 6));
    rig.render(frame);
    EXPECT_FALSE(look->shouldGenerate());
    const auto first = look->currentFrameDesign();
    rig.render(frame);
    EXPECT_EQ(look->currentFrameDesign(), first) << "no new variant without asking";
    rig.filter->regenerate();
    EXPECT_TRUE(look->shouldGenerate());
    rig.render(frame);
    EXPECT_FALSE(look->shouldGenerate());
    EXPECT_FALSE(look->currentFrameDesign() == first) << "a new tint at the next frame";
}

}  // namespace
}  // namespace patinor
