#pragma once
// One GATT characteristic of a gimbal service as the link knows it: it switches
// notifications on, reads once, and decodes the zoom characteristic's values into
// rocker states that it hands, on the main queue, to its delegate (its service).
//
// Thread rules: bound, requested and fed on the module queue; the hand-over to the
// delegate runs on the main queue. The delegate is set before the object is shared.

#include <VantorOsmo/Decoding.h>
#include <VantorOsmo/Gatt.h>

#include <Platform/Bluetooth/Bluetooth.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace osmo {

class Service;

class CharacteristicDelegate {
public:
    virtual ~CharacteristicDelegate() = default;
    virtual void zoomButtonChanged(ZoomButton button) = 0;
};

class Characteristic : public std::enable_shared_from_this<Characteristic> {
public:
    explicit Characteristic(CharacteristicType characteristicType);

    CharacteristicType characteristicType() const { return characteristicType_; }
    const platform::bluetooth::UUID &uuid() const { return uuid_; }
    // None until the owning service binds a discovered characteristic.
    std::shared_ptr<platform::bluetooth::Characteristic> cbCharacteristic() const;
    std::shared_ptr<Service> service() const;
    void bind(const std::shared_ptr<Service> &service, std::shared_ptr<platform::bluetooth::Characteristic> cbCharacteristic);

    void setDelegate(std::weak_ptr<CharacteristicDelegate> delegate) { delegate_ = std::move(delegate); }

    // Asks the gimbal to switch notifications on (off) / to read the value once. Run on
    // the module queue; nothing happens while unbound or without a living peripheral.
    void setNotify(bool enabled);
    void readValue();

    // A value update (module queue). A zoom state is handed to the delegate on the main
    // queue and returned; anything else is refused with the reason and handed nowhere.
    std::expected<ZoomButton, ZoomValueError> valueUpdated(const std::optional<platform::bluetooth::Bytes> &value,
                                                           const std::optional<platform::bluetooth::Error> &error);

private:
    template<typename Request>
    void request(Request &&body);

    const CharacteristicType characteristicType_;
    const platform::bluetooth::UUID uuid_;
    mutable std::mutex mutex_;  // guards the binding
    std::shared_ptr<platform::bluetooth::Characteristic> cbCharacteristic_;
    std::weak_ptr<Service> service_;
    std::weak_ptr<CharacteristicDelegate> delegate_;
};

}  // namespace osmo
