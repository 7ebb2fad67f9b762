// The player's view: the picture it draws against ffmpeg's decoding of the
// same frame, and the reports of its five gestures fed by Qt touch and mouse
// events (offscreen), on a manual dispatch clock and a manual display clock.

#include <VantorAppKit/VideoPlayerView.h>

#include <cmath>
#include <map>
#include <numbers>

#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/UI/FrameClock.h>

#include "support/Application.h"
#include "support/Clips.h"
#include "support/MovieProbe.h"
#include "support/Times.h"

namespace appkit {
namespace {

using platform::dispatch::MainQueue;

struct Report {
    std::string gesture;
    VideoPlayerTouchPoint point;
};

class Recorder final : public VideoPlayerDelegate {
public:
    void videoPlayerDidUpdateTime(const MediaTime &) override {}
    void videoPlayerDidTap(const VideoPlayerTouchPoint &p) override { reports.push_back({"tap", p}); }
    void videoPlayerDidPan(const VideoPlayerTouchPoint &p) override { reports.push_back({"pan", p}); }
    void videoPlayerDidPinch(const VideoPlayerTouchPoint &p) override { reports.push_back({"pinch", p}); }
    void videoPlayerDidRotate(const VideoPlayerTouchPoint &p) override { reports.push_back({"rotate", p}); }
    void videoPlayerDidHold(const VideoPlayerTouchPoint &p) override { reports.push_back({"hold", p}); }

    std::vector<VideoPlayerTouchPoint> of(const std::string &gesture) const
    {
        std::vector<VideoPlayerTouchPoint> out;
        for (const auto &r : reports)
            if (r.gesture == gesture)
                out.push_back(r.point);
        return out;
    }
    std::vector<std::string> gestures() const
    {
        std::vector<std::string> out;
        for (const auto &r : reports)
            out.push_back(r.gesture);
        return out;
    }
    std::vector<Report> reports;
};

// A look that paints every frame one colour and counts how often it is built.
class FlatLook final : public Filter {
public:
    UUID identifier() const override { return id; }
    std::string name() const override { return "Flat"; }
    double intensity() const override { return 1; }
    void setIntensity(double) override {}
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &, std::optional<AffineTransform>,
                                                     const Image &, const EditedVideo &, std::optional<MediaTime>) override
    {
        ++builds;
        VideoComposition made;
        made.renderFrame = [](const Image &frame, const MediaTime &) {
            auto out = platform::media::PixelBuffer::make(frame->width(), frame->height(), frame->pixelFormat());
            for (int y = 0; y < out->height(); ++y)
                for (int x = 0; x < out->width(); ++x) {
                    std::uint8_t *p = out->baseAddress(0) + std::size_t(y) * out->bytesPerRow(0) + std::size_t(x) * 4;
                    p[0] = 200, p[1] = 40, p[2] = 10, p[3] = 255;  // B, G, R, A
                }
            return out;
        };
        return made;
    }
    Image outputImage(const Image &image) override { return image; }
    FilterInfo info() const override { return FilterInfo{"Flat", id, 1, false}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float) override {}
    UUID id = UUID::random();
    int builds = 0;
};

class PlayerView : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::ensureApplication();
        platform::dispatch::setClock(clock);
        platform::ui::setFrameClock(display);
        view = std::make_unique<VideoPlayerView>();
        view->player()->setDelegate(recorder);
        view->show();
        view->resize(320, 300);
    }
    void TearDown() override
    {
        view.reset();
        MainQueue::drain();
        platform::ui::setFrameClock(nullptr);
        platform::dispatch::setClock(nullptr);
    }
    void load(const testing::ClipRecipe &recipe)
    {
        const auto clip = URLAsset::make(testing::clip(recipe));
        view->player()->set(EditedVideo::make({clip}, {}, {}, nullptr, {}, "p", false).value(), nullptr, {});
        display->advance(1.0 / 60);
    }
    void wait(double seconds)
    {
        clock->advance(std::chrono::microseconds(std::llround(seconds * 1e6)));
        MainQueue::drain();
    }

    // Touch events: each call is one event; fingers not named stay where they are.
    void down(const std::map<int, QPoint> &fingers) { touch(fingers, &QTest::QTouchEventWidgetSequence::press); }
    void move(const std::map<int, QPoint> &fingers) { touch(fingers, &QTest::QTouchEventWidgetSequence::move); }
    void up(const std::map<int, QPoint> &fingers) { touch(fingers, &QTest::QTouchEventWidgetSequence::release); }
    void touch(const std::map<int, QPoint> &fingers,
               QTest::QTouchEventWidgetSequence &(QTest::QTouchEventWidgetSequence::*act)(int, const QPoint &, QWidget *))
    {
        auto sequence = QTest::touchEvent(view.get(), touchScreen());
        // (A new sequence knows no earlier places: a stationary finger is a move to where it is.)
        for (const auto &[id, at] : where)
            if (!fingers.count(id))
                sequence.move(id, at, view.get());
        for (const auto &[id, at] : fingers) {
            (sequence.*act)(id, at, view.get());
            where[id] = at;
        }
        sequence.commit();
        for (const auto &[id, at] : fingers)
            if (act == &QTest::QTouchEventWidgetSequence::release)
                where.erase(id);
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock =
        std::make_shared<platform::dispatch::ManualClock>(platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
    std::shared_ptr<platform::ui::ManualFrameClock> display = std::make_shared<platform::ui::ManualFrameClock>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<VideoPlayerView> view;
    std::map<int, QPoint> where;
    static QPointingDevice *touchScreen()
    {
        static QPointingDevice *made = QTest::createTouchDevice();
        return made;
    }
};

// ffmpeg's picture of the clip at `seconds`, scaled to w x h, 'BGRA'.
std::string ffmpegFrame(const std::filesystem::path &clip, double seconds, int w, int h)
{
    return movietest::run("ffmpeg -v error -ss " + std::to_string(seconds) + " -i " + movietest::shellQuote(clip.string()) +
                          " -frames:v 1 -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
                          " -pix_fmt bgra -f rawvideo - 2>/dev/null");
}

// The mean difference per colour channel between the view's rows [top, top + h) and a 'BGRA' picture.
double meanDifference(const QImage &shown, int top, const std::string &picture, int w, int h)
{
    if (picture.size() != std::size_t(w) * std::size_t(h) * 4)
        return 255;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb s = shown.pixel(x, top + y);
            const auto *p = reinterpret_cast<const std::uint8_t *>(picture.data()) + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            sum += std::abs(qBlue(s) - p[0]) + std::abs(qGreen(s) - p[1]) + std::abs(qRed(s) - p[2]);
        }
    return sum / (3.0 * w * h);
}

