// Drawables, the layer that hands them out and the render view, with the headless
// backend (the layer keeps what was presented).

#include <Platform/GPU/DisplayPicture.h>
#include <Platform/GPU/Drawable.h>

#include "Support.h"

using namespace gputest;

namespace {

struct RecordingDelegate : RenderViewDelegate {
    std::vector<ViewSize> sizes;
    int draws = 0;
    void drawableSizeWillChange(RenderView &, ViewSize size) override { sizes.push_back(size); }
    void draw(RenderView &) override { ++draws; }
};

}  // namespace

TEST(Drawables, LayerHandsOutAtMostThreeAndNoneForAnEmptySize)
{
    auto layer = DrawableLayer::make(device());
    EXPECT_EQ(layer->nextDrawable(), nullptr);  // no size yet
    layer->setDrawableSize({64, 32, 1});
    auto a = layer->nextDrawable(), b = layer->nextDrawable(), c = layer->nextDrawable();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(layer->nextDrawable(), nullptr);  // all three in use: none, at once
    EXPECT_EQ(a->texture()->size(), (Size{64, 32, 1}));
    EXPECT_EQ(a->texture()->pixelFormat(), PixelFormat::bgra8Unorm);
    const Texture *reused = b->texture().get();
    b.reset();
    auto d = layer->nextDrawable();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->texture().get(), reused);  // a free drawable's texture is used again
    layer->setDrawableSize({0, 32, 1});
    EXPECT_EQ(layer->nextDrawable(), nullptr);
}

TEST(Drawables, PresentedWhenTheCommandBufferCompletesWithoutError)
{
    auto layer = DrawableLayer::make(device());
    layer->setDrawableSize({8, 8, 1});
    std::vector<std::shared_ptr<Drawable>> handled;
    layer->setPresentHandler([&](const std::shared_ptr<Drawable> &d) { handled.push_back(d); });
    auto queue = device()->makeCommandQueue();

    auto drawable = layer->nextDrawable();
    auto cb = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 1, 0, 1};
    (*cb->makeRenderCommandEncoder(pass))->endEncoding();
    ASSERT_TRUE(present(*cb, drawable).has_value());
    EXPECT_TRUE(handled.empty());  // not before the work has run
    EXPECT_EQ(run(cb), CommandBufferStatus::completed);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(layer->lastPresented(), drawable);
    const std::byte *p = drawable->pixels();
    EXPECT_EQ(std::to_integer<int>(p[1]), 255);  // B G R A: green
    EXPECT_EQ(std::to_integer<int>(p[0]), 0);

    // A buffer that ends in error presents nothing.
    auto other = layer->nextDrawable();
    auto failing = queue->makeCommandBuffer();
    auto encoder = failing->makeComputeCommandEncoder();
    (*encoder)->dispatchThreads({1, 1, 1}, {1, 1, 1});  // no pipeline state
    (*encoder)->endEncoding();
    ASSERT_TRUE(present(*failing, other).has_value());
    EXPECT_EQ(run(failing), CommandBufferStatus::error);
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(layer->presentedCount(), 1u);
}

TEST(Drawables, ViewSizesItsDrawableFromFrameAndScale)
{
    auto view = RenderView::make({390, 844}, 3.0);
    EXPECT_EQ(view->drawableSize(), (Size{1170, 2532, 1}));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->setFrameSize({390, 844});  // unchanged: no news
    view->setFrameSize({200.5, 100});
    view->setFrameSize({0, 100});    // empty: the drawable stays
    EXPECT_EQ(view->drawableSize(), (Size{602, 300, 1}));
    ASSERT_EQ(delegate->sizes.size(), 1u);
    EXPECT_EQ(delegate->sizes[0], (ViewSize{602, 300}));

    view->setAutoResizeDrawable(false);
    view->setFrameSize({10, 10});
    EXPECT_EQ(view->drawableSize(), (Size{602, 300, 1}));
    // Explicit sizes: fractions truncated, empty and negative sizes refused.
    struct Row {
        ViewSize size;
        bool accepted;
        Size result;
    };
    for (const Row &row : {Row{{2532, 1070.86}, true, {2532, 1070, 1}}, Row{{0, 10}, false, {2532, 1070, 1}},
                           Row{{-5, 10}, false, {2532, 1070, 1}}, Row{{0.5, 10}, false, {2532, 1070, 1}}}) {
        EXPECT_EQ(view->setDrawableSize(row.size), row.accepted) << row.size.width;
        EXPECT_EQ(view->drawableSize(), row.result);
    }
}

TEST(Drawables, ViewVisibilityAndDrawingCycle)
{
    struct Row {
        bool hidden, superview;
        ViewSize frame;
        bool visible;
    };
    for (const Row &row : {Row{false, true, {10, 10}, true}, Row{true, true, {10, 10}, false},
                           Row{false, false, {10, 10}, false}, Row{false, true, {0, 10}, false}}) {
        auto view = RenderView::make(row.frame);
        view->setHidden(row.hidden);
        view->setHasSuperview(row.superview);
        EXPECT_EQ(view->isVisible(), row.visible);
    }

    auto view = RenderView::make({4, 4});
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    auto first = view->currentDrawable();
    ASSERT_TRUE(first);
    EXPECT_EQ(view->currentDrawable(), first);  // one drawable per cycle
    const auto pass = view->currentRenderPassDescriptor();
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->colorAttachments[0].texture, first->texture());
    view->draw();
    EXPECT_EQ(delegate->draws, 1);
    EXPECT_NE(view->currentDrawable(), first);  // the next cycle takes another
    EXPECT_EQ(view->drawCount(), 1u);
}

