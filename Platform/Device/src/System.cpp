/*
 * Reads the device state from the running Linux system: thermal zones and memory pressure from
 * files, capacities from statvfs, battery and power mode through BusServices. A timer polls
 * temperatures and memory pressure and posts what changed, while the bus reports its own changes
 * through the callback given to it. makeDeviceState builds the object first and starts the timer
 * second, because the timer needs a weak pointer to the finished object.
 */
#include <Platform/Device/System.h>

#include "BusServices.h"

#include <Platform/Dispatch/Dispatch.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace platform::device::system {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWord(const fs::path &file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word))
        return std::nullopt;
    return word;
}

std::optional<long long> readNumber(const fs::path &file)
{
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

// Types not listed here count as nominal, so they never raise a zone's state.
ThermalState levelOfTrip(std::string_view type)
{
    if (type == "critical" || type == "hot")
        return ThermalState::critical;
    if (type == "passive")
        return ThermalState::serious;
    if (type == "active")
        return ThermalState::fair;
    return ThermalState::nominal;
}

// The state is the most severe trip point reached. At temp 85000 with a passive trip at 80000 and
// a critical one at 100000, the result is serious. A disabled zone or one without a readable
// temperature counts as nominal.
ThermalState zoneState(const fs::path &zone)
{
    if (readWord(zone / "mode") == "disabled")
        return ThermalState::nominal;
    const auto temp = readNumber(zone / "temp");
    if (!temp)
        return ThermalState::nominal;
    auto state = ThermalState::nominal;
    for (int k = 0;; ++k) {
        const auto prefix = "trip_point_" + std::to_string(k);
        const auto type = readWord(zone / (prefix + "_type"));
        // Trip points are numbered from 0 without gaps, so the first missing type ends the list.
        if (!type)
            break;
        const auto trip = readNumber(zone / (prefix + "_temp"));
        // A trip temperature that is unreadable, zero or negative is treated as not set; otherwise
        // it would count as reached at ordinary temperatures.
        if (!trip || *trip <= 0 || *temp < *trip)
            continue;
        state = std::max(state, levelOfTrip(*type));
    }
    return state;
}

}  // namespace

ThermalState readThermalState(const fs::path &root)
{
    auto state = ThermalState::nominal;
    std::error_code ec;
    // A missing root yields nominal. An error midway ends the scan and keeps the worst state found
    // so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("thermal_zone"))
            state = std::max(state, zoneState(it->path()));
    return state;
}

// Takes the avg10 value of the "some" line: "some avg10=12.50 avg60=3.00" gives 12.5. Returns
// nothing if the file, the line or the field is missing.
std::optional<double> readMemoryPressure(const fs::path &file)
{
    std::ifstream in(file);
    std::string kind, field;
    while (in >> kind) {
        std::string rest;
        std::getline(in, rest);
        if (kind != "some")
            continue;
        std::istringstream fields(rest);
        while (fields >> field) {
            if (!field.starts_with("avg10="))
                continue;
            double value = 0;
            const char *begin = field.data() + 6, *end = field.data() + field.size();
            const auto [ptr, ec] = std::from_chars(begin, end, value);
            // The whole field must be a finite number; a partly parsed value is refused.
            if (ec != std::errc() || ptr != end || !std::isfinite(value))
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::expected<VolumeCapacities, CapacityError> statVolume(const fs::path &path)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return std::unexpected(CapacityError{errno, path});
    // statvfs counts blocks in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes. f_bavail
    // leaves out the blocks reserved for privileged users.
    const auto block = static_cast<std::int64_t>(st.f_frsize);
    const auto available = static_cast<std::int64_t>(st.f_bavail) * block;
    return VolumeCapacities{available, available, static_cast<std::int64_t>(st.f_blocks) * block};
}

namespace {

class SystemDeviceState final : public DeviceState {
public:
    explicit SystemDeviceState(Options options) : options_(std::move(options))
    {
        // The first reading is stored without a notification, so polling posts only departures
        // from it.
        thermal_ = readThermalState(options_.thermalRoot);
        bus_ = detail::makeBusServices(options_, [this](DeviceNotification n) { post(n); });
    }
    ~SystemDeviceState() override
    {
        if (timer_)
            timer_->cancel();
        bus_.reset();  // no post() from the bus after this
    }

    void startThermalWatch(const std::shared_ptr<SystemDeviceState> &self)
    {
        auto queue = options_.thermalQueue ? options_.thermalQueue : dispatch::Queue::makeSerial("com.vantor.platform.device.thermal");
        timer_ = dispatch::Timer::make(std::move(queue));
        // A strong pointer here would form a cycle, as the state owns the timer and the timer its
        // handler, and the state would never be destroyed.
        std::weak_ptr<SystemDeviceState> weak = self;
        timer_->setEventHandler([weak] {
            if (auto s = weak.lock())
                s->pollThermal();
        });
        timer_->schedule(options_.thermalInterval, options_.thermalInterval);
        timer_->resume();
    }

    float batteryLevel() const override { return bus_->batteryLevel(); }
    BatteryState batteryState() const override { return bus_->batteryState(); }
    bool isLowPowerModeEnabled() const override { return bus_->isLowPowerModeEnabled(); }
    ThermalState thermalState() const override { return thermal_.load(); }
    std::expected<VolumeCapacities, CapacityError> volumeCapacities(const fs::path &path) const override
    {
        return statVolume(path);
    }
    void setIdleTimerDisabled(bool disabled) override
    {
        // Held across the bus call too, so that requests reach the bus in the same order as the
        // flag changes.
        std::lock_guard lock(idleMutex_);
        // Repeated requests with the same value do not reach the bus.
        if (idleDisabled_ == disabled)
            return;
        idleDisabled_ = disabled;
        bus_->setInhibited(disabled);
    }
    bool isIdleTimerDisabled() const override
    {
        std::lock_guard lock(idleMutex_);
        return idleDisabled_;
    }

private:
    void pollThermal()
    {
        const auto now = readThermalState(options_.thermalRoot);
        // The new level is stored before posting, so an observer that reads thermalState() sees it
        // or a later one.
        if (thermal_.exchange(now) != now)
            post(DeviceNotification::thermalStateDidChange);
        pollMemory();
    }

    // One warning per spell of pressure: re-armed once it has eased to half the level.
    void pollMemory()
    {
        const auto pressure = readMemoryPressure(options_.memoryPressureFile);
        // An unreadable file leaves the warning state as it was.
        if (!pressure)
            return;
        // With a level of 20, a reading of 20 warns once; later readings stay silent until one
        // falls below 10, and exactly 10 does not re-arm it.
        if (!memoryWarned_ && *pressure >= options_.memoryWarningPercent) {
            memoryWarned_ = true;
            post(DeviceNotification::memoryWarning);
        } else if (memoryWarned_ && *pressure < options_.memoryWarningPercent / 2) {
            memoryWarned_ = false;
        }
    }

    Options options_;
    // Written on the timer's queue and read by callers on other threads without a lock.
    std::atomic<ThermalState> thermal_{ThermalState::nominal};
    bool memoryWarned_ = false;  // the timer's queue only
    std::unique_ptr<detail::BusServices> bus_;
    std::shared_ptr<dispatch::Timer> timer_;
    mutable std::mutex idleMutex_;
    bool idleDisabled_ = false;
};

}  // namespace

std::shared_ptr<DeviceState> makeDeviceState(Options options)
{
    auto state = std::make_shared<SystemDeviceState>(std::move(options));
    state->startThermalWatch(state);
    return state;
}

}  // namespace platform::device::system