TEST_F(PlayerView, DrawsTheCurrentPictureWhereTheGravitySaysAndItsLook)
{
    load(testing::kClip320Sine);  // 320 x 180
    // The drawing starts filled; the gravity property still reads aspect.
    EXPECT_EQ(view->videoGravity(), VideoGravity::resizeAspect);
    EXPECT_EQ(view->drawnGravity(), VideoGravity::resizeAspectFill);
    const QRectF filled = view->videoRect();
    EXPECT_NEAR(filled.height(), 300, 1e-9);
    EXPECT_NEAR(filled.width(), 320 * 300 / 180.0, 1e-9);
    EXPECT_NEAR(filled.center().x(), 160, 1e-9);

    view->setVideoGravity(VideoGravity::resizeAspect);
    EXPECT_EQ(view->videoRect(), QRectF(0, 60, 320, 180));
    const auto clip = testing::clip(testing::kClip320Sine);
    struct Case {
        double at;
    };
    for (const Case &c : {Case{0.0}, Case{1.0}}) {
        SCOPED_TRACE(c.at);
        bool sought = false;
        view->player()->seek(testing::sec(c.at), [&] { sought = true; });
        MainQueue::drain();
        ASSERT_TRUE(sought);
        display->advance(1.0 / 60);
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(320, 300));
        EXPECT_EQ(shown.pixel(160, 30), qRgb(0, 0, 0));   // the bars
        EXPECT_EQ(shown.pixel(160, 270), qRgb(0, 0, 0));
        EXPECT_LT(meanDifference(shown, 60, ffmpegFrame(clip, c.at, 320, 180), 320, 180), 3.0);
    }
    // Another time's picture differs: the comparison sees the frame, not just the pattern.
    EXPECT_GT(meanDifference(view->grab().toImage(), 60, ffmpegFrame(clip, 0.0, 320, 180), 320, 180), 3.0);

    // A look set while paused shows at the next refresh.
    auto look = std::make_shared<FlatLook>();
    view->player()->setFilter(look);
    display->advance(1.0 / 60);
    EXPECT_EQ(view->grab().toImage().pixel(160, 150), qRgb(10, 40, 200));
}

