#pragma once
// The device state of a Linux machine:
// - battery: UPower's display device on the system bus (org.freedesktop.UPower,
//   .../devices/DisplayDevice: Percentage, State, IsPresent), followed by its
//   PropertiesChanged signals; -1 and `unknown` without UPower or a battery;
// - low-power mode: power-profiles-daemon's active profile is "power-saver"
//   (net.hadess.PowerProfiles on the system bus); off without the daemon;
// - thermal state: the sysfs thermal zones against their trip points, read every
//   `thermalInterval` on the dispatch clock (`readThermalState` below);
// - volume capacities: statvfs (available: f_bavail blocks, total: f_blocks);
// - the idle timer: org.freedesktop.ScreenSaver's Inhibit / UnInhibit on the
//   session bus (a missing screen saver is logged once and otherwise ignored);
// - memory warnings: the kernel's pressure-stall information for memory, read with
//   the thermal zones: a warning is posted when "some avg10" (the share of the last
//   ten seconds in which some task waited for memory) reaches
//   `memoryWarningPercent`, and again only after it has fallen below half of that.
// A bus that cannot be reached leaves its values unknown; nothing fails.

#include <Platform/Device/DeviceState.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform::dispatch {
class Queue;
}

namespace platform::device::system {

struct Options {
    // D-Bus addresses (tests: a private bus); nullopt: the system / session bus;
    // empty: no bus.
    std::optional<std::string> systemBusAddress;
    std::optional<std::string> sessionBusAddress;
    std::filesystem::path thermalRoot = "/sys/class/thermal";
    std::chrono::milliseconds thermalInterval{2000};
    std::filesystem::path memoryPressureFile = "/proc/pressure/memory";
    double memoryWarningPercent = 10;
    // The serial queue the thermal zones are read on; null: one of the backend's own.
    std::shared_ptr<dispatch::Queue> thermalQueue;
    // Tests: runs on the bus's worker each time a daemon has answered a read of its
    // values, before they are taken in (what changed meanwhile is newer and stays).
    std::function<void()> readAnswered;
};

std::shared_ptr<DeviceState> makeDeviceState(Options options = {});

// The thermal state of the zones under `root` (thermal_zone*/temp and their
// trip_point_N_type / trip_point_N_temp, millidegrees Celsius): the highest level
// any enabled zone has reached. A zone at or above an "active" trip point (fans)
// is fair, a "passive" one (throttling) serious, a "hot" or "critical" one
// critical. Zones and trip points that cannot be read, disabled zones and trip
// temperatures of 0 or below are ignored; no zone at all is nominal.
ThermalState readThermalState(const std::filesystem::path &root);

// The "some avg10" value of a pressure-stall file ("some avg10=1.25 avg60=… total=…"
// then a "full" line); none when the file cannot be read or holds no such value.
std::optional<double> readMemoryPressure(const std::filesystem::path &file);

// The capacities of the volume holding `path`, by statvfs.
std::expected<VolumeCapacities, CapacityError> statVolume(const std::filesystem::path &path);

}  // namespace platform::device::system
