/*
 * Turns on automatic reconnection and asks for a reconnect only when the settings record both a
 * visit to the Bluetooth menu and an earlier Osmo connection.
 */
#include <App/Gimbal/GimbalLaunch.h>

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Settings/SettingsProviders.h>

namespace app {

bool applyGimbalAutoConnect(KeyValueHardwareConnectionSettingsProvider &settings, BluetoothDeviceManager &manager)
{
    if (!settings.hasSeenBluetoothMenu() || !settings.wasConnectedToOsmo())
        return false;
    manager.setAutoConnect(true);
    manager.reconnectIfNeeded();
    return true;
}

}  // namespace app
