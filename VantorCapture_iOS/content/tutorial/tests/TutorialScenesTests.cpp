// The tutorial's scenes on the virtual clock: what each one does to its photo, its
// fingers and reticles and the camera screen's controls, when it finishes, and what
// stopping it leaves behind.
#include "TutorialTestSupport.h"

#include <App/Tutorial/TutorialScenes.h>

#include <QTest>

namespace {

using namespace tutorial_test;

// Stands in for the controller: it only records. A replay request stores the scene's index and
// does not start the scene again, so a test that wants a second run calls play itself.
struct SceneDelegate final : app::TutorialSceneViewDelegate {
    void replayScene(int index) override { replays.push_back(index); }
    void sceneDidFinish() override { ++finishes; }
    std::vector<int> replays;
    int finishes = 0;
};

class ScenesTest : public TutorialFixture {
protected:
    template <typename Scene>
    std::unique_ptr<Scene> make(int index, bool withFrame = true)
    {
        // The scene keeps pointers to delegate_ and page_. It is a local of the test body, so it
        // is gone before these fixture members are destroyed.
        auto scene = std::make_unique<Scene>(index, &delegate_, &page_);
        scene->setGeometry(0, 0, 300, 600);
        // Without a frame the scene must choose its own points. Tests pass false to reach that
        // path.
        if (withFrame)
            scene->setViewfinderFrame(QRectF(0, 100, 300, 400));
        // The replay view gets the same rectangle as the viewfinder. Expected points below come
        // from it: x is a fraction of 300, y is 100 plus a fraction of 400.
        scene->replayView()->setGeometry(QRect(0, 100, 300, 400));
        return scene;
    }
    QWidget page_;
    SceneDelegate delegate_;
    // Must stay declared before imageView_, which is built from it; members are initialised in
    // declaration order.
    app::TutorialPhoto photo_ = makePhoto();
    app::TutorialImageView imageView_{photo_};
};

TEST_F(ScenesTest, ResetToAutoDrivesTheControlsInOrderAndFinishes)
{
    // Has to come before play: without a registered toolbar and scroller this scene does not
    // start.
    registerExternalViews();
    auto scene = make<app::TutorialSceneResetAuto>(3);
    scene->play(photo_, &imageView_);
    EXPECT_TRUE(scene->hasStarted());
    EXPECT_EQ(scene->crosshairs().alpha(), 1);
    EXPECT_EQ(scene->touch()->position(), QPointF(150 + 95, 300));
    // The control's animation takes the first second, then the dial jumps to -2 and waits 1 s. Its
    // run to -1 therefore lasts from 2 s to 3 s, and at 2.5 s it stands near -1.5.
    run(2.5);
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"animateControl shutterSpeed 1", "demo -2 0 0", "demo -1 1 1"}));
    EXPECT_GT(scroller_->ticks, -2);  // half way through its second run, after a delay of 1 s
    EXPECT_LT(scroller_->ticks, -1);
    run(1.0);
    EXPECT_EQ(scroller_->ticks, -1);
    EXPECT_LT(*scene->exposureFilter(0).lastValue(), -0.99);
    run(6);
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"animateControl shutterSpeed 1", "demo -2 0 0", "demo -1 1 1",
                                                      "reset shutterSpeed"}));
    EXPECT_EQ(scene->exposureFilter(0).lastValue(), 0);  // the double tap brought the photo back
    EXPECT_EQ(delegate_.finishes, 1);
    EXPECT_FALSE(scene->replayView()->isHidden());
    EXPECT_EQ(scene->replayView()->alpha(), 1);
    EXPECT_EQ(scene->crosshairs().alpha(), 0);

    // Leaving the page: the exposure control reset, the scroller back to its middle.
    calls_->list.clear();
    // The shutter speed is missing from the calls expected here because the double tap has already
    // reset it. Only the exposure is left to return.
    scene->stop();
    run(0.1);
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"removeAnimations", "cancelDemo", "demo 0 0 0", "reset exposure"}));
    EXPECT_EQ(scroller_->ticks, 0);
    EXPECT_TRUE(scene->replayView()->isHidden());
    EXPECT_TRUE(scene->isCancelled());
}

