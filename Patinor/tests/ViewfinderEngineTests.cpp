// The viewfinder engine with headless views: admission of at most three draws, pool
// slots returned exactly once (also at teardown), drawable sizes, the empty-drawable
// case, the overlay chain, statistics throttles and their double-buffered counts,
// the luminance histogram, and the value tables of its renderers.

#include <Patinor/MetalCore.h>
#include <Patinor/MetalPointFilterChain.h>
#include <Patinor/ViewPoints.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/PixelBuffer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <limits>

using namespace patinor;
namespace gpu = platform::gpu;
namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;

namespace {

// Names the passes outright instead of asking metalOptions for a model name, so the engine tests
// get the same set on whatever machine runs them.
DevicePerformance::MetalOptions allPasses()
{
    using P = DevicePerformance::MetalOptions::MetalPass;
    return {{P::colorProfile, P::rgbHistogram, P::waveform}, true};
}

// Waits until every draw queued so far has been encoded and its GPU work completed.
void settle(ViewfinderEngine &engine)
{
    // The empty block runs after the draws queued ahead of it, so its return means they have been
    // encoded. Call this only with the queue resumed, since a suspended queue would leave sync
    // waiting. The order of the two waits matters: the command buffer below must be committed
    // after those of the draws. A failing ASSERT leaves only this function, and the calling test
    // goes on.
    ASSERT_TRUE(engine.viewfinderQueue()->sync([] {}).has_value());
    // An empty command buffer put behind the draws on the shared post-processing queue. Waiting
    // for it to complete also waits for the work committed before it.
    auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    ASSERT_TRUE(cb->commit().has_value());
    cb->waitUntilCompleted();
}

// A pool of shared textures filled with one colour each time one is taken.
struct FramePool {
    std::shared_ptr<MetalTexturePool> pool;
    // The storage is shared because take() writes the pixels from the CPU. Three textures are
    // enough for tests that settle after each push, as the engine then holds just the current one.
    explicit FramePool(gpu::Size size, std::size_t count = 3)
        : pool(MetalTexturePool::make(size, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                      gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared, count))
    {
    }
    // Hands out a filled texture together with its loan, or an empty optional when the whole pool
    // is out. Several tests dereference the result directly, so they must leave a free texture.
    // The array is in memory order: blue, green, red, alpha.
    std::optional<ManagedTexture> take(std::array<std::uint8_t, 4> bgra = {128, 128, 128, 255})
    {
        auto t = pool->getUnusedTexture();
        if (!t)
            return t;
        const auto &tex = *t->texture;
        std::vector<std::uint8_t> bytes(tex.width() * tex.height() * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            std::memcpy(&bytes[i], bgra.data(), 4);
        // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(t->texture->replaceRegion(gpu::makeRegion(tex.width(), tex.height()), 0, bytes.data(),
                                              tex.width() * 4)
                        .has_value());
        return t;
    }
};

// Replaces the dispatch clock by one that stands still until a test advances it, so time-based
// throttles don't depend on how fast the test runs. Tests declared with plain TEST keep the normal
// clock.
struct ClockFixture : ::testing::Test {
    std::shared_ptr<dispatch::ManualClock> clock =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint{1000s});
    void SetUp() override { dispatch::setClock(clock); }
    // Runs after the locals of the test body are gone, so an engine made there is destroyed while
    // the manual clock is still installed. It also runs after a failed assertion, which keeps the
    // manual clock out of later tests.
    void TearDown() override { dispatch::setClock(nullptr); }
};

// Keeps a copy of each histogram for later checks. The mutex is there because the callback need
// not come on the test's own thread, so readers take it too.
struct RecordingDelegate : ViewfinderEngineDelegate {
    std::mutex mutex;
    std::vector<std::vector<float>> histograms;
    void didUpdateHistogram(const std::vector<float> &h) override
    {
        std::lock_guard lock(mutex);
        histograms.push_back(h);
    }
};

// Counts this process's matching log entries from a given moment on. Take the moment before the
// action under test, or entries of earlier tests with the same text are counted as well. An
// unreadable store gives 0, which fails the callers here since they expect 1.
std::size_t logCount(std::chrono::system_clock::time_point since, std::string_view contains)
{
    const auto entries = platform::log::LogStore::currentProcess().entries(since, [&](const platform::log::Entry &e) {
        return e.subsystem == "com.vantor.capture.patinor" && e.message.find(contains) != std::string::npos;
    });
    return entries ? entries->size() : 0;
}

}  // namespace

using ViewfinderEngineTest = ClockFixture;

