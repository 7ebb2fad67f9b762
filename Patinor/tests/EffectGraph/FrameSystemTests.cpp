// The frame system: grids and the frames they give (sizes and centres worked out by
// hand from the layout rules), refused grids, snap points, the orientation lock, and
// the render: the border band drawn in the border colour, the window showing the
// picture, the chain render filter running only the frame with effects off.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <gtest/gtest.h>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

// Both the lookup and the value are dereferenced without a check, so key must name an attribute
// this frame stores as a Float2.
Float2 frameFloat2Of(ShapedFrameNode &frame, const char *key) { return *frame.node().attribute(key)->as<Float2>(); }

// Compares with a tolerance because placements come from float arithmetic. The checks are
// non-fatal, so a wrong x does not hide a wrong y.
void expectNear2(Float2 got, Float2 want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
}

TEST(FrameSystemNode, AFreshNodeHasOneFrameOfItsDefaultPlacement)
{
    FrameSystemNode node;
    EXPECT_EQ(node.title(), "Frame");
    ASSERT_EQ(node.frames().size(), 1u);
    auto &frame = *node.frames()[0];
    expectNear2(frameFloat2Of(frame, "frame_size"), {0.8f, 0.8f});
    expectNear2(frameFloat2Of(frame, "frame_center"), {0.5f, 0.5f});
    EXPECT_FLOAT_EQ(*frame.node().attribute("frame_cameraScale")->as<float>(), 1.03f);
    expectNear2(frameFloat2Of(frame, "frame_cameraOffset"), {0, 0});
    EXPECT_EQ(*frame.node().attribute("frame_cornerRadius")->as<float>(), 0.0f);
}

// Grids and the frames they make: (size, centre) per frame in visiting order, with
// spacing 0, blur 0, size (0.5, 0.5), centre (0.5, 0.5).
TEST(FrameSystemNode, GridsMakeTheirFrames)
{
    struct Row {
        Grid grid;
        std::vector<std::pair<Float2, Float2>> frames;
    };
    // Cells with the same id merge into one frame spanning them, and y grows downward. In {{1, 1},
    // {2, 3}} id 1 covers the whole top row, so its size is (1, 0.5) and its centre (0.5, 0.25);
    // ids 2 and 3 share the bottom row, with centres at x 0.25 and 0.75 and y 0.75. A grid holding
    // a single id gives one frame over everything.
    const std::vector<Row> rows = {
        {{{1, 2}}, {{{0.5f, 1}, {0.25f, 0.5f}}, {{0.5f, 1}, {0.75f, 0.5f}}}},
        {{{1, 1}, {2, 3}}, {{{1, 0.5f}, {0.5f, 0.25f}}, {{0.5f, 0.5f}, {0.25f, 0.75f}}, {{0.5f, 0.5f}, {0.75f, 0.75f}}}},
        {{{1, 2}, {1, 3}}, {{{0.5f, 1}, {0.25f, 0.5f}}, {{0.5f, 0.5f}, {0.75f, 0.25f}}, {{0.5f, 0.5f}, {0.75f, 0.75f}}}},
        {{{1, 1}, {1, 1}}, {{{1, 1}, {0.5f, 0.5f}}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.grid));
        FrameSystemNode node({{"frame_spacing", AttributeValue::makeFloat(0, 0, 1)},
                              {"frame_size", AttributeValue::makeFloat2({0.5f, 0.5f}, {0, 0}, {1, 1})}});
        ASSERT_TRUE(node.setLayoutGrid(row.grid));
        node.encodeFrameAttributes();
        // Fatal on a mismatch, because the loop below indexes node.frames() by the expected count.
        ASSERT_EQ(node.frames().size(), row.frames.size());
        for (std::size_t i = 0; i < row.frames.size(); ++i) {
            SCOPED_TRACE(i);
            expectNear2(frameFloat2Of(*node.frames()[i], "frame_size"), row.frames[i].first);
            expectNear2(frameFloat2Of(*node.frames()[i], "frame_center"), row.frames[i].second);
        }
    }
}