TEST_F(ScenesTest, ResetToAutoLeftBeforeItsDoubleTapReturnsTheShutterSpeedToo)
{
    registerExternalViews();
    auto scene = make<app::TutorialSceneResetAuto>(3);
    scene->play(photo_, &imageView_);
    // At 2 s the dial is at the end of its delay and the double tap has not come, so stopping now
    // owes both resets.
    run(2.0);
    calls_->list.clear();
    scene->stop();
    EXPECT_TRUE(scene->isCancelled());
    // Runs on well after the stop, so that a step left in the timeline would show up as an extra
    // call or a finish.
    run(3);
    // The dial's move back sets the control it shows, as a finger would: the resets come
    // after it, or they are undone.
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"removeAnimations", "cancelDemo", "demo 0 0 0",
                                                      "reset shutterSpeed", "reset exposure"}));
    EXPECT_EQ(scroller_->ticks, 0);
    EXPECT_EQ(delegate_.finishes, 0);
    EXPECT_TRUE(imageView_.showsPhoto());
}

TEST_F(ScenesTest, ShutterSceneDemonstratesAndResetsTheShutterSpeed)
{
    registerExternalViews();
    auto scene = make<app::TutorialSceneShutter>(2);
    scene->play(photo_, &imageView_);
    // After the first second the demos' delays and durations add up to 1 + 1.75 + 1.75 = 4.5 s,
    // about 5.5 s in all. The remaining time covers the reset and the finish.
    run(8);
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"animateControl shutterSpeed 1", "demo -2 0 0", "demo -1 1 0",
                                                      "demo -3 1 0.75", "demo -2 1 0.75", "reset shutterSpeed"}));
    // The dial rests on the last demo's target. The reset call is only recorded by the toolbar and
    // does not move the scroller.
    EXPECT_EQ(scroller_->ticks, -2);
    EXPECT_EQ(delegate_.finishes, 1);
    EXPECT_EQ(scene->exposureFilter().lastValue(), 0);
}

TEST_F(ScenesTest, LeavingTheShutterPageResetsItAndLeavesTheScrollerWhereItIs)
{
    registerExternalViews();
    auto scene = make<app::TutorialSceneShutter>(2);
    scene->play(photo_, &imageView_);
    run(2.5);
    // Read before the stop and compared exactly afterwards. Unlike the reset-to-auto scene, this
    // one sends no "demo 0 0 0" on leaving.
    const double ticks = scroller_->ticks;
    calls_->list.clear();
    scene->stop();
    run(3);
    EXPECT_EQ(calls_->list, (std::vector<std::string>{"removeAnimations", "cancelDemo", "reset shutterSpeed"}));
    EXPECT_EQ(scroller_->ticks, ticks);
    EXPECT_EQ(delegate_.finishes, 0);
    EXPECT_TRUE(imageView_.showsPhoto());
}

TEST_F(ScenesTest, ControlScenesDoNothingWithoutTheScreensViews)
{
    auto shutter = make<app::TutorialSceneShutter>(2);
    auto reset = make<app::TutorialSceneResetAuto>(3);
    shutter->play(photo_, &imageView_);
    reset->play(photo_, &imageView_);
    // Longer than either scene's whole run, so a late start would be noticed too.
    run(12);
    EXPECT_FALSE(shutter->hasStarted());
    EXPECT_FALSE(reset->hasStarted());
    EXPECT_EQ(delegate_.finishes, 0);
    EXPECT_TRUE(shutter->replayView()->isHidden());
    EXPECT_TRUE(reset->replayView()->isHidden());
    EXPECT_TRUE(imageView_.showsPhoto());
}

TEST_F(ScenesTest, FocusExposureDragsReticleAndFingerAndFinishes)
{
    auto scene = make<app::TutorialSceneFocusExposure>(0);
    scene->play(photo_, &imageView_);
    // The finger begins 100 points below the viewfinder's middle, (150, 300), and reaches that
    // middle within the first second.
    EXPECT_EQ(scene->touchView()->position(), QPointF(150, 400));
    run(1.0);
    EXPECT_NEAR(scene->touchView()->position().y(), 300, 0.5);
    run(1.25);  // t = 2.25: the end of the first leg, at (0.18 w, y + 0.45 h)
    // With the test's frame the first leg ends at x = 0.18 * 300 = 54 and y = 100 + 0.45 * 400 =
    // 280.
    EXPECT_NEAR(scene->touchView()->position().x(), 0.18 * 300, 1.0);
    EXPECT_NEAR(scene->touchView()->position().y(), 100 + 0.45 * 400, 1.0);
    EXPECT_NEAR(scene->crosshairs().center().x(), scene->touchView()->position().x(), 1);
    EXPECT_NEAR(scene->crosshairs().center().y(), scene->touchView()->position().y(), 1);
    EXPECT_NEAR(*scene->exposureFilter(0).lastValue(), 2, 0.01);
    run(3.0);
    EXPECT_EQ(delegate_.finishes, 1);
    // Each leg has its own exposure filter. Their end values are 2, -1 and 0, so the last leg
    // returns the photo to its normal brightness.
    EXPECT_EQ(scene->exposureFilter(1).lastValue(), -1);
    EXPECT_EQ(scene->exposureFilter(2).lastValue(), 0);
    EXPECT_EQ(scene->touchView()->position(), QPointF(150, 300));
    EXPECT_FALSE(scene->replayView()->isHidden());

    // The replay asks the controller, which plays the whole timeline again.
    QTest::mouseClick(scene->replayView(), Qt::LeftButton, {}, scene->replayView()->replayButtonRect().center());
    EXPECT_EQ(delegate_.replays, (std::vector<int>{0}));
    EXPECT_TRUE(scene->replayView()->isHidden());
    // The click only hid the replay view and reported index 0. The test now acts as the
    // controller, and the finger must be back at its starting point.
    scene->play(photo_, &imageView_);
    EXPECT_EQ(scene->touchView()->position(), QPointF(150, 400));
    run(5.2);
    EXPECT_EQ(delegate_.finishes, 2);
}

