#pragma once
// One gimbal as the app lists it, whichever link serves it: the own link's `Osmo`
// (OsmoDevice) or a product of the maker's SDK (DJIPeripheral).
//
// Thread rules: plain reads; use from the main thread.

#include <VantorOsmo/Types.h>

#include <Platform/Dispatch/UUID.h>

#include <memory>
#include <string>

namespace osmo {
class Osmo;
}

namespace app {

class BluetoothDeviceDisplayable {
public:
    virtual ~BluetoothDeviceDisplayable() = default;
    virtual std::string name() const = 0;
    virtual std::string modelName() const = 0;
    virtual bool isConnected() const = 0;
    virtual platform::UUID uuid() const = 0;
    virtual osmo::OsmoVersion osmoVersion() const = 0;
};
using BluetoothDevice = std::shared_ptr<BluetoothDeviceDisplayable>;

// The version's model text: "DJI Osmo Mobile 2", "DJI Osmo Mobile 3", else "DJI Osmo Mobile".
std::string modelText(osmo::OsmoVersion version);

// A gimbal of the own link.
class OsmoDevice final : public BluetoothDeviceDisplayable {
public:
    explicit OsmoDevice(std::shared_ptr<osmo::Osmo> osmo) : osmo_(std::move(osmo)) {}
    std::string name() const override;
    std::string modelName() const override;
    bool isConnected() const override;
    platform::UUID uuid() const override;
    osmo::OsmoVersion osmoVersion() const override;
    const std::shared_ptr<osmo::Osmo> &osmo() const { return osmo_; }

private:
    std::shared_ptr<osmo::Osmo> osmo_;
};

}  // namespace app
