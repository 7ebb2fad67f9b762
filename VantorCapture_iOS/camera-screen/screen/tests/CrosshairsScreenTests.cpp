// The crosshairs as a person uses them on the simulated phone: a click on the
// viewfinder places the crosshair and the device's focus and exposure points, a
// long press locks them (the border takes the accent and the device holds), a
// right click splits focus from exposure, a drag merges them again, and a long
// press that is cancelled changes no lock. The view on its own: hiding, tint and
// the moves it reports.

#include "CameraScreenFixture.h"

#include <App/CameraScreen/CrosshairsView.h>
#include <App/Theme/ThemeManager.h>

namespace app_test {
namespace {

using platform::capture::ExposureMode;
using platform::capture::FocusMode;

class CrosshairsScreenTest : public CameraScreenTest {
protected:
    std::shared_ptr<platform::capture::Device> device() const
    {
        return screen_->cameraPresenter()->cameraModel()->camera()->device();
    }
    CrosshairsView *view(CrosshairType type) const { return screen_->crosshairView(type); }
    // The device's point of interest for a point of the viewfinder view.
    platform::capture::Point cameraPoint(QPointF p) const
    {
        const auto *vf = screen_->viewfinderView();
        return CameraPresenter::cameraPoint({p.x(), p.y()}, vf->width(), vf->height());
    }
    static void expectPoint(platform::capture::Point actual, platform::capture::Point expected)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-3);
        EXPECT_NEAR(actual.y, expected.y, 1e-3);
    }
    void step(double seconds)
    {
        frames_->runFor(seconds);
        runCamera([] { return false; }, 0.2);
        settle();
    }
    // A press held on a crosshair past the long-press time, its pulse run out.
    void longPress(CrosshairsView *crosshair, bool release = true)
    {
        QTest::mousePress(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
        step(CrosshairsView::kLongPressSeconds + 0.05);
        step(0.5);
        if (release)
            QTest::mouseRelease(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    }
};

// A double click on the viewfinder where no crosshair is hands the controls back to
// the camera and leaves the crosshairs combined, although its first click places the
// combined crosshair under the pointer, where its second click lands; a double click
// that starts on the crosshair still splits it.
TEST_F(CrosshairsScreenTest, ADoubleClickOnTheViewfinderLeavesTheCrosshairsCombined)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto presenter = screen_->cameraPresenter();
    auto *vf = screen_->viewfinderView();
    auto *combined = view(CrosshairType::combined);
    const QPoint at(120, 220);
    ASSERT_FALSE(combined->isVisible() && combined->geometry().contains(at));
    const QPoint inWindow = vf->mapTo(screen_.get(), at);
    QTest::mouseDClick(screen_->windowHandle(), Qt::LeftButton, {}, inWindow);
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(combined->geometry().center(), at) << "the first click placed the crosshair";
    EXPECT_TRUE(presenter->crosshairsCombined());
    EXPECT_FALSE(view(CrosshairType::focus)->isVisible() || view(CrosshairType::exposure)->isVisible());
    step(0.6);
    EXPECT_TRUE(presenter->crosshairsCombined()) << "the crosshairs split later";

    // On the crosshair itself (shown again by a click), a double click splits it.
    QTest::mouseClick(vf, Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(combined->isVisible());
    QTest::mouseDClick(screen_->windowHandle(), Qt::LeftButton, {}, inWindow);
    step(0.6);
    EXPECT_FALSE(presenter->crosshairsCombined());
}

// A resized window resizes the viewfinder: a placed and locked crosshair stays on
// the same point of the picture, and the camera keeps its point and its lock.
TEST_F(CrosshairsScreenTest, ACrosshairKeepsItsPlaceInThePictureThroughResizes)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *vf = screen_->viewfinderView();
    auto *combined = view(CrosshairType::combined);
    auto presenter = screen_->cameraPresenter();
    const QPoint tap(100, 200);
    QTest::mouseClick(vf, Qt::LeftButton, {}, tap);
    step(0.5);
    longPress(combined);
    ASSERT_TRUE(presenter->combinedCrosshairLocked());
    const double fx = (tap.x() + 0.5) / vf->width(), fy = (tap.y() + 0.5) / vf->height();
    const auto focus = device()->focusPointOfInterest();
    for (const QSize size : {QSize(1600, 1000), QSize(700, 1000), QSize(390, 844)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        screen_->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->size() == size; }, 2000));
        step(0.3);
        const QPointF centre = QRectF(combined->geometry()).center();
        EXPECT_NEAR(centre.x() / vf->width(), fx, 1.5 / vf->width());
        EXPECT_NEAR(centre.y() / vf->height(), fy, 1.5 / vf->height());
        // The stored centre against the view's whole pixels: within a pixel.
        const auto stored = CameraPresenter::cameraPoint(presenter->crosshairCenter(CrosshairType::combined),
                                                         vf->width(), vf->height());
        EXPECT_NEAR(stored.x, focus.x, 1.0 / vf->height());
        EXPECT_NEAR(stored.y, focus.y, 1.0 / vf->width());
        expectPoint(device()->focusPointOfInterest(), focus);
        EXPECT_TRUE(presenter->combinedCrosshairLocked()) << "a resize is no move";
        EXPECT_EQ(device()->focusMode(), FocusMode::locked);
    }
}

