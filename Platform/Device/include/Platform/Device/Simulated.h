#pragma once
// The simulated device: values that tests and runs set, each change posted as
// the real device would post it (a setter that changes nothing posts nothing,
// except `setThermalState`, which posts every time: the system may repeat a state).
//
// Starts as a phone at 80 % on battery, low-power mode off, nominal thermal
// state, every volume with 64 GiB of 128 GiB available, the idle timer enabled.

#include <Platform/Device/DeviceState.h>

#include <map>
#include <mutex>
#include <optional>

namespace platform::device {

class SimulatedDeviceState final : public DeviceState {
public:
    static constexpr std::int64_t kDefaultAvailable = std::int64_t{64} << 30;
    static constexpr std::int64_t kDefaultTotal = std::int64_t{128} << 30;

    float batteryLevel() const override;
    BatteryState batteryState() const override;
    bool isLowPowerModeEnabled() const override;
    ThermalState thermalState() const override;
    std::expected<VolumeCapacities, CapacityError> volumeCapacities(const std::filesystem::path &path) const override;
    void setIdleTimerDisabled(bool disabled) override;
    bool isIdleTimerDisabled() const override;

    void setBatteryLevel(float level);
    void setBatteryState(BatteryState state);
    void setLowPowerModeEnabled(bool enabled);
    void setThermalState(ThermalState state);
    // Posts a memory warning, as the system does when memory runs short.
    void postMemoryWarning();
    // The available bytes (both kinds) of every volume, or of the volume at `root`
    // and below (the longest matching root wins); nullopt makes its capacity
    // unreadable (EIO). A path that does not exist is unreadable (ENOENT), as on
    // a real volume.
    void setAvailableCapacity(std::optional<std::int64_t> available);
    void setAvailableCapacity(const std::filesystem::path &root, std::optional<std::int64_t> available);

private:
    std::optional<std::int64_t> availableFor(const std::filesystem::path &path) const;

    mutable std::mutex mutex_;
    float batteryLevel_ = 0.8f;
    BatteryState batteryState_ = BatteryState::unplugged;
    bool lowPower_ = false;
    ThermalState thermal_ = ThermalState::nominal;
    bool idleTimerDisabled_ = false;
    std::optional<std::int64_t> available_ = kDefaultAvailable;
    std::map<std::filesystem::path, std::optional<std::int64_t>> roots_;
};

}  // namespace platform::device
