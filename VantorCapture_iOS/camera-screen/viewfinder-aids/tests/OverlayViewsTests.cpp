// The histogram bars, the paged overlay and the video tools panel, driven as the
// engine, the presenter and a user's taps drive them (frame clock stepped by hand).

#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/OverlayPageView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include <Testing/ImageDifference.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <Platform/GPU/Types.h>
#include <functional>
#include <QScreen>
#include <QTransform>

#include <cmath>
#include <thread>

using namespace app;
namespace ui = platform::ui;

namespace {

class FrameClockTest : public ::testing::Test {
protected:
    void SetUp() override { ui::setFrameClock(clock); }
    void TearDown() override { ui::setFrameClock(nullptr); }
    void settle() { clock->runFor(0.5); }
    std::shared_ptr<ui::ManualFrameClock> clock = std::make_shared<ui::ManualFrameClock>(20.0);
};

using Histogram = FrameClockTest;
using Pages = FrameClockTest;
using VideoTools = FrameClockTest;

// Rectangles equal within a thousandth of a point.
::testing::AssertionResult near(const std::optional<QRectF> &got, const QRectF &want)
{
    if (got && std::abs(got->x() - want.x()) < 1e-3 && std::abs(got->y() - want.y()) < 1e-3 &&
        std::abs(got->width() - want.width()) < 1e-3 && std::abs(got->height() - want.height()) < 1e-3)
        return ::testing::AssertionSuccess();
    if (!got)
        return ::testing::AssertionFailure() << "no rectangle";
    return ::testing::AssertionFailure() << got->x() << "," << got->y() << " " << got->width() << "x" << got->height();
}

// A page the tests can tell apart.
QWidget *page(const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

}  // namespace

TEST_F(Histogram, BarsFollowTheFractionsAlongTheLongerSide)
{
    for (const QSize size : {QSize(200, 60), QSize(60, 200)}) {
        HistogramBarsView view(true);
        view.resize(size);
        view.show();
        // (200 − 2 × 10 − 15 × 2) / 16 wide, at most 60 − 20 tall, whatever the turn.
        EXPECT_DOUBLE_EQ(view.barWidth(), 9.375);
        EXPECT_DOUBLE_EQ(view.maxBarHeight(), 40);
        std::vector<float> values(20, 0.05f);
        values[0] = 0;     // empty: a 2-point stub
        values[1] = 0.1f;  // a tenth fills the bar
        values[2] = 0.5f;
        view.drawValues(values);
        EXPECT_TRUE(near(view.barRect(0), QRectF(10, 48, 9.375, 2)));
        EXPECT_TRUE(near(view.barRect(1), QRectF(10 + 11.375, 10, 9.375, 40)));
        EXPECT_TRUE(near(view.barRect(2), QRectF(10 + 2 * 11.375, 10, 9.375, 40)));
        EXPECT_TRUE(near(view.barRect(3), QRectF(10 + 3 * 11.375, 30, 9.375, 20)));  // 0.05 × 10 × 40
        EXPECT_NEAR(view.barRect(15)->height(), 20, 1e-4);  // the 20 values: the first 16 drawn
        // Eight values redraw bars 0 to 7; the others keep their shape.
        view.drawValues(std::vector<float>(8, 0.0f));
        EXPECT_EQ(view.barRect(7)->height(), 2);
        EXPECT_NEAR(view.barRect(8)->height(), 20, 1e-4);
        // An empty list changes nothing.
        const std::size_t draws = view.drawCount();
        view.drawValues({});
        EXPECT_EQ(view.drawCount(), draws);
    }
}

TEST_F(Histogram, GeometryFollowsResizesAndWaitsForASize)
{
    HistogramBarsView view(false);
    view.resize(0, 0);
    view.show();
    // No size yet: the values are kept, nothing is drawn.
    view.drawValues(std::vector<float>(16, 0.05f));
    EXPECT_EQ(view.drawCount(), 0u);
    EXPECT_FALSE(view.barRect(0));
    view.resize(200, 60);
    ASSERT_TRUE(view.barRect(0));
    EXPECT_NEAR(view.barRect(0)->height(), 20, 1e-4);
    // A new size gives new bars for the same values.
    view.resize(360, 110);
    EXPECT_DOUBLE_EQ(view.barWidth(), (360 - 20 - 30) / 16.0);
    EXPECT_DOUBLE_EQ(view.maxBarHeight(), 90);
    EXPECT_NEAR(view.barRect(0)->height(), 45, 1e-4);
}

// Turned a quarter either way, the histogram's frame is its upright frame's turned
// box about the same centre, and it shows its upright picture turned as Qt turns the
// picture itself; the bars keep their sizes. Turned back it is as before.
TEST_F(Histogram, TurnedWithTheDeviceItShowsItsPictureTurned)
{
    QWidget parent;
    parent.resize(200, 200);
    auto *view = new HistogramBarsView(false, &parent);  // the dark panel of phones without a notch
    parent.show();
    const QRect frame(16, 60, 80, 32);
    view->place(frame, 0);
    std::vector<float> values(16);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.007f * float(i);
    view->drawValues(values);
    const auto drawn = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage upright = drawn();
    const auto bar5 = view->barRect(5);
    ASSERT_TRUE(bar5);
    for (const double degrees : {90.0, -90.0}) {
        SCOPED_TRACE(degrees);
        view->place(frame, degrees * M_PI / 180);
        EXPECT_EQ(view->geometry(), QRect(40, 36, 32, 80));
        EXPECT_EQ(view->uprightSize(), QSize(80, 32));
        EXPECT_TRUE(near(view->barRect(5), *bar5));
        const int worst =
            testing_support::largestChannelDifference(drawn(), upright.transformed(QTransform().rotate(degrees)));
        EXPECT_GE(worst, 0) << "not the turned size";
        EXPECT_LE(worst, 8);
    }
    view->setTurn(0);
    EXPECT_EQ(view->geometry(), frame);
    EXPECT_TRUE(drawn() == upright);
}

TEST_F(Histogram, TheFeedKeepsOneDrawingWaitingWhateverTheRate)
{
    HistogramBarsView view(true);
    view.resize(200, 60);
    view.show();
    const auto feed = HistogramFeed::make(&view);
    // A render thread delivers 100 sets before the main thread gets a turn.
    std::thread render([&] {
        for (int i = 0; i < 100; ++i) {
            std::vector<float> values(16, 0.0f);
            values[std::size_t(i % 16)] = 0.1f;
            feed->update(values);
            EXPECT_LE(feed->backlog(), 1u);
        }
    });
    render.join();
    EXPECT_EQ(feed->backlog(), 1u);
    EXPECT_EQ(feed->coalescedCount(), 99u);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.drawCount(), 1u);
    EXPECT_EQ(feed->backlog(), 0u);
    // The last set won: bin 99 % 16 = 3 is the full bar.
    EXPECT_EQ(view.barRect(3)->height(), 40);
    EXPECT_EQ(view.barRect(2)->height(), 2);
    // A shorter set while one waits overwrites only its own bins.
    feed->update(std::vector<float>(16, 0.05f));
    feed->update({0.1f});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.barRect(0)->height(), 40);
    EXPECT_NEAR(view.barRect(1)->height(), 20, 1e-4);
}

