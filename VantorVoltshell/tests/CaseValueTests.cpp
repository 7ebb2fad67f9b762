// The voltage record with its smoothed battery reading, the battery fraction and
// level, and the case-state record.

#include <VantorVoltshell/CaseValues.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace voltshell;

namespace {

constexpr std::uint16_t kUsbOn = 300;    // about 3.1 V: a charger is present
constexpr std::uint16_t kUsbOff = 0;
constexpr std::uint16_t kPhoneOn = 800;  // about 4.9 V: the case powers the phone
constexpr std::uint16_t kPhoneOff = 0;

// Builds the ten-byte voltage record, five 16-bit fields in parameter order with the high byte
// first. For example, 640 is 0x0280 and becomes the bytes 0x02, 0x80.
Bytes record(std::uint16_t vbat, std::uint16_t devPwr, std::uint16_t accPwr, std::uint16_t vusb, std::uint16_t smoothed)
{
    Bytes r;
    for (std::uint16_t v : {vbat, devPwr, accPwr, vusb, smoothed}) {
        r.push_back(std::uint8_t(v >> 8));
        r.push_back(std::uint8_t(v & 0xFF));
    }
    return r;
}

// Reads back only the last field, bytes 8 and 9, which is the battery reading that feeds the
// smoothing. The record must hold at least ten bytes.
std::uint16_t bigEndian(const Bytes &r)
{
    return std::uint16_t((r[8] << 8) | r[9]);
}

// Leaves the raw battery and accessory fields at zero, because the smoothing cases vary only the
// last field and the two power flags.
Bytes reading(std::uint16_t smoothed, std::uint16_t usb = kUsbOff, std::uint16_t phone = kPhoneOff)
{
    return record(0, phone, 0, usb, smoothed);
}

}  // namespace

TEST(CaseVoltages, DecodesTheRecordBigEndian)
{
    BatterySmoothing smoothing;
    // Each field gets a different value where possible, so swapped bytes or swapped fields would
    // show. 0x03FF is 1023, the top of the ten-bit range: the count is kept as sent, and only its
    // conversion to volts is replaced by a fixed value.
    const auto v = CaseVoltages::decode(record(0x0102, 0x0304, 0x03FF, 0x0000, 0x0290), smoothing);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ADC_VBAT, 0x0102);
    EXPECT_EQ(v->ADC_DEV_PWR, 0x0304);
    EXPECT_EQ(v->ADC_ACC_PWR, 0x03FF);
    EXPECT_EQ(v->ADC_VUSB, 0);
    EXPECT_EQ(v->ADC_VBAT_SMOOTHED, 0x0290);
    // A full-scale reading means no reading: fixed values.
    EXPECT_FLOAT_EQ(v->ACC_PWR_VOLTAGE(), 3.6f);
    EXPECT_FLOAT_EQ(batteryVolts(1023), 0.51611996f);
    EXPECT_FLOAT_EQ(batteryVolts(0xFFFF), 0.51611996f);
    // 0x0102 is 258, so the expected voltage is 258 / 1023 * 1.8 * 3.487562, about 1.583 V.
    EXPECT_NEAR(v->VBAT_VOLTAGE(), 258.0 / 1023 * 1.8 * 3.487562, 1e-5);
    EXPECT_NEAR(accessoryVolts(512), 512.0 / 1023 * 0.9, 1e-6);
}

TEST(CaseVoltages, RecordOfWrongLengthChangesNothing)
{
    auto defaults = std::make_shared<platform::defaults::MemorySuite>();
    BatterySmoothing smoothing;
    smoothing.setDefaults(defaults);
    // Nine and eleven sit on either side of the only accepted length, ten. All sizes share one
    // smoothing and one store, so a side effect of any failed decode is still visible in the
    // checks after the loop.
    for (std::size_t size : {0u, 9u, 11u, 13u}) {
        const auto v = CaseVoltages::decode(Bytes(size, 0x02), smoothing);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().text(), "invalid CaseVoltage packet size");
    }
    EXPECT_FALSE(smoothing.average());
    EXPECT_FALSE(smoothing.usbWasCharging());
    EXPECT_FALSE(defaults->object(kLastBatteryReadingKey));
}

