#pragma once
// The D-Bus side of the system device state (UPower, power-profiles-daemon, the
// session's screen saver), or a stand-in when the build has no D-Bus library.

#include <Platform/Device/System.h>

#include <functional>
#include <memory>

namespace platform::device::detail {

class BusServices {
public:
    virtual ~BusServices() = default;
    virtual float batteryLevel() const = 0;
    virtual BatteryState batteryState() const = 0;
    virtual bool isLowPowerModeEnabled() const = 0;
    virtual void setInhibited(bool inhibited) = 0;
};

// `post` is called from the bus's thread when a value changed.
std::unique_ptr<BusServices> makeBusServices(const system::Options &options,
                                             std::function<void(DeviceNotification)> post);

}  // namespace platform::device::detail
