// The frame engine end to end on synthesised camera frames (NV12 and friends, as
// the simulated camera delivers them): which passes run, what lands in the camera
// buffer, the viewfinder hand-off and capture requests.

#include <Patinor/ColorProfileFilter.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/MetalCore.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/SlowShutterFilter.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>

#include <Platform/Log/Log.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace patinor;
namespace gpu = platform::gpu;
namespace media = platform::media;

namespace {

media::Time at(int frame, int fps) { return media::Time::make(frame, fps); }

std::shared_ptr<MetalLUTFilter> lutFilter(const std::vector<float> &table, int n,
                                          std::optional<PixelBufferColorSpace> output = std::nullopt)
{
    return std::make_shared<MetalLUTFilter>(LUTSpecification(frames::lutTexture(table, n, true), std::nullopt, output),
                                            1.0f, PointFilterRenderPrecision::half);
}

// The test data's grade (a 33-point cube) as a baked-in LUT filter.
std::shared_ptr<MetalLUTFilter> gradeFilter()
{
    int n = 0;
    const auto table = frames::readCube(std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data/grade33.cube", n);
    return lutFilter(table, n);
}

// Holds the GPU queue: work committed after this cannot start until `release` is set.
bool holdGpuQueue(std::promise<void> &release)
{
    auto gate = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
    return gate &&
           gate->addScheduledHandler([held = release.get_future().share()](gpu::CommandBuffer &) { held.wait(); })
               .has_value() &&
           gate->commit().has_value();
}

// A frame of the scene with `seed` sent through the engine's waiting form: its bytes
// after the engine wrote into it.
std::vector<std::uint8_t> writtenBack(MetalEngine &engine, int seed)
{
    auto frame = frames::makeScene(34, 12, media::pixel_format::yuv420BiPlanarVideoRange, seed);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), true);
    return frames::planeBytes(*frame);
}

std::vector<std::string> errorsSince(std::chrono::system_clock::time_point since)
{
    std::vector<std::string> out;
    for (const auto &e : platform::log::LogStore::currentProcess().entries(since).value_or(
             std::vector<platform::log::Entry>{}))
        if (e.level == platform::log::Level::error)
            out.push_back(e.message);
    return out;
}

struct CountingProcessor : FrameProcessor {
    explicit CountingProcessor(std::string id) : id(std::move(id)) {}
    std::string identifier() const override { return id; }
    void process(media::PixelBuffer &) override { ++seen; }
    std::string id;
    int seen = 0;
};

}  // namespace

TEST(MetalEngine, WithNothingToDoTheCameraBufferIsUntouched)
{
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    viewfinder->viewfinderQueue()->suspend();  // the test pulls what the viewfinder would draw
    viewfinder->setMaxFrameRate(30);
    engine.attachViewfinder(viewfinder);
    for (int i = 0; i < 4; ++i) {
        auto frame = frames::makeScene(64, 36, media::pixel_format::yuv420BiPlanarVideoRange, i);
        const auto before = frames::planeBytes(*frame);
        const auto attachments = frame->attachments();
        engine.receivedVideoFrame(frame, frames::describe(*frame), at(i + 1, 30), false);
        engine.waitForFrame();
        EXPECT_EQ(frames::planeBytes(*frame), before) << "frame " << i;
        EXPECT_EQ(frame->attachments(), attachments);
    }
    // The viewfinder still got its copies, from the viewfinder-only pass.
    EXPECT_EQ(viewfinder->receivedTextureCount(), 4u);
    auto shown = viewfinder->viewfinderBuffer().pullCurrentTexture(true);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texture()->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    viewfinder->viewfinderQueue()->resume();
}

TEST(MetalEngine, FiltersWithoutRecordingLeaveTheBufferAlone)
{
    MetalEngine engine;
    engine.enableColorProfile(ColorProfile::flat);
    auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarFullRange);
    const auto before = frames::planeBytes(*frame);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), false);
    engine.waitForFrame();
    EXPECT_EQ(frames::planeBytes(*frame), before);
}

TEST(MetalEngine, RecordingWithoutFiltersWritesNothingBack)
{
    MetalEngine engine;
    auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    const auto before = frames::planeBytes(*frame);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), true);
    engine.waitForFrame();
    EXPECT_EQ(frames::planeBytes(*frame), before);
}

