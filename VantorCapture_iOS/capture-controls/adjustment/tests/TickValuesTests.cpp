// The tick lists against the values written out by hand (the shutter lists for a
// 1/4 s longest exposure in both frame-rate families, the ISO lists of the device
// ranges that occur), the nearest-tick search with its ties, and the limits of a
// slider.

#include <App/AdjustmentControls/TickValues.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace app {
namespace {

using K = AdjustmentControlType::Kind;
using Floats = std::vector<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TickValues, ShutterListsStepFromTheLongestExposureAndTakeTheFamilysFrameRates)
{
    // The step starts at 1 and doubles after every four ticks: 4 to 8 by 1, 8 to 16 by 2, 16 to 32
    // by 4. Frame rates then take the place of the tick near them, so 32 appears as 30, 64 as 60,
    // 128 as 120, 256 as 240 and 512 as 480.
    const Floats ntsc = {4,    5,    6,    7,    8,    10,   12,   14,   16,   20,   24,   28,   30,   40,   48,
                         56,   60,   80,   96,   112,  120,  160,  192,  224,  240,  320,  384,  448,  480,  640,
                         768,  896,  1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8000};
    // Differs from the other family in three places: 25 stands for 28, 50 for 56 and 100 for 112.
    // Both lists have 45 ticks.
    const Floats pal = {4,    5,    6,    7,    8,    10,   12,   14,   16,   20,   24,   25,   30,   40,   48,
                        50,   60,   80,   96,   100,  120,  160,  192,  224,  240,  320,  384,  448,  480,  640,
                        768,  896,  1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8000};
    EXPECT_EQ(shutterSpeedTickValues(FPSMode::NTSC, TickLimits{4, 8000}), ntsc);
    EXPECT_EQ(shutterSpeedTickValues(FPSMode::PAL, TickLimits{4, 8000}), pal);

    // Frame rates outside the range are left out; the list ends on the shortest exposure.
    EXPECT_EQ(shutterSpeedTickValues(FPSMode::NTSC, TickLimits{30, 100}), (Floats{30, 31, 32, 33, 34, 36, 38, 40, 42,
                                                                                 46, 48, 54, 58, 60, 74, 82, 90, 100}));
    // When both ends are equal the value appears once, not as a start and an end.
    EXPECT_EQ(shutterSpeedTickValues(FPSMode::PAL, TickLimits{60, 60}), (Floats{60}));
    // No device, a reversed range and numbers that are not finite give no ticks.
    EXPECT_TRUE(shutterSpeedTickValues(FPSMode::NTSC, std::nullopt).empty());
    EXPECT_TRUE(shutterSpeedTickValues(FPSMode::NTSC, TickLimits{8000, 4}).empty());
    EXPECT_TRUE(shutterSpeedTickValues(FPSMode::NTSC, TickLimits{kNaN, 8000}).empty());
    EXPECT_TRUE(shutterSpeedTickValues(FPSMode::PAL, TickLimits{4, kInf}).empty());
}

TEST(TickValues, ISOListsRunFromTheMinimumThroughTheStandardValuesToTheMaximum)
{
    // Both ends of the range are ticks even when they are not standard values, as 3072 is not. A
    // narrow range between standard values, such as 101 to 119, still gives its two ends, while
    // the ranges above 16000 and up to 20 give an empty list.
    const struct {
        const char *name;
        std::optional<TickLimits> limits;
        Floats expected;
    } cases[] = {
        {"25…3200", TickLimits{25, 3200},
         {25, 30, 32, 40, 50, 64, 80, 100, 120, 125, 160, 200, 250, 320, 400, 500, 600, 640, 800, 1000, 1250, 1500,
          1600, 1800, 2000, 2500, 3000, 3200}},
        {"32…3072", TickLimits{32, 3072},
         {32, 40, 50, 64, 80, 100, 120, 125, 160, 200, 250, 320, 400, 500, 600, 640, 800, 1000, 1250, 1500, 1600,
          1800, 2000, 2500, 3000, 3072}},
        // No standard value strictly inside: the two ends, in order.
        {"100…120", TickLimits{100, 120}, {100, 120}},
        {"101…119", TickLimits{101, 119}, {101, 119}},
        {"100…100", TickLimits{100, 100}, {100}},
        {"above 16000", TickLimits{16001, 30000}, {}},
        {"at or below 20", TickLimits{10, 20}, {}},
        {"no device", std::nullopt, {}},
        {"reversed", TickLimits{3200, 25}, {}},
        {"not a number", TickLimits{kNaN, 3200}, {}},
    };
    for (const auto &c : cases) {
        // The case name is added to each failure message until the end of this pass of the loop.
        SCOPED_TRACE(c.name);
        const Floats ticks = isoTickValues(c.limits);
        EXPECT_EQ(ticks, c.expected);
        // Since the ticks equal the expected list, this also checks that the values written by
        // hand above are in order.
        EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    }
    EXPECT_EQ(standardISOValues().size(), 36u);
}

