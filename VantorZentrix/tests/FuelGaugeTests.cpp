// Fuel-gauge readings and battery levels, against values worked out by hand from the
// chip's register scales.

#include <VantorZentrix/FuelGauge.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zentrix::fuelgauge;
using B = std::vector<std::uint8_t>;

TEST(ZentrixFuelGauge, ConvertsRegisterReadings)
{
    // The charge is taken from the second byte alone: 50 means 50 %, so 0.5. If both bytes were
    // read as one value, the 0x80 would add another half percent.
    EXPECT_FLOAT_EQ(*stateOfCharge(B{0x80, 50, 0, 0, 0, 0, 0}), 0.5f);
    // The low byte comes first and the value is signed: 0xFF38 is -200, and -200 × 0.15625 gives
    // -31.25.
    EXPECT_FLOAT_EQ(*averageCurrent(B{0x38, 0xFF}), -31.25f);  // -200 steps
    EXPECT_FLOAT_EQ(*averageCurrent(B{0x64, 0x00}), 15.625f);  // 100 steps
    EXPECT_FLOAT_EQ(*averageCurrent(B{0x00, 0x80}), -5120.0f);  // the most negative reading
    // 0xD000 is 53248 steps of 78.125 µV, which is 4.16 V.
    EXPECT_FLOAT_EQ(*cellVoltage(B{0x00, 0xD0}), 4.16f);
    EXPECT_FLOAT_EQ(*capacity(B{0xB0, 0x04}), 600.0f);  // raw 1200
    // Capacity is unsigned: 65535 × 0.5 is 32767.5, where a signed reading would give -0.5.
    EXPECT_FLOAT_EQ(*capacity(B{0xFF, 0xFF}), 32767.5f);
    EXPECT_FLOAT_EQ(*timeToFull(B{0x80, 0x02}), 1.0f);  // 640 steps of 5.625 s
    EXPECT_FLOAT_EQ(*age(B{0x00, 0x64}), 1.0f);         // 100 %
    EXPECT_FLOAT_EQ(*cycles(B{0xE8, 0x03}), 10.0f);     // 1000 hundredths
    // Every reading needs two bytes, so with none or one the result is an empty optional and not a
    // zero that could pass for a measurement.
    for (const B &shortData : {B{}, B{0x12}}) {
        EXPECT_FALSE(stateOfCharge(shortData));
        EXPECT_FALSE(averageCurrent(shortData));
        EXPECT_FALSE(capacity(shortData));
        EXPECT_FALSE(cellVoltage(shortData));
        EXPECT_FALSE(timeToFull(shortData));
        EXPECT_FALSE(age(shortData));
        EXPECT_FALSE(cycles(shortData));
        EXPECT_FALSE(ageForecast(shortData));
    }
}

TEST(ZentrixFuelGauge, RescalesTheChargeByFirmwareAndLimitsIt)
{
    struct Case {
        const char *version;  // nullptr: none known
        float soc;
        float level;
    };
    // Version parts count as numbers. Sorted as text, 1.0.10 would fall under the 1.0.8 scale and
    // 0.45 would give (0.45 - 0.25) / 0.64 = 0.3125.
    const std::vector<Case> cases = {
        {"1.0.8", 0.57f, 0.5f},    // (0.57 - 0.25) / 0.64
        {"1.0.8", 0.25f, 0.0f},
        {"1.0.8", 0.89f, 1.0f},
        {"1.0.8", 0.95f, 1.0f},    // 1.09375 before the limit
        {"1.0.8", 0.20f, 0.0f},    // negative before the limit
        {"1.1.0", 0.45f, 0.5f},    // (0.45 - 0.04) / 0.82
        {"1.0.10", 0.45f, 0.5f},   // 1.0.10 is after 1.0.9
        {"1.2.0", 0.57f, 0.57f},
        {"1.10.0", 1.5f, 1.0f},
        {nullptr, 0.57f, 0.57f},
        {"", 0.57f, 0.57f},
    };
    for (const auto &c : cases) {
        // A string_view must not be built from a null pointer, so null becomes an empty optional
        // first.
        const auto version = c.version ? std::optional<std::string_view>(c.version) : std::nullopt;
        EXPECT_NEAR(batteryLevel(c.soc, version), c.level, 1e-6f) << (c.version ? c.version : "none") << " " << c.soc;
    }
    // NaN fails every ordered comparison, so a plain clamp could let it through; it has to end as
    // exactly 0.
    EXPECT_EQ(limitLevel(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(limitLevel(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE(usesCombinedEstimate("1.1.9"));
    EXPECT_FALSE(usesCombinedEstimate("1.2.0"));
    EXPECT_FALSE(usesCombinedEstimate(std::nullopt));
}

TEST(ZentrixFuelGauge, CombinedEstimateAndTimeToEmptyNeverDivideByZero)
{
    // The larger of the charge and remaining / full wins: 600 / 1500 = 0.4 beats 0.30 here, and
    // loses to 0.50 in the next check.
    EXPECT_NEAR(*combinedEstimate(0.30f, 600.0f, 1500.0f), 0.4f, 1e-6f);
    EXPECT_NEAR(*combinedEstimate(0.50f, 600.0f, 1500.0f), 0.5f, 1e-6f);
    // Both inputs come to 0.01, yet the result is exactly 0.
    EXPECT_EQ(*combinedEstimate(0.01f, 15.0f, 1500.0f), 0.0f);
    EXPECT_EQ(*combinedEstimate(0.30f, 1600.0f, 1500.0f), 1.0f);
    EXPECT_FALSE(combinedEstimate(0.30f, 600.0f, 0.0f));

    // The current's sign is dropped: 1000 / 100 is 10 hours.
    EXPECT_FLOAT_EQ(*hoursToEmpty(-100.0f, 1000.0f), 10.0f);
    EXPECT_FLOAT_EQ(*hoursToEmpty(250.0f, 1000.0f), 4.0f);
    EXPECT_FALSE(hoursToEmpty(0.0f, 1000.0f));
    // Negative zero equals zero in a comparison, so it also gives no value.
    EXPECT_FALSE(hoursToEmpty(-0.0f, 1000.0f));
}