TEST_F(CrosshairsScreenTest, ClickPlacesLongPressLocksRightClickSplitsAndDragMerges)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *vf = screen_->viewfinderView();
    auto *combined = view(CrosshairType::combined);
    auto presenter = screen_->cameraPresenter();

    const QPoint tap(100, 200);
    QTest::mouseClick(vf, Qt::LeftButton, {}, tap);
    step(0.5);
    EXPECT_TRUE(combined->isVisible());
    EXPECT_EQ(combined->geometry().center(), tap) << "the crosshair is centred on the click";
    expectPoint(device()->focusPointOfInterest(), cameraPoint(tap));
    expectPoint(device()->exposurePointOfInterest(), cameraPoint(tap));
    EXPECT_EQ(device()->focusMode(), FocusMode::continuousAutoFocus);

    // Long press: locked, tinted, and the device holds when the scene changes.
    longPress(combined);
    EXPECT_TRUE(presenter->combinedCrosshairLocked());
    EXPECT_TRUE(combined->locked());
    EXPECT_EQ(combined->tint(), combined->lockColor());
    EXPECT_NE(combined->tint(), QColor(Qt::white));
    EXPECT_EQ(device()->focusMode(), FocusMode::locked);
    EXPECT_EQ(device()->exposureMode(), ExposureMode::locked);
    const float lens = device()->lensPosition();
    const auto duration = device()->exposureDuration();
    const float iso = device()->iso();
    auto scene = backend_->scene();
    scene.brightness = 0.3;
    backend_->setScene(scene);
    step(2);
    EXPECT_EQ(device()->lensPosition(), lens);
    EXPECT_EQ(device()->exposureDuration(), duration);
    EXPECT_EQ(device()->iso(), iso);
    EXPECT_TRUE(combined->isVisible()) << "a locked crosshair does not hide itself";

    // A right click stands in for two fingers: focus and exposure part, each with
    // its own point on the device.
    QTest::mouseClick(vf, Qt::RightButton, {}, QPoint(250, 450));
    step(0.6);
    auto *focus = view(CrosshairType::focus), *exposure = view(CrosshairType::exposure);
    EXPECT_FALSE(presenter->crosshairsCombined());
    EXPECT_TRUE(focus->isVisible() && exposure->isVisible());
    EXPECT_FALSE(combined->isVisible());
    expectPoint(device()->focusPointOfInterest(), cameraPoint(focus->geometry().center()));
    expectPoint(device()->exposurePointOfInterest(), cameraPoint(exposure->geometry().center()));
    EXPECT_GT(std::abs(device()->focusPointOfInterest().x - device()->exposurePointOfInterest().x) +
                  std::abs(device()->focusPointOfInterest().y - device()->exposurePointOfInterest().y),
              0.05);

    // A long press on the exposure crosshair locks exposure alone.
    longPress(exposure);
    EXPECT_EQ(device()->exposureMode(), ExposureMode::locked);
    EXPECT_NE(device()->focusMode(), FocusMode::locked);

    // A cancelled long press on the focus crosshair leaves its lock as it was.
    longPress(focus, false);
    focus->cancelGestures();
    step(0.5);
    EXPECT_FALSE(presenter->focusCrosshairLocked());
    EXPECT_NE(device()->focusMode(), FocusMode::locked);
    QTest::mouseRelease(focus, Qt::LeftButton, {}, QPoint(42, 42));

    // Dragging the exposure crosshair onto the focus one merges them there.
    const QPoint target = vf->mapFromGlobal(focus->mapToGlobal(QPoint(42, 42)));
    const QPoint start = exposure->mapTo(vf, QPoint(42, 42));
    QTest::mousePress(exposure, Qt::LeftButton, {}, QPoint(42, 42));
    for (int i = 1; i <= 10; ++i) {
        const QPoint at = start + (target - start) * i / 10;
        QMouseEvent move(QEvent::MouseMove, exposure->mapFrom(vf, at), vf->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(exposure, &move);
    }
    EXPECT_FALSE(presenter->exposureCrosshairLocked()) << "a drag unlocks";
    QTest::mouseRelease(exposure, Qt::LeftButton, {}, exposure->mapFrom(vf, target));
    step(0.6);
    EXPECT_TRUE(presenter->crosshairsCombined());
    EXPECT_TRUE(combined->isVisible());
    EXPECT_FALSE(focus->isVisible() || exposure->isVisible());
    expectPoint(device()->focusPointOfInterest(), device()->exposurePointOfInterest());
    // The combined crosshair was locked before the split; moved to the merge it
    // adjusts continuously, and neither its flag nor its tint says otherwise.
    EXPECT_FALSE(presenter->combinedCrosshairLocked());
    EXPECT_EQ(combined->tint(), QColor(Qt::white));
    EXPECT_EQ(device()->focusMode(), FocusMode::continuousAutoFocus);
}

