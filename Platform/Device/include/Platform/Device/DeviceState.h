#pragma once
// The state of the device the app runs on: battery level and charging state,
// low-power mode, thermal state, the capacity of a volume, and whether the screen
// may dim and lock while the app is idle.
//
// One `DeviceState` serves the process (`current()`). Its backend is the one set
// with `setCurrent()`, else the one named by VANTOR_DEVICE_BACKEND: "system" (the
// default: UPower, power-profiles-daemon, the sysfs thermal zones, statvfs and the
// session's screen saver; see System.h) or "simulated" (fixed values that tests and
// runs change through `SimulatedDeviceState`; the tests' surroundings name it).
//
// Changes are announced as notifications (`DeviceNotification`): an observer
// registered with `observe()` runs on the main queue (platform::dispatch::
// MainQueue), in the order the changes were posted, until its `Observation` is
// destroyed or `cancel()`ed. A notification says that a value may have changed;
// the observer reads the new value from the `DeviceState`.
//
// Thread rules: every function may be called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::device {

// The battery's charging state.
enum class BatteryState : std::uint8_t { unknown = 0, unplugged = 1, charging = 2, full = 3 };

// How hot the device runs, from "all is well" to "must cool down now".
enum class ThermalState : std::uint8_t { nominal = 0, fair = 1, serious = 2, critical = 3 };
// "nominal", "fair", "serious", "critical"; empty for a value outside the four.
std::string_view text(ThermalState state);

enum class DeviceNotification : std::uint8_t {
    batteryLevelDidChange,
    batteryStateDidChange,
    powerStateDidChange,    // low-power mode switched on or off
    thermalStateDidChange,
    memoryWarning,          // memory runs short: drop what can be made again
};

// The bytes of a volume. Both kinds of available capacity are the bytes an
// ordinary process may still write (statvfs's f_bavail blocks); total is the
// volume's size.
struct VolumeCapacities {
    std::int64_t availableForImportantUsage = 0;
    std::int64_t availableForOpportunisticUsage = 0;
    std::int64_t total = 0;

    bool operator==(const VolumeCapacities &) const = default;
};

// Why a volume's capacity could not be read: the errno of the call and the path.
struct CapacityError {
    int code = 0;
    std::filesystem::path path;
    std::string description() const;  // "<path>: <strerror>"
};

namespace detail {
struct ObserverEntry;
struct ObserverList;
}  // namespace detail

// A registered observer; destroying it (or cancel()) unregisters it. After
// cancel() returns on the main thread the observer is not called again.
class Observation {
public:
    Observation() = default;
    Observation(Observation &&) noexcept = default;
    Observation &operator=(Observation &&other) noexcept;
    Observation(const Observation &) = delete;
    Observation &operator=(const Observation &) = delete;
    ~Observation();
    void cancel();
    explicit operator bool() const { return static_cast<bool>(entry_); }

private:
    friend class DeviceState;
    explicit Observation(std::shared_ptr<detail::ObserverEntry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<detail::ObserverEntry> entry_;
};

class DeviceState {
public:
    DeviceState();
    virtual ~DeviceState();
    DeviceState(const DeviceState &) = delete;
    DeviceState &operator=(const DeviceState &) = delete;

    // 0.0 … 1.0, or -1 when unknown (no battery, or no battery service).
    virtual float batteryLevel() const = 0;
    virtual BatteryState batteryState() const = 0;
    virtual bool isLowPowerModeEnabled() const = 0;
    virtual ThermalState thermalState() const = 0;
    // The capacities of the volume that holds `path` (a file or folder that exists).
    virtual std::expected<VolumeCapacities, CapacityError> volumeCapacities(const std::filesystem::path &path) const = 0;
    // While disabled, the session's screen saver is kept from blanking or locking.
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual bool isIdleTimerDisabled() const = 0;

    [[nodiscard]] Observation observe(DeviceNotification notification, std::function<void()> observer);

protected:
    // Backends call this from any thread when a value may have changed.
    void post(DeviceNotification notification);

private:
    std::shared_ptr<detail::ObserverList> observers_;
};

// The process's device state (see above). Never null.
std::shared_ptr<DeviceState> current();
// Replaces it (tests); null returns to the backend the environment names.
void setCurrent(std::shared_ptr<DeviceState> state);

// The environment variable that names the backend.
inline constexpr const char *kBackendEnvironmentVariable = "VANTOR_DEVICE_BACKEND";

}  // namespace platform::device