// Three draws queued: a fourth frame is dropped and counted; the first draw shows the
// newest texture, the others find nothing new. Every texture goes back to its pool
// exactly once, the last one when the engine goes.
TEST_F(ViewfinderEngineTest, FourthFrameWithThreeDrawsOutIsDroppedAndEveryTextureReturnsOnce)
{
    FramePool frames({64, 36, 1});
    // Declared outside the engine's scope, so that the semaphores can still be asked after the
    // engine has gone.
    std::vector<std::shared_ptr<TexturePoolSemaphore>> loans;
    {
        auto engine = ViewfinderEngine::make(allPasses());
        auto view = gpu::RenderView::make({64, 36}, 1.0);
        engine->addScreenRenderer(ScreenRendererView::viewfinder(view));
        engine->configure({64, 36, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
        // With the queue suspended, admitted draws pile up and none finishes, so the count of
        // outstanding draws depends on the pushes alone and not on timing.
        engine->viewfinderQueue()->suspend();
        // Frames 0, 1 and 2 each queue a draw and frame 3 finds three outstanding. The blue value
        // is i * 60, so the shown pixel tells which frame was drawn: 0, 60, 120 or 180.
        for (int i = 0; i < 4; ++i) {
            auto t = frames.take({std::uint8_t(i * 60), 0, 0, 255});
            ASSERT_TRUE(t);  // a replaced texture that no draw holds is back at once
            loans.push_back(t->semaphore);
            engine->viewfinderBuffer().pushUpdatedTexture(*t);
        }
        // A dropped frame still counts as received: 4 received are 3 admitted draws and 1 dropped.
        // Dropping concerns the draw, not the texture, which replaces the current one all the
        // same.
        EXPECT_EQ(engine->receivedTextureCount(), 4u);
        EXPECT_EQ(engine->outstandingDraws(), 3);
        EXPECT_EQ(engine->droppedFrameCount(), 1u);
        // Three of four loans are back: the replaced ones; the newest is current.
        EXPECT_EQ(frames.pool->freeCount(), 2u);
        engine->viewfinderQueue()->resume();
        settle(*engine);
        EXPECT_EQ(engine->outstandingDraws(), 0);
        EXPECT_EQ(engine->completedDrawCount(), 1u);  // only one found something new
        EXPECT_EQ(view->layer()->presentedCount(), 1u);
        const auto shown = view->layer()->lastPresented();
        ASSERT_TRUE(shown);
        // Byte 0 of a bgra8Unorm pixel is blue, and 3 * 60 = 180 belongs to the frame whose own
        // draw was dropped. An admitted draw therefore takes the texture that is current when it
        // runs, not the one that was current when it was queued.
        EXPECT_EQ(std::to_integer<int>(shown->pixels()[0]), 180);  // the newest (blue 180)
        EXPECT_EQ(frames.pool->freeCount(), 2u);  // the current one stays out
    }
    EXPECT_EQ(frames.pool->freeCount(), 3u);
    // Four loans were made from three textures, so the free count can't stand for each loan. The
    // semaphores are checked one by one.
    for (const auto &loan : loans)
        EXPECT_TRUE(loan->isSignalled());
}

TEST_F(ViewfinderEngineTest, TexturesOfDrawsInFlightReturnAfterTeardown)
{
    FramePool frames({32, 18, 1});
    // A weak reference, so that the test itself doesn't keep the engine alive and can tell at the
    // end whether something else did.
    std::weak_ptr<ViewfinderEngine> weak;
    {
        auto engine = ViewfinderEngine::make(allPasses());
        weak = engine;
        engine->configure({32, 18, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
        // Held until both frames are pushed, so that their draws are still waiting shortly before
        // the last strong reference in this test is dropped.
        engine->viewfinderQueue()->suspend();
        engine->viewfinderBuffer().pushUpdatedTexture(*frames.take());
        engine->viewfinderBuffer().pushUpdatedTexture(*frames.take());
        engine->viewfinderQueue()->resume();  // the queued draws run after the engine is gone
    }
    // The engine and its queue can't be asked any more, so the test polls the pool. The rounds on
    // a queue of its own only pass time, and they end after 100, so a texture that stays out fails
    // the check below instead of hanging the test.
    auto queue = dispatch::Queue::makeSerial("flush");
    // Whatever ran, nothing is left on loan.
    for (int i = 0; i < 100 && frames.pool->freeCount() != 3; ++i)
        (void)queue->sync([] {});
    auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    ASSERT_TRUE(cb->commit().has_value());
    cb->waitUntilCompleted();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(frames.pool->freeCount(), 3u);
}

// The Parts' worked values for the viewfinder (turned a quarter turn, screen scale 3)
// and the clean feed (no turning, points).
TEST(ViewfinderRenderers, DrawableSizesFollowAspectScaleAndAnamorphicState)
{
    struct Row {
        AnamorphicState state;
        double width, height;
    };
    // The view measures 1170 by 2532 pixels (390 * 3 and 844 * 3), and the turned picture's height
    // lies along its width. Without an anamorphic factor the 1170 side limits: 1170 * 16/9 = 2080.
    // With 1.33 the aspect becomes 2.3644, and 1170 * 2.3644 = 2766 would exceed 2532, so the long
    // side limits: 2532 / 2.3644 = 1070.86.
    for (const Row &row : {Row{AnamorphicState::none(), 2080, 1170}, Row{AnamorphicState::photo(1.33f), 2532, 1070.86},
                           Row{AnamorphicState::video(1.33f), 2532, 1070.86}}) {
        const auto size = ViewfinderRenderer::getScaledViewfinderSize({1920, 1080, 1}, row.state, {390, 844}, 3.0);
        EXPECT_NEAR(size.width, row.width, 0.01);
        EXPECT_NEAR(size.height, row.height, 0.01);
    }
    // The factor is part of a state's identity, so a change from 1.33 to 1.55 counts as a new
    // state. The filter type matching at the end of the file differs in that it ignores the
    // factor.
    EXPECT_TRUE(AnamorphicState::photo(1.33f) != AnamorphicState::photo(1.55f));
    EXPECT_TRUE(AnamorphicState::none() == AnamorphicState::none());

    struct FeedRow {
        gpu::ViewSize view;
        AnamorphicState state;
        gpu::Size drawable;
    };
    // The feed fits the unturned picture into the view. In the second row the aspect is 16/9 *
    // 1.33 = 2.3644, and 1920 / 2.3644 = 812.03 becomes 812 whole pixels.
    for (const FeedRow &row : {FeedRow{{1920, 1080}, AnamorphicState::none(), {1920, 1080, 1}},
                               FeedRow{{1920, 1080}, AnamorphicState::photo(1.33f), {1920, 812, 1}},
                               FeedRow{{1280, 720}, AnamorphicState::none(), {1280, 720, 1}}}) {
        auto view = gpu::RenderView::make(row.view, 1.0);
        auto feed = ScreenRenderer::make<CleanFeedRenderer>(view);
        EXPECT_EQ(feed->identifier(), MetalFilterType::externalDisplay);
        feed->markAnamorphicState(row.state);
        // The pixels are never filled in, since this test looks at sizes and presentation only.
        // Private storage is therefore enough.
        auto texture = MetalCore::makeTexture("frame", {1920, 1080, 1}, gpu::TextureUsage::shaderRead,
                                              gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
        auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
        feed->drawFrame(*cb, texture);
        ASSERT_TRUE(cb->commit().has_value());
        cb->waitUntilCompleted();
        EXPECT_EQ(view->drawableSize(), row.drawable) << row.view.width;
        EXPECT_EQ(view->layer()->presentedCount(), 1u);
        // Drawing uses up the mark left by the new anamorphic state, so a later frame need not
        // compute the size again.
        EXPECT_FALSE(feed->displayState().needsUpdate);
    }
}

// A picture of the drawable's size is shown texel for texel (copied), and that is the
// picture the default pipeline draws; a smaller drawable shows the default pipeline's
// picture within a code.
TEST(ViewfinderRenderers, APictureOfTheDrawablesSizeIsShownTexelForTexel)
{
    // Odd measures with a row of 268 bytes make slips in stride, rounding or half-texel offsets
    // show, which a round size could hide.
    constexpr std::size_t w = 67, h = 37;
    std::vector<std::uint8_t> bytes(w * h * 4);
    // A fixed pattern that varies in every channel, alpha included: bytes 0, 1 and 2 are 0, 221
    // and 187. Repeating it gives the same picture on each run, and a copy that forced alpha to
    // 255 would fail.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t((i * 7919u) >> 3);
    const auto usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    auto texture = MetalCore::makeTexture("frame", {w, h, 1}, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    ASSERT_TRUE(texture->replaceRegion(gpu::makeRegion(w, h), 0, bytes.data(), w * 4).has_value());
    // Encodes, commits and waits, so the results may be read by the CPU as soon as it returns.
    // Checking the status tells a GPU error apart from a wrong picture.
    const auto run = [](const std::function<void(gpu::CommandBuffer &)> &encode) {
        auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
        encode(*cb);
        ASSERT_TRUE(cb->commit().has_value());
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::completed) << cb->errorDetail();
    };
    // Copies the drawable row by row into a tight array. Its rows may be padded, so bytesPerRow
    // can exceed width * 4 and a single block copy would shift the later rows.
    const auto pixels = [](const gpu::Drawable &d) {
        std::vector<std::uint8_t> v;
        for (std::size_t y = 0; y < d.texture()->height(); ++y) {
            const auto *row = reinterpret_cast<const std::uint8_t *>(d.pixels() + y * d.bytesPerRow());
            v.insert(v.end(), row, row + d.texture()->width() * 4);
        }
        return v;
    };

    auto view = gpu::RenderView::make({double(w), double(h)}, 1.0);
    auto feed = ScreenRenderer::make<CleanFeedRenderer>(view);
    run([&](gpu::CommandBuffer &cb) { feed->drawFrame(cb, texture); });
    ASSERT_TRUE(view->layer()->lastPresented());
    EXPECT_EQ(pixels(*view->layer()->lastPresented()), bytes);

    auto target = MetalCore::makeTexture("target", {w, h, 1}, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // Draws the same picture through the default pipeline into a plain target of equal size. Equal
    // bytes here mean that copying in drawFrame is a shortcut and doesn't change the picture.
    run([&](gpu::CommandBuffer &cb) { feed->encodeDefaultViewfinder(cb, pass, texture); });
    std::vector<std::uint8_t> drawn(w * h * 4);
    ASSERT_TRUE(target->getBytes(drawn.data(), w * 4, gpu::makeRegion(w, h)).has_value());
    EXPECT_EQ(drawn, bytes);

    // Half the size: scaled from bytes to bytes, within a code of what the default
    // pipeline draws into a target of the drawable's size.
    auto small = gpu::RenderView::make({double(w / 2), double(h / 2)}, 1.0);
    auto smallFeed = ScreenRenderer::make<CleanFeedRenderer>(small);
    run([&](gpu::CommandBuffer &cb) { smallFeed->drawFrame(cb, texture); });
    EXPECT_EQ(small->layer()->presentedCount(), 1u);
    ASSERT_TRUE(small->layer()->lastPresented());
    const auto scaled = pixels(*small->layer()->lastPresented());
    // The size is read back because it isn't simply half. Integer division gives a view of 33 by
    // 18, and the picture's aspect of 67/37 must still fit inside it.
    const auto sw = small->layer()->lastPresented()->texture()->width();
    const auto sh = small->layer()->lastPresented()->texture()->height();
    // Makes sure that this part really exercises scaling and not the copy of an equal-sized
    // picture.
    EXPECT_LT(sw, w);
    auto smallTarget = MetalCore::makeTexture("target", {sw, sh, 1}, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    // The pass descriptor is used again, so its attachment must be changed before encoding, or the
    // draw would go to the earlier, larger target.
    pass.colorAttachments[0].texture = smallTarget;
    run([&](gpu::CommandBuffer &cb) { smallFeed->encodeDefaultViewfinder(cb, pass, texture); });
    std::vector<std::uint8_t> sampled(sw * sh * 4);
    ASSERT_TRUE(smallTarget->getBytes(sampled.data(), sw * 4, gpu::makeRegion(sw, sh)).has_value());
    // Must hold before the loop, which indexes both arrays by the length of the first.
    ASSERT_EQ(scaled.size(), sampled.size());
    // The casts to int keep the difference signed. ASSERT stops at the first bad byte, which
    // avoids thousands of messages for one wrong picture.
    for (std::size_t i = 0; i < scaled.size(); ++i)
        ASSERT_LE(std::abs(int(scaled[i]) - int(sampled[i])), 1) << "byte " << i;
}

// Through the engine: the viewfinder view's drawable follows the texture, recomputed
// only when the size or the anamorphic state changes or the view was resized.
TEST_F(ViewfinderEngineTest, ViewfinderDrawableFollowsTextureStateAndLayout)
{
    FramePool frames({1920, 1080, 1});
    auto engine = ViewfinderEngine::make(allPasses());
    auto view = gpu::RenderView::make({10, 10}, 3.0);
    engine->addScreenRenderer(ScreenRendererView::viewfinder(view));
    engine->configure({1920, 1080, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
    view->setFrameSize({390, 844});  // layout after binding
    // Settling after each push lets the replaced texture return, so three textures serve any
    // number of calls and take() has one to give.
    const auto drawOne = [&] {
        engine->viewfinderBuffer().pushUpdatedTexture(*frames.take());
        settle(*engine);
    };
    drawOne();
    EXPECT_EQ(view->drawableSize(), (gpu::Size{2080, 1170, 1}));
    view->setAutoResizeDrawable(false);  // so that only the renderer sets it from here on
    // A size that fitting this picture can't produce. If it survives the next draw, the renderer
    // didn't set the drawable again.
    view->setDrawableSize({100, 100});
    drawOne();
    EXPECT_EQ(view->drawableSize(), (gpu::Size{100, 100, 1}));  // nothing changed: not touched
    engine->viewfinderRenderer()->setAnamorphicState(AnamorphicState::photo(1.33f));
    drawOne();
    // The new state triggers the computation: 2532 by 1070.86, cut to whole pixels. It also
    // replaces the 100 by 100 set by hand.
    EXPECT_EQ(view->drawableSize(), (gpu::Size{2532, 1070, 1}));
    EXPECT_EQ(engine->completedDrawCount(), 3u);
}

// A view with no size (minimised): nothing is drawn, and that is logged once.
TEST_F(ViewfinderEngineTest, EmptyDrawableDrawsNothingAndLogsOnce)
{
    // Taken before the engine exists, so that neither a log entry of setup nor one of the draws is
    // missed.
    const auto since = std::chrono::system_clock::now();
    FramePool frames({64, 36, 1});
    auto engine = ViewfinderEngine::make(allPasses());
    auto view = gpu::RenderView::make({0, 0}, 2.0);
    engine->addScreenRenderer(ScreenRendererView::viewfinder(view));
    engine->configure({64, 36, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
    auto feedView = gpu::RenderView::make({0, 0}, 1.0);
    auto feed = ScreenRenderer::make<CleanFeedRenderer>(feedView);
    // The external feed gets its own view without a size, so that both kinds of renderer meet an
    // empty drawable in the same draws.
    engine->setExternalRenderer(feed);
    for (int i = 0; i < 3; ++i) {
        engine->viewfinderBuffer().pushUpdatedTexture(*frames.take());
        settle(*engine);
    }
    EXPECT_EQ(view->layer()->presentedCount(), 0u);
    EXPECT_EQ(feedView->layer()->presentedCount(), 0u);
    EXPECT_EQ(logCount(since, "External display: the drawable has no size"), 1u);
    // A draw that finds a new texture counts as completed even when no view could present it. This
    // number is therefore not a count of pictures shown.
    EXPECT_EQ(engine->completedDrawCount(), 3u);
    // A sound size again: drawn.
    feed->updateViewSize({64, 36});
    engine->viewfinderBuffer().pushUpdatedTexture(*frames.take());
    settle(*engine);
    // One presentation for one new frame: the three frames that met the empty drawable aren't made
    // up for later.
    EXPECT_EQ(feedView->layer()->presentedCount(), 1u);
}

// Focus peaking and both zebras on: the engine's drawable holds what the peaking filter
// and then the zebra filter draw, each on its own, into textures of their own (the
// engine draws both in one pass), byte for byte; the picture noise over flat squares
// dark and bright enough for both zebras.
TEST_F(ViewfinderEngineTest, PeakingAndZebrasDrawWhatTheirFiltersDrawOneAfterTheOther)
{
    constexpr std::size_t w = 1920, h = 1080;
    std::vector<std::uint8_t> bytes(w * h * 4);
    // A fixed seed makes the noise the same on every run. The generator relies on unsigned
    // arithmetic wrapping at 32 bits, and its top byte is used because the low bits of such a
    // generator repeat after short periods.
    std::uint32_t state = 12345;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t *p = &bytes[(y * w + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                state = state * 1664525u + 1013904223u;
                // Squares of 24 texels alternate between noise and a flat tone. At (0, 0) the tone
                // is 12, about 0.05 and below the shadow limit of 0.1; at (48, 0) it is 235, about
                // 0.92 and above the highlight limit of 0.9. The noise gives the peaking filter
                // edges to find.
                p[ch] = (x / 24 + y / 24) % 2 ? std::uint8_t(state >> 24) : ((x / 24) % 3 ? 235 : 12);
            }
            p[3] = 255;
        }
    FramePool frames({w, h, 1});
    auto frame = frames.take();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->texture->replaceRegion(gpu::makeRegion(w, h), 0, bytes.data(), w * 4).has_value());
    // Keeps the texture reachable after the frame with its loan has moved into the engine, because
    // the separate filters below must read the very same picture.
    const TextureRef picture = frame->texture;

    auto engine = ViewfinderEngine::make(allPasses());
    auto view = gpu::RenderView::make({}, 1.0);
    engine->addScreenRenderer(ScreenRendererView::viewfinder(view));
    engine->configure({w, h, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
    view->setFrameSize({1080, 1920});  // portrait: the landscape picture texel for texel
    // The overlay settings come before the push, since the draw may be encoded as soon as the
    // frame arrives. The two filters built further down must repeat them exactly, or the byte
    // comparison means nothing.
    engine->enableFocusPeaking(true);
    engine->enableHighlightClipping(true);
    engine->enableShadowClipping(true);
    engine->setFocusPeakingColor({1, 0, 1, 1});
    engine->focusPeakingRenderer().setPeakingThreshold(0.3f);
    engine->viewfinderBuffer().pushUpdatedTexture(std::move(*frame));
    settle(*engine);
    ASSERT_TRUE(view->layer()->lastPresented());
    const gpu::Drawable &shown = *view->layer()->lastPresented();
    // The comparison walks w by h pixels in both images, so a drawable of another size has to stop
    // the test here.
    ASSERT_EQ(shown.texture()->size(), (gpu::Size{w, h, 1}));

    // The two filters apart, at the same clock.
    const auto usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    // The filters write these from compute kernels, hence shaderWrite, and the last result is read
    // by the CPU, hence shared storage.
    const auto make = [&](const char *name) {
        return MetalCore::makeTexture(name, {w, h, 1}, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    };
    const auto groups = [&](const char *kernel) {
        return MetalCore::getThreadgroups(*MetalCore::shared().pipelineStates().pipelineState(kernel), {w, h, 1});
    };
    // Fresh renderers, not the engine's own, so that the engine's textures and state can't leak
    // into the expected picture.
    FocusPeakingRenderer peaking;
    peaking.setPeakingColor({1, 0, 1, 1});
    peaking.setPeakingThreshold(0.3f);
    peaking.setTextures(make("sharpened"), make("peaking"), groups("focusPeakingThreshold"));
    ZebraStripeRenderer zebras;
    zebras.setHighlightClippingEnabled(true);
    zebras.setShadowClippingEnabled(true);
    zebras.setOutput(make("zebras"), groups("zebraStripeKernel"));
    auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    // The last argument is the picture to draw on and the one before it the untouched frame.
    // Peaking gets the frame for both, while the zebra filter below gets the peaking result as its
    // last argument, which chains the two.
    const auto marked = peaking.encode({}, *cb, picture, picture);
    // Getting the filter's own output texture shows that it drew. A filter that has nothing to do
    // returns its input instead, and the comparison would then lose one overlay unnoticed.
    ASSERT_TRUE(marked && *marked == peaking.outputTexture());
    const auto striped = zebras.encode({}, *cb, picture, *marked);
    ASSERT_TRUE(striped && *striped == zebras.outputTexture());
    ASSERT_TRUE(cb->commit().has_value());
    cb->waitUntilCompleted();
    std::vector<std::uint8_t> expected(w * h * 4);
    ASSERT_TRUE((*striped)->getBytes(expected.data(), w * 4, gpu::makeRegion(w, h)).has_value());

    std::size_t different = 0, peaked = 0, zebra = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const std::uint8_t *>(shown.pixels() + y * shown.bytesPerRow());
        for (std::size_t x = 0; x < w; ++x) {
            // The two images have different strides: the drawable's rows may be padded, while the
            // expected bytes are tight.
            const std::uint8_t *a = row + 4 * x, *b = &expected[(y * w + x) * 4];
            different += std::memcmp(a, b, 4) != 0;
            peaked += b[0] == 255 && b[1] == 0 && b[2] == 255;
            // Counts neutral pixels of 0, 128 or 255. The flat squares are 12 or 235 and so don't
            // count while untouched, and three noise bytes rarely agree on one of these values.
            zebra += b[0] == b[1] && b[1] == b[2] && (b[0] == 0 || b[0] == 128 || b[0] == 255);
        }
    }
    EXPECT_EQ(different, 0u);
    // Both overlays show in the picture.
    EXPECT_GT(peaked, w * h / 50);
    // These lower limits guard against an empty success, since two pictures without overlays would
    // also be equal. Of 2,073,600 pixels, more than 207,360 must carry a zebra tone and more than
    // 41,472 the peaking colour.
    EXPECT_GT(zebra, w * h / 10);
}

TEST(ViewfinderEngineChain, OverlaySwitchesKeepOneFilterOfEachKind)
{
    auto engine = ViewfinderEngine::make(allPasses());
    using T = MetalFilterType;
    // Switching on twice must leave one filter, so the switch states a wish and doesn't append
    // blindly.
    engine->enableFocusPeaking(true);
    engine->enableFocusPeaking(true);
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::focusPeaking}));
    // Both clipping switches share a single zebra filter. It enters with the first of them and
    // leaves when the second one is off too.
    engine->enableHighlightClipping(true);
    engine->enableShadowClipping(true);
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::focusPeaking, T::zebraStripe}));
    engine->enableHighlightClipping(false);  // shadows still on
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::focusPeaking, T::zebraStripe}));
    engine->enableShadowClipping(false);
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::focusPeaking}));
    // A second call with another strength and lens replaces the first correction. It also stands
    // ahead of focus peaking although it was added later, so the order of the chain doesn't follow
    // the order of the calls.
    engine->setDistortionCorrection(0.5f, LensForDistortionCorrectionType::Fisheye15mm);
    engine->setDistortionCorrection(0.7f, LensForDistortionCorrectionType::Fisheye14mm);
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::lensCorrection, T::focusPeaking}));
    // A strength of zero takes the filter out of the chain instead of keeping one that changes
    // nothing.
    engine->setDistortionCorrection(0.0f, LensForDistortionCorrectionType::Fisheye14mm);
    EXPECT_EQ(engine->getFilterTypes(), (std::vector{T::focusPeaking}));
    engine->enableFocusPeaking(false);
    EXPECT_TRUE(engine->getFilterTypes().empty());

    engine->setDeviceOrientation(DeviceOrientation::portrait);
    engine->setDeviceOrientation(DeviceOrientation::faceUp);  // ignored
    EXPECT_EQ(engine->warpScaleAndRotateRenderer().currentRotation(), DeviceOrientation::portrait);
    engine->setMaxFrameRate(30);
    EXPECT_DOUBLE_EQ(engine->nominalMinFrameDuration(), 1.0 / 30);
    // Zero doesn't lead to an integer division: the shortest frame duration becomes infinite.
    engine->setMaxFrameRate(0);
    EXPECT_EQ(engine->nominalMinFrameDuration(), std::numeric_limits<double>::infinity());
}