TEST(CaseVoltages, ExponentialMovingAverageTruncatesEachPart)
{
    // The weight 0.1 belongs to one reading and 0.9 to the other: 67 from 670 plus 585 from 650
    // gives 652.
    EXPECT_EQ(CaseVoltages::exponentialMovingAverage(650, 670, 0.1), 652);
    EXPECT_EQ(CaseVoltages::exponentialMovingAverage(650, 700, 0.1), 655);
    // The sum is 658, one below both inputs. Rounding or cutting only after the addition would
    // give 659 and fail here.
    EXPECT_EQ(CaseVoltages::exponentialMovingAverage(659, 659, 0.1), 65 + 593);  // 65.9 and 593.1 cut separately
    EXPECT_EQ(CaseVoltages::exponentialMovingAverage(0, 0, 0.1), 0);
}

// Each case: the previous record (or none), the new record, and the average after it.
TEST(BatterySmoothing, FollowsTheDirectionOfCharging)
{
    struct Case {
        const char *name;
        std::optional<Bytes> previous;
        // Zero stands for nothing stored; the loop then leaves the key unset.
        std::int64_t stored;
        Bytes next;
        std::uint16_t average;
        std::int64_t storedAfter;  // -1: unchanged
    };
    // The average moves by small steps only in the direction that fits the power state: up on USB
    // (585 + 67 = 652), down without it (585 + 63 = 648). A change of 20 counts as small and one
    // of 50 as a jump. A jump replaces the average with the raw reading if both power flags are as
    // before, and is ignored if either flag changed. A first record takes the stored value if
    // there is one, else its own reading, and writes nothing to the store.
    const std::vector<Case> cases = {
        {"first record, nothing stored", std::nullopt, 0, reading(640), 640, -1},
        {"first record, 600 stored", std::nullopt, 600, reading(640), 600, -1},
        {"small rise on USB follows", reading(650, kUsbOn), 0, reading(670, kUsbOn), 652, 652},
        {"small rise without USB stays", reading(650), 0, reading(670), 650, -1},
        {"small fall without USB follows", reading(650), 0, reading(630), 648, 648},
        {"small fall on USB stays", reading(650, kUsbOn), 0, reading(630, kUsbOn), 650, -1},
        {"jump with flags unchanged takes the raw reading", reading(650), 0, reading(700), 700, 700},
        {"jump when USB appears is ignored", reading(650), 0, reading(700, kUsbOn), 650, -1},
        {"jump when phone power goes is ignored", reading(650, kUsbOff, kPhoneOn), 0, reading(600), 650, -1},
        {"full-scale USB reading is no USB", reading(650, 1023), 0, reading(630, 1023), 648, 648},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = std::make_shared<platform::defaults::MemorySuite>();
        if (c.stored) {
            ASSERT_TRUE(defaults->set(kLastBatteryReadingKey, platform::defaults::Value(c.stored)));
        }
        BatterySmoothing smoothing;
        smoothing.setDefaults(defaults);
        // Decoding the earlier record through the same smoothing sets both the average and the
        // remembered power flags that the next record is compared with.
        if (c.previous) {
            ASSERT_TRUE(CaseVoltages::decode(*c.previous, smoothing));
        }
        // Taken after the earlier record, so an unchanged value shows that the new record itself
        // wrote nothing.
        const auto before = defaults->integer(kLastBatteryReadingKey);
        const auto v = CaseVoltages::decode(c.next, smoothing);
        ASSERT_TRUE(v);
        EXPECT_EQ(smoothing.average(), c.average);
        // The decoded record keeps the reading as sent, even where the average differs; the
        // averaged value lives only in the smoothing object.
        EXPECT_EQ(v->ADC_VBAT_SMOOTHED, bigEndian(c.next));
        if (c.storedAfter < 0) {
            EXPECT_EQ(defaults->integer(kLastBatteryReadingKey), before);
        } else {
            EXPECT_EQ(defaults->integer(kLastBatteryReadingKey), c.storedAfter);
        }
    }
}

