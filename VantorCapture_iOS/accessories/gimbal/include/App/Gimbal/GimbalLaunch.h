#pragma once
// The launch step of the gimbals: when the user has seen the gimbal's settings page
// and a gimbal was connected before (read only when the first is true), the device
// manager's auto-connect goes on and the remembered gimbal reconnects without a tap;
// otherwise auto-connect is left as it is.
//
// Threads: main thread.

namespace app {

class BluetoothDeviceManager;
class KeyValueHardwareConnectionSettingsProvider;

// True when auto-connect was turned on.
bool applyGimbalAutoConnect(KeyValueHardwareConnectionSettingsProvider &settings, BluetoothDeviceManager &manager);

}  // namespace app