TEST(ViewfinderEngineChain, ConfigureFitsThePoolInside1080p)
{
    auto engine = ViewfinderEngine::make(allPasses());
    struct Row {
        gpu::Size input, pool;
    };
    // The pool keeps the input's aspect inside 1920 by 1080, enlarging small inputs too: 1280 by
    // 720 grows to the full size. For the portrait input the height limits, and 1080 * 1080 / 1920
    // = 607.5 is cut to 607.
    for (const Row &row : {Row{{3840, 2160, 1}, {1920, 1080, 1}}, Row{{1280, 720, 1}, {1920, 1080, 1}},
                           Row{{1440, 1080, 1}, {1440, 1080, 1}}, Row{{1080, 1920, 1}, {607, 1080, 1}}}) {
        // The same engine is configured again for each row, so the pool and the zebra output must
        // both be rebuilt for the new size and not kept from the row before.
        engine->configure(row.input, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
        auto pool = engine->viewfinderTexturePool();
        ASSERT_TRUE(pool);
        EXPECT_EQ(pool->textureCount(), 3u);
        EXPECT_EQ(pool->texturePool()[0]->size(), row.pool) << row.input.width;
        EXPECT_EQ(engine->zebraStripeRenderer().outputTexture()->size(), row.pool);
    }
}

// Frames every 1/60 s: the statistics and the watch callback every second frame; the
// luminance histogram of a uniform grey frame is one bin, summing to 1.
TEST_F(ViewfinderEngineTest, StatisticsAreThrottledAndAGreyFrameHasAOneHotHistogram)
{
    FramePool frames({64, 36, 1});
    auto engine = ViewfinderEngine::make(allPasses());
    engine->configure({64, 36, 1}, gpu::PixelFormat::bgra8Unorm, PixelBufferColorSpace::REC_709());
    auto delegate = std::make_shared<RecordingDelegate>();
    engine->setDelegate(delegate);
    engine->enableHistogram(true);
    int watched = 0;
    engine->setWatchCallback([&](const TextureRef &) { ++watched; });
    for (int i = 0; i < 6; ++i) {
        engine->viewfinderBuffer().pushUpdatedTexture(*frames.take({100, 100, 100, 255}));
        settle(*engine);
        // Rounded up on purpose: two steps make 33,333,334 ns, just over a thirtieth of a second,
        // while 16,666,666 would leave two steps just short of it.
        clock->advance(std::chrono::nanoseconds(16'666'667));
    }
    // Of frames 0 to 5, the watch callback takes 0, 2 and 4. The first needs no wait, as nothing
    // came before it.
    EXPECT_EQ(watched, 3);
    std::lock_guard lock(delegate->mutex);
    ASSERT_EQ(delegate->histograms.size(), 3u);
    for (const auto &h : delegate->histograms) {
        ASSERT_EQ(h.size(), 16u);
        float sum = 0;
        for (std::size_t j = 0; j < 16; ++j) {
            // Sixteen bins of 16 codes each: 100 / 16 = 6 in integer division, the bin for codes
            // 96 to 111. Equal channels make the luminance 100 for any weights that add up to 1.
            EXPECT_FLOAT_EQ(h[j], j == 100 / 16 ? 1.0f : 0.0f) << j;
            sum += h[j];
        }
        EXPECT_FLOAT_EQ(sum, 1.0f);
    }
}

// The RGB picture is scaled by the counts of a completed pass, never by the buffer a
// pass still in flight writes.
TEST(ViewfinderStatistics, RGBHistogramReadsOnlyCompletedCounts)
{
    auto view = gpu::RenderView::make({}, 1.0);
    auto renderer = ScreenRenderer::make<RGBHistogramMetalRenderer>(view);
    view->setFrameSize({256, 50});  // sizing makes the picture and the counts
    ASSERT_TRUE(renderer->outputTexture());
    // All four bytes of each pixel get the same value, so the 256 pixels of a 16 by 16 frame fall
    // into one bin per colour channel. A row is 16 * 4 = 64 bytes.
    const auto frame = [](std::uint8_t v) {
        auto t = MetalCore::makeTexture("frame", {16, 16, 1}, gpu::TextureUsage::shaderRead,
                                        gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
        std::vector<std::uint8_t> bytes(16 * 16 * 4, v);
        EXPECT_TRUE(t->replaceRegion(gpu::makeRegion(16, 16), 0, bytes.data(), 64).has_value());
        return t;
    };
    auto queue = MetalCore::shared().postprocessQueue();
    auto first = queue->makeCommandBuffer();
    renderer->render({}, *first, frame(10));
    ASSERT_TRUE(first->commit().has_value());
    first->waitUntilCompleted();
    // Kept for the rest of the test, both to compare buffers by identity and to read the old
    // counts again after the second pass.
    auto completed = renderer->countsForScaling();
    ASSERT_TRUE(completed);
    EXPECT_EQ(static_cast<const std::uint32_t *>(completed->contents())[10], 256u);

    auto second = queue->makeCommandBuffer();  // encoded, not yet run
    renderer->render({}, *second, frame(20));
    // The second pass is encoded but not committed, so the counts of the first must still be the
    // ones offered. Switching at encoding time would scale the picture by numbers that aren't
    // there yet.
    EXPECT_EQ(renderer->countsForScaling(), completed);
    ASSERT_TRUE(second->commit().has_value());
    second->waitUntilCompleted();
    EXPECT_NE(renderer->countsForScaling(), completed);  // each pass has its own buffer
    EXPECT_EQ(static_cast<const std::uint32_t *>(renderer->countsForScaling()->contents())[20], 256u);
    EXPECT_EQ(static_cast<const std::uint32_t *>(completed->contents())[10], 256u);  // untouched
}

TEST(ViewfinderStatistics, MinMaxUsesBinsOneTo253AndAveragesThirtyFrames)
{
    auto renderer = ScreenRenderer::make<RGBHistogramMetalRenderer>(gpu::RenderView::make());
    // Three channels of 256 bins in a row; index 256 + 100 is therefore bin 100 of the second
    // channel.
    std::vector<std::uint32_t> counts(768, 0);
    counts[0] = counts[254] = counts[255] = 1000;  // outside the scanned bins
    // With the large counts confined to the bins outside the scan, the result is zero for both
    // ends.
    EXPECT_EQ(renderer->getMinMax(counts.data()), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    // The empty call above must not count towards the thirty frames. If it did, frame 30 would
    // already be averaged, while its own maximum of 300 is expected.
    for (int frame = 1; frame <= 31; ++frame) {
        std::fill(counts.begin(), counts.end(), 5);
        // The peak sits in the second channel, so the maximum has to be taken over the channels
        // together and not from the first one alone. The fill of 5 supplies the minimum.
        counts[256 + 100] = std::uint32_t(frame * 10);
        const auto [lo, hi] = renderer->getMinMax(counts.data());
        EXPECT_EQ(lo, 5);
        // 30 frames use their own maximum; the 31st the mean of frames 2 to 31.
        EXPECT_EQ(hi, frame <= 30 ? frame * 10 : (20 + 310) / 2) << frame;
    }
}

TEST(ViewfinderStatistics, WaveformUniformsFollowTheColourSpace)
{
    struct Row {
        PixelBufferColorSpace space;
        std::int64_t code;
    };
    // Only the transfer function is changed, so the luma weights stay those of the wide colour
    // space. This shows that the code and the weights are derived separately.
    PixelBufferColorSpace hlg = PixelBufferColorSpace::REC_2020();
    hlg.transferFunction = platform::media::transfer_function::itu_r_2100_hlg;
    PixelBufferColorSpace other = PixelBufferColorSpace::REC_709();
    other.transferFunction = "SMPTE_ST_428_1";
    // The last row has a transfer function without a code of its own and falls back to 1, the code
    // of the first row.
    for (const Row &row : {Row{PixelBufferColorSpace::REC_709(), 1}, Row{hlg, 3},
                           Row{PixelBufferColorSpace::APPLE_LOG(), 5}, Row{other, 1}}) {
        const WaveformUniforms u = makeWaveformUniforms(row.space);
        EXPECT_EQ(u.transferFunctionType, row.code) << row.space.transferFunction;
        EXPECT_EQ(u.numColumns, 256u);
        EXPECT_EQ(u.binsPerColumn, 128u);
        const auto w = row.space.getLumaWeights();
        // Exact equality is right here, because both sides come from the same conversion of the
        // same weights to half precision.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(u.lumaWeights[i], gpu::floatToHalf(w[i]));
    }
    std::uint8_t bytes[24];
    WaveformUniforms u = makeWaveformUniforms(PixelBufferColorSpace::REC_709());
    // Checks the layout in memory and not just the values, since shader uniforms are read by
    // offset. The columns start at byte 0, where 256 is stored as 0, 1; the bins start at byte 4
    // and the transfer code at byte 16. Reordering the fields would pass the checks above but fail
    // here.
    std::memcpy(bytes, &u, 24);
    EXPECT_EQ(bytes[0], 0);  // 256, little-endian
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[4], 128);
    EXPECT_EQ(bytes[16], 1);
}

TEST(ViewfinderFilters, ParameterBlocksMatchTheTables)
{
    const LensCorrectionUniforms xr =
        makeLensCorrectionUniforms(LensForDistortionCorrectionType::Fisheye14mm, 1.0f, "iPhone XR");
    // The first three values are the scaled coefficients and the last three the raw ones. At
    // strength 1 the factor between them is 2.25: 0.0415 * 2.25 = 0.093375.
    const float expected[6] = {0.093375f, -0.21825f, -0.56925f, 0.0415f, -0.097f, -0.253f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(xr.scaled[i], expected[i]);
        EXPECT_EQ(xr.raw[i], expected[3 + i]);
    }
    EXPECT_EQ(xr.lensType, 1);
    // For this model the two lenses share one set of coefficients, which differs from the raw set
    // of the model above. The table thus depends on the device as well as on the lens.
    for (auto type : {LensForDistortionCorrectionType::Fisheye15mm, LensForDistortionCorrectionType::Fisheye14mm})
        EXPECT_EQ(distortionCoefficients(type, "iPhone14,2"), (std::array<float, 3>{0.168f, -0.224f, -0.204f}));
    EXPECT_EQ(description(LensForDistortionCorrectionType::Fisheye15mm), "FISHEYE 15MM");

    struct ColourRow {
        Color color;
        std::uint32_t packed;
    };
    // Red goes into the highest of the three bytes and alpha is left out, so white with alpha 0
    // still gives 0xFFFFFF. Fractions are cut, not rounded: 0.5 * 255 = 127.5 becomes 0x7F.
    for (const ColourRow &row : {ColourRow{{1, 0, 0, 1}, 0xFF0000}, ColourRow{{0, 1, 0, 1}, 0x00FF00},
                                 ColourRow{{1, 1, 1, 0}, 0xFFFFFF}, ColourRow{{0.5f, 0, 0, 1}, 0x7F0000}})
        EXPECT_EQ(row.color.asUInt(), row.packed);
    EXPECT_EQ((Color{0.1f, 0.2f, 0.3f, 0.4f}.rgba()), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(ViewfinderFilters, ZebraThresholdsAndTheDepthBlurBypass)
{
    struct Row {
        bool highlight, shadow;
        float low, high;
    };
    auto texture = MetalCore::makeTexture("frame", {8, 8, 1}, gpu::TextureUsage::shaderRead, gpu::PixelFormat::bgra8Unorm,
                                          gpu::StorageMode::privateStorage);
    ZebraStripeRenderer zebra;
    auto queue = MetalCore::shared().postprocessQueue();
    // One command buffer collects the encodes of the whole test and is committed at the end, so
    // the thresholds are read back before any GPU work has run.
    auto cb = queue->makeCommandBuffer();
    // Not configured yet: the picture passes through.
    EXPECT_EQ(*zebra.encode({}, *cb, texture, texture), texture);
    auto output = MetalCore::makeTexture("zebra texture", {8, 8, 1}, gpu::TextureUsage::shaderWrite,
                                         gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
    zebra.setOutput(output, MetalCore::getThreadgroups(*MetalCore::shared().pipelineStates().pipelineState("zebraStripeKernel"),
                                                       {8, 8, 1}));
    // A switched-off side gets a limit that no picture value can cross: -1 for the shadows, the
    // largest float for the highlights. The kernel can then compare against both limits in each
    // mode.
    for (const Row &row : {Row{true, false, -1.0f, 0.9f}, Row{false, true, 0.1f, std::numeric_limits<float>::max()},
                           Row{true, true, 0.1f, 0.9f}}) {
        zebra.setHighlightClippingEnabled(row.highlight);
        zebra.setShadowClippingEnabled(row.shadow);
        EXPECT_EQ(*zebra.encode({}, *cb, texture, texture), output);
        EXPECT_EQ(zebra.lowThreshold(), row.low);
        EXPECT_EQ(zebra.highThreshold(), row.high);
    }
    // Both switches are still on from the last row, so it is the depth blur entry in the active
    // filter types that makes the filter hand back its input.
    EXPECT_EQ(*zebra.encode({{MetalFilterType::depthBlur}}, *cb, texture, texture), texture);
    ASSERT_TRUE(cb->commit().has_value());
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::completed);
}

TEST(ViewfinderFilters, RotationTurnsTheOutputForQuarterTurnCodes)
{
    auto input = MetalCore::makeTexture("photo", {4032, 3024, 1}, gpu::TextureUsage::shaderRead,
                                        gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
    auto queue = MetalCore::shared().postprocessQueue();
    // Code 3 swaps width and height, and code 0 keeps them. The code is fixed at construction, so
    // each case needs its own renderer.
    for (const auto &[code, size] : {std::pair{std::int64_t(3), gpu::Size{3024, 4032, 1}}, {0, {4032, 3024, 1}}}) {
        RotationRenderer rotation(code);
        auto cb = queue->makeCommandBuffer();
        const auto out = rotation.encode({}, *cb, input, input);
        ASSERT_TRUE(out.has_value());
        EXPECT_NE(*out, input);  // code 0 copies too
        EXPECT_EQ((*out)->size(), size);
        EXPECT_EQ((*out)->label(), "rotation_texture");
        const auto groups = rotation.threadgroupSize();
        ASSERT_TRUE(groups);
        // The groups must cover the whole input, and their number is rounded up to do so. The
        // product may therefore exceed the picture, hence "at least" and not "equal".
        EXPECT_GE(groups->groupCount.width * groups->threadCount.width, 4032u);  // over the unturned input
        EXPECT_GE(groups->groupCount.height * groups->threadCount.height, 3024u);
        ASSERT_TRUE(cb->commit().has_value());
        cb->waitUntilCompleted();
    }
}

TEST(ViewfinderDevice, PassListsAdviceAndFrameRates)
{
    using P = DevicePerformance::MetalOptions::MetalPass;
    struct Row {
        const char *model;
        std::vector<P> passes;
        bool scaling;
    };
    // Scaling doesn't need the full list: the third row has it without the RGB histogram. Vectors
    // compare element by element, so the order of the passes counts as well.
    for (const Row &row : {Row{"iPhone 5s", {P::colorProfile}, false}, Row{"iPad Air", {P::colorProfile}, false},
                           Row{"iPhone 6", {P::colorProfile, P::waveform}, true},
                           Row{"iPhone 6s", {P::colorProfile, P::rgbHistogram, P::waveform}, true}}) {
        const auto options = DevicePerformance::metalOptions(row.model);
        EXPECT_EQ(options.passes, row.passes) << row.model;
        EXPECT_EQ(options.supportsScaling, row.scaling);
    }
    using R = DevicePerformance::ResolutionPreset;
    struct Advice {
        R preset;
        std::int32_t fps;
        std::optional<std::string> message;
    };
    // The limits at 1080p and 720p are inclusive: 119 gives no message, 120 does. The highest
    // preset has no limit in these rows, even at 240.
    for (const Advice &row : {Advice{R::p1080, 119, std::nullopt},
                              Advice{R::p1080, 120, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 120FPS @ 1080P"},
                              Advice{R::p720, 240, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 240FPS @ 720P"},
                              Advice{R::p2160, 60, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 30FPS @ 4K"},
                              Advice{R::p2160, 30, std::nullopt}, Advice{R::p2160, 24, std::nullopt},
                              Advice{R::max, 240, std::nullopt}}) {
        const auto advice = DevicePerformance::colorProfileAllowed(row.preset, row.fps);
        // A message is advice only; the profile stays allowed in each of these rows, so callers
        // must look at the text and not at this flag to warn the user.
        EXPECT_TRUE(advice.allowed);
        EXPECT_EQ(advice.errorMessage, row.message) << row.fps;
    }
    // Zero and negative rates become 30 here. Decoding, tested next, instead keeps a zero and
    // reports it as unspecified, so the two ways of making a rate aren't interchangeable.
    EXPECT_EQ(VideoFrameRate::make(0).fps, 30);
    EXPECT_EQ(VideoFrameRate::make(-5).fps, 30);
    EXPECT_EQ(VideoFrameRate::make(1).fps, 1);
    const auto zero = videoFrameRateFromJson(R"({"fps": 0})");
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->unspecified());
    EXPECT_EQ(zero->string(), "0 FPS");
    EXPECT_EQ(toJson(VideoFrameRate{60}), R"({"fps":60})");
    // Three different errors for a missing key, a value that isn't a number and a document that
    // isn't an object, so a caller can tell them apart.
    EXPECT_EQ(videoFrameRateFromJson("{}").error(), FrameRateDecodingError::missingFps);
    EXPECT_EQ(videoFrameRateFromJson(R"({"fps":"60"})").error(), FrameRateDecodingError::wrongType);
    EXPECT_EQ(videoFrameRateFromJson("[1]").error(), FrameRateDecodingError::notAnObject);
}

TEST(ViewfinderViewPoints, DevicePointFromAViewPoint)
{
    const auto since = std::chrono::system_clock::now();
    auto empty = gpu::RenderView::make({}, 1.0);
    // Without an image there is nothing to convert, and the answer is the centre of the picture
    // and a log entry, not a division by zero.
    const auto none = devicePointInView(*empty, {10, 10});
    EXPECT_EQ(none.x, 0.5f);
    EXPECT_EQ(none.y, 0.5f);
    EXPECT_EQ(logCount(since, "Cannot calculate device point - no image"), 1u);

    auto view = gpu::RenderView::make({390, 844}, 1.0);
    // Turned off first, so that the view doesn't derive the drawable's size from its own and the
    // landscape size set next stays in force.
    view->setAutoResizeDrawable(false);
    ASSERT_TRUE(view->setDrawableSize({1920, 1080}));
    // About 1500.44, much wider than the 390 of the view, so the picture fills the height and is
    // cut at both sides.
    const double d = 1920.0 * 844.0 / 1080.0;  // the image's width when its height fills the view
    struct Row {
        float x, y;
        double dx, dy;
    };
    // The axes are swapped: the view's y gives the device's x, and the view's x, counted
    // backwards, gives the device's y. The corner (0, 0) therefore maps to x = 0 and y = (390 +
    // 1500.44) / 3000.89 = 0.630, the opposite corner to 1 and 0.370. The y range stays inside 0
    // to 1 because the sides are cut off.
    for (const Row &row : {Row{195, 422, 0.5, 0.5}, Row{0, 0, 0.0, (390 + d) / (2 * d)},
                           Row{390, 844, 1.0, (d - 390) / (2 * d)}}) {
        const auto p = devicePointInView(*view, {row.x, row.y});
        EXPECT_NEAR(p.x, row.dx, 1e-5) << row.x;
        EXPECT_NEAR(p.y, row.dy, 1e-5) << row.x;
    }
}

namespace {

// Draws nothing and notes its number when encoded, which makes the order of the chain visible.
struct RecordingPointFilter : ContextlessSingleTargetPointFilter {
    // Not owned: the test's vector must outlive every encode of the filter.
    std::vector<int> *order;
    int id;
    RecordingPointFilter(std::vector<int> *o, int i) : order(o), id(i) {}
    bool isCumulative() const override { return false; }
    // Must name a function that exists in the shader library, since the chain builds a real
    // pipeline state from it.
    std::string fragmentFunction() const override { return "lutFragment_half"; }
    void encode(gpu::RenderCommandEncoder &) override { order->push_back(id); }
};

}  // namespace

TEST(ViewfinderPointFilters, ChainBuildsStatesForItsFormatAndEncodesEnabledFiltersInOrder)
{
    MetalPointFilterChain chain;
    std::vector<int> order;
    auto a = std::make_shared<RecordingPointFilter>(&order, 1), b = std::make_shared<RecordingPointFilter>(&order, 2),
         c = std::make_shared<RecordingPointFilter>(&order, 3);
    chain.appendFilter(a);
    chain.appendFilter(b);
    chain.appendFilter(c);
    // Appending already builds the pipeline state, for bgra8Unorm unless the chain is told another
    // format.
    ASSERT_TRUE(a->pipelineState());
    EXPECT_EQ(a->pipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::bgra8Unorm);
    // The states of filters already in the chain are rebuilt. This has to happen before encoding,
    // because a pipeline's colour format must match the attachment, and the target below is
    // rgba16Float.
    chain.updatePipelineStates(gpu::PixelFormat::rgba16Float);
    EXPECT_EQ(c->pipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::rgba16Float);
    b->setEnabled(false);
    auto target = MetalCore::makeTexture("target", {4, 4, 1}, gpu::TextureUsage::renderTarget,
                                         gpu::PixelFormat::rgba16Float, gpu::StorageMode::privateStorage);
    auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    auto e = cb->makeRenderCommandEncoder(pass);
    chain.encode(**e);
    (*e)->endEncoding();
    // The disabled filter is skipped but stays in the chain. The command buffer is never
    // committed, as the numbers are noted during encoding.
    EXPECT_EQ(order, (std::vector{1, 3}));
    chain.removeAllFilters();
    EXPECT_TRUE(chain.filters().empty());

    // Matching compares the kind alone: 1.3 and 1.5 match. Use equality where the factor matters.
    EXPECT_TRUE(Matchable<MetalRenderFilterType>::matches(MetalRenderFilterType::AnamorphicPhoto(1.3f),
                                                          MetalRenderFilterType::AnamorphicPhoto(1.5f)));
    EXPECT_FALSE(Matchable<MetalRenderFilterType>::matches(MetalRenderFilterType::AnamorphicVideo(1.3f),
                                                           MetalRenderFilterType::Default()));
}
