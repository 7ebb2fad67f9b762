#pragma once
// One GATT service of one gimbal: its characteristic objects (made once, bound
// again on every connection) and the hand-over of decoded zoom states to its
// peripheral.
//
// Thread rules: changed only from the peripheral's callbacks (module queue);
// zoomButtonChanged runs on the main queue and only reads the peripheral.

#include <VantorOsmo/Characteristic.h>

#include <memory>
#include <mutex>
#include <vector>

namespace osmo {

class Peripheral;

class Service : public CharacteristicDelegate, public std::enable_shared_from_this<Service> {
public:
    static std::shared_ptr<Service> make(OsmoServiceType serviceType);

    OsmoServiceType serviceType() const { return serviceType_; }
    const platform::bluetooth::UUID &uuid() const { return uuid_; }
    const std::vector<platform::bluetooth::UUID> &characteristicUUIDs() const { return characteristicUUIDs_; }
    const std::vector<std::shared_ptr<Characteristic>> &characteristics() const { return characteristics_; }

    std::shared_ptr<platform::bluetooth::Service> cbService() const;
    std::shared_ptr<Peripheral> vantorPeripheral() const;
    // Set together when the peripheral matches a discovered service to this one.
    void setDiscovered(std::shared_ptr<platform::bluetooth::Service> cbService, std::weak_ptr<Peripheral> peripheral);

    // Asks for this service's characteristics (0x2A29 or 0xFFF4 only); nothing
    // without a discovered service and a living peripheral.
    void discoverCharacteristics();
    // The characteristic object bound to a characteristic with that UUID.
    std::shared_ptr<Characteristic> findCharacteristic(const platform::bluetooth::Characteristic &cb) const;
    // Binds discovered characteristics; notifications on for 0xFFF4, then one read of
    // 0xFFF4 and 0x2A29. Unknown UUIDs are skipped.
    void updateDiscoveredCharacteristics(const std::vector<std::shared_ptr<platform::bluetooth::Characteristic>> &list);

    void zoomButtonChanged(ZoomButton button) override;

private:
    explicit Service(OsmoServiceType serviceType);
    const OsmoServiceType serviceType_;
    const platform::bluetooth::UUID uuid_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
    std::vector<platform::bluetooth::UUID> characteristicUUIDs_;
    mutable std::mutex mutex_;  // guards the discovered service and peripheral
    std::shared_ptr<platform::bluetooth::Service> cbService_;
    std::weak_ptr<Peripheral> vantorPeripheral_;
};

}  // namespace osmo