TEST_F(PlayerView, RebuildsTheLookOnEveryRefreshOnlyWhilePaused)
{
    load(testing::kClip320Sine);
    auto look = std::make_shared<FlatLook>();
    view->player()->setFilter(look);
    const int afterSet = look->builds;
    EXPECT_EQ(afterSet, 1);
    display->runFor(0.1);  // a new view: the updater waits for the first pause
    EXPECT_EQ(look->builds, afterSet);
    view->player()->pause();
    display->runFor(0.1, 0.02);
    EXPECT_EQ(look->builds, afterSet + 5);
    view->player()->play();
    display->runFor(0.1, 0.02);
    EXPECT_EQ(look->builds, afterSet + 5);
    view->player()->pause();
    display->advance(0.02);
    EXPECT_EQ(look->builds, afterSet + 6);
    // Out of its window for good: no more rebuilds, also after a pause and a new show.
    view->removeFromSuperview();
    view->player()->pause();
    view->show();
    display->runFor(0.1, 0.02);
    EXPECT_EQ(look->builds, afterSet + 6);
}

// The project is 1920 x 1080, shown at (0, 60) 320 x 180 in the 320 x 300 view.
class PlayerTouches : public PlayerView {
protected:
    void SetUp() override
    {
        PlayerView::SetUp();
        load(testing::kClip1080);
        view->setVideoGravity(VideoGravity::resizeAspect);
    }
    void expectQuiet(const VideoPlayerTouchPoint &p)
    {
        EXPECT_EQ(p.translation, (Point{0, 0}));
        EXPECT_EQ(p.velocity, (Point{0, 0}));
        EXPECT_EQ(p.scaleMagnitude, 0);
        EXPECT_EQ(p.rotation, 0);
        EXPECT_EQ(p.rotationalVelocity, 0.0);
        EXPECT_FALSE(p.videoTranslation);
        EXPECT_FALSE(p.normalizedTranslation);
        EXPECT_FALSE(p.scaleX);
        EXPECT_FALSE(p.scaleY);
    }
};

TEST_F(PlayerTouches, QuickTouchesAreTapsAndLongOnesHolds)
{
    ASSERT_EQ(view->videoRect(), QRectF(0, 60, 320, 180));
    struct Case {
        const char *name;
        bool mouse;
        QPoint at;
        double held;
        std::vector<std::string> gestures;
        std::optional<Point> videoPoint;
    };
    for (const Case &c : {Case{"centre", false, {160, 150}, 0.1, {"tap"}, Point{960, 540}},
                          Case{"centre by mouse", true, {160, 150}, 0.1, {"tap"}, Point{960, 540}},
                          Case{"top edge", false, {160, 60}, 0.05, {"tap"}, Point{960, 1080}},
                          Case{"bottom edge", false, {160, 240}, 0.05, {"tap"}, std::nullopt},
                          Case{"letterbox bar", true, {100, 20}, 0.05, {"tap"}, std::nullopt},
                          Case{"held", false, {80, 105}, 0.3, {"hold", "hold"}, Point{480, 810}},
                          Case{"held by mouse", true, {80, 105}, 0.3, {"hold", "hold"}, Point{480, 810}}}) {
        SCOPED_TRACE(c.name);
        recorder->reports.clear();
        if (c.mouse)
            QTest::mousePress(view.get(), Qt::LeftButton, {}, c.at);
        else
            down({{0, c.at}});
        wait(c.held);
        if (c.mouse)
            QTest::mouseRelease(view.get(), Qt::LeftButton, {}, c.at);
        else
            up({{0, c.at}});
        wait(1);  // every check has run
        ASSERT_EQ(recorder->gestures(), c.gestures);
        const auto &first = recorder->reports.front().point;
        EXPECT_EQ(first.state, c.gestures[0] == "tap" ? GestureState::ended : GestureState::began);
        EXPECT_EQ(first.videoPoint, c.videoPoint);
        EXPECT_EQ(first.viewPoint, (Point{double(c.at.x()), double(c.at.y())}));
        EXPECT_EQ(first.numInteractionPoints, 1);
        expectQuiet(first);
        if (c.gestures.size() == 2) {
            EXPECT_EQ(recorder->reports.back().point.state, GestureState::ended);
        }
    }
    // Two quick taps 0.1 s apart are two taps: the first tap's check leaves the second alone.
    recorder->reports.clear();
    down({{0, {160, 150}}});
    wait(0.05);
    up({{0, {160, 150}}});
    wait(0.05);
    down({{0, {160, 150}}});
    wait(0.09);
    up({{0, {160, 150}}});
    wait(1);
    EXPECT_EQ(recorder->gestures(), (std::vector<std::string>{"tap", "tap"}));
}

