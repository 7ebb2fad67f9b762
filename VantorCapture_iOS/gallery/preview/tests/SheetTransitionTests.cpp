// The sheet's slide on a manual frame clock: it runs 0.3 s to its target, a pan
// released below 2.5 % goes back (its completion says so), a button press reverses
// it mid-way, a cancelled pan snaps back; the pan's progress stays finite.

#include <App/Preview/SheetTransition.h>

#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app {
namespace {

struct SlideClock {
    std::shared_ptr<platform::ui::ManualFrameClock> clock = std::make_shared<platform::ui::ManualFrameClock>();
    SlideClock() { platform::ui::setFrameClock(clock); }
    ~SlideClock() { platform::ui::setFrameClock(nullptr); }
};

struct Recorded {
    double image = -1, sheet = -1, overlay = -1;
    std::vector<bool> completions;
    SheetTransition::Steps steps()
    {
        return {[this](double p) { image = p; }, [this](double p) { sheet = p; }, [this](double p) { overlay = p; }};
    }
    SheetTransition::Completion completion()
    {
        return [this](bool reached) { completions.push_back(reached); };
    }
};

TEST(SheetSlide, RunsToItsTargetInAThirdOfASecond)
{
    SlideClock frames;
    SheetTransition slide;
    Recorded r;
    slide.start(true, r.steps(), r.completion());
    EXPECT_EQ(r.image, 0);
    frames.clock->runFor(0.15);
    EXPECT_GT(r.sheet, 0.2);
    EXPECT_LT(r.sheet, 0.8);
    EXPECT_EQ(r.image, r.sheet);
    EXPECT_EQ(r.overlay, r.sheet);
    EXPECT_TRUE(r.completions.empty());
    frames.clock->runFor(0.2);
    ASSERT_EQ(r.completions, std::vector<bool>{true});
    EXPECT_EQ(r.sheet, 1);
    EXPECT_FALSE(slide.exists());
}

TEST(SheetSlide, APanReleasedBelowTheThresholdGoesBackAndOneAboveRunsOn)
{
    const struct {
        double releasedAt;
        bool reached;
    } cases[] = {{0.02, false}, {0.0249, false}, {0.025, true}, {0.4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.releasedAt);
        SlideClock frames;
        SheetTransition slide;
        Recorded r;
        slide.pause(true, r.steps(), r.completion());
        slide.setFraction(c.releasedAt);
        EXPECT_DOUBLE_EQ(r.sheet, c.releasedAt);
        EXPECT_EQ(slide.finish(c.releasedAt), c.reached);
        frames.clock->runFor(0.4);
        ASSERT_EQ(r.completions, std::vector<bool>{c.reached});
        EXPECT_EQ(r.sheet, c.reached ? 1.0 : 0.0);
    }
}

TEST(SheetSlide, AButtonReversesASlideAndACancelledPanSnapsBack)
{
    SlideClock frames;
    {
        SheetTransition slide;
        Recorded r;
        slide.start(true, r.steps(), r.completion());
        frames.clock->runFor(0.1);
        const double at = r.sheet;
        slide.start(true, r.steps(), r.completion());  // pressed again: reverses
        EXPECT_TRUE(slide.isReversed());
        frames.clock->runFor(0.05);
        EXPECT_LT(r.sheet, at);
        frames.clock->runFor(0.4);
        EXPECT_EQ(r.completions, std::vector<bool>{false});
        EXPECT_EQ(r.sheet, 0);
    }
    {
        SheetTransition slide;
        Recorded r;
        slide.pause(false, r.steps(), r.completion());
        slide.setFraction(0.6);
        slide.cancel();
        frames.clock->runFor(0.4);
        EXPECT_EQ(r.completions, std::vector<bool>{false});
        EXPECT_EQ(r.sheet, 0);
    }
}

TEST(SheetSlide, PanProgressStaysFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        bool closing;
        double translation, overlap, sheetHeight, interrupted, expected;
    } cases[] = {
        {false, -100, 200, 400, 0, 0.5},   // opening: upwards counts
        {true, 100, 200, 400, 0, 0.5},     // closing: downwards counts
        {false, 100, 200, 400, 0, 0.0},    // the wrong way: held at 0
        {false, -50, 200, 400, 0.25, 0.5}, // from where it was held
        {false, -100, 0, 400, 0, 0.25},    // no overlap: against the sheet's height
        {false, -100, -30, 400, 0, 0.25},  // an image above the sheet
        {false, -100, nan, 400, 0, 0.25},
        {false, -1000, 200, 400, 0, 1.0},
        {false, nan, 200, 400, 0, 0.0},
        {false, -100, 0, 0, 0, 1.0},       // nothing to measure against: at most one point
        {false, -inf, 200, 400, 0, 0.0},
    };
    for (const auto &c : cases) {
        const double p = SheetTransition::panProgress(c.closing, c.translation, c.overlap, c.sheetHeight, c.interrupted);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_DOUBLE_EQ(p, c.expected) << c.translation << " over " << c.overlap;
    }
}

}  // namespace
}  // namespace app