// A LUT baked into recording rewrites luma and chroma as the CPU reference road
// says: convert, look up, store RGB at the working precision, convert back.
TEST(MetalEngine, BakedInLUTIsWrittenBackAsTheReferenceSays)
{
    struct Row {
        const char *name;
        media::FourCharCode format;
        reference::Range range;
        int rgbBits;
        int tolerance;
    };
    const Row rows[] = {
        {"420v", media::pixel_format::yuv420BiPlanarVideoRange, {8, true}, 8, 2},
        {"420f", media::pixel_format::yuv420BiPlanarFullRange, {8, false}, 8, 2},
        {"422v", media::pixel_format::yuv422BiPlanarVideoRange, {8, true}, 8, 2},
        {"x420", media::pixel_format::yuv420BiPlanar10VideoRange, {10, true}, 0, 3},
    };
    const std::string data = std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data";
    int n = 0;
    const auto table = frames::readCube(data + "/grade33.cube", n);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MetalEngine engine;
        engine.setLUT(lutFilter(table, n), true);
        auto frame = frames::makeScene(66, 30, row.format, 7);
        const auto before = frames::codesOf(*frame);
        engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), true);
        // The write-back is complete when the call returns: the buffer goes on to the writer.
        const auto got = frames::codesOf(*frame);
        const auto want = reference::writeBack(before, reference::Matrix::bt709, reference::Matrix::bt709, row.range,
                                               &table, n, 1.0, row.rgbBits);
        // The working texture holds RGB at 8 bits (half floats for 10-bit frames) and the
        // grade's slope can turn a one-code rounding difference of the reference (exact
        // luma coefficients) and the engine (four-decimal matrices) into two: the
        // tolerance allows that, and almost every code lands within one.
        int changed = 0, offByMoreThanOne = 0;
        for (std::size_t i = 0; i < want.y.size(); ++i) {
            ASSERT_NEAR(got.y[i], want.y[i], row.tolerance) << "luma " << i;
            changed += got.y[i] != before.y[i];
            offByMoreThanOne += std::abs(int(got.y[i]) - int(want.y[i])) > 1;
        }
        for (std::size_t i = 0; i < want.cbcr.size(); ++i) {
            ASSERT_NEAR(got.cbcr[i], want.cbcr[i], row.tolerance) << "chroma " << i;
            offByMoreThanOne += std::abs(int(got.cbcr[i]) - int(want.cbcr[i])) > 1;
        }
        EXPECT_LT(offByMoreThanOne, int(want.y.size() + want.cbcr.size()) / 100);
        EXPECT_GT(changed, int(want.y.size()) / 2);  // the grade does change the picture
    }
}

TEST(MetalEngine, LUTNotBakedInStaysOutOfTheRecording)
{
    MetalEngine engine;
    engine.setLUT(lutFilter(frames::gradeTable(9), 9), false);
    auto graded = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange, 3);
    engine.receivedVideoFrame(graded, frames::describe(*graded), at(0, 30), true);

    // The same frame through an engine with an inactive-looking filter gives the
    // same bytes: the LUT filter counts as a filter (write-back runs) but is not drawn.
    MetalEngine plain;
    auto profile = std::make_shared<ColorProfileRenderFilter>(ColorProfile::none);  // identity parameters
    plain.pointFilterChain().appendFilter(profile);
    auto ungraded = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange, 3);
    plain.receivedVideoFrame(ungraded, frames::describe(*ungraded), at(0, 30), true);
    EXPECT_EQ(frames::planeBytes(*graded), frames::planeBytes(*ungraded));
}

TEST(MetalEngine, LUTOutputColorSpaceIsStampedAndUsedForTheWriteBack)
{
    MetalEngine engine;
    engine.setLUT(lutFilter(frames::identityTable(5), 5, PixelBufferColorSpace::REC_2020()), true);
    auto frame = frames::makeScene(16, 8, media::pixel_format::yuv420BiPlanar10VideoRange);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), true);
    EXPECT_EQ(getColorSpaceInfo(media::FormatDescription::forPixelBuffer(*frame)), PixelBufferColorSpace::REC_2020());
    EXPECT_EQ(engine.currentInputColorSpace(), PixelBufferColorSpace::REC_709());
    EXPECT_EQ(engine.currentOutputColorSpace(), PixelBufferColorSpace::REC_2020());
    const auto records = engine.conversionRecords();
    EXPECT_EQ(records.yCbCr, kVideoRange10Bit.applyToYCbCrMatrix(YCbCr2RGB_REC709));
    EXPECT_NEAR(records.rgbY.matrix.x, 0.2627 * 876.0 / 1023.0, 1e-6);
}

