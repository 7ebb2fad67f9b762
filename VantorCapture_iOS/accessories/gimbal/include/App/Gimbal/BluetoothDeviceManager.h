#pragma once
// The app's one entry to the handheld gimbals. It joins the own link (the gimbal
// link's shared `OsmoManager`, which serves the Osmo Mobile 2) and the maker's SDK
// (`OsmoSDKManager`, the Osmo Mobile 3 and the fourth model), lists their gimbals as
// `BluetoothDeviceDisplayable`s, passes connection, scanning, zoom and button events
// to its observers and runs auto-connect. An Osmo Mobile 3 that the own link connects
// is handed over to the SDK.
//
// Threads: main thread only (the own link reports there; the SDK manager moves the
// SDK's reports there). Observers are held weakly (a released observer drops out of
// the list by itself), in the order added, and each event reaches each of them once,
// in that order.

#include <App/Gimbal/BluetoothDevice.h>
#include <App/Gimbal/OsmoSDKManager.h>

#include <VantorOsmo/OsmoManager.h>

#include <Platform/Defaults/Suite.h>

#include <memory>
#include <vector>

namespace app {

class BluetoothDeviceManagerDelegate {
public:
    virtual ~BluetoothDeviceManagerDelegate() = default;
    virtual void deviceConnectionChanged(const BluetoothDevice &, bool /*connected*/) {}
    virtual void scanningStateChanged(bool) {}
    virtual void devicesChanged(const std::vector<BluetoothDevice> &) {}
    virtual void zoomEventReceived(osmo::ZoomEvent) {}
    virtual void shutterButtonPressed() {}
    virtual void functionButtonPressed(bool) {}
    virtual void connectionAttemptFailed() {}
    virtual void connectionAttemptStarted() {}
};

class BluetoothDeviceManager final : public osmo::OsmoManagerDelegate,
                                     public DJIDelegate,
                                     public std::enable_shared_from_this<BluetoothDeviceManager> {
public:
    struct Config {
        std::shared_ptr<osmo::OsmoManager> osmoManager;         // null: osmo::OsmoManager::sharedManager()
        std::shared_ptr<gimbalsdk::SDKManager> sdk;             // null: gimbalsdk::sharedSDK() (may be none)
        std::shared_ptr<platform::defaults::Suite> standard;    // null: the app's standard defaults
        Osmo3ZoomEventHandler *zoomHandler = &Osmo3ZoomEventHandler::shared();
    };
    // The process's manager, made on first use from `Config{}` or the one installed.
    static const std::shared_ptr<BluetoothDeviceManager> &shared();
    // Replaces the process's manager (the program before anything uses it; tests).
    static void installShared(std::shared_ptr<BluetoothDeviceManager> manager);
    static std::shared_ptr<BluetoothDeviceManager> make(Config config);
    ~BluetoothDeviceManager() override;

    const std::shared_ptr<osmo::OsmoManager> &osmoManager() const { return osmoManager_; }
    const std::shared_ptr<OsmoSDKManager> &djiManager() const { return djiManager_; }
    // The suite of the pairing records.
    const std::shared_ptr<platform::defaults::Suite> &standardDefaults() const { return standard_; }

    void addObserver(const std::shared_ptr<BluetoothDeviceManagerDelegate> &observer);
    void removeObserver(const BluetoothDeviceManagerDelegate *observer);
    std::size_t observerCount() const;

    bool autoConnect() const { return autoConnect_; }
    // Passes the flag to both links; true also connects the SDK's first found product.
    void setAutoConnect(bool value);
    // Asks the own link for its remembered gimbals again (launch, after autoConnect).
    void reconnectIfNeeded();

    std::vector<BluetoothDevice> pairedDevices() const;
    std::vector<BluetoothDevice> allDevices() const;
    BluetoothDevice connectedDevice() const;
    // Both the own link scans and the SDK searches.
    bool isScanning() const;

    void connect(const BluetoothDevice &device);
    void disconnect(const BluetoothDevice &device);

    // OsmoManagerDelegate.
    void bluetoothStateChanged(osmo::VantorCentralManagerState state) override;
    void osmoConnectionChanged(const std::shared_ptr<osmo::Osmo> &osmo, bool connected) override;
    void scanningChanged(bool) override;
    void zoomEvent(osmo::ZoomEvent event) override;
    void discoveredOsmosChanged(const std::vector<std::shared_ptr<osmo::Osmo>> &list) override;
    // DJIDelegate.
    void djiPeripheralsDiscovered(const std::vector<std::shared_ptr<DJIPeripheral>> &list) override;
    void djiConnectionAttemptStarted() override;
    void djiConnectionAttemptFailed() override;
    void djiPeripheralConnected(const std::shared_ptr<DJIPeripheral> &p) override;
    void djiPeripheralDisconnected(const std::shared_ptr<DJIPeripheral> &p) override;
    void djiZoomEvent(osmo::ZoomEvent event) override;
    void djiShutterButtonPressed() override;
    void djiFunctionButtonPressed(bool value) override;

private:
    explicit BluetoothDeviceManager(Config config);
    template<typename Call>
    void notify(Call call);
    void notifyDevicesChanged();
    BluetoothDevice deviceOf(const std::shared_ptr<osmo::Osmo> &osmo) const;

    std::shared_ptr<osmo::OsmoManager> osmoManager_;
    // Registered with the own link in this manager's place, holding it weakly (the
    // link holds its observers strongly).
    std::shared_ptr<osmo::OsmoManagerDelegate> ownLinkObserver_;
    std::shared_ptr<OsmoSDKManager> djiManager_;
    std::shared_ptr<platform::defaults::Suite> standard_;
    std::vector<std::weak_ptr<BluetoothDeviceManagerDelegate>> observers_;
    std::vector<std::shared_ptr<osmo::Osmo>> discoveredOsmoDevices_;
    std::vector<std::shared_ptr<DJIPeripheral>> discoveredDJIDevices_;
    bool autoConnect_ = false;
};

}  // namespace app