TEST(PageOrder, TheDefaultPolicyIsAPendulum)
{
    OverlayPageViewDelegate policy;
    int current = 0, previous = 0;
    std::vector<int> shown;
    for (int tap = 0; tap < 5; ++tap) {
        const int next = policy.nextPageIndex(current, previous, 3);
        previous = current;
        current = next;
        shown.push_back(next);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 1, 0, 1}));
    EXPECT_EQ(policy.nextPageIndex(0, 0, 1), 0);
}

TEST_F(Pages, InsertingShowsPagesAndDots)
{
    OverlayPageView view(OverlayConfiguration::right);
    view.resize(160, 44);
    view.show();
    auto *a = page("a"), *b = page("b"), *c = page("c");
    // The first page shows at once, no dots, full width.
    view.insertPage(a, 0);
    EXPECT_FALSE(view.isTransitioning());
    EXPECT_TRUE(view.pageDots().empty());
    EXPECT_EQ(view.pageContainerView()->width(), 160);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 160, 44));
    // The second slides in from above (forward); two dots, the upper one lit.
    view.insertPage(b, 1);
    EXPECT_TRUE(view.isTransitioning());
    EXPECT_EQ(b->y(), -44);
    ASSERT_EQ(view.pageDots().size(), 2u);
    EXPECT_TRUE(view.pageDots()[0]->selected());
    EXPECT_FALSE(view.pageDots()[1]->selected());
    EXPECT_EQ(view.pageContainerView()->width(), 148);  // 12 for the dots
    settle();
    EXPECT_FALSE(view.isTransitioning());
    EXPECT_EQ(b->geometry(), QRect(0, 0, 148, 44));
    EXPECT_TRUE(a->isHidden());
    // An index past the end is clamped; inserting before the shown page keeps the
    // index pointing at it and then slides to the new one.
    view.insertPage(c, 99);
    settle();
    EXPECT_EQ(view.pages(), (std::vector<QWidget *>{a, b, c}));
    EXPECT_EQ(view.currentPageIndex(), 2);
    auto *d = page("d");
    view.insertPage(d, -5);
    EXPECT_EQ(view.pages().front(), d);
    EXPECT_EQ(view.previousPageIndex(), 3);  // c moved to 3 and was the one shown
    EXPECT_EQ(view.currentPageIndex(), 0);
    settle();
    EXPECT_EQ(view.selectedDotPage(), 0);
    // The same page again: nothing.
    view.insertPage(d, 2);
    EXPECT_EQ(view.pageCount(), 4);
}