namespace {

// Reads what the engine hands the viewfinder, in place of the viewfinder's own drawing.
struct Reader : ViewfinderTextureBufferObserver {
    ViewfinderTextureBuffer *buffer = nullptr;
    std::vector<std::byte> seen;
    std::vector<std::byte> read()
    {
        const auto frame = buffer->pullCurrentTexture(false);
        if (!frame)
            return {};
        const auto &texture = frame->texture();
        auto copy = frames::sharedTexture(texture->pixelFormat(), texture->width(), texture->height());
        auto commands = frames::queue()->makeCommandBuffer();
        auto blit = commands->makeBlitCommandEncoder();
        if (!blit)
            return {};
        (*blit)->copy(texture, copy);
        (*blit)->endEncoding();
        if (!frames::run(commands))
            return {};
        std::vector<std::byte> bytes(copy->bytesPerRow() * copy->height());
        EXPECT_TRUE(copy->getBytes(bytes.data(), copy->bytesPerRow(), gpu::makeRegion(copy->width(), copy->height())));
        return bytes;
    }
    void receivedTexture() override { seen = read(); }
};

}  // namespace

// The viewfinder draws on its own queue as soon as it is handed a texture, so the
// texture already holds the frame when it is handed over.
TEST(MetalEngine, TheViewfinderIsHandedItsTextureOnceItIsDrawn)
{
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    engine.attachViewfinder(viewfinder);
    auto reader = std::make_shared<Reader>();  // in place of the viewfinder's own drawing
    reader->buffer = &viewfinder->viewfinderBuffer();
    viewfinder->viewfinderBuffer().setObserver(reader);
    auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(1, 30), false);
    engine.waitForFrame();
    const auto drawn = reader->read();
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(reader->seen == drawn) << "the viewfinder was handed the texture before it was drawn";
}

// An 8-bit frame for the viewfinder alone goes through one kernel: within one code of
// the conversion pass, and at most one byte in 200 off.
TEST(MetalEngine, TheViewfinderKernelDrawsWhatTheConversionPassDraws)
{
    const auto drawn = [](bool onePass, int w, int h, std::uint32_t format) {
        MetalEngine engine;
        engine.setOnePassRecording(onePass);
        auto viewfinder = ViewfinderEngine::make();
        engine.attachViewfinder(viewfinder);
        auto reader = std::make_shared<Reader>();
        reader->buffer = &viewfinder->viewfinderBuffer();
        viewfinder->viewfinderBuffer().setObserver(reader);
        auto frame = frames::makeScene(w, h, format, 3);
        engine.receivedVideoFrame(frame, frames::describe(*frame), at(1, 30), false);
        engine.waitForFrame();
        return reader->read();
    };
    struct Row {
        int w, h;
        std::uint32_t format;
    };
    // The last is larger than the viewfinder's texture (1920 x 1080), which then takes
    // half its size.
    for (const Row &row : {Row{64, 36, media::pixel_format::yuv420BiPlanarVideoRange},
                           Row{45, 7, media::pixel_format::yuv420BiPlanarFullRange},
                           Row{38, 10, media::pixel_format::yuv420BiPlanarFullRange},
                           Row{3840, 2160, media::pixel_format::yuv420BiPlanarVideoRange}}) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
        const auto kernel = drawn(true, row.w, row.h, row.format), passes = drawn(false, row.w, row.h, row.format);
        ASSERT_FALSE(passes.empty());
        ASSERT_EQ(kernel.size(), passes.size());
        std::size_t off = 0;
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            const int d = std::abs(int(kernel[i]) - int(passes[i]));
            EXPECT_LE(d, 1) << "byte " << i;
            off += d != 0;
        }
        EXPECT_LE(off * 200, kernel.size());
    }
}