// Each stepped list against start + i·step computed in double precision.
TEST(TickValues, SteppedListsReachTheirEndExactly)
{
    // The count is the number of steps plus one, because both ends are ticks: 0 to 1 by 0.025 is
    // 40 steps and 41 ticks, 1800 + 40·200 = 9800, 0 + 100·30 = 3000, and −8 to 8 by 0.2 is 80
    // steps and 81 ticks.
    const struct {
        const char *name;
        AdjustmentControlType type;
        std::optional<DeviceTickLimits> limits;
        float start, step;
        std::size_t count;
    } cases[] = {
        {"focus", adjustmentControl(K::focus), DeviceTickLimits{}, 0, 0.025f, 41},
        {"distortion, no camera", adjustmentControl(K::distortion), std::nullopt, 0, 0.025f, 41},
        {"temperature", adjustmentControl(K::temperature), DeviceTickLimits{}, 1800, 200, 41},
        {"duration", adjustmentControl(K::duration), DeviceTickLimits{}, 0, 30, 101},
        {"bias -8…8", adjustmentControl(K::exposure), DeviceTickLimits{{}, {}, TickLimits{-8, 8}}, -8, 0.2f, 81},
        {"bias -2…2", adjustmentControl(K::exposure), DeviceTickLimits{{}, {}, TickLimits{-2, 2}}, -2, 0.2f, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Floats ticks = tickValues(c.type, c.limits, FPSMode::NTSC);
        // A wrong size has to stop the test here, because back() on an empty list is undefined.
        ASSERT_EQ(ticks.size(), c.count);
        // The reference widens the same float step to double, so the tolerance only has to cover
        // the rounding of the ticks and not the difference between 0.2f and 0.2.
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], double(c.start) + double(i) * double(c.step), 1e-4) << i;
        // The end is compared without tolerance. A list built by adding the step again and again
        // could drift away from this value.
        EXPECT_EQ(ticks.back(), c.start + float(c.count - 1) * c.step);
    }
    // 80 steps of 0.2f round to exactly 16 in float, so the list must end on 8 itself and not just
    // beside it.
    EXPECT_EQ(tickValues(adjustmentControl(K::exposure), DeviceTickLimits{{}, {}, TickLimits{-8, 8}}, FPSMode::NTSC).back(),
              8.0f);
    const Floats interval = durationTickValues();
    // Five ticks in tenths from 0.4 to 0.8 and then the whole numbers from 1 to 61 make 66.
    ASSERT_EQ(interval.size(), 66u);
    EXPECT_EQ(Floats(interval.begin(), interval.begin() + 7), (Floats{0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1, 2}));
    EXPECT_EQ(interval.back(), 61);
    // A list never passes its end, and bad steps give nothing.
    EXPECT_EQ(steppedTickValues(0, 1, 0.3f), (Floats{0, 0.3f, 0.6f, std::fmaf(3, 0.3f, 0)}));
    // A zero step would never reach the end and a NaN step compares false with everything, so both
    // need their own check, as does an end below the start.
    EXPECT_TRUE(steppedTickValues(0, 1, 0).empty());
    EXPECT_TRUE(steppedTickValues(0, 1, kNaN).empty());
    EXPECT_TRUE(steppedTickValues(1, 0, 0.1f).empty());
}