TEST_F(PlayerTouches, PanReportsItsTranslationInTheVideo)
{
    // Stretched over a 320 x 200 view: the displayed video is 200 points high.
    view->setVideoGravity(VideoGravity::resize);
    view->resize(320, 200);
    ASSERT_EQ(view->videoRect(), QRectF(0, 0, 320, 200));
    down({{0, {160, 100}}});
    wait(0.04);
    move({{0, {160, 95}}});  // within the hysteresis
    wait(0.04);
    move({{0, {160, 90}}});
    wait(0.04);  // lifted before a hold could begin
    up({{0, {160, 90}}});
    wait(1);
    // Lifted within 10 points and 0.15 s, it was a tap as well: the gestures run side by side.
    EXPECT_EQ(recorder->gestures(), (std::vector<std::string>{"pan", "pan", "tap"}));
    const auto pans = recorder->of("pan");
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_EQ(pans[0].state, GestureState::began);
    EXPECT_EQ(pans[1].state, GestureState::ended);
    for (const auto &p : pans) {
        EXPECT_EQ(p.translation, (Point{0, -10}));
        ASSERT_TRUE(p.normalizedTranslation);
        EXPECT_DOUBLE_EQ(p.normalizedTranslation->y, 0.05);
        EXPECT_DOUBLE_EQ(p.normalizedTranslation->x, 0);
        ASSERT_TRUE(p.videoTranslation);
        EXPECT_NEAR(p.videoTranslation->y, 54, 1e-9);
        EXPECT_EQ(p.viewPoint, (Point{160, 90}));
        ASSERT_TRUE(p.videoPoint);
        EXPECT_NEAR(p.videoPoint->y, 1080 * 0.55, 1e-9);
        EXPECT_EQ(p.scaleMagnitude, 0);
        EXPECT_FALSE(p.scaleX);
    }
    // 5 points in 0.04 s: 125 points a second upwards.
    EXPECT_NEAR(pans[0].velocity.y, -125, 1e-6);
    EXPECT_EQ(pans[0].velocity.x, 0);

    // A pan that starts on the bars has no normalised translation; by mouse it pans as well.
    recorder->reports.clear();
    view->setVideoGravity(VideoGravity::resizeAspect);
    view->resize(320, 300);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, {160, 20});
    QTest::mouseMove(view.get(), {180, 20});
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, {180, 20});
    wait(1);
    const auto barPans = recorder->of("pan");
    ASSERT_EQ(barPans.size(), 2u);
    EXPECT_EQ(barPans[1].translation, (Point{20, 0}));
    EXPECT_FALSE(barPans[1].normalizedTranslation);
    EXPECT_FALSE(barPans[1].videoTranslation);
    EXPECT_FALSE(barPans[1].videoPoint);
    EXPECT_TRUE(recorder->of("tap").empty());
}

