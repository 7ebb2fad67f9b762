// The swipe-down's fade and endings.
#include <App/PreviewShared/InteractiveDismiss.h>

#include <gtest/gtest.h>

namespace {

using namespace app::InteractiveDismiss;

TEST(InteractiveDismiss, FadeFollowsTheDrag)
{
    const std::tuple<double, double, double> rows[] = {
        {-200, 667, 1}, {0, 667, 1}, {166.75, 667, 0.55}, {333.5, 667, 0.1}, {600, 667, 0.1},
    };
    for (const auto &[t, h, f] : rows)
        EXPECT_NEAR(fade(t, h), f, 1e-12) << t;
}

TEST(InteractiveDismiss, Endings)
{
    struct Row {
        double translation, velocity, height;
        bool completed;
        double duration, fade;
    };
    const double h = 844, mid = 422, t = 844.0 * 50 / 667;
    const Row rows[] = {
        {t, 500, h, false, 500 * 0.00007 + 0.2, 1},        // exactly the threshold snaps back
        {t + 1, 10000, h, true, (mid + h - (mid + t + 1)) / 10000, 0},  // one point more completes
        {t + 1, 0, h, true, 0.45, 0},                      // no velocity: the longest fly-off
        {t + 1, 100, h, true, 0.45, 0},                    // slow: at most 0.45 s
        {t + 1, -3000, h, true, (mid + h - (mid + t + 1)) / 3000, 0},
        {10, 1000, h, false, 0.27, 1},                     // a snap-back at 1000 points a second
        {50, 1000, 667, false, 0.27, 1},                   // 50 points on a 667-point screen: still back
    };
    for (const auto &r : rows) {
        const auto e = finish(r.translation, r.velocity, r.height, mid + r.translation, mid, mid);
        EXPECT_EQ(e.completed, r.completed) << r.translation;
        EXPECT_NEAR(e.duration, r.duration, 1e-9) << r.translation << " " << r.velocity;
        EXPECT_EQ(e.targetFade, r.fade);
        EXPECT_EQ(e.targetCenterY, r.completed ? mid + r.height : mid);
    }
    // Released at the end point already, without velocity: 0 / 0 is no number; still 0.45 s.
    EXPECT_EQ(finish(t + 1, 0, h, mid + h, mid, mid).duration, 0.45);
}

}  // namespace