TEST(TickValues, ControlsWithoutACameraOrALimitHaveTheirFallbackLists)
{
    const DeviceTickLimits none;  // a camera without a device
    // An absent outer optional means no camera and gives the single tick 0 for ISO, shutter and
    // focus. A camera whose limits are empty gives no ticks for ISO and shutter, but still 0 for
    // the exposure bias. Controls that have no tick list give 0 as well.
    const struct {
        const char *name;
        AdjustmentControlType type;
        std::optional<DeviceTickLimits> limits;
        Floats expected;
    } cases[] = {
        {"ISO, no camera", adjustmentControl(K::iso), std::nullopt, {0}},
        {"shutter, no camera", adjustmentControl(K::shutterSpeed), std::nullopt, {0}},
        {"focus, no camera", adjustmentControl(K::focus), std::nullopt, {0}},
        {"ISO, no device", adjustmentControl(K::iso), none, {}},
        {"shutter, no device", adjustmentControl(K::shutterSpeed), none, {}},
        {"exposure, no device", adjustmentControl(K::exposure), none, {0}},
        {"exposure, bias not finite", adjustmentControl(K::exposure), DeviceTickLimits{{}, {}, TickLimits{kNaN, 2}}, {0}},
        {"slow shutter", AdjustmentControlType::slowShutter({}), none, {0}},
        {"none", adjustmentControl(K::none), none, {0}},
        {"bracketing", adjustmentControl(K::bracketing), none, {0}},
        {"unknown", adjustmentControl(K::unknown), none, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tickValues(c.type, c.limits, FPSMode::NTSC), c.expected);
    }
    // The family comes from the settings: PAL lists 25 where NTSC lists 28.
    const DeviceTickLimits shutter{{}, TickLimits{4, 8000}, {}};
    const Floats pal = tickValues(adjustmentControl(K::shutterSpeed), shutter, FPSMode::PAL);
    // Both lookups are needed: 25 has to replace 28, not join it.
    EXPECT_NE(std::find(pal.begin(), pal.end(), 25.0f), pal.end());
    EXPECT_EQ(std::find(pal.begin(), pal.end(), 28.0f), pal.end());
}

TEST(TickValues, NearestTickKeepsTheFirstVisitedOfTwoEquallyNearTicks)
{
    // Index i holds 1800 + 200·i, so 5600 is 19, 5800 is 20 and the last of the 41 ticks, 9800, is
    // 40.
    const Floats temperature = steppedTickValues(1800, 9800, 200);
    const Floats single = {42};
    // The two ties go different ways, 1900 to the lower tick and 5700 to the upper one, so the
    // winner follows from the order in which the search visits the ticks. A change to that order
    // can break these cases while still finding a nearest tick. Infinity is infinitely far from
    // every tick yet must give the last index, while NaN gives none.
    const struct {
        const char *name;
        const Floats *ticks;
        float value;
        std::optional<int> expected;
    } cases[] = {
        {"1900 between 1800 and 2000", &temperature, 1900, 0},
        {"5700 between 5600 and 5800", &temperature, 5700, 20},
        {"5650 nearer 5600", &temperature, 5650, 19},
        {"a tick itself", &temperature, 9600, 39},
        {"below the first", &temperature, 1000, 0},
        {"above the last", &temperature, 20000, 40},
        {"infinite", &temperature, kInf, 40},
        {"not a number", &temperature, kNaN, std::nullopt},
        {"one tick", &single, -5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearestTickIndex(*c.ticks, c.value), c.expected);
    }
    EXPECT_EQ(nearestTickIndex(Floats{}, 1), std::nullopt);
    // Against a linear scan over every ISO value a device might report.
    const Floats iso = isoTickValues(TickLimits{25, 3200});
    // Steps of 0.5 are exact in float, so the loop meets the whole values and the midpoints
    // between them without drift. It starts below the first tick and ends above the last to cover
    // both outer sides.
    for (float v = 20; v < 3300; v += 0.5f) {
        const auto found = nearestTickIndex(iso, v);
        ASSERT_TRUE(found);
        float best = kInf;
        for (float t : iso)
            best = std::min(best, std::abs(t - v));
        // Distances are compared, not indices, because at a midpoint either neighbour is a right
        // answer. Both sides come from the same float subtraction, so exact equality holds.
        EXPECT_EQ(std::abs(iso[std::size_t(*found)] - v), best) << v;
    }
}

TEST(TickValues, SliderLimitsAreTheSmallestAndLargestValue)
{
    // Both ends belong to the range, and NaN is refused.
    const SliderLimits interval = SliderLimits::of(durationTickValues());
    EXPECT_EQ(interval, (SliderLimits{0.4f, 61}));
    EXPECT_FALSE(interval.accepts(0.3f));
    EXPECT_FALSE(interval.accepts(62));
    EXPECT_TRUE(interval.accepts(61));
    EXPECT_FALSE(interval.accepts(kNaN));
    // An empty list gives the range 0 to 0, which accepts 0 and nothing else checked here.
    const SliderLimits empty = SliderLimits::of(Floats{});
    EXPECT_EQ(empty, (SliderLimits{0, 0}));
    EXPECT_TRUE(empty.accepts(0));
    EXPECT_FALSE(empty.accepts(0.1f));
    // The list is out of order on purpose: taking its first and last element would give 5 and 2.
    EXPECT_EQ(SliderLimits::of(Floats{5, -1, 9, 2}), (SliderLimits{-1, 9}));
}

}  // namespace
}  // namespace app