TEST_F(Pages, RemovalsSlideAndWaitForARunningSlide)
{
    OverlayPageView view(OverlayConfiguration::left);
    view.resize(160, 44);
    view.show();
    auto *a = page("a"), *b = page("b"), *c = page("c");
    view.insertPage(a, 0);
    view.insertPage(b, 1);
    // A removal during the slide is kept, not dropped: it runs when the slide ends.
    view.removePage(a);
    EXPECT_EQ(view.pageCount(), 2);
    settle();
    EXPECT_EQ(view.pages(), (std::vector<QWidget *>{b}));
    EXPECT_TRUE(view.pageDots().empty());  // down to one page: no dots, full width
    EXPECT_EQ(view.pageContainerView()->geometry(), QRect(0, 0, 160, 44));
    EXPECT_FALSE(b->isHidden());
    // Removing the page shown slides to the one before it, then removes it.
    view.insertPage(c, 1);
    settle();
    view.removePage(c);
    EXPECT_TRUE(view.isTransitioning());
    settle();
    EXPECT_EQ(view.pages(), (std::vector<QWidget *>{b}));
    EXPECT_EQ(view.currentPageIndex(), 0);
    EXPECT_FALSE(b->isHidden());
    // Turning to the page shown only completes; out of bounds logs and completes.
    int completions = 0;
    view.transition(0, [&] { ++completions; });
    view.transition(5, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    // A page that is not there: nothing.
    view.removePage(c);
    EXPECT_EQ(view.pageCount(), 1);
}

// The waveform's picture as the engine hands it: `lit` marks the white traces on a
// transparent 256 × 128 picture, presented through the view's drawable.
void presentWaveform(WaveformView &wave, const std::function<bool(int, int)> &lit)
{
    QImage picture(WaveformView::kColumns, WaveformView::kLevels, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (lit(x, y))
                picture.setPixel(x, y, qRgba(255, 255, 255, 255));
    auto &view = *wave.view();
    view.setAutoResizeDrawable(false);
    view.setColorPixelFormat(platform::gpu::PixelFormat::bgra8Unorm);
    ASSERT_TRUE(view.setDrawableSize({double(picture.width()), double(picture.height())}));
    auto drawable = view.currentDrawable();
    ASSERT_TRUE(drawable);
    ASSERT_TRUE(drawable->texture()
                    ->replaceRegion(platform::gpu::makeRegion(std::size_t(picture.width()), std::size_t(picture.height())),
                                    0, picture.constBits(), std::size_t(picture.bytesPerLine()))
                    .has_value());
    const auto before = wave.paintedFrames();
    drawable->present();
    view.draw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wave.paintedFrames() > before; }, 5000));
    QCoreApplication::processEvents();
}

// On screen the waveform shows its latest picture once, stretched over the whole view:
// no second, smaller copy of it, and nothing of the picture before (the panel's dark
// box shows through between the traces).
TEST_F(VideoTools, TheWaveformShowsItsLatestPictureOnceOverTheWholeView)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(34, 34, 34));
    host.setPalette(palette);
    host.resize(200, 60);
    auto *wave = new WaveformView(&host);
    wave->setGeometry(10, 10, 148, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Rows of the view that the traces light: outside them nothing may be lit.
    const auto expectOnly = [&](const std::function<double(double)> &traceX, const char *what) {
        const QImage shot = host.screen()->grabWindow(host.winId()).toImage().copy(wave->geometry());
        const double sx = shot.width() / 148.0;
        int stray = 0, onTrace = 0;
        for (int y = 3 * int(sx); y < shot.height() - 3 * int(sx); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (qGray(shot.pixel(x, y)) < 120)
                    continue;
                const double expected = traceX(y / sx / 40.0) * 148.0 * sx;
                (std::abs(x - expected) <= 8 * sx ? onTrace : stray) += 1;
            }
        EXPECT_GT(onTrace, 40) << what << ": the trace is not shown";
        EXPECT_EQ(stray, 0) << what << ": lit pixels away from the trace";
    };
    // A falling diagonal (level 0 at the left to the bottom at the right), 3 levels thick.
    presentWaveform(*wave, [](int x, int y) { return std::abs(y - x / 2) <= 1; });
    expectOnly([](double v) { return v; }, "the first picture");
    // Then the rising one: the first is gone.
    presentWaveform(*wave, [](int x, int y) { return std::abs(y - (127 - x / 2)) <= 1; });
    expectOnly([](double v) { return 1 - v; }, "the next picture");
}

