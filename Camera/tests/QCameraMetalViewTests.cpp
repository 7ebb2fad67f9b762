// The capture framework's preview view: settings of both initialisers, and the draw
// step that hands drawable and texture to the render context only when both exist.

#include <Camera/QCameraMetalView.h>

#include <Platform/GPU/Device.h>

#include <gtest/gtest.h>

namespace gpu = platform::gpu;

namespace {

// Keeps each pair handed to render, in call order, so a test can check how often the context was
// reached and with which objects.
struct RecordingContext : camera::QCameraMetalViewRenderContext {
    std::vector<std::pair<std::shared_ptr<gpu::Drawable>, std::shared_ptr<gpu::Texture>>> calls;
    void render(const std::shared_ptr<gpu::Drawable> &d, const std::shared_ptr<gpu::Texture> &t) override
    {
        calls.emplace_back(d, t);
    }
};

// Its 4 x 4 size differs from the 8 x 8 drawable of the draw test, so the size check there can't
// pass on this texture by mistake.
std::shared_ptr<gpu::Texture> texture()
{
    return *gpu::Device::systemDefault()->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 4, 4));
}

}  // namespace

TEST(QCameraMetalView, IsPausedAndDrawsOnlyWhenTold)
{
    auto view = camera::QCameraMetalView::make({20, 10}, gpu::Device::systemDefault(), 2.0);
    EXPECT_FALSE(view->framebufferOnly());
    EXPECT_TRUE(view->autoResizeDrawable());
    EXPECT_FALSE(view->enableSetNeedsDisplay());
    EXPECT_TRUE(view->isPaused());
    // 20 x 10 at a scale of 2.0 gives 40 x 20 pixels, with a depth of 1.
    EXPECT_EQ(view->drawableSize(), (gpu::Size{40, 20, 1}));
    EXPECT_EQ(view->currentTexture(), nullptr);
    EXPECT_EQ(view->renderContext(), nullptr);
}

TEST(QCameraMetalView, DrawStepNeedsDrawableTextureAndContext)
{
    struct Row {
        bool size, texture, context;
        std::size_t calls;
    };
    // The first row has all three parts and expects one call; each other row takes away a single
    // part, so a call there points to the check that failed.
    for (const Row &row : {Row{true, true, true, 1}, Row{true, false, true, 0}, Row{true, true, false, 0},
                           Row{false, true, true, 0}}) {
        // An empty view size is how a row ends up without a drawable.
        auto view = camera::QCameraMetalView::make(row.size ? gpu::ViewSize{8, 8} : gpu::ViewSize{},
                                                   gpu::Device::systemDefault());
        auto context = std::make_shared<RecordingContext>();
        auto t = texture();
        if (row.texture)
            view->setCurrentTexture(t);
        if (row.context)
            view->setRenderContext(context);
        view->draw();  // never fails
        // ASSERT, because calls[0] is read below and must exist.
        ASSERT_EQ(context->calls.size(), row.calls);
        if (row.calls) {
            EXPECT_EQ(context->calls[0].second, t);
            EXPECT_EQ(context->calls[0].first->texture()->size(), (gpu::Size{8, 8, 1}));
        }
        EXPECT_EQ(view->layer()->presentedCount(), 0u);  // the view presents nothing itself
    }
}