TEST(MetalEngine, ViewfinderCopiesFollowItsFrameRate)
{
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    viewfinder->setMaxFrameRate(30);
    engine.attachViewfinder(viewfinder);
    for (int i = 1; i <= 10; ++i) {
        auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
        engine.receivedVideoFrame(frame, frames::describe(*frame), at(i, 60), false);
        engine.waitForFrame();
        // A camera's next frame comes a frame's time later: by then the viewfinder has
        // drawn this one and its texture is back in the pool. Handed over at once, on a
        // loaded machine the next copy would find every texture still in a draw.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (viewfinder->outstandingDraws() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(viewfinder->outstandingDraws(), 0) << "frame " << i;
    }
    EXPECT_EQ(viewfinder->receivedTextureCount(), 5u);  // every second frame of a 60 fps camera
    EXPECT_EQ(viewfinder->lastUpdateTimestamp(), at(10, 60));
}

TEST(MetalEngine, NoFreeViewfinderTextureMeansNoCopyAndNoWait)
{
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    viewfinder->viewfinderQueue()->suspend();  // the test holds the textures itself
    viewfinder->setMaxFrameRate(1000);
    engine.attachViewfinder(viewfinder);
    auto first = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    engine.receivedVideoFrame(first, frames::describe(*first), at(0, 30), false);
    engine.waitForFrame();
    // Hold every texture of the pool: one current and pulled, two more taken by hand.
    auto held = viewfinder->viewfinderBuffer().pullCurrentTexture(true);
    ASSERT_TRUE(held);
    auto pool = viewfinder->viewfinderTexturePool();
    auto a = pool->getUnusedTexture(), b = pool->getUnusedTexture();
    ASSERT_TRUE(a && b);
    for (int i = 1; i < 4; ++i) {
        auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
        engine.receivedVideoFrame(frame, frames::describe(*frame), at(i, 30), false);
        engine.waitForFrame();
    }
    EXPECT_EQ(viewfinder->receivedTextureCount(), 1u);
    a->semaphore->signal();
    a.reset();
    auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(5, 30), false);
    engine.waitForFrame();
    EXPECT_EQ(viewfinder->receivedTextureCount(), 2u);
    b->semaphore->signal();
    viewfinder->viewfinderQueue()->resume();
}

TEST(MetalEngine, CaptureRequestsAreAnsweredOncePerFrameInOrder)
{
    MetalEngine engine;
    engine.enableColorProfile(ColorProfile::vantorLog);
    std::vector<int> order;
    std::vector<std::shared_ptr<media::PixelBuffer>> got;
    std::mutex m;
    for (int id : {1, 2})
        engine.requestCapture({true, [&, id](std::shared_ptr<media::PixelBuffer> b) {
                                   std::lock_guard lock(m);
                                   order.push_back(id);
                                   got.push_back(b);
                               }});
    auto f1 = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange, 1);
    const auto raw1 = frames::planeBytes(*f1);
    engine.receivedVideoFrame(f1, frames::describe(*f1), at(0, 30), false);
    engine.waitForFrame();
    {
        std::lock_guard lock(m);
        ASSERT_EQ(order, std::vector<int>{1});
        EXPECT_EQ(got[0], f1);
    }
    // The request made the frame wanted downstream: the profile was written back.
    EXPECT_NE(frames::planeBytes(*f1), raw1);
    auto f2 = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarVideoRange, 2);
    engine.receivedVideoFrame(f2, frames::describe(*f2), at(1, 30), false);
    engine.waitForFrame();
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(got[1], f2);
}

TEST(MetalEngine, ACopyRequestWithoutFiltersGetsTheCameraImage)
{
    MetalEngine engine;  // no viewfinder, no filter: the frame needs no GPU work at all
    std::shared_ptr<media::PixelBuffer> got;
    int calls = 0;
    engine.requestCapture({false, [&](std::shared_ptr<media::PixelBuffer> b) {
                               ++calls;
                               got = b;
                           }});
    auto frame = frames::makeScene(32, 16, media::pixel_format::yuv420BiPlanarFullRange);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), false);
    engine.waitForFrame();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(got);
    EXPECT_NE(got, frame);
    EXPECT_EQ(frames::planeBytes(*got), frames::planeBytes(*frame));
}

