/*
 * Stands in for the D-Bus services: it logs one error when created, then reports a battery level
 * of -1, an unknown battery state and low power mode off, ignores inhibit requests and never calls
 * `post`.
 */
#include "BusServices.h"

#include <Platform/Log/Log.h>

namespace platform::device::detail {

namespace {

class NoBus final : public BusServices {
public:
    float batteryLevel() const override { return -1; }
    BatteryState batteryState() const override { return BatteryState::unknown; }
    bool isLowPowerModeEnabled() const override { return false; }
    void setInhibited(bool) override {}
};

}  // namespace

std::unique_ptr<BusServices> makeBusServices(const system::Options &, std::function<void(DeviceNotification)>)
{
    log::Logger("com.vantor.platform", "device").error("Built without D-Bus: no battery, power profile or screen saver");
    return std::make_unique<NoBus>();
}

}  // namespace platform::device::detail