TEST_F(VideoTools, RecordingInPortraitShowsTheTimerThenTwoPages)
{
    VideoToolsView tools(true, true);
    tools.resize(210, 44);
    tools.show();
    EXPECT_TRUE(tools.containerView()->isHidden());
    // Recording: the timer is the only page, without dots.
    tools.setTool(tools.timerTool(), true);
    EXPECT_FALSE(tools.containerView()->isHidden());
    auto *pages = tools.overlayPageView();
    EXPECT_EQ(pages->pages(), (std::vector<QWidget *>{tools.timerView()}));
    EXPECT_TRUE(pages->pageDots().empty());
    // The histogram goes after the timer and is shown; two dots.
    tools.setTool(*tools.rgbHistogramTool(), true);
    EXPECT_EQ(pages->pages(), (std::vector<QWidget *>{tools.timerView(), tools.rgbView()}));
    EXPECT_EQ(pages->pageDots().size(), 2u);
    EXPECT_EQ(pages->currentPageIndex(), 1);
    settle();
    // A tap turns back to the timer.
    QTest::mouseClick(&tools, Qt::LeftButton, {}, QPoint(50, 20));
    settle();
    EXPECT_EQ(pages->currentPageIndex(), 0);
    EXPECT_EQ(tools.shownTools(), (std::vector<VideoToolType>{VideoToolType::timer, VideoToolType::rgbHistogram}));
    // The waveform comes after both, inset 2.5 at top and bottom.
    tools.setTool(*tools.waveformTool(), true);
    EXPECT_EQ(pages->pages().back(), tools.waveformView());
    settle();
    EXPECT_EQ(tools.waveformView()->geometry().height(), 39);

    // The recording ends: the timer goes and starts from zero again.
    tools.setRecordingTime(65);
    tools.setTool(tools.timerTool(), false);
    settle();
    EXPECT_EQ(tools.timerText(), "00:00:00");
    EXPECT_EQ(tools.timerDimmedLength(), 8);
    EXPECT_EQ(tools.shownTools(), (std::vector<VideoToolType>{VideoToolType::rgbHistogram, VideoToolType::waveform}));
}

TEST_F(VideoTools, TheHistogramAloneIsPageZeroAndLandscapeMovesTheTimer)
{
    VideoToolsView tools(true, false);
    EXPECT_FALSE(tools.waveformTool());
    tools.resize(160, 44);
    tools.show();
    tools.setTool(*tools.rgbHistogramTool(), true);
    EXPECT_EQ(tools.overlayPageView()->pages(), (std::vector<QWidget *>{tools.rgbView()}));
    tools.setTool(tools.timerTool(), true);
    settle();
    EXPECT_EQ(tools.overlayPageView()->pages().front(), tools.timerView());
    // Turned to landscape while recording: the timer leaves the pages for the side
    // slot; the histogram stays, the only page.
    tools.resize(44, 400);
    EXPECT_TRUE(tools.landscapeTimerVisible());
    EXPECT_EQ(tools.overlayPageView()->pages(), (std::vector<QWidget *>{tools.rgbView()}));
    EXPECT_FALSE(tools.timerView()->isHidden());
    // And back.
    tools.resize(210, 44);
    EXPECT_FALSE(tools.landscapeTimerVisible());
    EXPECT_TRUE(tools.overlayPageView()->containsPage(tools.timerView()));
}