TEST(MetalEngine, RequestsOutlivingTheEngineAreAnsweredWithNone)
{
    int calls = 0, nulls = 0;
    {
        MetalEngine engine;
        auto bgra = media::PixelBuffer::make(8, 8, media::pixel_format::bgra32);
        engine.requestCapture({true, [&](std::shared_ptr<media::PixelBuffer> b) {
                                   ++calls;
                                   nulls += b == nullptr;
                               }});
        // A frame that fails before it takes a request leaves it queued.
        engine.receivedVideoFrame(bgra, media::FormatDescription::forPixelBuffer(*bgra), at(0, 30), false);
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nulls, 1);
}

TEST(MetalEngine, BGRAFramesFailWithInvalidFormatAfterTheFrameProcessors)
{
    MetalEngine engine;
    auto processor = std::make_shared<CountingProcessor>("p");
    engine.addFrameProcessor(processor);
    const auto since = std::chrono::system_clock::now();
    auto bgra = media::PixelBuffer::make(8, 8, media::pixel_format::bgra32);
    engine.receivedVideoFrame(bgra, media::FormatDescription::forPixelBuffer(*bgra), at(0, 30), false);
    engine.receivedVideoFrame(bgra, media::FormatDescription::forPixelBuffer(*bgra), at(1, 30), false);
    EXPECT_EQ(processor->seen, 2);
    EXPECT_EQ(errorsSince(since),
              (std::vector<std::string>{"Render frame failed: invalidFormat", "Render frame failed: invalidFormat"}));
    // A format outside the accepted nine is ignored without a word.
    auto unknown = media::FormatDescription{};
    engine.receivedVideoFrame(nullptr, unknown, at(2, 30), false);
    EXPECT_EQ(processor->seen, 2);
}

TEST(MetalEngine, FrameProcessorsAreRemovedFirstMatchFirst)
{
    MetalEngine engine;
    auto a = std::make_shared<CountingProcessor>("same"), b = std::make_shared<CountingProcessor>("same");
    engine.addFrameProcessor(a);
    engine.addFrameProcessor(b);
    engine.removeFrameProcessor(CountingProcessor("same"));
    EXPECT_TRUE(engine.hasFrameProcessor(CountingProcessor("same")));
    auto frame = frames::makeScene(8, 8, media::pixel_format::yuv420BiPlanarVideoRange);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(0, 30), false);
    EXPECT_EQ(a->seen, 0);
    EXPECT_EQ(b->seen, 1);
    engine.removeFrameProcessor(*b);
    EXPECT_FALSE(engine.hasFrameProcessor(*b));
}

TEST(MetalEngine, OneColorProfileFilterAtATime)
{
    MetalEngine engine;
    engine.enableColorProfile(ColorProfile::flat);
    engine.enableColorProfile(ColorProfile::flat);
    ASSERT_EQ(engine.pointFilterChain().filters().size(), 1u);
    auto *filter = dynamic_cast<ColorProfileRenderFilter *>(engine.pointFilterChain().filters()[0].get());
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->colorProfile(), (ColorProfileBuffer{0.1f, 0.9f, 0.9f, 0.9f}));
    engine.enableColorProfile(ColorProfile::none);
    EXPECT_TRUE(engine.pointFilterChain().filters().empty());
}

