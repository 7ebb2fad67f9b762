// The bracketing control on the offscreen platform, driven by mouse drags: its
// scale, where a released marker settles, the sides it keeps to, the haptics of a
// drag and the range it reports, also from inside the adjustment panel.

#include <App/ManualControls/BracketingControl.h>
#include <App/ManualControls/ManualDial.h>

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

// Keeps the reports in order of arrival, so a test can check how many came as well as their
// values.
struct RangeRecorder : BracketingControlDelegate {
    std::vector<std::pair<float, float>> ranges;
    void bracketingRangeChanged(float minEV, float maxEV) override { ranges.push_back({minEV, maxEV}); }
};

// 392 points wide: a scale of 320 points between the icons, 10 points a quarter stop
// with 4 stops (-4 at 0, 0 at 160, +4 at 320).
constexpr int kWidth = 392;

// Turns a position along the scale into a point in the view, at the scale's mid-height. The cast
// drops fractions. `scaleX` is not clamped, so 400 gives a point 80 past the right end of the
// 320-point scale.
QPoint at(const BracketingControlView &view, double scaleX)
{
    return QPoint(int(view.scaleRect().left() + scaleX), int(view.scaleRect().center().y()));
}

TEST(BracketingControl, FourStopsMakeAScaleOfThirtyThreeQuarterStops)
{
    BracketingControlView view(4, std::nullopt, std::nullopt, QRect(0, 0, kWidth, 48));
    // Eight stops of four quarters plus the closing tick: 8 * 4 + 1 = 33. A wrong size ends the
    // test here, before index 17 is read.
    ASSERT_EQ(view.tickArray().size(), 33u);
    EXPECT_FLOAT_EQ(view.tickArray().front(), -4.0f);
    // -4 + 17 * 0.25 = 0.25, the first tick right of the centre.
    EXPECT_FLOAT_EQ(view.tickArray()[17], 0.25f);
    EXPECT_FLOAT_EQ(view.tickArray().back(), 4.0f);
    EXPECT_DOUBLE_EQ(view.tickSpacing(), 10.0);
    // No range given: -3 and +3, and the ticks between each marker and 0 are lit.
    EXPECT_FLOAT_EQ(view.currentMinEV(), -3.0f);
    EXPECT_FLOAT_EQ(view.currentMaxEV(), 3.0f);
    // One stop is 40 points, so -3 lies at (-3 + 4) * 40 = 40 and +3 at 7 * 40 = 280.
    EXPECT_DOUBLE_EQ(view.markerPosition(true), 40.0);
    EXPECT_DOUBLE_EQ(view.markerPosition(false), 280.0);
    struct {
        float value;
        bool lit;
    } lit[] = {{-4, false}, {-3.25f, false}, {-3, true}, {-0.25f, true}, {0, false}, {2.75f, true}, {3.25f, false}};
    for (auto l : lit)
        EXPECT_EQ(view.isHighlighted(l.value), l.lit) << l.value;
    // Interpolating would put 1.1 at 5.1 * 40 = 204; the expected answer is 1.0 instead.
    EXPECT_DOUBLE_EQ(view.position(1.1f), 1.0) << "a value off the scale";
}

TEST(BracketingControl, ReleasedMarkersSettleOnTheirSideAndReportTheRange)
{
    // `press`, `moves` and `release` are positions along the scale; `haptics` is the count for the
    // whole drag. In the first case 50 is -2.75 and 85 is -1.875, which gives two haptics and
    // settles on -1.75. In the last, 81 and 83 both round to -2, 85 and 91 to -1.75, so four moves
    // give two.
    struct Case {
        const char *what;
        double press;
        std::vector<double> moves;
        double release;
        float minEV, maxEV;
        int haptics;
    } cases[] = {
        {"left marker half-way between -2 and -1.75: the higher", 10, {50, 85}, 85, -1.75f, 3.0f, 2},
        {"left marker past the centre stops at -0.25", 10, {100, 250}, 250, -0.25f, 3.0f, 2},
        {"a drag begun on the left half keeps the left marker", 150, {300}, 300, -0.25f, 3.0f, 1},
        {"right marker half-way between 1.75 and 2", 310, {235}, 235, -3.0f, 2.0f, 1},
        {"right marker dragged past the centre stops at +0.25", 310, {20}, 20, -3.0f, 0.25f, 1},
        {"right marker to the end", 310, {400}, 400, -3.0f, 4.0f, 1},
        {"steps within one quarter stop give one haptic", 10, {81, 83, 85, 91}, 91, -1.75f, 3.0f, 2},
    };
    for (const auto &c : cases) {
        // A new view for each case puts the markers back at -3 and +3 and starts the haptic count
        // afresh.
        BracketingControlView view(4, std::nullopt, std::nullopt, QRect(0, 0, kWidth, 48));
        RangeRecorder recorder;
        view.setDelegate(&recorder);
        QTest::mousePress(&view, Qt::LeftButton, {}, at(view, c.press));
        for (double x : c.moves)
            QTest::mouseMove(&view, at(view, x));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(view, c.release));
        // One report is expected for the whole gesture, however many moves it had. The assertion
        // also guards the reads of the first element below.
        ASSERT_EQ(recorder.ranges.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(recorder.ranges[0].first, c.minEV) << c.what;
        EXPECT_FLOAT_EQ(recorder.ranges[0].second, c.maxEV) << c.what;
        EXPECT_EQ(view.hapticCount(), c.haptics) << c.what;
        // The marker must sit on the settled tick, not under the finger: released at 85, it moves
        // to (-1.75 + 4) * 40 = 90.
        EXPECT_DOUBLE_EQ(view.markerPosition(true), view.position(c.minEV)) << c.what;
        EXPECT_DOUBLE_EQ(view.markerPosition(false), view.position(c.maxEV)) << c.what;
    }
}

TEST(BracketingControl, TheAdjustmentPanelShowsItWithTheModesRangeAndPassesTheRangeOn)
{
    CaptureAdjustmentView panel;
    panel.resize(kWidth, 48);
    RangeRecorder recorder;
    panel.setBracketingDelegate(&recorder);
    panel.showBracketingControl(adjustmentControl(AdjustmentControlType::Kind::bracketing), 4, -1.0f, 1.5f);
    auto *view = panel.bracketingControl();
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->currentMinEV(), -1.0f);
    EXPECT_FLOAT_EQ(view->currentMaxEV(), 1.5f);
    // A new theme recolours the markers and keeps them where they are.
    view->applyColorTheme(ColorTheme::orange());
    EXPECT_EQ(view->accentColor(), qColor(ColorTheme::orange().accentColor));
    EXPECT_DOUBLE_EQ(view->markerPosition(true), view->position(-1.0f));
    EXPECT_DOUBLE_EQ(view->markerPosition(false), view->position(1.5f));
    // 300 is right of the centre at 160, so the right marker is taken; 250 is -4 + 250 / 40 =
    // 2.25, and the minimum stays at -1.
    QTest::mousePress(view, Qt::LeftButton, {}, at(*view, 300));
    QTest::mouseMove(view, at(*view, 250));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(*view, 250));
    ASSERT_EQ(recorder.ranges.size(), 1u);
    // Exact comparison works here because quarter stops have exact float values.
    EXPECT_EQ(recorder.ranges[0], (std::pair<float, float>{-1.0f, 2.25f}));
    panel.removeCurrentControl();
    EXPECT_EQ(panel.bracketingControl(), nullptr);
}

}  // namespace
}  // namespace app
