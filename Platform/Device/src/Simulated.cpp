/*
 * Simulates a device whose values are set by calls instead of read from hardware. Getters and
 * setters share one mutex, and the setters for battery, power mode and temperature store the value
 * first and post the notification after the mutex is released. Capacities come from per-root
 * values with an overall value as fallback, though the path asked about must exist on the real
 * file system.
 */
#include <Platform/Device/Simulated.h>

#include <cerrno>

namespace platform::device {

float SimulatedDeviceState::batteryLevel() const
{
    std::lock_guard lock(mutex_);
    return batteryLevel_;
}

BatteryState SimulatedDeviceState::batteryState() const
{
    std::lock_guard lock(mutex_);
    return batteryState_;
}

bool SimulatedDeviceState::isLowPowerModeEnabled() const
{
    std::lock_guard lock(mutex_);
    return lowPower_;
}

ThermalState SimulatedDeviceState::thermalState() const
{
    std::lock_guard lock(mutex_);
    return thermal_;
}

// Call with mutex_ held, as it reads available_ and roots_ without locking. With roots /a and
// /a/b, the path /a/b/c matches them at depths 2 and 3 (the leading slash counts as a component),
// so /a/b wins; /a/bc matches only /a.
std::optional<std::int64_t> SimulatedDeviceState::availableFor(const std::filesystem::path &path) const
{
    // The longest root that `path` lies in, component by component.
    const auto normal = path.lexically_normal();
    const std::optional<std::int64_t> *best = &available_;
    std::size_t bestDepth = 0;
    for (const auto &[root, value] : roots_) {
        auto r = root.begin();
        auto p = normal.begin();
        std::size_t depth = 0;
        for (; r != root.end() && p != normal.end() && *r == *p; ++r, ++p)
            ++depth;
        // A root written with a trailing slash ends in an empty component, which need not match
        // anything in the path.
        const bool inside = r == root.end() || (r->empty() && std::next(r) == root.end());
        if (inside && depth >= bestDepth) {
            best = &value;
            bestDepth = depth;
        }
    }
    return *best;
}

std::expected<VolumeCapacities, CapacityError> SimulatedDeviceState::volumeCapacities(const std::filesystem::path &path) const
{
    std::error_code ec;
    // exists() reports a plain missing file without setting an error, hence the ENOENT; other
    // failures keep their own code.
    if (!std::filesystem::exists(path, ec))
        return std::unexpected(CapacityError{ec ? ec.value() : ENOENT, path});
    std::lock_guard lock(mutex_);
    const auto available = availableFor(path);
    // An empty capacity is how a failing volume is simulated: the caller gets EIO.
    if (!available)
        return std::unexpected(CapacityError{EIO, path});
    // The total grows with the available value, so it is never the smaller of the two.
    return VolumeCapacities{*available, *available, std::max(*available, kDefaultTotal)};
}

void SimulatedDeviceState::setIdleTimerDisabled(bool disabled)
{
    std::lock_guard lock(mutex_);
    idleTimerDisabled_ = disabled;
}

bool SimulatedDeviceState::isIdleTimerDisabled() const
{
    std::lock_guard lock(mutex_);
    return idleTimerDisabled_;
}

namespace {

// Stores `value` and tells whether it changed.
template<typename T>
bool assign(std::mutex &mutex, T &slot, T value)
{
    std::lock_guard lock(mutex);
    if (slot == value)
        return false;
    slot = value;
    return true;
}

}  // namespace

void SimulatedDeviceState::setBatteryLevel(float level)
{
    if (assign(mutex_, batteryLevel_, level))
        post(DeviceNotification::batteryLevelDidChange);
}

void SimulatedDeviceState::setBatteryState(BatteryState state)
{
    if (assign(mutex_, batteryState_, state))
        post(DeviceNotification::batteryStateDidChange);
}

void SimulatedDeviceState::setLowPowerModeEnabled(bool enabled)
{
    if (assign(mutex_, lowPower_, enabled))
        post(DeviceNotification::powerStateDidChange);
}

void SimulatedDeviceState::setThermalState(ThermalState state)
{
    (void)assign(mutex_, thermal_, state);
    // Posted on each call, even when the level stays the same, unlike the battery and low power
    // setters.
    post(DeviceNotification::thermalStateDidChange);
}

void SimulatedDeviceState::setAvailableCapacity(std::optional<std::int64_t> available)
{
    std::lock_guard lock(mutex_);
    available_ = available;
    // The overall value replaces those of single roots, so set it before them.
    roots_.clear();
}

void SimulatedDeviceState::setAvailableCapacity(const std::filesystem::path &root, std::optional<std::int64_t> available)
{
    std::lock_guard lock(mutex_);
    // Normalized like the path in availableFor, since the two are compared component by component.
    roots_[root.lexically_normal()] = available;
}

void SimulatedDeviceState::postMemoryWarning()
{
    post(DeviceNotification::memoryWarning);
}

}  // namespace platform::device
