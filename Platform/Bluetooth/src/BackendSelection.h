#pragma once
// How the default backend is found (VANTOR_BLUETOOTH_BACKEND=bluez).

#include <Platform/Bluetooth/Bluetooth.h>

namespace platform::bluetooth::detail {

// The BlueZ backend on the system bus, or null when the build has none or the
// bus cannot be reached.
std::shared_ptr<Backend> makeBlueZBackendFromEnvironment();

}  // namespace platform::bluetooth::detail