TEST(FrameSystemNode, GridsThatAreEmptyRaggedOrTooLargeAreRefusedAndTheFramesStay)
{
    FrameSystemNode node;
    ASSERT_TRUE(node.setLayoutGrid({{1, 2}}));
    // A copy of the two frames made by the accepted grid. Comparing with it after a refusal shows
    // that the list was neither emptied nor rebuilt for the bad grid.
    const auto frames = node.frames();
    // 100 × 100 cells that all hold id 1 would merge into a single frame, so this grid is refused
    // for its dimensions and not for its number of frames. The 17 × 1 grid below shows that one
    // side over the limit is enough.
    const Grid big(100, std::vector<std::int64_t>(100, 1));
    const std::vector<std::pair<Grid, FrameGridError>> rows = {
        {Grid{}, FrameGridError::empty},
        {Grid{{}, {}, {}}, FrameGridError::empty},  // 0 columns × 3 rows
        {Grid{{1, 2}, {3}}, FrameGridError::notRectangular},
        {big, FrameGridError::tooLarge},
        {Grid(17, std::vector<std::int64_t>{1}), FrameGridError::tooLarge},
    };
    for (const auto &[grid, error] : rows) {
        const auto result = node.setLayoutGrid(grid);
        // Fatal, since result.error() on the next line may be read only when the call has failed.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(node.frames(), frames);
        // Through the attribute too: refused, the stored grid kept.
        node.updateAttribute("frame_layoutGrid", AttributeValue::makeGrid(grid));
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ(node.attribute("frame_layoutGrid")->grid(), (Grid{{1, 2}}));
        EXPECT_EQ(node.frames(), frames);
    }
    // A stored node with a bad grid reads back with the default one.
    FrameSystemNode stored({{"frame_layoutGrid", AttributeValue::makeGrid(big)}});
    EXPECT_EQ(stored.frames().size(), 1u);
    // 16 × 16 is still accepted; together with the refused grid of 17 rows this pins the limit on
    // rows at 16.
    EXPECT_TRUE(FrameSystemNode::checkGrid(Grid(16, std::vector<std::int64_t>(16, 7))));
}

TEST(FrameSystemNode, ShapesAndUnknownKeys)
{
    FrameSystemNode node;
    // Changing the shape replaces the frames at once, with no separate call to rebuild them. Shape
    // 1 gives circular frames, 3 gives no frames at all, and 0 gives rectangular ones. Since the
    // concrete node type changes, the casts below can tell the shapes apart.
    node.updateAttribute("frame_shape", AttributeValue::makeInt(1, 1, 5));
    ASSERT_EQ(node.frames().size(), 1u);
    EXPECT_NE(dynamic_cast<CircularFrameNode *>(&node.frames()[0]->node()), nullptr);
    node.updateAttribute("frame_shape", AttributeValue::makeInt(3, 1, 5));
    EXPECT_TRUE(node.frames().empty());
    node.updateAttribute("frame_shape", AttributeValue::makeInt(0, 1, 5));
    EXPECT_NE(dynamic_cast<RectangularFrameNode *>(&node.frames()[0]->node()), nullptr);
    // An update under an unknown key is dropped and does not add a new attribute.
    node.updateAttribute("frame_nothing", AttributeValue::makeBool(true));
    EXPECT_FALSE(node.attribute("frame_nothing"));
}

TEST(FrameSystemNode, SnapPointsFollowTheFrames)
{
    FrameSystemNode node;
    auto &frame = node.frames()[0]->node();
    // The placement is set on the frame's own node, not through the system, and the snap points
    // are requested afterwards, so they must come from the frame's current values.
    frame.updateAttribute("frame_center", AttributeValue::makeFloat2({0.3f, 0.2f}, {0, 0}, {1, 1}));
    frame.updateAttribute("frame_size", AttributeValue::makeFloat2({0.4f, 0.2f}, {0, 0}, {1, 1}));
    const auto h = node.horizontalSnapPoints()->array();
    const auto v = node.verticalSnapPoints()->array();
    using HA = HorizontalSnapPoint::SnapPointAlignment;
    using VA = VerticalSnapPoint::SnapPointAlignment;
    // Centre x 0.3 and width 0.4 put the edges at 0.1 and 0.5. An edge appears twice, once for
    // each alignment, so a dragged item can meet it from either side; the centre comes last.
    const std::vector<std::pair<double, HA>> wantH = {
        {0.1, HA::leading}, {0.1, HA::trailing}, {0.5, HA::leading}, {0.5, HA::trailing}, {0.3, HA::center}};
    // Vertical locations are measured from the opposite end to the frame's y. Centre 0.2 and
    // height 0.2 give edges at 0.1 and 0.3, which become 1 − 0.3 = 0.7 and 1 − 0.1 = 0.9, and the
    // centre becomes 0.8.
    const std::vector<std::pair<double, VA>> wantV = {
        {0.7, VA::top}, {0.7, VA::bottom}, {0.9, VA::top}, {0.9, VA::bottom}, {0.8, VA::center}};
    ASSERT_EQ(h.size(), 5u);
    ASSERT_EQ(v.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(h[i].location, wantH[i].first, 1e-6);
        EXPECT_EQ(h[i].alignment, wantH[i].second);
        EXPECT_NEAR(v[i].location, wantV[i].first, 1e-6);
        EXPECT_EQ(v[i].alignment, wantV[i].second);
    }
    // The chain gathers them from its frame nodes.
    EffectChain chain;
    chain.add(*EffectNode::make(EffectNodeType::frameSystem));
    chain.add(*EffectNode::make(EffectNodeType::vignette));
    chain.add(*EffectNode::make(EffectNodeType::frameSystem));
    // Two frame systems with one default frame apiece give 2 × 5 points; the vignette between them
    // adds none.
    EXPECT_EQ(chain.horizontalSnapPoints()->count(), 10u);
}

