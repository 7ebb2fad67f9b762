#pragma once
// The BlueZ backend: the first adapter of the BlueZ daemon on the system D-Bus
// (org.bluez: Adapter1, Device1, GattService1, GattCharacteristic1).
//
// Connecting: BlueZ's Connect fails when the device is out of reach, where the
// platform's request stays pending; the backend keeps asking, 1 s apart doubling to
// 60 s, until the device connects or the request is cancelled. A device another
// program has connected is used without a Connect of ours, and is never
// disconnected by us. Peripheral identifiers are made from the device address.
//
// Thread rules: as Bluetooth.h. Bus calls run on one worker queue of the backend.

#include <Platform/Bluetooth/Bluetooth.h>

#include <optional>
#include <string>

namespace platform::bluetooth::bluez {

// null when the bus cannot be reached. `busAddress` (tests) names a bus by its
// D-Bus address instead of the system bus.
std::shared_ptr<Backend> makeBackend(std::optional<std::string> busAddress = std::nullopt);

// The identifier of the device with this address ("AA:BB:CC:DD:EE:FF").
UUID identifierForAddress(const std::string &address);

}  // namespace platform::bluetooth::bluez