// ---- a drawable laid into display pixels ------------------------------------------

namespace {

// A shared 2-D texture of `format` holding `bytes` (rows packed).
std::shared_ptr<Texture> pictureOf(PixelFormat format, std::size_t w, std::size_t h, const std::vector<std::uint8_t> &bytes)
{
    auto t = makeTexture(TextureDescriptor::texture2D(format, w, h, TextureUsage::shaderRead, StorageMode::shared));
    EXPECT_TRUE(t->replaceRegion(makeRegion(w, h), 0, bytes.data(), bytes.size() / h).has_value());
    return t;
}

// The area's bytes after drawing `t` into an area of w x h pixels.
std::vector<std::uint8_t> drawn(const Texture &t, bool opaque, DisplayPlacement placement, std::size_t w,
                                std::size_t h)
{
    std::vector<std::uint8_t> area(w * h * 4, 0xAB);
    EXPECT_TRUE(drawForDisplay(t, opaque, placement, {reinterpret_cast<std::byte *>(area.data()), w, h, w * 4}));
    return area;
}

}  // namespace

// By the sampler's conventions (texel centres, edges clamped), worked out by hand: a
// picture of the area's size is copied, two texels stretched over four pixels weigh
// 1, 3/4 + 1/4, 1/4 + 3/4, 1; margins are opaque black or transparent; straight
// colours are premultiplied; a bgra8 picture's alpha is not read for an opaque view.
TEST(Drawables, LaidIntoDisplayPixelsBilinearly)
{
    using Scaling = DisplayPlacement::Scaling;
    // B G R A
    const std::vector<std::uint8_t> row{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    EXPECT_EQ(drawn(*pictureOf(PixelFormat::bgra8Unorm, 3, 1, row), true, {}, 3, 1),
              (std::vector<std::uint8_t>{10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 110, 255}));

    const auto redRamp = pictureOf(PixelFormat::bgra8Unorm, 2, 1, {0, 0, 0, 255, 0, 0, 255, 255});
    EXPECT_EQ(drawn(*redRamp, true, {Scaling::fill}, 4, 1),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 64, 255, 0, 0, 191, 255, 0, 0, 255, 255}));
    // Turned to a portrait area: the picture's left texel at the top.
    EXPECT_EQ(drawn(*redRamp, true, {Scaling::fill, true}, 1, 4),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 64, 255, 0, 0, 191, 255, 0, 0, 255, 255}));

    // A square picture fitted into a 4 x 2 area: one margin column each side.
    const auto grey = pictureOf(PixelFormat::rgba8Unorm, 1, 1, {200, 200, 200, 255});
    const std::vector<std::uint8_t> black{0, 0, 0, 255}, clear{0, 0, 0, 0}, g{200, 200, 200, 255};
    const auto rowOf = [](std::initializer_list<std::vector<std::uint8_t>> pixels) {
        std::vector<std::uint8_t> out;
        for (const auto &p : pixels)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto fitted = drawn(*grey, true, {}, 4, 2);
    EXPECT_EQ(fitted, rowOf({black, g, g, black, black, g, g, black}));
    EXPECT_EQ(drawn(*grey, false, {}, 4, 2), rowOf({clear, g, g, clear, clear, g, g, clear}));

    // Straight red at half alpha: premultiplied in a view that is not opaque, laid over
    // black in one that is; a bgra8 picture in an opaque view keeps its colour.
    const auto halfRed = pictureOf(PixelFormat::rgba8Unorm, 1, 1, {255, 0, 0, 128});
    EXPECT_EQ(drawn(*halfRed, false, {}, 1, 1), (std::vector<std::uint8_t>{0, 0, 128, 128}));
    EXPECT_EQ(drawn(*halfRed, true, {}, 1, 1), (std::vector<std::uint8_t>{0, 0, 128, 255}));
    const auto halfRedBgra = pictureOf(PixelFormat::bgra8Unorm, 1, 1, {0, 0, 255, 128});
    EXPECT_EQ(drawn(*halfRedBgra, true, {}, 1, 1), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(drawn(*halfRedBgra, false, {}, 1, 1), (std::vector<std::uint8_t>{0, 0, 128, 128}));
}

TEST(Drawables, NotLaidIntoDisplayPixelsOfAnEmptyAreaOrAnUnreadFormat)
{
    std::vector<std::uint8_t> area(16, 0xAB);
    const DisplayArea four{reinterpret_cast<std::byte *>(area.data()), 2, 2, 8};
    const auto r8 = pictureOf(PixelFormat::r8Unorm, 2, 2, {1, 2, 3, 4});
    EXPECT_FALSE(drawForDisplay(*r8, true, {}, four));
    const auto bgra = pictureOf(PixelFormat::bgra8Unorm, 1, 1, {1, 2, 3, 4});
    EXPECT_FALSE(drawForDisplay(*bgra, true, {}, {four.pixels, 0, 2, 8}));
    EXPECT_FALSE(drawForDisplay(*bgra, true, {}, {four.pixels, 2, 2, 4})) << "rows shorter than the width";
    EXPECT_FALSE(drawForDisplay(*bgra, true, {}, {nullptr, 2, 2, 8}));
    EXPECT_EQ(area, std::vector<std::uint8_t>(16, 0xAB));
}