TEST(FrameSystemNode, TheOrientationLockReachesEveryFrame)
{
    FrameSystemNode node;
    ASSERT_TRUE(node.setLayoutGrid({{1, 2, 3}}));
    // Set while three frames exist, so the first loop checks that the lock reaches frames already
    // made. It is not set again before the second loop, which checks the two frames of the next
    // grid.
    node.setLockOrientation(true);
    for (const auto &frame : node.frames())
        EXPECT_EQ(frame->node().attribute("frame_orientationLock")->as<bool>(), true);
    // A new grid keeps the lock.
    ASSERT_TRUE(node.setLayoutGrid({{1}, {2}}));
    for (const auto &frame : node.frames())
        EXPECT_EQ(frame->node().attribute("frame_orientationLock")->as<bool>(), true);
}

// A red picture through a frame of size (0.3, 0.3) on a blue border: the band at the
// edge is the border colour, the window's middle the picture.
TEST(FrameSystemNode, DrawsTheBorderAroundThePicture)
{
    // Runs the same picture through the rectangular frame (0) and the circular one (1). The
    // sampled points lie far enough from the window's edge to give the same answer for both.
    for (const std::int64_t shape : {0, 1}) {
        SCOPED_TRACE(shape);
        FrameSystemNode node({{"frame_size", AttributeValue::makeFloat2({0.3f, 0.3f}, {0, 0}, {1, 1})},
                              {"frame_backgroundColor", AttributeValue::makeColorSelector(0, 0, 1, 1)},
                              {"frame_shape", AttributeValue::makeInt(shape, 1, 5)}});
        std::vector<std::uint8_t> red(64 * 48 * 4);
        for (std::size_t i = 0; i < red.size(); i += 4) {
            red[i + 2] = 255;  // BGRA
            red[i + 3] = 255;
        }
        const auto src = makeBGRA(64, 48, red), dst = makeBGRA(64, 48);
        auto config = makeConfig(64, 48);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
        run(config);
        const auto got = bytesOf(dst);
        // Points at the first of a pixel's four bytes, in BGRA order: index 0 is blue, 2 is red
        // and 3 is alpha.
        const auto at = [&](std::size_t x, std::size_t y) { return &got[(y * 64 + x) * 4]; };
        // A centred window of 0.3 runs from 0.35 to 0.65 of a side, about columns 22.4 to 41.6 and
        // rows 16.8 to 31.2. The two corners, a point near the left edge and one near the top are
        // all outside it.
        for (const auto &[x, y] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{2, 24}, std::pair{32, 1}}) {
            EXPECT_EQ(at(x, y)[0], 255) << x << "," << y;  // blue border
            EXPECT_EQ(at(x, y)[2], 0) << x << "," << y;
        }
        EXPECT_EQ(at(32, 24)[2], 255);  // red window
        EXPECT_EQ(at(32, 24)[0], 0);
        EXPECT_EQ(at(32, 24)[3], 255);
    }
}

// Effects off: the chain render filter runs the frame system alone (its passes only).
TEST(FrameSystemNode, WithEffectsOffOnlyTheFrameSystemRuns)
{
    auto clock = std::make_shared<EffectClock>();
    auto chain = std::make_shared<EffectChain>(clock);
    chain->add(*EffectNode::make(EffectNodeType::grain));
    chain->add(*EffectNode::make(EffectNodeType::frameSystem));
    chain->add(*EffectNode::make(EffectNodeType::vignette));
    auto filter = *VintageRenderFilter::make(chain);
    filter->setEnableEffects(false);
    const auto frame = makeBGRA(32, 32, randomBGRA(32, 32, 9));
    auto queue = MetalCore::shared().device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    gpu::PassLog log;
    {
        // Limits the log to the passes encoded in this block, so the exact list of kernels below
        // is that of the single encode call.
        gpu::PassLogScope scope(log);
        filter->encode(*cb, frame, UVMapType::CamVideoPortrait, RenderDestination::viewfinder);
    }
    ASSERT_TRUE(cb->commit());
    cb->waitUntilCompleted();
    const auto kernels = kernelsOf(log);
    // Neither a grain nor a vignette kernel appears, although both nodes are in the chain. The
    // comparison includes order, so adding, removing or reordering a pass in the frame system
    // changes this list.
    EXPECT_EQ(kernels, (std::vector<std::string>{"solidColorKernel", "solidColorKernel", "rectangularFrameKernel",
                                                 "solidColorKernel", "overKernel"}));
    // One encode still moves the shared clock by a step of about a thirtieth, even with effects
    // off.
    EXPECT_FLOAT_EQ(clock->time(), 0.0333f);
}

}  // namespace
}  // namespace patinor