TEST(BatterySmoothing, ResetStartsAgainFromTheStoredOrRawReading)
{
    auto defaults = std::make_shared<platform::defaults::MemorySuite>();
    BatterySmoothing smoothing;
    smoothing.setDefaults(defaults);
    // Both records carry the same flags, so the rise of 50 counts as a genuine jump and 700 is
    // stored. With differing flags it would be ignored and the store would not hold 700 for the
    // reset to clear.
    ASSERT_TRUE(CaseVoltages::decode(reading(650, kUsbOn, kPhoneOn), smoothing));
    ASSERT_TRUE(CaseVoltages::decode(reading(700, kUsbOn, kPhoneOn), smoothing));
    EXPECT_EQ(defaults->integer(kLastBatteryReadingKey), 700);
    smoothing.reset();
    EXPECT_FALSE(smoothing.average());
    EXPECT_EQ(defaults->integer(kLastBatteryReadingKey), 0);  // stored 0 counts as none
    EXPECT_EQ(smoothing.usbWasCharging(), true);              // the flags survive
    // The flags here differ from the ones that survived the reset, yet 610 is taken as it is: with
    // no average and no stored value there is nothing to compare it with.
    ASSERT_TRUE(CaseVoltages::decode(reading(610), smoothing));
    EXPECT_EQ(smoothing.average(), 610);
}

TEST(CaseVoltages, BatteryFractionAndLevel)
{
    struct Case {
        std::uint16_t v;
        const char *model;
        float fraction;
        BatteryLevel level;
    };
    // The fraction runs in straight pieces between fixed points that depend on the phone model,
    // and is held at 0 below 550 and at 1 above the top point. The count 575 shows the difference:
    // on the iPhone 8 it is 25/35 of the way to 0.08, about 0.057 and LOW, while on the Plus it is
    // 25/50, or 0.04 and EMPTY.
    const std::vector<Case> cases = {
        {550, "iPhone 8", 0.0f, BatteryLevel::EMPTY},
        {500, "iPhone 8", 0.0f, BatteryLevel::EMPTY},
        {585, "iPhone 8", 0.08f, BatteryLevel::LOW},
        {630, "iPhone 8", 0.5f, BatteryLevel::MID},
        {650, "iPhone 8", 0.75f, BatteryLevel::MID_HIGH},
        {670, "iPhone 8", 1.0f, BatteryLevel::FULL},
        {700, "iPhone 8", 1.0f, BatteryLevel::FULL},
        {600, "iPhone 8 Plus", 0.08f, BatteryLevel::LOW},
        {640, "iPhone 8 Plus", 0.5f, BatteryLevel::MID},
        {685, "iPhone 8 Plus", 1.0f, BatteryLevel::FULL},
        {575, "iPhone 8 Plus", 25.0f / 50 * 0.08f, BatteryLevel::EMPTY},
        {575, "iPhone 8", 25.0f / 35 * 0.08f, BatteryLevel::LOW},
    };
    for (const auto &c : cases) {
        // A new smoothing for each row makes the row's reading the average at once; a shared one
        // would blend it with the rows before.
        BatterySmoothing smoothing;
        const auto v = CaseVoltages::decode(reading(c.v), smoothing);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->BAT_PCT(smoothing, c.model), c.fraction, 1e-6) << c.v << " " << c.model;
        EXPECT_EQ(v->BAT_LEVEL(smoothing, c.model), c.level) << c.v << " " << c.model;
    }
    // The smoothed average, not the record's own reading, gives the fraction.
    BatterySmoothing smoothing;
    ASSERT_TRUE(CaseVoltages::decode(reading(650), smoothing));
    const auto later = CaseVoltages::decode(reading(670), smoothing);  // no USB: stays at 650
    // The record's own 670 would give 1.0, so 0.75 can only come from the average of 650.
    EXPECT_NEAR(later->BAT_PCT(smoothing, "iPhone 8"), 0.75f, 1e-6);
}

