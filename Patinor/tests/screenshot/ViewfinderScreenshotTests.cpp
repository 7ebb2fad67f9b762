// The whole road on screen: the simulated phone camera feeds the frame engine, the
// viewfinder engine draws with focus peaking and zebras into a render view shown by
// the Qt widget (offscreen platform, or Xvfb when QT_QPA_PLATFORM says xcb), and the
// widget is grabbed to <build>/artifacts/viewfinder-screenshot.png. The picture is
// checked pixel by pixel against the unfiltered frame (drawn by the clean feed into a
// headless view): zebras exactly where its luma is beyond the thresholds, peaking
// where its 3 x 3 high-pass is strong, the frame itself elsewhere.

#include <Patinor/MetalCore.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/ViewfinderShaders.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>
#include <Testing/SimulatedCamera.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <Testing/ApplicationMain.h>

using namespace patinor;
namespace gpu = platform::gpu;
namespace media = platform::media;
namespace capture = platform::capture;
namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;

namespace {

// (r, g, b) codes of a BGRA picture.
std::array<int, 3> rgbAt(const gpu::Drawable &d, std::size_t x, std::size_t y)
{
    const std::byte *p = d.pixels() + y * d.bytesPerRow() + x * 4;
    return {std::to_integer<int>(p[2]), std::to_integer<int>(p[1]), std::to_integer<int>(p[0])};
}

int roundEven(double v)
{
    const double r = std::nearbyint(v);
    return int(r);
}

}  // namespace

TEST(ViewfinderScreenshot, CameraThroughBothEnginesIntoTheQtView)
{
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint{1000s});
    dispatch::setClock(clock);

    auto backend = capture::simulated::SimulatedBackend::make();
    auto camera = testing_support::firstVideoCamera(*backend);
    ASSERT_TRUE(camera);

    // A portrait view whose drawable is the 1920 x 1080 viewfinder texture, pixel for
    // pixel; bound before the widget lays it out.
    auto view = gpu::RenderView::make();
    auto cleanView = gpu::RenderView::make({1920, 1080}, 1.0);
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    viewfinder->setMaxFrameRate(30);
    viewfinder->addScreenRenderer(ScreenRendererView::viewfinder(view));
    gpu::widgets::RenderWidget widget(view);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const double scale = widget.devicePixelRatioF();
    widget.resize(int(1080 / scale), int(1920 / scale));
    viewfinder->setExternalRenderer(ScreenRenderer::make<CleanFeedRenderer>(cleanView));
    viewfinder->enableFocusPeaking(true);
    viewfinder->setFocusPeakingColor({0, 1, 0, 1});
    viewfinder->enableHighlightClipping(true);
    viewfinder->enableShadowClipping(true);
    engine.attachViewfinder(viewfinder);

    for (int i = 1; i <= 3; ++i) {
        auto frame = backend->renderFrame(*camera, 640, 360, media::pixel_format::yuv420BiPlanarVideoRange);
        ASSERT_TRUE(frame);
        engine.receivedVideoFrame(frame, testing_support::untaggedFormat(*frame), media::Time::make(i, 30), false);
        engine.waitForFrame();
        ASSERT_TRUE(viewfinder->viewfinderQueue()->sync([] {}).has_value());
        auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
        ASSERT_TRUE(cb->commit().has_value());
        cb->waitUntilCompleted();
        // Each frame is waited through, so none is dropped: both views show the same one.
        ASSERT_EQ(viewfinder->droppedFrameCount(), 0u);
        ASSERT_EQ(view->layer()->presentedCount(), std::size_t(i));
        ASSERT_EQ(cleanView->layer()->presentedCount(), std::size_t(i));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() >= 1; }, 10000));

    const auto shown = view->layer()->lastPresented();
    const auto clean = cleanView->layer()->lastPresented();
    ASSERT_TRUE(shown && clean);
    ASSERT_EQ(shown->texture()->size(), (gpu::Size{1920, 1080, 1}));
    ASSERT_EQ(clean->texture()->size(), (gpu::Size{1920, 1080, 1}));

    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    const QString path = QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-screenshot.png";
    ASSERT_TRUE(widget.grab().save(path));
    ASSERT_TRUE(widget.shownImage().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-frame.png"));
    const QImage cleanImage(reinterpret_cast<const uchar *>(clean->pixels()), 1920, 1080,
                            qsizetype(clean->bytesPerRow()), QImage::Format_RGB32);
    ASSERT_TRUE(cleanImage.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-clean.png"));

    // The reference, from the unfiltered picture alone and the threshold the last frame's
    // peaking chose.
    const double threshold = viewfinder->focusPeakingRenderer().peakingThreshold();
    constexpr std::size_t w = 1920, h = 1080;
    std::vector<std::array<int, 3>> cleanCodes(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            cleanCodes[y * w + x] = rgbAt(*clean, x, y);
    std::size_t zebras = 0, peaks = 0, plain = 0, wrong = 0, borderline = 0;
    const auto luma = [&](std::size_t x, std::size_t y) {
        const auto &c = cleanCodes[y * w + x];
        return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0;
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const auto got = rgbAt(*shown, x, y);
            const double l = luma(x, y);
            borderline += std::fabs(l - 0.9) < 1e-4 || std::fabs(l - 0.1) < 1e-4;
            std::array<int, 3> want;
            if (l > 0.9 || l < 0.1) {
                const bool band = ((x + y) >> 2) & 1u;  // the clock's stripe phase is 0
                const int v = band ? 128 : (l > 0.9 ? 0 : 255);
                want = {v, v, v};
                ++zebras;
            } else {
                // The high-pass's luma in 128ths of a code, from its channels as bytes.
                int measure = 0;
                constexpr int weights[3] = {27, 92, 9};
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    for (long dy = -1; dy <= 1; ++dy)
                        for (long dx = -1; dx <= 1; ++dx) {
                            const auto sx = std::size_t(std::clamp<long>(long(x) + dx, 0, w - 1));
                            const auto sy = std::size_t(std::clamp<long>(long(y) + dy, 0, h - 1));
                            sum += (dx == 0 && dy == 0 ? 8.0 : -1.0) * cleanCodes[sy * w + sx][ch];
                        }
                    measure += weights[ch] * roundEven(std::clamp(sum, 0.0, 255.0));
                }
                const double cut = threshold * 255.0 * 128.0;
                borderline += std::fabs(measure - cut) < 128.0;
                if (measure >= cut) {
                    want = {0, 255, 0};
                    ++peaks;
                } else {
                    want = cleanCodes[y * w + x];
                    ++plain;
                }
            }
            wrong += got != want;
        }
    RecordProperty("zebraPixels", int(zebras));
    RecordProperty("peakingPixels", int(peaks));
    EXPECT_GT(zebras, 1000u);
    EXPECT_GT(peaks, 1000u);
    EXPECT_GT(plain, w * h / 4);
    EXPECT_LE(wrong, borderline) << "zebras " << zebras << " peaks " << peaks;

    // The widget shows exactly that picture.
    const QImage image = widget.shownImage();
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    for (const auto &[x, y] : {std::pair{0, 0}, {960, 540}, {1919, 1079}, {123, 987}}) {
        const auto want = rgbAt(*shown, std::size_t(x), std::size_t(y));
        const QColor c = image.pixelColor(x, y);
        EXPECT_EQ((std::array<int, 3>{c.red(), c.green(), c.blue()}), want) << x << "," << y;
    }
    dispatch::setClock(nullptr);
}

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
