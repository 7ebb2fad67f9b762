// The viewfinder aids on screen over the simulated camera's scene (its colour chart
// and grey ramp), through the frame engine and the viewfinder engine, on the
// offscreen platform: thirds guides with the level, the 16-bar luminance histogram,
// and the video tools' RGB histogram and waveform pages. The histogram and the
// waveform are checked against values computed here from the frame the engines saw
// (the clean feed's copy of it, byte for byte): the statistics copy worked out as its
// kernel samples it, then luma, bins and waveform counts. Saves
// <build>/artifacts/viewfinder-aids-histogram.png and -waveform.png.

#include <App/ViewfinderAids/GuidesView.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <App/Settings/KeyValueStore.h>
#include <App/Theme/ThemeManager.h>

#include <Patinor/MetalCore.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/UI/FrameClock.h>
#include <Testing/SimulatedCamera.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>

using namespace app;
namespace gpu = platform::gpu;
namespace media = platform::media;
namespace capture = platform::capture;
namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;

namespace {

// The engine's luminance histogram, to the bars.
struct Relay final : patinor::ViewfinderEngineDelegate {
    std::shared_ptr<HistogramFeed> feed;
    std::mutex mutex;
    std::vector<float> last;
    void didUpdateHistogram(const std::vector<float> &values) override
    {
        {
            std::lock_guard lock(mutex);
            last = values;
        }
        feed->update(values);
    }
};

// The statistics copy: `side` × `side`, each texel the input texel its centre falls
// in (no turn before the device's orientation is known). (r, g, b) as 0…1 floats.
std::vector<std::array<float, 3>> statisticsCopy(const gpu::Drawable &frame, std::size_t side)
{
    const std::size_t w = frame.texture()->width(), h = frame.texture()->height();
    std::vector<std::array<float, 3>> copy(side * side);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const float s = (float(x) + 0.5f) / float(side), t = (float(y) + 0.5f) / float(side);
            const auto sx = std::min(w - 1, std::size_t(std::floor(s * float(w))));
            const auto sy = std::min(h - 1, std::size_t(std::floor(t * float(h))));
            const std::byte *p = frame.pixels() + sy * frame.bytesPerRow() + sx * 4;
            copy[y * side + x] = {std::to_integer<int>(p[2]) / 255.0f, std::to_integer<int>(p[1]) / 255.0f,
                                  std::to_integer<int>(p[0]) / 255.0f};
        }
    return copy;
}

class AidsScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        platform::ui::setFrameClock(frames);
    }
    void TearDown() override
    {
        platform::ui::setFrameClock(nullptr);
        dispatch::setClock(nullptr);
    }
    // One frame through both engines, waited through.
    void feed(patinor::MetalEngine &engine, patinor::ViewfinderEngine &viewfinder, int index)
    {
        auto frame = backend->renderFrame(*camera, 640, 360, media::pixel_format::yuv420BiPlanarVideoRange);
        ASSERT_TRUE(frame);
        clock->advance(40ms);  // past the statistics' interval
        engine.receivedVideoFrame(frame, testing_support::untaggedFormat(*frame), media::Time::make(index, 25), false);
        engine.waitForFrame();
        ASSERT_TRUE(viewfinder.viewfinderQueue()->sync([] {}).has_value());
        for (const auto &queue :
             {patinor::MetalCore::shared().preprocessQueue(), patinor::MetalCore::shared().postprocessQueue()}) {
            auto cb = queue->makeCommandBuffer();
            ASSERT_TRUE(cb->commit().has_value());
            cb->waitUntilCompleted();
        }
        QCoreApplication::processEvents();
    }

    std::shared_ptr<dispatch::ManualClock> clock =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint{1000s});
    std::shared_ptr<platform::ui::ManualFrameClock> frames = std::make_shared<platform::ui::ManualFrameClock>(5.0);
    std::shared_ptr<capture::simulated::SimulatedBackend> backend = capture::simulated::SimulatedBackend::make();
    std::shared_ptr<capture::Device> camera = testing_support::firstVideoCamera(*backend);
};

}  // namespace

