/*
 * Ties one characteristic of the GATT layout to the platform object found on the current
 * connection. bind attaches the two, setNotify and readValue send requests on the module queue,
 * and valueUpdated decodes what comes back and hands it to the delegate on the main queue. Until
 * bind has run, requests have no effect.
 */
#include <VantorOsmo/Characteristic.h>

#include <VantorOsmo/ModuleQueue.h>
#include <VantorOsmo/Peripheral.h>
#include <VantorOsmo/Service.h>

namespace osmo {

namespace bt = platform::bluetooth;
namespace dispatch = platform::dispatch;

Characteristic::Characteristic(CharacteristicType characteristicType)
    : characteristicType_(characteristicType), uuid_(cbuuid(characteristicType))
{
}

std::shared_ptr<bt::Characteristic> Characteristic::cbCharacteristic() const
{
    std::lock_guard lock(mutex_);
    return cbCharacteristic_;
}

std::shared_ptr<Service> Characteristic::service() const
{
    std::lock_guard lock(mutex_);
    return service_.lock();
}

void Characteristic::bind(const std::shared_ptr<Service> &service, std::shared_ptr<bt::Characteristic> cbCharacteristic)
{
    std::lock_guard lock(mutex_);
    service_ = service;
    cbCharacteristic_ = std::move(cbCharacteristic);
}

// Service, peripheral and platform characteristic are looked up when the work runs, so a request
// queued before a new bind uses the new objects. If one of them is missing, the request is dropped
// silently.
template<typename Request>
void Characteristic::request(Request &&body)
{
    runOnDispatchQueue([weak = weak_from_this(), body = std::forward<Request>(body)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto service = self->service();
        auto peripheral = service ? service->vantorPeripheral() : nullptr;
        auto cb = self->cbCharacteristic();
        if (peripheral && cb)
            body(*peripheral->cbPeripheral(), cb);
    });
}

void Characteristic::setNotify(bool enabled)
{
    request([enabled](bt::Peripheral &p, const std::shared_ptr<bt::Characteristic> &cb) { p.setNotifyValue(enabled, cb); });
}

void Characteristic::readValue()
{
    request([](bt::Peripheral &p, const std::shared_ptr<bt::Characteristic> &cb) { p.readValue(cb); });
}

std::expected<ZoomButton, ZoomValueError> Characteristic::valueUpdated(const std::optional<bt::Bytes> &value,
                                                                       const std::optional<bt::Error> &)
{
    // The error that may come with an update is not consulted: the value is what counts.
    if (!value)
        return std::unexpected(ZoomValueError::noValue);
    // Updates of the manufacturer name end here.
    if (characteristicType_ != CharacteristicType::readFromOsmo)
        return std::unexpected(ZoomValueError::notZoomCharacteristic);
    auto button = decodeZoomValue(*value);
    if (!button)
        return button;
    // A decoded none is passed on too: the recogniser needs the release to tell a double press
    // from a held side. Failures go only to the caller.
    dispatch::Queue::main()->async([weak = weak_from_this(), b = *button] {
        auto self = weak.lock();
        auto delegate = self ? self->delegate_.lock() : nullptr;
        if (delegate)
            delegate->zoomButtonChanged(b);
    });
    return button;
}

}  // namespace osmo