TEST(CaseVoltages, LevelBoundaries)
{
    // Each lower bound belongs to the higher level, so 0.05 is already LOW. FULL needs the
    // fraction to reach 1.0, as 0.9999 is still HIGH.
    const std::vector<std::pair<float, BatteryLevel>> cases = {
        {0.0f, BatteryLevel::EMPTY},   {0.0499f, BatteryLevel::EMPTY},  {0.05f, BatteryLevel::LOW},
        {0.2f, BatteryLevel::MID_LOW}, {0.4f, BatteryLevel::MID},       {0.6f, BatteryLevel::MID_HIGH},
        {0.8f, BatteryLevel::HIGH},    {0.9999f, BatteryLevel::HIGH},   {1.0f, BatteryLevel::FULL},
    };
    for (const auto &[f, level] : cases)
        EXPECT_EQ(batteryLevelOf(f), level) << f;
}

TEST(CaseState, DecodesTheStatusByte)
{
    struct Case {
        Bytes record;
        bool native, charging, pluggedIn, phoneCharging;
        LiPoMode mode;
        std::uint16_t current;
        std::vector<std::string> texts;
    };
    // Byte 0 is zero for the native shutter, byte 1 is the mode, byte 2 the status, and bytes 3
    // and 4 the current, high byte first: 0x012C is 300. The status splits from the top into two
    // bits for the supply, two for the charge phase and four single bits. 0x5D is 01 01 1 1 0 1,
    // which gives USB, Pre-Charge, DPM active, Power Good, Normal and In VSYSMIN reg. The third
    // row has a sixth byte, which is ignored, unlike the voltage record with its exact length.
    const std::vector<Case> cases = {
        {{0x00, 0x03, 0x5D, 0x01, 0x2C}, true, false, true, true, LiPoMode::LIGHTNING_IPHONE, 300,
         {"USB", "Pre-Charge", "VINDPM or IINDPM", "Power Good", "Normal", "In VSYSMIN reg."}},
        {{0x01, 0x04, 0xA2, 0x00, 0x00}, false, true, true, false, LiPoMode::CHARGE_IPHONE_OFF, 0,
         {"Adapter", "Fast Charge", "Not DPM", "Not Power Good", "In Therm. Reg.", "Not in VSYSMIN reg."}},
        {{0x00, 0x00, 0x30, 0xFF, 0xFF, 0x99}, true, true, false, true, LiPoMode::NO_LIGHTNING_NO_IPHONE, 0xFFFF,
         {"Unknown", "Done", "Not DPM", "Not Power Good", "Normal", "Not in VSYSMIN reg."}},
        {{0x00, 0x06, 0xF0, 0x00, 0x01}, true, false, false, true, LiPoMode::FORCE_CHARGE_IPHONE, 1,
         {"OTG", "Done", "Not DPM", "Not Power Good", "Normal", "Not in VSYSMIN reg."}},
    };
    for (const auto &c : cases) {
        const auto s = CaseState::decode(c.record);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->shutterModeIsNative, c.native);
        EXPECT_EQ(s->caseIsCharging, c.charging);
        EXPECT_EQ(s->caseIsPluggedIn, c.pluggedIn);
        EXPECT_EQ(s->phoneIsCharging, c.phoneCharging);
        EXPECT_EQ(s->lipoMode, c.mode);
        EXPECT_EQ(s->lipoChargeCurrent, c.current);
        // Collected in the order of the status bits, high to low, to match the texts column.
        EXPECT_EQ((std::vector<std::string>{s->VBUS_STAT, s->CHARGE_STAT, s->DPM_STAT, s->PG_STAT, s->THERM_STAT,
                                            s->VSYS_STAT}),
                  c.texts);
    }
    // Four bytes is one short of the minimum of five.
    const auto shortRecord = CaseState::decode(Bytes{0, 1, 2, 3});
    ASSERT_FALSE(shortRecord);
    EXPECT_EQ(shortRecord.error().text(), "Invalid CaseState packet size");
    // The length is right here, so the rejection comes from the mode byte alone: 7 is not an
    // accepted mode.
    const auto badMode = CaseState::decode(Bytes{0, 7, 0, 0, 0});
    ASSERT_FALSE(badMode);
    EXPECT_EQ(badMode.error().kind, RecordError::Kind::invalidLipoMode);
}