// The view alone: hidden until placed, the automatic hiding (not while locked or
// kept), a tint that ends in the accent of the theme it was built under, a pulse
// whose follow-up runs only when it ran to its end, and a move that reports its
// start once and its end twice.
TEST(CrosshairsViewTest, HidingTintPulseAndMoves)
{
    auto frames = std::make_shared<platform::ui::ManualFrameClock>(1.0);
    platform::ui::setFrameClock(frames);
    struct Recorder : CrosshairsDelegate {
        std::vector<CrosshairPoint> moves;
        std::vector<std::string> gestures;
        void crosshairMoved(CrosshairType, CrosshairPoint c) override { moves.push_back(c); }
        void crosshairLongPressed(CrosshairType, GestureState s) override
        {
            gestures.push_back("long " + std::to_string(int(s)));
        }
        void crosshairDoubleTapped(CrosshairType) override { gestures.push_back("double"); }
        void crosshairDragged(CrosshairType, GestureState s, CrosshairPoint) override
        {
            gestures.push_back("drag " + std::to_string(int(s)));
        }
    } recorder;
    QWidget parent;
    parent.resize(400, 800);
    auto &themes = AppThemeManager::shared();
    const ColorTheme &before = themes.colorTheme();
    auto *crosshair = new CrosshairsView(CrosshairType::focus, &parent);
    const QColor accent = qColor(before.accentColor);
    crosshair->setDelegate(&recorder);
    parent.show();
    EXPECT_TRUE(crosshair->isHidden());
    EXPECT_EQ(crosshair->alpha(), 0);

    crosshair->setCenter({100, 100});
    EXPECT_TRUE(crosshair->isVisible());
    frames->runFor(1.4);
    EXPECT_TRUE(crosshair->isVisible());
    frames->runFor(0.6);
    EXPECT_TRUE(crosshair->isHidden()) << "hidden 1.5 s after the move and a 0.4 s fade";

    crosshair->setLocked(true);
    crosshair->setCenter({120, 100});
    frames->runFor(3);
    EXPECT_TRUE(crosshair->isVisible()) << "a locked crosshair stays";
    EXPECT_EQ(crosshair->tint(), accent);
    bool called = false;
    crosshair->animateTint(true, [&](bool) { called = true; });
    frames->runFor(0.3);
    EXPECT_FALSE(called) << "the colour it shows already: no animation, no completion";

    crosshair->setLocked(false);
    crosshair->setKeepOnScreen(true);
    crosshair->setCenter({140, 100});
    EXPECT_FALSE(crosshair->hidePending());
    frames->runFor(3);
    EXPECT_TRUE(crosshair->isVisible()) << "kept on screen";
    EXPECT_EQ(crosshair->tint(), QColor(Qt::white));

    int followUps = 0;
    crosshair->pulse([&] { ++followUps; });
    frames->runFor(0.2);
    EXPECT_NEAR(crosshair->borderScale(), 1.2, 0.05);
    frames->runFor(0.3);
    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(crosshair->borderScale(), 1);
    crosshair->pulse([&] { ++followUps; });
    frames->runFor(0.1);
    crosshair->setLifted(true);  // interrupts the pulse
    frames->runFor(0.5);
    EXPECT_EQ(followUps, 1);

    recorder.moves.clear();
    crosshair->setLocked(true);
    crosshair->animateMove({10, 20}, {200, 300}, false);
    EXPECT_FALSE(crosshair->locked());
    EXPECT_EQ(crosshair->borderScale(), 1);
    frames->runFor(0.5);
    EXPECT_EQ(recorder.moves, (std::vector<CrosshairPoint>{{10, 20}, {200, 300}, {200, 300}}));
    EXPECT_TRUE(crosshair->isHidden());

    // Gestures: a press held is a long press; a press that moves first, a drag; a
    // double click; a long press ended by hiding the view is cancelled.
    crosshair->setCenter({200, 300});
    QTest::mousePress(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    frames->runFor(0.6);
    QTest::mouseRelease(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    QTest::mousePress(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    QTest::mouseMove(crosshair, QPoint(60, 42));
    QTest::mouseRelease(crosshair, Qt::LeftButton, {}, QPoint(60, 42));
    QTest::mouseDClick(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    QTest::mousePress(crosshair, Qt::LeftButton, {}, QPoint(42, 42));
    frames->runFor(0.6);
    crosshair->hide();
    EXPECT_EQ(recorder.gestures, (std::vector<std::string>{"long 0", "long 2", "drag 0", "drag 1", "drag 2", "double",
                                                           "long 0", "long 3"}));
    delete crosshair;
    platform::ui::setFrameClock(nullptr);
}

}  // namespace
}  // namespace app_test
