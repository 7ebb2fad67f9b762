// What a chain file may cost: the number of effects a chain reads, the frame layouts
// the frame system refuses when they come from chain JSON, and the working set of a
// frame (each type's working textures measured against its bound, a chain past the
// limit not rendered and nothing made for it).
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <Platform/GPU/TextureMemory.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace patinor {
namespace {

using namespace testing_support;
using json = nlohmann::json;
namespace gpu = platform::gpu;

std::string chainOfGrains(std::size_t count)
{
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back({{"name", "grain"}, {"attributes", json::object()}});
    return json{{"effects", list}}.dump();
}

TEST(EffectChainLimits, AChainOfMoreEffectsThanALimitIsRefusedWholeNamingTheLimit)
{
    const struct {
        std::size_t count;
        bool refused;
    } cases[] = {{1, false}, {EffectChainLimits::kMaxEffects, false}, {EffectChainLimits::kMaxEffects + 1, true},
                 {2000, true}};
    for (const auto &c : cases) {
        const auto read = EffectChainConfig::read(chainOfGrains(c.count));
        if (!c.refused) {
            EXPECT_TRUE(read.complete()) << c.count;
            EXPECT_EQ(read.config.effects.size(), c.count);
            continue;
        }
        ASSERT_TRUE(read.failure) << c.count;
        EXPECT_EQ(read.failure->failure, EffectDecodingError::Failure::tooManyEffects);
        EXPECT_EQ(read.failure->codingPath, "effects");
        EXPECT_EQ(read.failure->description,
                  "The chain holds " + std::to_string(c.count) + " effects; at most 256 are allowed.");
        EXPECT_TRUE(read.config.effects.empty());
    }
}

json gridValue(const std::vector<std::vector<int>> &rows) { return {{"type", "grid"}, {"value", rows}}; }

// A frame system with a stored layout, then a vignette: the frame system is left out
// with the layout's reason when the layout is refused (it would otherwise draw the
// default single frame), the vignette is kept either way.
TEST(EffectChainLimits, AFrameLayoutTheFrameSystemRefusesIsReportedWhenItComesFromChainJson)
{
    const std::vector<std::vector<int>> square100(100, std::vector<int>(100, 1));
    const std::vector<std::vector<int>> square16(16, std::vector<int>(16, 1));
    const struct {
        const char *name;
        json value;
        const char *refusal;  // null: read
    } cases[] = {
        {"100 x 100", gridValue(square100), "The frame layout has more than 16 rows or columns."},
        {"17 columns", gridValue({std::vector<int>(17, 1)}), "The frame layout has more than 16 rows or columns."},
        {"no rows", gridValue({}), "The frame layout has no cells."},
        {"an empty row", gridValue({{}}), "The frame layout has no cells."},
        {"ragged", gridValue({{1, 2}, {3}}), "The rows of the frame layout differ in length."},
        {"not a grid", {{"type", "float"}, {"value", 0.5}}, "The frame layout is not a grid."},
        {"16 x 16", gridValue(square16), nullptr},
        {"two frames", gridValue({{1, 2}}), nullptr},
    };
    for (const auto &c : cases) {
        const json chain = {{"effects",
                             {{{"name", "frameSystem"}, {"attributes", {{FrameSystemNode::layoutGridKey, c.value}}}},
                              {{"name", "vignette"}, {"attributes", json::object()}}}}};
        const auto read = EffectChainConfig::read(chain.dump());
        EXPECT_FALSE(read.failure) << c.name;
        if (!c.refusal) {
            ASSERT_EQ(read.config.effects.size(), 2u) << c.name;
            EXPECT_TRUE(read.skipped.empty()) << c.name;
            EXPECT_EQ(read.config.effects[0]->attribute(FrameSystemNode::layoutGridKey)->grid(), c.value["value"].get<Grid>())
                << c.name;
            continue;
        }
        ASSERT_EQ(read.skipped.size(), 1u) << c.name;
        EXPECT_EQ(read.skipped[0].index, 0u);
        EXPECT_EQ(read.skipped[0].error.failure, EffectDecodingError::Failure::invalidAttribute);
        EXPECT_EQ(read.skipped[0].error.codingPath, "effects.0.attributes.frame_layoutGrid") << c.name;
        EXPECT_EQ(read.skipped[0].error.description, c.refusal) << c.name;
        ASSERT_EQ(read.config.effects.size(), 1u) << c.name;
        EXPECT_EQ(read.config.effects[0]->type(), EffectNodeType::vignette);
    }
}

struct LimitRig {
    std::shared_ptr<EffectClock> clock = std::make_shared<EffectClock>();
    std::shared_ptr<EffectChain> chain = std::make_shared<EffectChain>(clock);
    std::shared_ptr<VintageRenderFilter> filter = *VintageRenderFilter::make(chain);
    std::shared_ptr<gpu::CommandQueue> queue = MetalCore::shared().device()->makeCommandQueue();

    void render(const TextureRef &frame)
    {
        auto cb = queue->makeCommandBuffer();
        (void)filter->encode(*cb, frame, UVMapType::CamVideoPortrait, RenderDestination::viewfinder);
        EXPECT_TRUE(cb->commit());
        cb->waitUntilCompleted();
    }
};

// Every type rendered alone through the render filter for 24 frames (the noise caches
// fill over frames) at two sizes: the texture memory the process owns beyond the
// frame and the filter's scratch copy never passes what the type's bound says.
TEST(EffectChainLimits, EveryTypesWorkingTexturesStayWithinItsBound)
{
    // Every type with its defaults, and a frame system with the parts its defaults leave
    // off: a rough border (its noise) and two sprockets.
    std::vector<std::function<EffectNode::Ptr()>> makers;
    for (const auto type : allEffectNodeTypes())
        makers.push_back([type] { return *EffectNode::make(type); });
    makers.push_back([] {
        ChildNodes sprockets{*EffectNode::make(EffectNodeType::sprocket), *EffectNode::make(EffectNodeType::sprocket)};
        return *EffectNode::make(EffectNodeType::frameSystem,
                                 AttributeMap{{FrameSystemNode::roughnessKey, AttributeValue::makeFloat(0.5f, 0, 1)},
                                              {FrameSystemNode::sprocketNodesKey,
                                               AttributeValue::makeChildNodes(std::move(sprockets))}});
    });
    for (const auto &make : makers) {
        for (const auto &[w, h] : {std::pair<std::size_t, std::size_t>{64, 48}, {160, 120}}) {
            const auto frame = makeBGRA(w, h, randomBGRA(w, h, 3));
            const std::size_t before = gpu::ownedTextureBytes();
            std::size_t most = 0;
            std::size_t bound = 0;
            EffectNodeType type{};
            {
                LimitRig rig;
                rig.chain->add(make());
                type = rig.chain->effects()[0]->type();
                bound = rig.chain->effects()[0]->workingBytes(w, h);
                for (int i = 0; i < 24; ++i) {
                    rig.render(frame);
                    most = std::max(most, gpu::ownedTextureBytes() - before);
                }
            }
            const std::size_t scratch = w * h * 4;
            ASSERT_GE(most, scratch) << rawValue(type);
            EXPECT_LE(most - scratch, bound) << rawValue(type) << " at " << w << " x " << h << ": "
                                             << double(most - scratch) / double(w * h) << " bytes a pixel";
        }
    }
}

// 256 grains read (the count is within its limit) but cannot render a 4K frame: the
// frame is left as it was, nothing is made for it, the clock stays, and the refusal
// names the limit; a frame of a size within the limit renders.
TEST(EffectChainLimits, AFrameWhoseWorkingSetPassesTheLimitIsNotRenderedAndNothingIsMadeForIt)
{
    LimitRig rig;
    const auto read = EffectChainConfig::read(chainOfGrains(EffectChainLimits::kMaxEffects));
    ASSERT_TRUE(read.complete());
    rig.chain->configure(read.config);

    const auto refused = rig.chain->checkFrame(3840, 2160);
    ASSERT_FALSE(refused);
    EXPECT_GT(refused.error().workingBytes, EffectChainLimits::kMaxWorkingBytes);
    EXPECT_TRUE(refused.error().description().starts_with("The effects need "));
    EXPECT_TRUE(refused.error().description().ends_with(" MiB of working memory for a 3840 x 2160 frame; the limit "
                                                        "is 1024 MiB."))
        << refused.error().description();

    const auto picture = randomBGRA(3840, 2160, 5);
    const auto frame = makeBGRA(3840, 2160, picture);
    const std::size_t before = gpu::ownedTextureBytes();
    rig.render(frame);
    EXPECT_EQ(gpu::ownedTextureBytes(), before);
    EXPECT_EQ(bytesOf(frame), picture);
    EXPECT_EQ(rig.clock->time(), 0.0f);
    ASSERT_TRUE(rig.filter->lastRefusal());
    EXPECT_EQ(*rig.filter->lastRefusal(), refused.error());

    const auto small = makeBGRA(32, 24, randomBGRA(32, 24, 6));
    EXPECT_TRUE(rig.chain->checkFrame(32, 24));
    rig.render(small);
    EXPECT_FALSE(rig.filter->lastRefusal());
    EXPECT_GT(rig.clock->time(), 0.0f);
}

}  // namespace
}  // namespace patinor