TEST_F(AidsScreenshot, GuidesLevelHistogramAndWaveformOverTheScene)
{
    ASSERT_TRUE(camera);
    auto settings = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());

    // The stage: the viewfinder, the guides and level over it, the bars at its top
    // left, the video tools near its bottom (sized so that the waveform page is the
    // waveform's own 256 × 128 and shows it texel for texel).
    QWidget stage;
    stage.setStyleSheet("background: black;");
    stage.resize(390, 560);
    auto viewfinderView = gpu::RenderView::make();
    auto cleanView = gpu::RenderView::make({640, 360}, 1.0);
    auto *viewfinderWidget = new gpu::widgets::RenderWidget(viewfinderView, &stage);
    viewfinderWidget->setGeometry(0, 0, 390, 520);
    auto *guides = new GuidesView(settings, &stage);
    guides->setGeometry(0, 0, 390, 520);
    auto *bars = new HistogramBarsView(false, &stage);
    bars->setGeometry(10, 10, 200, 60);
    auto *tools = new VideoToolsView(true, true, &stage);
    tools->setGeometry(61, 380, 268, 133);
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
    ASSERT_DOUBLE_EQ(stage.devicePixelRatioF(), 1.0);

    guides->currentStyle = CameraFeedGuides::thirds;
    guides->drawGuides(CameraFeedGuides::thirds);
    guides->updateLevel(0, 0);  // the simulated phone, upright and level
    tools->setTool(*tools->rgbHistogramTool(), true);
    tools->setTool(*tools->waveformTool(), true);
    frames->runFor(0.5);
    // Pages: the RGB histogram, then the waveform (shown, being the last inserted).
    ASSERT_EQ(tools->overlayPageView()->currentPageIndex(), 1);
    ASSERT_EQ(tools->waveformView()->size(), QSize(256, 128));

    patinor::MetalEngine engine;
    auto viewfinder = patinor::ViewfinderEngine::make();
    viewfinder->addScreenRenderer(patinor::ScreenRendererView::viewfinder(viewfinderView));
    viewfinder->addScreenRenderer(patinor::ScreenRendererView::rgbHistogram(tools->rgbView()->view()));
    viewfinder->addScreenRenderer(patinor::ScreenRendererView::waveform(tools->waveformView()->view()));
    tools->rgbView()->relayoutForRenderer();
    tools->waveformView()->relayoutForRenderer();
    viewfinder->enableRGBHistogramRenderer(true);
    viewfinder->enableWaveformRenderer(true);
    viewfinder->enableHistogram(true);
    auto relay = std::make_shared<Relay>();
    relay->feed = HistogramFeed::make(bars);
    viewfinder->setDelegate(relay);
    viewfinder->setExternalRenderer(patinor::ScreenRenderer::make<patinor::CleanFeedRenderer>(cleanView));
    engine.attachViewfinder(viewfinder);

    for (int i = 1; i <= 3; ++i)
        feed(engine, *viewfinder, i);
    ASSERT_EQ(viewfinder->droppedFrameCount(), 0u);
    const auto clean = cleanView->layer()->lastPresented();
    const auto waveform = tools->waveformView()->view()->layer()->lastPresented();
    ASSERT_TRUE(clean && waveform);
    ASSERT_EQ(clean->texture()->size(), (gpu::Size{640, 360, 1}));
    ASSERT_EQ(waveform->texture()->size(), (gpu::Size{256, 128, 1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->waveformView()->paintedFrames() >= 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars->drawCount() >= 1; }, 10000));

    // The reference, from the frame alone.
    const auto rotated = viewfinder->warpScaleAndRotateRenderer().rotatedTexture();
    ASSERT_TRUE(rotated);
    ASSERT_EQ(rotated->width(), rotated->height());
    const std::size_t side = rotated->width();
    const auto copy = statisticsCopy(*clean, side);
    // Luma 0.2126 R + 0.7152 G + 0.0722 B in 8 bits, 256 levels in 16 bins.
    std::array<double, 16> bins{};
    for (const auto &c : copy) {
        const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        const int code = int(std::lround(std::clamp(l, 0.0f, 1.0f) * 255.0f));
        bins[std::size_t(code / 16)] += 1.0 / double(copy.size());
    }
    std::vector<float> delivered;
    {
        std::lock_guard lock(relay->mutex);
        delivered = relay->last;
    }
    ASSERT_EQ(delivered.size(), 16u);
    int fullBars = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(delivered[std::size_t(i)], bins[std::size_t(i)], 0.003) << "bin " << i;
        // The bar: the fraction × 10 of the tallest bar, 2 at least.
        const double expected = std::clamp(bins[std::size_t(i)] * 10 * bars->maxBarHeight(), 2.0, bars->maxBarHeight());
        ASSERT_TRUE(bars->barRect(i));
        EXPECT_NEAR(bars->barRect(i)->height(), expected, 1.3) << "bar " << i;
        fullBars += expected >= bars->maxBarHeight();
    }
    EXPECT_GT(fullBars, 0);

    // Waveform counts: column c holds copy columns [c side / 256, (c + 1) side / 256),
    // level floor(luma × 128) with the luma weights as shares of their sum; white as
    // opaque as min(1, 4 count / side), brightest level on top.
    const float wr = gpu::halfToFloat(gpu::floatToHalf(0.2126f)), wg = gpu::halfToFloat(gpu::floatToHalf(0.7152f)),
                wb = gpu::halfToFloat(gpu::floatToHalf(0.0722f));
    const float sum = wr + wg + wb, w0 = wr / sum, w2 = wb / sum;
    std::vector<int> counts(256 * 128, 0);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const auto &c = copy[y * side + x];
            // Green plus the weighted red and blue differences: a grey measures its value.
            const float l = std::clamp(c[1] + (c[0] - c[1]) * w0 + (c[2] - c[1]) * w2, 0.0f, 1.0f) * 128.0f;
            const int level = int(l < 127.0f ? l : 127.0f);
            ++counts[std::size_t(level) * 256 + x * 256 / side];
        }
    std::size_t lit = 0, mismatched = 0;
    for (int level = 0; level < 128; ++level)
        for (int column = 0; column < 256; ++column) {
            const double grey = std::min(1.0, 4.0 * counts[std::size_t(level) * 256 + std::size_t(column)] / double(side));
            const int want = int(std::lround(grey * 255));
            const std::byte *p = waveform->pixels() + std::size_t(127 - level) * waveform->bytesPerRow() + std::size_t(column) * 4;
            const int got = std::to_integer<int>(p[3]);
            lit += want > 0;
            // A patch whose luma sits on a level's edge may count one level over (the
            // GPU measures bytes in its own arithmetic): the three levels around a
            // cell hold the same, unless a full level beside it hides the move.
            if (std::abs(got - want) > 1) {
                const auto refGrey = [&](int l) {
                    if (l < 0 || l >= 128)
                        return 0;
                    const int n = counts[std::size_t(l) * 256 + std::size_t(column)];
                    return int(std::lround(std::min(1.0, 4.0 * n / double(side)) * 255));
                };
                const auto gpuGrey = [&](int l) {
                    if (l < 0 || l >= 128)
                        return 0;
                    const std::byte *q = waveform->pixels() + std::size_t(127 - l) * waveform->bytesPerRow() +
                                         std::size_t(column) * 4;
                    return std::to_integer<int>(q[3]);
                };
                const int refWindow = refGrey(level - 1) + refGrey(level) + refGrey(level + 1);
                const int gpuWindow = gpuGrey(level - 1) + gpuGrey(level) + gpuGrey(level + 1);
                // A full level beside hides how much moved into or out of it.
                const auto full = [&](int l) { return refGrey(l) == 255 && gpuGrey(l) == 255; };
                const bool bad = std::abs(refWindow - gpuWindow) > 8 && !full(level - 1) && !full(level + 1);
                if (bad && mismatched < 12)
                    ADD_FAILURE() << "column " << column << " level " << level << " want " << want << " got " << got
                                  << " windows " << refWindow << " / " << gpuWindow;
                mismatched += bad;
            }
        }
    EXPECT_GT(lit, 256u);  // every column has levels
    EXPECT_EQ(mismatched, 0u);

    // The screenshot with the waveform page.
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    const QImage shot = stage.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-aids-waveform.png"));
    // Guides: columns 0.33 and 0.66 of the width, rows 0.33 and 0.66 of the height.
    const QColor line = GuidesView::lineColor();
    for (const int y : {100, 250, 350})
        for (const int x : {int(0.33 * 390), int(0.66 * 390)})
            EXPECT_EQ(shot.pixelColor(x, y), line) << x << "," << y;
    for (const int x : {40, 250, 360})
        for (const int y : {int(0.33 * 520), int(0.66 * 520)})
            EXPECT_EQ(shot.pixelColor(x, y), line) << x << "," << y;
    // The level: shown, level and upright in the accent colour.
    ASSERT_NE(guides->levelView(), nullptr);
    EXPECT_TRUE(guides->levelView()->isVisible());
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    EXPECT_EQ(guides->levelView()->levelLineColor(), accent);
    EXPECT_EQ(guides->levelView()->horizonColor(), accent);
    // Bars: white inside each bar's foot, on the dark panel.
    for (int i = 0; i < 16; ++i) {
        const QRectF bar = *bars->barRect(i);
        const QPoint foot(10 + int(bar.center().x()), 10 + int(bar.bottom()) - 1);
        EXPECT_EQ(shot.pixelColor(foot), QColor(Qt::white)) << "bar " << i;
    }
    // The waveform page shows the waveform texel for texel (the reference lines at a
    // quarter, a half and three quarters darken their rows).
    const QPoint origin = tools->waveformView()->mapTo(&stage, QPoint(0, 0));
    const auto rows = tools->waveformView()->referenceRows();
    std::size_t same = 0, checked = 0;
    for (int y = 0; y < 128; ++y) {
        if (std::find(rows.begin(), rows.end(), y) != rows.end())
            continue;
        for (int x = 0; x < 256; x += 3) {
            const std::byte *p = waveform->pixels() + std::size_t(y) * waveform->bytesPerRow() + std::size_t(x) * 4;
            const int want = std::to_integer<int>(p[3]);
            if (want < 255)
                continue;  // fully opaque white cells only: the panel shows through the rest
            ++checked;
            same += shot.pixelColor(origin + QPoint(x, y)).green() == 255;
        }
    }
    EXPECT_GT(checked, 50u);
    EXPECT_EQ(same, checked);

    // The histogram page: the engine's RGB histogram drawn into it.
    tools->overlayPageView()->transition(0);
    frames->runFor(0.5);
    ASSERT_FALSE(tools->rgbView()->isHidden());
    const std::size_t before = tools->rgbView()->paintedFrames();
    for (int i = 4; i <= 6; ++i)
        feed(engine, *viewfinder, i);
    EXPECT_GT(tools->rgbView()->view()->layer()->presentedCount(), 0u)
        << tools->rgbView()->view()->frameSize().width << "x" << tools->rgbView()->view()->frameSize().height << " hidden "
        << tools->rgbView()->view()->isHidden();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->rgbView()->paintedFrames() > before; }, 10000));
    const QImage histogramShot = stage.grab().toImage();
    ASSERT_TRUE(histogramShot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-aids-histogram.png"));
    const QImage rgb = tools->rgbView()->shownImage();
    ASSERT_FALSE(rgb.isNull());
    int coloured = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            coloured += qAlpha(rgb.pixel(x, y)) > 0;
    EXPECT_GT(coloured, rgb.width());  // bars of the three channels

}
