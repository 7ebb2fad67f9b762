// Animations on a manual frame clock: easing ends, springs, delays, repeats, keys
// and the single completion of every run.

#include <Platform/UI/Animation.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ui = platform::ui;

namespace {

// Every test gets its own runner and a clock that starts at 100, so elapsed time has to be worked
// out from the run's start. TearDown expects no run to be left, so a test must finish or cancel
// whatever it starts.
class AnimationTest : public ::testing::Test {
protected:
    // Has to come before the first start, since a run takes the clock installed at that moment.
    void SetUp() override { ui::setFrameClock(clock_); }
    void TearDown() override
    {
        EXPECT_EQ(runner_.runningCount(), 0u);
        ui::setFrameClock(nullptr);
    }
    std::shared_ptr<ui::ManualFrameClock> clock_ = std::make_shared<ui::ManualFrameClock>(100.0);
    ui::AnimationRunner runner_;
};

TEST(Easing, EveryCurveStartsAtZeroAndEndsAtOne)
{
    const ui::Easing easings[] = {ui::Curve::linear, ui::Curve::easeIn, ui::Curve::easeOut, ui::Curve::easeInOut,
                                  ui::Spring{1.0, 0.0}, ui::Spring{1.0, 0.8}, ui::Spring{0.5, 0.3}};
    for (const auto &e : easings) {
        // Exact comparison works here because ease returns the constants 0 and 1 at and beyond the
        // ends, without evaluating a formula.
        EXPECT_EQ(ui::ease(e, 0, 0.4), 0);
        EXPECT_EQ(ui::ease(e, 0.4, 0.4), 1);
        EXPECT_EQ(ui::ease(e, 1.0, 0.4), 1);
        EXPECT_EQ(ui::ease(e, 0.1, 0), 1);  // no duration: at the end at once
    }
    EXPECT_DOUBLE_EQ(ui::ease(ui::Curve::linear, 0.1, 0.4), 0.25);
    // The midpoint, t = 0.5, already takes the second half's formula: 1 - 1 / 2 = 0.5.
    EXPECT_DOUBLE_EQ(ui::ease(ui::Curve::easeInOut, 0.2, 0.4), 0.5);
}

TEST(Easing, CriticalSpringSettlesWithoutOvershootAndAnUnderdampedOneOvershoots)
{
    double previous = 0, peak = 0;
    // Samples each millisecond up to 0.399, just short of the duration, where ease would return
    // the constant 1 and hide the formula.
    for (int i = 1; i < 400; ++i) {
        const double v = ui::ease(ui::Spring{1.0, 0.0}, i * 0.001, 0.4);
        EXPECT_GE(v, previous - 1e-12);
        EXPECT_LE(v, 1.0);
        previous = v;
    }
    EXPECT_GT(ui::ease(ui::Spring{1.0, 0.0}, 0.399, 0.4), 0.998);  // settled by the duration
    for (int i = 1; i < 400; ++i)
        peak = std::max(peak, ui::ease(ui::Spring{0.3, 0.0}, i * 0.001, 0.4));
    // With damping 0.3 the first peak comes at about 0.057 seconds and reaches about 1.37, well
    // above the bound.
    EXPECT_GT(peak, 1.05);
    // Initial velocity moves it sooner.
    EXPECT_GT(ui::ease(ui::Spring{1.0, 5.0}, 0.02, 0.4), ui::ease(ui::Spring{1.0, 0.0}, 0.02, 0.4));
}

TEST_F(AnimationTest, RunStepsToOneAndFinishesOnce)
{
    std::vector<double> values;
    std::vector<ui::AnimationEnd> ends;
    ui::AnimationOptions options;
    options.duration = 0.1;
    options.easing = ui::Curve::linear;
    runner_.start(options, [&](double v) { values.push_back(v); }, [&](ui::AnimationEnd e) { ends.push_back(e); });
    ASSERT_EQ(values.size(), 1u);  // 0 at once
    EXPECT_EQ(values[0], 0);
    // Frames fall at 0.025, 0.05, 0.075 and 0.1. With the immediate 0 at index 0, values[2]
    // belongs to 0.05 and is halfway. The run ends at 0.1, and the remaining frames show that
    // nothing more is delivered.
    clock_->runFor(0.2, 0.025);
    ASSERT_EQ(ends, std::vector{ui::AnimationEnd::finished});
    EXPECT_EQ(values.back(), 1);
    EXPECT_NEAR(values[2], 0.5, 1e-9);
    EXPECT_FALSE(clock_->hasObservers());
}

TEST_F(AnimationTest, DelayHoldsTheFirstStepAndCancelInterruptsOnce)
{
    int steps = 0;
    std::vector<ui::AnimationEnd> ends;
    ui::AnimationOptions options;
    options.duration = 0.1;
    options.delay = 0.5;
    const auto id = runner_.start(options, [&](double) { ++steps; }, [&](ui::AnimationEnd e) { ends.push_back(e); });
    // Elapsed time counts from the end of the delay, so it is still about -0.1 here and frame
    // returns before the step.
    clock_->runFor(0.4);
    EXPECT_EQ(steps, 0);
    runner_.cancel(id);
    // The second cancel finds no run under the id and does nothing, so only one end is recorded.
    runner_.cancel(id);
    EXPECT_EQ(ends, std::vector{ui::AnimationEnd::interrupted});
    clock_->runFor(1.0);
    EXPECT_EQ(steps, 0);
}

TEST_F(AnimationTest, SameKeyReplacesTheRunningOne)
{
    std::vector<int> ended;
    ui::AnimationOptions options;
    options.duration = 1;
    runner_.start(options, {}, [&](ui::AnimationEnd e) { ended.push_back(e == ui::AnimationEnd::finished ? 1 : 0); }, "k");
    // The first run's completion is called inside this start, before the new run is stored, which
    // puts its 0 ahead of the 11 that comes when the second run finishes.
    runner_.start(options, {}, [&](ui::AnimationEnd e) { ended.push_back(e == ui::AnimationEnd::finished ? 11 : 10); }, "k");
    EXPECT_TRUE(runner_.isRunning("k"));
    clock_->runFor(1.1);
    EXPECT_EQ(ended, (std::vector{0, 11}));
    EXPECT_FALSE(runner_.isRunning("k"));
}

TEST_F(AnimationTest, AutoreverseComesBackAndForeverNeverFinishes)
{
    double last = -1;
    ui::AnimationOptions options;
    options.duration = 0.1;
    options.easing = ui::Curve::linear;
    options.autoreverses = true;
    options.repeatCount = 2;
    bool finished = false;
    runner_.start(options, [&](double v) { last = v; }, [&](ui::AnimationEnd e) { finished = e == ui::AnimationEnd::finished; });
    // This is the turning point. Rounding may put the frame just before or just after the end of
    // the first pass, and both give a value close to 1, hence the tolerance.
    clock_->advance(0.1);
    EXPECT_NEAR(last, 1, 1e-9);
    // At 0.15 the run is at pass 1, local 0.5; the odd pass is reversed, giving 1 - 0.5.
    clock_->advance(0.05);
    EXPECT_NEAR(last, 0.5, 1e-9);
    // At 0.2 the run is done and is read as the end of pass 1, so the reversed value is 1 - 1 = 0.
    clock_->advance(0.05);
    EXPECT_TRUE(finished);
    EXPECT_NEAR(last, 0, 1e-9);

    options.repeatCount = ui::kRepeatForever;
    const auto id = runner_.start(options, {});
    // About a hundred passes go by, and the infinite count is never reached; the cancel below is
    // what empties the runner for TearDown.
    clock_->runFor(10);
    EXPECT_TRUE(runner_.isRunning(id));
    runner_.cancel(id);
}

TEST_F(AnimationTest, AfterCallsOnceAtItsTimeUnlessCancelled)
{
    int calls = 0;
    runner_.after(0.5, [&] { ++calls; });
    // Elapsed is about -0.01 at this frame and about 0.01 at the next, so the call comes at the
    // first frame past 0.5 and not exactly on it.
    clock_->advance(0.49);
    EXPECT_EQ(calls, 0);
    clock_->advance(0.02);
    EXPECT_EQ(calls, 1);
    clock_->runFor(1);
    EXPECT_EQ(calls, 1);
    // Cancelling still ends the run, but as interrupted, and the wrapper around the block only
    // calls it for finished.
    const auto id = runner_.after(0.5, [&] { ++calls; });
    runner_.cancel(id);
    clock_->runFor(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(AnimationTest, AStepThatCancelsItsOwnRunEndsItOnce)
{
    int ends = 0;
    ui::AnimationRunner::Id id = 0;
    ui::AnimationOptions options;
    options.duration = 1;
    // Without a delay, start would call the step before returning, while id is still 0, and the
    // cancel would miss the run.
    options.delay = 0.01;
    id = runner_.start(options, [&](double) { runner_.cancel(id); }, [&](ui::AnimationEnd) { ++ends; });
    // Shorter than the run's duration of 1, so the single end can only come from the cancel within
    // the step.
    clock_->runFor(0.5);
    EXPECT_EQ(ends, 1);
}

}  // namespace

// The program's clock replaced while an animation runs on it: the animation holds the
// old clock alone, and its end in that clock's own frame releases it safely (the
// sanitizer build reads freed memory if the clock goes inside its timer's signal).
TEST(TimerFrameClock, OutlivesTheFrameInWhichItsLastAnimationEnds)
{
    // The application keeps referring to argc and argv after its constructor, so they are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "PlatformUITests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
    ui::setFrameClock(std::make_shared<ui::TimerFrameClock>());
    // A weak reference observes the clock's lifetime without being an owner that would prolong it.
    std::weak_ptr<ui::FrameClock> old = ui::frameClock();
    bool completed = false;
    {
        ui::AnimationRunner runner;
        ui::AnimationOptions options;
        options.duration = 0.05;
        runner.start(options, [](double) {}, [&](ui::AnimationEnd) { completed = true; });
        // Drops the installed reference, leaving the running animation as the old clock's only
        // owner.
        ui::setFrameClock(std::make_shared<ui::ManualFrameClock>());
        QElapsedTimer waited;
        waited.start();
        // This clock runs in real time, so events are processed until the completion arrives, with
        // a limit of ten seconds to keep a failure from hanging.
        while (!completed && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(completed);
        // One more pass runs the zero-delay call that holds the last reference to the clock;
        // before it, old might not have expired yet.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(old.expired()) << "the replaced clock is released once its frame is over";
    ui::setFrameClock(nullptr);
}
