// The post-processing engine's preview renderer and its renders: a texture reaches
// the view only when the view has asked for a frame (a texture in between waits for
// the next request), nothing while the view is paused, the drawable takes the
// picture's shape scaled for the view's frame (sizes worked out by hand below), the
// view's drawing cycles come 60 times a second; and a render without a command
// buffer hands its input back.
#include <App/PostProcessing/PostProcessingEngine.h>

#include <Patinor/MetalCore.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/GPU/Resources.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

namespace gpu = platform::gpu;
using platform::dispatch::MainQueue;
using platform::dispatch::Queue;

app::TextureRef solidTexture(std::size_t width, std::size_t height, std::uint8_t blue)
{
    auto texture = *patinor::MetalCore::shared().device()->makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height));
    std::vector<std::uint8_t> bytes(width * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = blue;
        bytes[i + 3] = 255;
    }
    EXPECT_TRUE(texture->replaceRegion(gpu::makeRegion(width, height), 0, bytes.data(), width * 4));
    return texture;
}

class PreviewRendererTest : public ::testing::Test {
protected:
    // The renderer's own work runs on `queue_`, as on the engine's.
    void render(const app::TextureRef &texture)
    {
        ASSERT_TRUE(queue_->sync([&] { renderer_->render(texture); }));
    }
    std::size_t presented() const { return view_->layer()->presentedCount(); }
    // The view asks for a frame (its drawing cycle), heard on the renderer's queue.
    void ask()
    {
        view_->draw();
        ASSERT_TRUE(queue_->sync([] {}));
    }

    std::shared_ptr<Queue> queue_ = Queue::makeSerial("preview renderer test");
    std::shared_ptr<gpu::RenderView> view_ = gpu::RenderView::make({320, 240}, 2.0);
    std::shared_ptr<app::PostProcessingViewRenderer> renderer_ = app::PostProcessingViewRenderer::make(view_, 60, queue_);
};

