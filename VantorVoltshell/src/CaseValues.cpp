/*
 * Turns the byte records that report the case's voltages and charging state into typed values.
 * Decoding a voltage record also feeds its smoothed battery reading into a BatterySmoothing, which
 * keeps a running average in memory and, when it has a defaults store, saves it there. The battery
 * percentage and level come from that average and fall back on the record's own value while there
 * is none. Decoding therefore has to come before asking for a percentage, and the percentage
 * follows the latest average, not the record it is asked of.
 */
#include <VantorVoltshell/CaseValues.h>

#include <Platform/Device/Device.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voltshell {

namespace {
constexpr std::uint16_t kFullScale = 1023;
constexpr float kBatteryDivider = 3.487562f;
constexpr float kAccessoryDivider = 0.5f;

// Reads the high byte first, so 0x02 0x9E gives 670. The caller makes sure that `at + 1` is inside
// the record.
std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint16_t((bytes[at] << 8) | bytes[at + 1]);
}
}  // namespace

std::string RecordError::text() const
{
    switch (kind) {
    case Kind::invalidVoltageSize: return "invalid CaseVoltage packet size";
    case Kind::invalidCaseStateSize: return "Invalid CaseState packet size";
    case Kind::invalidLipoMode: return "invalid LiPo mode in CaseState packet";
    }
    return {};
}

// Scales a 10-bit reading to volts: 670 gives 670 / 1023 * 1.8 * 3.487562, about 4.11 V. A
// full-scale reading skips the formula and gives a fixed low voltage, so it fails the power
// thresholds in update().
float batteryVolts(std::uint16_t reading)
{
    if (reading >= kFullScale)
        return 0.51611996f;
    return float(reading) / float(kFullScale) * 1.8f * kBatteryDivider;
}

// Below full scale the result stays under 0.9 V; a reading of 1023 or more gives a fixed 3.6 V
// instead.
float accessoryVolts(std::uint16_t reading)
{
    if (reading >= kFullScale)
        return 3.6f;
    return float(reading) / float(kFullScale) * 1.8f * kAccessoryDivider;
}

BatterySmoothing &BatterySmoothing::shared()
{
    static BatterySmoothing instance;
    return instance;
}

std::optional<std::uint16_t> BatterySmoothing::stored() const
{
    if (!defaults_)
        return std::nullopt;
    const auto value = defaults_->integer(kLastBatteryReadingKey);
    // Zero counts as no saved value, which is how reset() clears the store without removing the
    // key.
    if (!value || std::uint16_t(*value) == 0)
        return std::nullopt;
    return std::uint16_t(*value);
}

void BatterySmoothing::store(std::uint16_t value)
{
    // The result of the write is dropped: a failed save leaves the average in memory as it is.
    if (defaults_)
        (void)defaults_->set(kLastBatteryReadingKey, platform::defaults::Value(std::int64_t(value)));
}

void BatterySmoothing::update(std::uint16_t raw, std::uint16_t usbReading, std::uint16_t devicePowerReading)
{
    const bool usbPresent = usbReading < kFullScale && batteryVolts(usbReading) > 1.0f;
    const bool phonePowered = devicePowerReading < kFullScale && batteryVolts(devicePowerReading) > 4.3f;
    if (!avg_) {
        // The first call only sets the starting average, from the store if it holds one; nothing
        // is smoothed or saved yet.
        avg_ = stored().value_or(raw);
    } else {
        const auto ema = CaseVoltages::exponentialMovingAverage(*avg_, raw, 0.1);
        const int d = std::abs(int(raw) - int(ema));
        // A large jump replaces the average at once, but only if neither power source changed
        // since the last call, because plugging in or out shifts the reading by itself. With an
        // average of 600 and a raw 630 the new average would be 603, the distance is 27, and 630
        // is taken.
        if (d >= 25) {
            const bool usbSame = !usbWasCharging_ || *usbWasCharging_ == usbPresent;
            const bool phoneSame = !phoneWasCharging_ || *phoneWasCharging_ == phonePowered;
            if (usbSame && phoneSame) {
                avg_ = raw;
                store(raw);
            }
        } else {
            // Small changes follow the power source: the average rises only with USB present and
            // falls only without it, so noise can't make the shown charge go the wrong way.
            bool follow = false;
            if (usbPresent && ema > *avg_)
                follow = true;
            else if (ema < *avg_)
                follow = !(usbReading < kFullScale && batteryVolts(usbReading) >= 1.0f);
            if (follow) {
                avg_ = ema;
                store(ema);
            }
        }
    }
    // Saved in every call, also when the average stays put, so a change of power holds back a jump
    // for one call only.
    usbWasCharging_ = usbPresent;
    phoneWasCharging_ = phonePowered;
}

void BatterySmoothing::reset()
{
    // Both copies have to go: with the store left alone, the next update() would start from the
    // old value again.
    avg_.reset();
    if (defaults_)
        (void)defaults_->set(kLastBatteryReadingKey, platform::defaults::Value(std::int64_t(0)));
}

std::expected<CaseVoltages, RecordError> CaseVoltages::decode(std::span<const std::uint8_t> record,
                                                              BatterySmoothing &smoothing)
{
    if (record.size() != 10)
        return std::unexpected(RecordError{RecordError::Kind::invalidVoltageSize});
    CaseVoltages v{bigEndian16(record, 0), bigEndian16(record, 2), bigEndian16(record, 4), bigEndian16(record, 6),
                   bigEndian16(record, 8)};
    // This changes shared state, so decoding the same record twice moves the average twice.
    smoothing.update(v.ADC_VBAT_SMOOTHED, v.ADC_VUSB, v.ADC_DEV_PWR);
    return v;
}

