#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/CaptureBar/CaptureButton.h>
#include <App/CaptureBar/TimedShotTimer.h>

#include <Platform/UI/FrameClock.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <numbers>

namespace app {
namespace {

class TimedShotTimerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::setFrameClock(frames_); }
    void TearDown() override { platform::ui::setFrameClock(nullptr); }
    std::shared_ptr<platform::ui::ManualFrameClock> frames_ = std::make_shared<platform::ui::ManualFrameClock>(10.0);
};

// The ring empties over its delay: nothing before time has passed, nearly all of it
// just after, a sliver at the end; then it reports true once, later, and leaves.
TEST_F(TimedShotTimerTest, EmptiesOverTheDelayThenFinishes)
{
    QWidget shutter;
    shutter.resize(78, 78);
    std::vector<bool> reports;
    QPointer<TimedShotTimer> ring =
        new TimedShotTimer(Qt::red, [&](bool done) { reports.push_back(done); }, QRect(0, 0, 78, 78), 37, 3.0, &shutter);
    ASSERT_TRUE(ring->animationRunning());
    frames_->advance(0);
    EXPECT_EQ(ring->remainingSweep(), 0) << "the first frame draws nothing";
    frames_->advance(0.3);
    EXPECT_NEAR(ring->remainingSweep(), 2 * std::numbers::pi * 0.9, 1e-9);
    frames_->advance(2.6);
    EXPECT_NEAR(ring->remainingSweep(), 2 * std::numbers::pi * (0.1 / 3), 1e-9) << "a sliver near the top";
    frames_->advance(0.1);
    EXPECT_FALSE(ring->animationRunning());
    EXPECT_TRUE(reports.empty()) << "true comes on a later pass";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(ring.isNull());
    frames_->runFor(1);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(TimedShotTimerTest, ARingPastItsDelayAtTheNextFrameFinishesAtOnce)
{
    QWidget shutter;
    std::vector<bool> reports;
    auto *ring = new TimedShotTimer(Qt::red, [&](bool done) { reports.push_back(done); }, QRect(0, 0, 78, 78), 37, 1.0, &shutter);
    frames_->advance(0);
    frames_->advance(5);
    EXPECT_FALSE(ring->animationRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, std::vector<bool>{true});
}

// The bar's ring: a second request cancels the running one (false at once, never
// true) and starts none; a third starts a new one.
TEST_F(TimedShotTimerTest, TheBarsSecondRequestCancels)
{
    BottomCaptureBarView bar(true);
    bar.resize(390, 150);
    bar.showTimedShotTimer(3);
    auto *ring = bar.timedShotTimer();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->parentWidget(), bar.captureButton());
    EXPECT_EQ(ring->geometry(), bar.captureButton()->rect());
    frames_->advance(0);
    frames_->advance(1);
    EXPECT_GT(ring->remainingSweep(), 0);
    bar.showTimedShotTimer(3);
    EXPECT_EQ(bar.timedShotTimer(), nullptr);
    frames_->runFor(4);
    QCoreApplication::processEvents();
    bar.showTimedShotTimer(3);
    EXPECT_NE(bar.timedShotTimer(), nullptr);
    bar.removeTimedShotTimer();
    EXPECT_EQ(bar.timedShotTimer(), nullptr);
}

}  // namespace
}  // namespace app
