#pragma once
// The two records the battery case reports: the voltage record (five 10-bit ADC
// readings) with the app's own smoothed battery reading, and the case-state record
// (shutter mode, LiPo mode, charger status, charge current).
//
// Thread rules: records are decoded on the one thread that runs the session; a
// BatterySmoothing is not locked.

#include <VantorVoltshell/Packet.h>

#include <Platform/Defaults/Suite.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voltshell {

// The settings key under which the smoothed battery reading survives a restart.
inline constexpr std::string_view kLastBatteryReadingKey = "VoltshellLastBatADCKey";

// Why a record did not decode.
struct RecordError {
    enum class Kind : std::uint8_t {
        invalidVoltageSize,    // a voltage record is not exactly 10 bytes
        invalidCaseStateSize,  // a case-state record is shorter than 5 bytes
        invalidLipoMode,       // the LiPo byte is 7 or more
    };
    Kind kind;
    std::string text() const;
};

// The app's smoothed battery reading and the charging flags of the previous record,
// shared by every voltage record of the process (shared()); tests make their own.
// The reading is kept in the settings suite, if one is set; a stored 0 counts as none.
class BatterySmoothing {
public:
    static BatterySmoothing &shared();

    void setDefaults(std::shared_ptr<platform::defaults::Suite> suite) { defaults_ = std::move(suite); }

    std::optional<std::uint16_t> average() const { return avg_; }
    std::optional<bool> usbWasCharging() const { return usbWasCharging_; }
    std::optional<bool> phoneWasCharging() const { return phoneWasCharging_; }

    // Takes one record's readings into the average (called by CaseVoltages::decode).
    void update(std::uint16_t smoothedReading, std::uint16_t usbReading, std::uint16_t devicePowerReading);
    // The session's reset: forgets the average and stores 0; the flags stay.
    void reset();

private:
    void store(std::uint16_t value);
    std::optional<std::uint16_t> stored() const;

    std::shared_ptr<platform::defaults::Suite> defaults_;
    std::optional<std::uint16_t> avg_;
    std::optional<bool> usbWasCharging_;
    std::optional<bool> phoneWasCharging_;
};

struct CaseVoltages {
    std::uint16_t ADC_VBAT = 0;
    std::uint16_t ADC_DEV_PWR = 0;
    std::uint16_t ADC_ACC_PWR = 0;
    std::uint16_t ADC_VUSB = 0;
    std::uint16_t ADC_VBAT_SMOOTHED = 0;

    // Decodes a 10-byte voltage record and feeds it to `smoothing`; a record of
    // another length changes nothing.
    static std::expected<CaseVoltages, RecordError> decode(std::span<const std::uint8_t> record,
                                                           BatterySmoothing &smoothing = BatterySmoothing::shared());

    // Volts.
    float VBAT_VOLTAGE() const;
    float DEV_PWR_VOLTAGE() const;
    float ACC_PWR_VOLTAGE() const;
    float VUSB_VOLTAGE() const;
    float VBAT_VOLTAGE_SMOOTHED() const;

    // Battery fraction 0…1 from the smoothed average (or this record's own smoothed
    // reading when there is none yet); the end points depend on whether the device's
    // model name contains "Plus".
    float BAT_PCT(const BatterySmoothing &smoothing, std::string_view modelName) const;
    float BAT_PCT() const;
    BatteryLevel BAT_LEVEL(const BatterySmoothing &smoothing, std::string_view modelName) const;
    BatteryLevel BAT_LEVEL() const;

    static std::uint16_t exponentialMovingAverage(std::uint16_t currentAverage, std::uint16_t newValue,
                                                  double smoothing);
};

// Volts of a battery-side reading (full scale 1023 over a 1.8 V reference and the divider).
float batteryVolts(std::uint16_t reading);
// Volts of the accessory-port reading.
float accessoryVolts(std::uint16_t reading);
// The bucket of a battery fraction.
BatteryLevel batteryLevelOf(float fraction);

struct CaseState {
    bool shutterModeIsNative = false;
    bool caseIsCharging = false;
    bool caseIsPluggedIn = false;
    bool phoneIsCharging = false;
    LiPoMode lipoMode = LiPoMode::NO_LIGHTNING_NO_IPHONE;
    std::uint16_t lipoChargeCurrent = 0;
    std::string VBUS_STAT;
    std::string CHARGE_STAT;
    std::string DPM_STAT;
    std::string PG_STAT;
    std::string THERM_STAT;
    std::string VSYS_STAT;

    static std::expected<CaseState, RecordError> decode(std::span<const std::uint8_t> record);
};

}  // namespace voltshell