// Turned a quarter for landscape, the 400 × 44 panel shows as an upright strip 44
// wide (its frame the turned box) whose tools lie along its length: the pages take
// the last 210 (landscape right: all but the last 210), the timer stands beside the
// pages or alone in a centred box of 210, and its time reads along the strip.
TEST_F(VideoTools, TheTurnedPanelLaysItsToolsAlongTheStrip)
{
    QWidget host;
    host.resize(390, 844);
    host.setAutoFillBackground(true);
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    host.show();
    int orientation = 1;
    auto *tools = new VideoToolsView(true, false, &host);
    tools->deviceOrientation = [&] { return orientation; };
    tools->show();
    const struct {
        int orientation;
        double angle;
        bool timer, histogram;
        QRect frame, container;  // the container in the unturned panel
    } cases[] = {
        {1, 0, false, true, QRect(16, 600, 160, 44), QRect(0, 0, 160, 44)},
        {3, M_PI / 2, false, true, QRect(16, 122, 44, 400), QRect(190, 0, 210, 44)},
        {4, -M_PI / 2, false, true, QRect(330, 122, 44, 400), QRect(0, 0, 190, 44)},
        {3, M_PI / 2, true, false, QRect(16, 122, 44, 400), QRect(95, 0, 210, 44)},
        {4, -M_PI / 2, true, true, QRect(330, 122, 44, 400), QRect(0, 0, 400, 44)},
        {1, 0, true, true, QRect(105, 600, 210, 44), QRect(0, 0, 210, 44)},
        // Turned to landscape right while recording in portrait: the panel keeps its
        // portrait shape (the interface does not turn during a recording) and its
        // tools stay in view.
        {4, 0, true, true, QRect(105, 600, 210, 44), QRect(0, 0, 210, 44)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + (c.timer ? " timer" : "") + (c.histogram ? " histogram" : ""));
        orientation = c.orientation;
        // Landscape places the unturned panel 162 outside the screen's edge.
        const QRectF frame = c.angle == 0 ? QRectF(c.frame)
                                          : QRectF(QRectF(c.frame).center() - QPointF(200, 22), QSizeF(400, 44));
        tools->place(frame, c.angle);
        tools->setTool(tools->timerTool(), c.timer);
        tools->setTool(*tools->rgbHistogramTool(), c.histogram);
        tools->updateLayout();
        settle();
        EXPECT_EQ(tools->geometry(), c.frame);
        EXPECT_EQ(tools->isLandscapeShape(), c.angle != 0);
        EXPECT_EQ(tools->containerView()->geometry(), c.container);
        EXPECT_EQ(tools->landscapeTimerVisible(), c.timer && c.angle != 0);
        if (c.timer && c.histogram && c.angle != 0) {
            // The timer at the far end, 4 after the pages.
            const QRect timer = tools->timerView()->geometry(), pages = tools->overlayPageView()->geometry();
            EXPECT_EQ(timer.right(), 399);
            EXPECT_EQ(pages.left(), 0);
            EXPECT_EQ(timer.left() - pages.right() - 1, 4);
        }
        if (c.timer) {
            tools->setRecordingTime(3725);  // "01:02:05", all but the first 0 bright
            QCoreApplication::processEvents();
            const QImage image = host.grab().toImage();
            QRect ink;
            for (int y = c.frame.top(); y <= c.frame.bottom(); ++y)
                for (int x = c.frame.left(); x <= c.frame.right(); ++x)
                    if (qGray(image.pixel(x, y)) > 200)
                        ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            if (c.angle == 0)
                EXPECT_GT(ink.width(), 2 * ink.height());
            else
                EXPECT_GT(ink.height(), 2 * ink.width());
        }
    }
}

TEST_F(VideoTools, TimerTextAndIcons)
{
    const struct {
        int seconds;
        const char *text;
        int dimmed;
    } cases[] = {
        {0, "00:00:00", 8},  {7, "00:00:07", 7},    {42, "00:00:42", 6},     {65, "00:01:05", 4},
        {723, "00:12:03", 3}, {3725, "01:02:05", 1}, {36000, "10:00:00", 0},
    };
    VideoToolsView tools(false, false);
    for (const auto &c : cases) {
        tools.setRecordingTime(c.seconds);
        EXPECT_EQ(tools.timerText(), c.text);
        EXPECT_EQ(tools.timerDimmedLength(), c.dimmed) << c.seconds;
    }
    tools.setTimerText("Saving...");
    EXPECT_EQ(tools.timerText(), "Saving...");
    // Icons: a custom resolution keeps the previous one; a rate without an icon shows nothing.
    EXPECT_EQ(tools.resolutionIcon(), "ico_res_4k");
    tools.updateResolutionIcon(camera::Resolution(1280, 720));
    EXPECT_EQ(tools.resolutionIcon(), "ico_res_720");
    tools.updateResolutionIcon(camera::Resolution(1000, 700));
    EXPECT_EQ(tools.resolutionIcon(), "ico_res_720");
    tools.updateFrameRateIcon(30);
    EXPECT_EQ(tools.frameRateIcon(), "ico_fps_30");
    EXPECT_TRUE(tools.frameRateIconShown());
    tools.updateFrameRateIcon(29);
    EXPECT_FALSE(tools.frameRateIconShown());
}