// Motion blur starts from zero and averages every frame (it runs in place even when
// nothing is recorded); a capture request sees the running mean.
TEST(MetalEngine, MotionBlurAveragesEveryFrameFromZero)
{
    MetalEngine engine;
    auto blur = std::make_shared<MotionBlurFilter>();
    engine.pointFilterChain().appendFilter(blur);
    auto dark = [](int w, int h) {
        return frames::makeFrame(w, h, media::pixel_format::yuv420BiPlanarFullRange, [](int, int) { return 40; },
                                 [](int, int) { return std::array<int, 2>{128, 128}; });
    };
    auto bright = [](int w, int h) {
        return frames::makeFrame(w, h, media::pixel_format::yuv420BiPlanarFullRange, [](int, int) { return 200; },
                                 [](int, int) { return std::array<int, 2>{128, 128}; });
    };
    auto f1 = dark(16, 8);
    engine.receivedVideoFrame(f1, frames::describe(*f1), at(0, 30), false);
    engine.waitForFrame();
    EXPECT_EQ(blur->numFrames(), 1);
    ASSERT_TRUE(blur->accumulatedTexture());
    EXPECT_EQ(blur->accumulatedTexture()->width(), 16u);

    std::shared_ptr<media::PixelBuffer> seen;
    engine.requestCapture({true, [&](std::shared_ptr<media::PixelBuffer> b) { seen = b; }});
    auto f2 = bright(16, 8);
    engine.receivedVideoFrame(f2, frames::describe(*f2), at(1, 30), false);
    EXPECT_EQ(blur->numFrames(), 2);
    ASSERT_EQ(seen, f2);
    for (auto code : frames::codesOf(*f2).y)
        EXPECT_NEAR(code, 120, 1);  // (40 + 200) / 2

    // A new working size replaces the texture; the count goes on. The new texture
    // starts from zero and the first frame it sees weighs 1/3, so the mean is a third
    // of the frame: 200 / 3.
    seen.reset();
    engine.requestCapture({true, [&](std::shared_ptr<media::PixelBuffer> b) { seen = b; }});
    auto f3 = bright(32, 8);
    engine.receivedVideoFrame(f3, frames::describe(*f3), at(2, 30), false);
    engine.waitForFrame();
    EXPECT_EQ(blur->numFrames(), 3);
    EXPECT_EQ(blur->accumulatedTexture()->width(), 32u);
    ASSERT_EQ(seen, f3);
    for (auto code : frames::codesOf(*f3).y)
        EXPECT_NEAR(code, 200.0 / 3.0, 1);

    // The next frame of that size weighs 1/4: (200 / 3) · 3/4 + 40 / 4.
    engine.requestCapture({true, [&](std::shared_ptr<media::PixelBuffer> b) { seen = b; }});
    auto f4 = dark(32, 8);
    engine.receivedVideoFrame(f4, frames::describe(*f4), at(3, 30), false);
    engine.waitForFrame();
    ASSERT_EQ(seen, f4);
    for (auto code : frames::codesOf(*f4).y)
        EXPECT_NEAR(code, 200.0 / 3.0 * 0.75 + 10.0, 1);
}

TEST(MetalEngine, LightTrailsKeepTheBrighterValue)
{
    MetalEngine engine;
    engine.pointFilterChain().appendFilter(std::make_shared<LightTrailsFilter>());
    auto spot = [](int where) {
        return frames::makeFrame(16, 2, media::pixel_format::yuv420BiPlanarFullRange,
                                 [where](int x, int) { return x == where ? 250 : 10; },
                                 [](int, int) { return std::array<int, 2>{128, 128}; });
    };
    auto f1 = spot(3);
    engine.receivedVideoFrame(f1, frames::describe(*f1), at(0, 30), true);
    auto f2 = spot(9);
    engine.receivedVideoFrame(f2, frames::describe(*f2), at(1, 30), true);
    const auto codes = frames::codesOf(*f2);
    // Row 0: both spots are lit; the rest stays dark (chroma of a 2x2 block
    // averages the spot with its neighbours, luma does not).
    for (int x = 0; x < 16; ++x)
        EXPECT_NEAR(codes.y[std::size_t(x)], x == 3 || x == 9 ? 250 : 10, 1) << x;
}