TEST_F(ScenesTest, FocusExposureWithoutAViewfinderFrameEndsAfterThePress)
{
    auto scene = make<app::TutorialSceneFocusExposure>(0, false);
    scene->play(photo_, &imageView_);
    run(8);
    EXPECT_EQ(scene->crosshairs().alpha(), 1);
    EXPECT_EQ(scene->touchView()->position(), QPointF(150, 300));
    // An empty last value means that the filter was never applied, which differs from one that
    // ended on 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(scene->exposureFilter(i).lastValue().has_value());
    EXPECT_EQ(delegate_.finishes, 0);
    EXPECT_TRUE(scene->replayView()->isHidden());
}

TEST_F(ScenesTest, StoppingFocusExposureEndsItsTimeline)
{
    auto scene = make<app::TutorialSceneFocusExposure>(0);
    scene->play(photo_, &imageView_);
    // Still inside the first leg, which ends at 2.25 s, so finger, reticle and exposure are all
    // moving when the scene is stopped.
    run(2.0);
    scene->stop();
    EXPECT_TRUE(scene->isCancelled());
    EXPECT_TRUE(imageView_.showsPhoto());
    const QPointF at = scene->touchView()->position();
    run(6);
    EXPECT_EQ(scene->touchView()->position(), at);
    EXPECT_EQ(scene->touchView()->alpha(), 0);
    EXPECT_EQ(delegate_.finishes, 0);
    EXPECT_TRUE(imageView_.showsPhoto());
}

TEST_F(ScenesTest, DualReticuleSeparatesTheReticlesAndUnblurs)
{
    for (bool withFrame : {true, false}) {
        SCOPED_TRACE(withFrame);
        // The delegate belongs to the fixture and outlives each pass. Without this the second pass
        // would count 2 finishes.
        delegate_.finishes = 0;
        auto scene = make<app::TutorialSceneDualReticule>(1, withFrame);
        scene->play(photo_, &imageView_);
        // The blur is applied by play itself, before any frame has run, so the sharp photo is not
        // seen first.
        EXPECT_EQ(scene->blurFilter(0).lastValue(), 20);
        EXPECT_FALSE(imageView_.showsPhoto());
        run(12);
        EXPECT_EQ(delegate_.finishes, 1);
        EXPECT_EQ(scene->blurFilter(1).lastValue(), 0);
        EXPECT_NEAR(*scene->exposureFilter().lastValue(), 1.6, 1e-9);
        const QPointF focus = scene->focusCrosshair().center(), exposure = scene->exposureCrosshair().center();
        if (withFrame) {
            // With the frame the focus reticle ends at (135, 280) and the exposure reticle at
            // (225, 380).
            EXPECT_NEAR(focus.x(), 0.45 * 300, 1);
            EXPECT_NEAR(focus.y(), 100 + 0.45 * 400, 1);
            EXPECT_NEAR(exposure.x(), 0.75 * 300, 1);
            EXPECT_NEAR(exposure.y(), 100 + 0.7 * 400, 1);
        } else {
            // Without a frame the reticles stay a third and two thirds across the 300-point width,
            // at 100 and 200.
            EXPECT_NEAR(focus.x(), 100, 1);  // where the touches met them
            EXPECT_NEAR(exposure.x(), 200, 1);
        }
        EXPECT_NEAR(scene->focusCrosshair().alpha(), 0, 1e-6);
        EXPECT_GE(scene->focusTouch()->hapticImpacts(), 2);
        // A blur of radius 0 still leaves a filter result in the view, not the photo itself.
        // Stopping restores the photo, which the next pass needs because it shares imageView_.
        scene->stop();
        EXPECT_TRUE(imageView_.showsPhoto());
    }
}

}  // namespace
