/*
 * Models one GATT service of the gimbal and its expected characteristics, which exist before
 * anything is discovered. The owning Peripheral calls setDiscovered, then discoverCharacteristics,
 * and later passes the results to updateDiscoveredCharacteristics, which binds, subscribes and
 * reads. Button changes travel back through zoomButtonChanged to the peripheral.
 */
#include <VantorOsmo/Service.h>

#include <VantorOsmo/Peripheral.h>

namespace osmo {

namespace bt = platform::bluetooth;

Service::Service(OsmoServiceType serviceType) : serviceType_(serviceType), uuid_(cbuuid(serviceType))
{
    for (auto type : characteristicTypes(serviceType)) {
        // The UUID list is filled alongside the characteristics and later limits discovery to the
        // ones used here.
        characteristics_.push_back(std::make_shared<Characteristic>(type));
        characteristicUUIDs_.push_back(characteristics_.back()->uuid());
    }
}

std::shared_ptr<Service> Service::make(OsmoServiceType serviceType)
{
    // The characteristics need the service as a shared_ptr for their delegate, which the
    // constructor cannot supply.
    auto service = std::shared_ptr<Service>(new Service(serviceType));
    for (auto &c : service->characteristics_)
        c->setDelegate(service);
    return service;
}

std::shared_ptr<bt::Service> Service::cbService() const
{
    std::lock_guard lock(mutex_);
    return cbService_;
}

std::shared_ptr<Peripheral> Service::vantorPeripheral() const
{
    std::lock_guard lock(mutex_);
    return vantorPeripheral_.lock();
}

void Service::setDiscovered(std::shared_ptr<bt::Service> cbService, std::weak_ptr<Peripheral> peripheral)
{
    std::lock_guard lock(mutex_);
    cbService_ = std::move(cbService);
    // Held weakly because the peripheral owns its services; a strong reference would form a cycle
    // and keep both alive.
    vantorPeripheral_ = std::move(peripheral);
}

void Service::discoverCharacteristics()
{
    auto cb = cbService();
    auto peripheral = vantorPeripheral();
    // Does nothing before setDiscovered, or once the peripheral is gone.
    if (cb && peripheral)
        peripheral->cbPeripheral()->discoverCharacteristics(characteristicUUIDs_, cb);
}

std::shared_ptr<Characteristic> Service::findCharacteristic(const bt::Characteristic &cb) const
{
    // Compares against the bound object, so a characteristic not yet discovered does not match
    // even if its UUID is the expected one.
    for (const auto &c : characteristics_)
        if (auto bound = c->cbCharacteristic(); bound && bound->uuid() == cb.uuid())
            return c;
    return nullptr;
}

void Service::updateDiscoveredCharacteristics(const std::vector<std::shared_ptr<bt::Characteristic>> &list)
{
    for (const auto &cb : list) {
        auto it = std::find_if(characteristics_.begin(), characteristics_.end(), [&](auto &c) { return c->uuid() == cb->uuid(); });
        // A characteristic outside the expected set is skipped.
        if (it == characteristics_.end())
            continue;
        auto &c = *it;
        // Binding precedes the subscription and the read, which both need the discovered object.
        c->bind(shared_from_this(), cb);
        if (c->characteristicType() == CharacteristicType::readFromOsmo)
            c->setNotify(true);
        if (c->characteristicType() == CharacteristicType::readFromOsmo || c->characteristicType() == CharacteristicType::manufacturereName)
            c->readValue();
    }
}

void Service::zoomButtonChanged(ZoomButton button)
{
    if (auto peripheral = vantorPeripheral())
        peripheral->zoomButtonEvent(button);
}

}  // namespace osmo