TEST_F(PlayerTouches, PinchScalesMultiplyUpToTheSpreadAndGiveTheAxis)
{
    struct Case {
        const char *name;
        QPoint zero, one;  // touch 0 and touch 1 at the start; they move apart along their line
        std::optional<Point> axis;
    };
    for (const Case &c : {Case{"side by side", {200, 150}, {120, 150}, Point{1, 0}},
                          Case{"one above the other", {160, 100}, {160, 200}, Point{0, 1}},
                          Case{"one finger on the bars", {160, 40}, {160, 140}, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        recorder->reports.clear();
        where.clear();
        const QPoint centre = (c.zero + c.one) / 2, half = (c.zero - c.one) / 2;
        down({{0, c.zero}});
        down({{1, c.one}});
        // The distance grows to 1.5 and then 2 times its start, in two moves.
        for (double factor : {1.5, 2.0}) {
            wait(0.05);
            const QPoint reach(int(std::lround(half.x() * factor)), int(std::lround(half.y() * factor)));
            move({{0, centre + reach}, {1, centre - reach}});
        }
        wait(0.05);
        up({{0, where[0]}, {1, where[1]}});
        wait(1);
        const auto pinches = recorder->of("pinch");
        ASSERT_GE(pinches.size(), 3u);
        EXPECT_EQ(pinches.front().state, GestureState::began);
        EXPECT_EQ(pinches.back().state, GestureState::ended);
        double product = 1;
        for (const auto &p : pinches) {
            product *= p.scaleMagnitude;
            EXPECT_EQ(p.numInteractionPoints, 2);
            EXPECT_EQ(p.translation, (Point{0, 0}));
            EXPECT_EQ(p.rotation, 0);
        }
        EXPECT_NEAR(product, 2.0, 1e-9);
        const auto &first = pinches.front();
        if (c.axis) {
            ASSERT_TRUE(first.scaleX && first.scaleY);
            EXPECT_NEAR(*first.scaleX, c.axis->x, 1e-9);
            EXPECT_NEAR(*first.scaleY, c.axis->y, 1e-9);
        } else {
            EXPECT_FALSE(first.scaleX);
            EXPECT_FALSE(first.scaleY);
        }
        // Fingers moving apart along their line neither turn nor move their centre.
        EXPECT_TRUE(recorder->of("rotate").empty());
        EXPECT_TRUE(recorder->of("pan").empty());
        EXPECT_TRUE(recorder->of("tap").empty());
    }
}

TEST_F(PlayerTouches, RotationReportsTheTurnSinceItBegan)
{
    const QPointF centre(160, 150);
    const double radius = 100;
    auto at = [&](double angle) {
        return QPoint(int(std::lround(centre.x() + radius * std::cos(angle))),
                      int(std::lround(centre.y() + radius * std::sin(angle))));
    };
    down({{0, at(0)}, {1, at(std::numbers::pi)}});
    // A quarter turn clockwise on the screen in six steps of 15 degrees, 0.05 s each.
    for (int step = 1; step <= 6; ++step) {
        wait(0.05);
        const double angle = step * std::numbers::pi / 12;
        move({{0, at(angle)}, {1, at(angle + std::numbers::pi)}});
    }
    wait(0.05);
    up({{0, where[0]}, {1, where[1]}});
    wait(1);
    const auto rotations = recorder->of("rotate");
    ASSERT_GE(rotations.size(), 3u);
    EXPECT_EQ(rotations.front().state, GestureState::began);
    EXPECT_EQ(rotations.back().state, GestureState::ended);
    EXPECT_NEAR(rotations.back().rotation, std::numbers::pi / 2, 0.02);
    // Each report's rotation is the total so far: it grows.
    for (std::size_t i = 1; i < rotations.size(); ++i)
        EXPECT_GE(rotations[i].rotation, rotations[i - 1].rotation - 1e-9);
    // 15 degrees in 0.05 s.
    ASSERT_TRUE(rotations.front().rotationalVelocity);
    EXPECT_NEAR(*rotations.front().rotationalVelocity, (std::numbers::pi / 12) / 0.05, 0.2);
    for (const auto &r : rotations) {
        EXPECT_EQ(r.scaleMagnitude, 0);
        EXPECT_EQ(r.translation, (Point{0, 0}));
        EXPECT_EQ(r.numInteractionPoints, 2);
    }
    EXPECT_TRUE(recorder->of("pinch").empty());
}

// A touchpad's pinch and rotation: its zoom steps multiply up to the pinch's scales, its
// rotation steps (degrees, clockwise) add up to the rotation.
TEST_F(PlayerTouches, TouchpadPinchAndRotationAreReportedToo)
{
    auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, touchScreen(), 2, QPointF(160, 150), QPointF(160, 150), QPointF(160, 150),
                                  value, QPointF());
        QApplication::sendEvent(view.get(), &event);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    gesture(Qt::ZoomNativeGesture, 1.0 / 3);
    gesture(Qt::EndNativeGesture, 0);
    const auto pinches = recorder->of("pinch");
    ASSERT_EQ(pinches.size(), 3u);
    EXPECT_EQ(pinches.front().state, GestureState::began);
    EXPECT_EQ(pinches.back().state, GestureState::ended);
    EXPECT_NEAR(pinches[0].scaleMagnitude * pinches[1].scaleMagnitude * pinches[2].scaleMagnitude, 2.0, 1e-9);
    EXPECT_EQ(pinches[0].viewPoint, (Point{160, 150}));
    EXPECT_TRUE(recorder->of("rotate").empty());
    EXPECT_TRUE(recorder->of("pan").empty());

    recorder->reports.clear();
    gesture(Qt::RotateNativeGesture, 45);  // no begin: the first step starts it
    gesture(Qt::RotateNativeGesture, 45);
    gesture(Qt::EndNativeGesture, 0);
    const auto rotations = recorder->of("rotate");
    ASSERT_EQ(rotations.size(), 3u);
    EXPECT_NEAR(rotations.front().rotation, std::numbers::pi / 4, 1e-9);
    EXPECT_NEAR(rotations.back().rotation, std::numbers::pi / 2, 1e-9);
    EXPECT_TRUE(recorder->of("pinch").empty());
    wait(1);
    EXPECT_TRUE(recorder->of("tap").empty());
    EXPECT_TRUE(recorder->of("hold").empty());
}

TEST_F(PlayerTouches, AHoldThatStartsBesideAPanIsReportedByTheQuestionFirst)
{
    // 10 points is a pan but not yet too far for a hold.
    down({{0, {160, 150}}});
    wait(0.05);
    move({{0, {160, 140}}});
    wait(0.15);
    move({{0, {170, 140}}});
    wait(0.05);
    up({{0, {170, 140}}});
    wait(1);
    EXPECT_EQ(recorder->gestures(), (std::vector<std::string>{"pan", "hold", "hold", "pan", "hold", "pan", "hold"}));
    const auto holds = recorder->of("hold");
    ASSERT_EQ(holds.size(), 4u);
    EXPECT_EQ(holds[0].state, GestureState::possible);  // sent while the view is asked
    EXPECT_EQ(holds[1].state, GestureState::began);
    EXPECT_EQ(holds[2].state, GestureState::changed);
    EXPECT_EQ(holds[3].state, GestureState::ended);
}

TEST_F(PlayerTouches, CancelledTouchesCancelTheGestures)
{
    down({{0, {160, 150}}});
    wait(0.05);
    move({{0, {160, 120}}});
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
    QApplication::sendEvent(view.get(), &cancel);
    // The rest of the cancelled sequence is no gesture.
    up({{0, {160, 120}}});
    wait(1);
    const auto pans = recorder->of("pan");
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_EQ(pans.back().state, GestureState::cancelled);
    EXPECT_TRUE(recorder->of("tap").empty());
    EXPECT_TRUE(recorder->of("hold").empty());
    // The next touch starts afresh.
    recorder->reports.clear();
    down({{0, {160, 150}}});
    wait(0.05);
    up({{0, {160, 150}}});
    wait(1);
    EXPECT_EQ(recorder->gestures(), (std::vector<std::string>{"tap"}));
}

TEST_F(PlayerTouches, NoDelegateNoReportsAndTheViewCanGoMidGesture)
{
    view->player()->setDelegate({});
    down({{0, {160, 150}}});
    wait(0.3);
    EXPECT_EQ(view->holdingGesture()->state(), GestureState::began);
    EXPECT_TRUE(recorder->reports.empty());
    // The view goes while the finger is down and a tap check is queued.
    down({{1, {100, 100}}});
    view.reset();
    wait(1);
    SUCCEED();
}

}  // namespace
}  // namespace appkit
