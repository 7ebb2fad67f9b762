// The slow-shutter effect's row of exposure lengths: its buttons, the button of a
// stored length, and the options a tapped button stands for.

#include <App/AdjustmentControls/ExposureLengthButtons.h>

#include <gtest/gtest.h>

namespace app {
namespace {

using L = SlowShutterExposureLength;

// The row is the same whatever length is stored: the effect here stores bulb, and all seven timed
// buttons still come before the Bulb one. Bulb has no number of seconds, so its button carries an
// empty optional.
TEST(ExposureLengthButtons, TheRowOffersSevenLengthsAndBulbOnlyForTheEffect)
{
    const auto row = slowShutterExposureButtons(AdjustmentControlType::slowShutter({SlowShutterType::lightTrails, L::bulb}));
    ASSERT_TRUE(row);
    const std::vector<ExposureLengthButton> expected = {{"0.5", 0.5}, {"1", 1.0},  {"2", 2.0},   {"4", 4.0},
                                                        {"8", 8.0},   {"15", 15.0}, {"30", 30.0}, {"Bulb", std::nullopt}};
    EXPECT_EQ(*row, expected);
    for (auto kind : {AdjustmentControlType::Kind::iso, AdjustmentControlType::Kind::none,
                      AdjustmentControlType::Kind::interval})
        EXPECT_FALSE(slowShutterExposureButtons(adjustmentControl(kind)));

    // The stored length's button; 0.2 s has none.
    const struct {
        // The index counts from the left in the row above, so 30 s is 6 and bulb, the last button,
        // is 7. An empty index means that no button is marked.
        L length;
        std::optional<std::size_t> index;
    } marks[] = {{L::halfSecond, 0}, {L::oneSecond, 1}, {L::thirtySeconds, 6}, {L::bulb, 7}, {L::twentiethSecond, {}}};
    for (const auto &m : marks)
        EXPECT_EQ(exposureLengthButtonIndex(*row, m.length), m.index) << displayText(m.length);
}

TEST(ExposureLengthButtons, ATappedButtonKeepsTheStoredEffect)
{
    // An empty value stands for bulb, and so does a number that matches no length, such as 3.0.
    // 0.2 has no button in the row but still maps to its own length.
    const struct {
        std::optional<double> seconds;
        L length;
    } cases[] = {{0.5, L::halfSecond}, {15.0, L::fifteenSeconds}, {std::nullopt, L::bulb}, {0.2, L::twentiethSecond},
                 {3.0, L::bulb}};
    for (const auto &c : cases)
        for (auto type : kSlowShutterTypeAllCases)
            EXPECT_EQ(slowShutterOptions(type, c.seconds), (SlowShutterOptions{type, c.length}))
                << c.seconds.value_or(-1);
}

}  // namespace
}  // namespace app