float CaseVoltages::VBAT_VOLTAGE() const { return batteryVolts(ADC_VBAT); }
float CaseVoltages::DEV_PWR_VOLTAGE() const { return batteryVolts(ADC_DEV_PWR); }
float CaseVoltages::ACC_PWR_VOLTAGE() const { return accessoryVolts(ADC_ACC_PWR); }
float CaseVoltages::VUSB_VOLTAGE() const { return batteryVolts(ADC_VUSB); }
float CaseVoltages::VBAT_VOLTAGE_SMOOTHED() const { return batteryVolts(ADC_VBAT_SMOOTHED); }

float CaseVoltages::BAT_PCT(const BatterySmoothing &smoothing, std::string_view modelName) const
{
    const bool plus = modelName.find("Plus") != std::string_view::npos;
    const int high = plus ? 685 : 670;
    const int mid = plus ? 640 : 630;
    const int low = plus ? 600 : 585;
    // The clamp keeps the result between 0 and 1, whatever the average is.
    const int v = std::clamp(int(smoothing.average().value_or(ADC_VBAT_SMOOTHED)), 550, high);
    // Three straight pieces that meet at 0.08 and 0.5. Without "Plus" in the model name, 650 gives
    // 20 / 40 * 0.5 + 0.5 = 0.75, and 600 gives 15 / 45 * 0.42 + 0.08 = 0.22.
    if (v > mid)
        return float(v - mid) / float(high - mid) * 0.5f + 0.5f;
    if (v > low)
        return float(v - low) / float(mid - low) * 0.42f + 0.08f;
    return float(v - 550) / float(low - 550) * 0.08f;
}

float CaseVoltages::BAT_PCT() const
{
    return BAT_PCT(BatterySmoothing::shared(), platform::device::modelName());
}

// Each limit belongs to the level above it. FULL needs exactly 1.0, which BAT_PCT reaches when the
// average is at its upper bound or beyond; 669 of 670 is still HIGH.
BatteryLevel batteryLevelOf(float f)
{
    if (f < 0.05f) return BatteryLevel::EMPTY;
    if (f < 0.2f) return BatteryLevel::LOW;
    if (f < 0.4f) return BatteryLevel::MID_LOW;
    if (f < 0.6f) return BatteryLevel::MID;
    if (f < 0.8f) return BatteryLevel::MID_HIGH;
    if (f < 1.0f) return BatteryLevel::HIGH;
    return BatteryLevel::FULL;
}

BatteryLevel CaseVoltages::BAT_LEVEL(const BatterySmoothing &smoothing, std::string_view modelName) const
{
    return batteryLevelOf(BAT_PCT(smoothing, modelName));
}

BatteryLevel CaseVoltages::BAT_LEVEL() const
{
    return batteryLevelOf(BAT_PCT());
}

std::uint16_t CaseVoltages::exponentialMovingAverage(std::uint16_t currentAverage, std::uint16_t newValue,
                                                     double smoothing)
{
    const auto part = [](double x) { return std::uint16_t(std::clamp(std::trunc(x), 0.0, 65535.0)); };
    // The parts are truncated one by one, so the sum can be one lower than the true average: 605
    // and 605 at 0.1 give 60 + 544 = 604.
    return std::uint16_t(part(double(newValue) * smoothing) + part((1.0 - smoothing) * double(currentAverage)));
}

std::expected<CaseState, RecordError> CaseState::decode(std::span<const std::uint8_t> record)
{
    // Longer records are accepted and their extra bytes ignored.
    if (record.size() < 5)
        return std::unexpected(RecordError{RecordError::Kind::invalidCaseStateSize});
    const auto mode = voltshell::lipoMode(record[1]);
    if (!mode)
        return std::unexpected(RecordError{RecordError::Kind::invalidLipoMode});
    static constexpr const char *vbus[] = {"Unknown", "USB", "Adapter", "OTG"};
    static constexpr const char *charge[] = {"Not Charging", "Pre-Charge", "Fast Charge", "Done"};
    const std::uint8_t status = record[2];
    // The masks keep both indexes within the four-entry tables. A status of 0xA4 splits into 2
    // (Adapter), 2 (Fast Charge) and the power-good bit.
    const unsigned vbusStat = (status >> 6) & 3;
    const unsigned chargeStat = (status >> 4) & 3;
    CaseState s;
    s.shutterModeIsNative = record[0] == 0;
    s.lipoMode = *mode;
    s.phoneIsCharging = *mode != LiPoMode::CHARGE_IPHONE_OFF;
    s.VBUS_STAT = vbus[vbusStat];
    s.CHARGE_STAT = charge[chargeStat];
    s.DPM_STAT = (status & 0x08) ? "VINDPM or IINDPM" : "Not DPM";
    s.PG_STAT = (status & 0x04) ? "Power Good" : "Not Power Good";
    s.THERM_STAT = (status & 0x02) ? "In Therm. Reg." : "Normal";
    s.VSYS_STAT = (status & 0x01) ? "In VSYSMIN reg." : "Not in VSYSMIN reg.";
    s.caseIsPluggedIn = vbusStat == 1 || vbusStat == 2;
    s.caseIsCharging = (vbusStat == 0 || vbusStat == 2) && chargeStat != 0;
    // High byte first: 0x01 0xF4 gives 500.
    s.lipoChargeCurrent = std::uint16_t(record[3] * 256 + record[4]);
    return s;
}

}  // namespace voltshell