TEST_F(PreviewRendererTest, SetsTheViewUpForSixtyFramesOfBgraAspectFit)
{
    EXPECT_EQ(view_->preferredFramesPerSecond(), 60);
    EXPECT_EQ(view_->colorPixelFormat(), gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(view_->delegate(), renderer_);
    MainQueue::drain();
    EXPECT_EQ(view_->contentMode(), 1);
    // The view's drawing cycles come by themselves, about 60 a second.
    const auto cyclesBefore = view_->drawCount();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(MainQueue::runUntil([&] { return view_->drawCount() >= cyclesBefore + 6; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80)) << "no faster than 60 a second";
}

TEST_F(PreviewRendererTest, DrawsOnlyForAFrameTheViewAskedForAndShowsTheLastTextureAtTheNextRequest)
{
    const auto first = solidTexture(400, 100, 10), second = solidTexture(400, 100, 20), third = solidTexture(400, 100, 30);
    render(first);  // the view asked for its first frame when it was set up
    EXPECT_EQ(presented(), 1u);
    EXPECT_FALSE(renderer_->hasNewDrawable());
    render(second);
    render(third);
    EXPECT_EQ(presented(), 1u) << "no frame asked for";

    ask();  // the view asks: the newest texture that waited is drawn then
    EXPECT_EQ(presented(), 2u);
    std::vector<std::uint8_t> pixel(4);
    auto shown = view_->layer()->lastPresented();
    ASSERT_TRUE(shown);
    const gpu::Size size = shown->texture()->size();
    ASSERT_TRUE(shown->texture()->getBytes(pixel.data(), 4,
                                           gpu::Region{{size.width / 2, size.height / 2, 0}, {1, 1, 1}}));
    EXPECT_EQ(pixel[0], 30);

    ask();  // nothing waits: nothing drawn, the next texture goes at once
    EXPECT_EQ(presented(), 2u);
    EXPECT_TRUE(renderer_->hasNewDrawable());
    render(first);
    EXPECT_EQ(presented(), 3u);

    // A paused view draws nothing, asked or not.
    view_->setPaused(true);
    ask();
    render(second);
    ask();
    EXPECT_EQ(presented(), 3u);
    view_->setPaused(false);
    render(second);
    EXPECT_EQ(presented(), 4u);

    // Switched off, the view's requests are not heard.
    renderer_->setEnabled(false);
    render(third);
    ask();
    EXPECT_EQ(presented(), 4u);
}

// A frame request while a render holds the queue (a photo being saved) does not make
// the asking thread wait for it; the request is heard once the render is done.
TEST_F(PreviewRendererTest, AFrameRequestDoesNotWaitForARenderInProgress)
{
    render(solidTexture(8, 8, 10));  // the first frame drawn: the next needs a request
    ASSERT_FALSE(renderer_->hasNewDrawable());
    std::promise<void> release, returned;
    auto released = release.get_future().share();
    auto hasReturned = returned.get_future();
    queue_->async([released] { released.wait(); });
    // Lets the queue go once the request returned, or after 2 s at the latest.
    std::thread releaser([&] {
        hasReturned.wait_for(std::chrono::seconds(2));
        release.set_value();
    });
    view_->draw();
    const bool queueStillHeld = released.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    returned.set_value();
    releaser.join();
    EXPECT_TRUE(queueStillHeld) << "the request waited for the render";
    ASSERT_TRUE(queue_->sync([] {}));
    EXPECT_TRUE(renderer_->hasNewDrawable());
}

// The drawable: w x h of the texture times a factor, H·s / w when (H·s)/(W·s) < w/h,
// else W·s / h, with the view's frame W x H at scale s.
TEST_F(PreviewRendererTest, TheDrawableTakesThePicturesShapeScaledForTheViewAndFollowsAResizeAtTheNextImage)
{
    struct Case {
        gpu::ViewSize frame;
        std::size_t w, h;
        gpu::Size drawable;
    };
    const Case cases[] = {
        // 320 x 240 at 2: 480/640 < 4/1, so 480 / 400 = 1.2.
        {{320, 240}, 400, 100, {480, 120}},
        // 480/640 < 3/2 (a 3:2 photo): 480 / 300 = 1.6.
        {{320, 240}, 300, 200, {480, 320}},
        // A portrait frame 100 x 400 at 2: 800/200 > 3/2, so 200 / 200 = 1.
        {{100, 400}, 300, 200, {300, 200}},
        // A portrait picture in it: 800/200 > 1/2: 200 / 400 = 0.5.
        {{100, 400}, 200, 400, {100, 200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        view_->setFrameSize(c.frame);
        ask();
        render(solidTexture(c.w, c.h, 40));
        EXPECT_EQ(view_->drawableSize(), c.drawable);
    }
    // A view resized between two images of one size: the new size on the next image only.
    view_->setFrameSize({320, 240});
    ask();
    render(solidTexture(400, 100, 40));
    ASSERT_EQ(view_->drawableSize(), (gpu::Size{480, 120}));
    view_->setFrameSize({100, 400});
    EXPECT_EQ(view_->drawableSize(), (gpu::Size{200, 800})) << "the view's own resize until the next image";
    ask();
    render(solidTexture(400, 100, 40));
    EXPECT_EQ(view_->drawableSize(), (gpu::Size{800, 200}));  // 800/200 = 4 is not < 4: 200 / 100 = 2
}

TEST(PostProcessingEngineRender, WithoutACommandBufferHandsItsInputBack)
{
    auto &engine = app::PostProcessingMetalEngine::shared();
    const auto input = solidTexture(8, 8, 50);
    engine.use([&](app::PostProcessingEngine &post) {
        post.setCommandBufferSource([] { return std::shared_ptr<gpu::CommandBuffer>(); });
        const auto output = engine.renderSync(input);
        post.setCommandBufferSource({});
        ASSERT_TRUE(output);
        EXPECT_EQ(*output, input);
        EXPECT_EQ(input->label(), "Photo Original");
        EXPECT_FALSE(post.captureScope()->isInScope());
        EXPECT_EQ(post.captureScope()->label(), "Gallery Post Processing");
    });
}

}  // namespace