// With a hand-on handler the frame thread never waits: a written-back frame is handed
// on from its command buffer's completion, exactly once and carrying the write-back;
// a frame that writes nothing, or cannot be processed, is handed on at once.
TEST(MetalEngine, HandOnComesFromTheCompletionWithoutWaiting)
{
    MetalEngine engine;
    engine.setLUT(gradeFilter(), true);

    // The same frame through the waiting form: what the handed-on buffer must hold.
    const auto want = writtenBack(engine, 3);

    // Hold the GPU queue: the frame's work cannot start until released.
    std::promise<void> release;
    ASSERT_TRUE(holdGpuQueue(release));

    std::atomic<int> handedOn{0};
    std::shared_ptr<media::PixelBuffer> handed;
    std::vector<std::uint8_t> bytesWhenHanded;
    auto frame = frames::makeScene(34, 12, media::pixel_format::yuv420BiPlanarVideoRange, 3);
    const auto before = frames::planeBytes(*frame);
    engine.receivedVideoFrame(frame, frames::describe(*frame), at(1, 30), true,
                              [&](const std::shared_ptr<media::PixelBuffer> &b) {
                                  handed = b;
                                  bytesWhenHanded = frames::planeBytes(*b);
                                  ++handedOn;
                              });
    EXPECT_EQ(handedOn.load(), 0) << "handed on before the GPU ran the frame";
    EXPECT_EQ(frames::planeBytes(*frame), before);

    // Meanwhile a frame that writes nothing back goes on at once.
    int direct = 0;
    auto preview = frames::makeScene(34, 12, media::pixel_format::yuv420BiPlanarVideoRange, 4);
    engine.receivedVideoFrame(preview, frames::describe(*preview), at(2, 30), false,
                              [&](const std::shared_ptr<media::PixelBuffer> &b) {
                                  EXPECT_EQ(b, preview);
                                  ++direct;
                              });
    EXPECT_EQ(direct, 1);
    // And so does one the engine cannot take (BGRA is no camera format here).
    auto bgra = media::PixelBuffer::make(8, 8, media::pixel_format::bgra32);
    int refused = 0;
    engine.receivedVideoFrame(bgra, media::FormatDescription::forPixelBuffer(*bgra), at(3, 30), true,
                              [&](const std::shared_ptr<media::PixelBuffer> &) { ++refused; });
    EXPECT_EQ(refused, 1);

    release.set_value();
    engine.waitForFrame();
    EXPECT_EQ(handedOn.load(), 1);
    EXPECT_EQ(handed, frame);
    EXPECT_EQ(bytesWhenHanded, want) << "the handed-on buffer carries the whole write-back";
}

// A GPU behind the camera: recorded frames to be written into queue up to the
// bound; those beyond it are handed on at once as dropped (a null buffer), and
// those queued reach the movie with their write-back once the GPU runs them.
// Frames that write nothing still go on at once.
TEST(MetalEngine, RecordedFramesBeyondTheBoundAreDroppedNotQueued)
{
    MetalEngine engine;
    engine.setLUT(gradeFilter(), true);
    const auto want = writtenBack(engine, 5);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::promise<void> release;
        ASSERT_TRUE(holdGpuQueue(release));

        constexpr std::size_t kSent = MetalEngine::kMaxRecordedFramesInFlight + 3;
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::shared_ptr<media::PixelBuffer>>> handed;  // frame, buffer
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<std::shared_ptr<media::PixelBuffer>> sent;
        for (std::size_t i = 0; i < kSent; ++i) {
            sent.push_back(frames::makeScene(34, 12, media::pixel_format::yuv420BiPlanarVideoRange, 5));
            engine.receivedVideoFrame(sent.back(), frames::describe(*sent.back()), at(std::int64_t(1 + i), 30), true,
                                      [&, i](const std::shared_ptr<media::PixelBuffer> &b) {
                                          std::lock_guard lock(mutex);
                                          handed.emplace_back(i, b);
                                          bytes.push_back(b ? frames::planeBytes(*b) : std::vector<std::uint8_t>{});
                                      });
        }
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(handed.size(), kSent - MetalEngine::kMaxRecordedFramesInFlight) << "dropped at once";
            for (std::size_t k = 0; k < handed.size(); ++k) {
                EXPECT_EQ(handed[k].first, MetalEngine::kMaxRecordedFramesInFlight + k);
                EXPECT_EQ(handed[k].second, nullptr);
            }
        }
        int direct = 0;
        auto preview = frames::makeScene(34, 12, media::pixel_format::yuv420BiPlanarVideoRange, 4);
        engine.receivedVideoFrame(preview, frames::describe(*preview), at(50, 30), false,
                                  [&](const std::shared_ptr<media::PixelBuffer> &b) {
                                      EXPECT_EQ(b, preview);
                                      ++direct;
                                  });
        EXPECT_EQ(direct, 1) << "a frame that writes nothing is not held back";

        release.set_value();
        engine.waitForFrame();
        std::lock_guard lock(mutex);
        ASSERT_EQ(handed.size(), kSent);
        for (std::size_t k = kSent - MetalEngine::kMaxRecordedFramesInFlight; k < kSent; ++k) {
            const std::size_t frame = handed[k].first;
            EXPECT_LT(frame, MetalEngine::kMaxRecordedFramesInFlight);
            EXPECT_EQ(handed[k].second, sent[frame]);
            EXPECT_EQ(bytes[k], want) << "frame " << frame << " carries its write-back";
        }
        // The second round finds the bound free again.
    }
}
