#pragma once
// The link's public facade: scan for gimbals, connect, disconnect and forget them,
// find known gimbals again, read the discovered and connected gimbals, and observe
// Bluetooth state, scanning, connections, discoveries, unpairing and zoom presses.
//
// Thread rules: use it from the main queue. Observers are called on the main queue,
// each event as a main-queue block of its own, in the order the events happened.

#include <VantorOsmo/CentralManager.h>
#include <VantorOsmo/Types.h>
#include <VantorOsmo/ZoomEventHandler.h>

#include <memory>
#include <string>
#include <vector>

namespace osmo {

// The public record of one gimbal.
class Osmo {
public:
    explicit Osmo(std::shared_ptr<Peripheral> peripheral);
    OsmoVersion version() const { return version_; }
    // The name when the record was made.
    const std::string &name() const { return name_; }
    platform::bluetooth::UUID uuid() const;
    // The platform reports the link as connected (not connecting or disconnecting).
    bool connected() const;
    const std::shared_ptr<Peripheral> &peripheral() const { return peripheral_; }

    void connect();
    void disconnect();
    void unpair();

private:
    OsmoVersion version_;
    std::string name_;
    std::shared_ptr<Peripheral> peripheral_;
};

class OsmoManagerDelegate {
public:
    virtual ~OsmoManagerDelegate() = default;
    virtual void bluetoothStateChanged(VantorCentralManagerState) {}
    virtual void osmoConnectionChanged(const std::shared_ptr<Osmo> &, bool /*connected*/) {}
    virtual void scanningChanged(bool) {}
    // The same requirement as ZoomEventDelegate's: one override answers both.
    virtual void zoomEvent(ZoomEvent) {}
    virtual void discoveredOsmosChanged(const std::vector<std::shared_ptr<Osmo>> &) {}
    virtual void osmoUnpaired(const std::shared_ptr<Osmo> &) {}
};

class OsmoManager : public CentralManagerDelegate, public std::enable_shared_from_this<OsmoManager> {
public:
    // The app's manager (made on first use, never destroyed).
    static const std::shared_ptr<OsmoManager> &sharedManager();
    // A manager of its own (tests, tools); its central manager uses `config`.
    static std::shared_ptr<OsmoManager> make(CentralManager::Config config = {});

    bool autoConnect = false;
    const std::vector<std::shared_ptr<Osmo>> &discoveredOsmos() const { return discoveredOsmos_; }
    const std::vector<std::shared_ptr<Osmo>> &pairedDevices() const { return pairedDevices_; }
    std::shared_ptr<Osmo> firstConnectedOsmo() const;
    VantorCentralManagerState bluetoothState();
    bool isScanning();

    void addObserver(const std::shared_ptr<OsmoManagerDelegate> &observer);
    void removeObserver(const std::shared_ptr<OsmoManagerDelegate> &observer);

    void autoConnectToAnyAvailableOsmos();
    void toggleScan();
    void startScanning();
    void stopScanning();
    void unpairOsmo(const std::shared_ptr<Osmo> &osmo);
    void toggleConnection(const std::shared_ptr<Osmo> &osmo);
    void connect(const std::shared_ptr<Osmo> &osmo);
    void disconnect(const std::shared_ptr<Osmo> &osmo);

    // The central manager, made on first use (tests reach it through here).
    const std::shared_ptr<CentralManager> &centralManager();

    // CentralManagerDelegate.
    void connectedToPeripheral(const std::shared_ptr<Peripheral> &peripheral, bool connected) override;
    void centralStateChanged(platform::bluetooth::ManagerState state) override;
    void isScanning(bool scanning) override;
    void osmoZoomValueChanged(ZoomEvent event) override;
    void didDiscoverPeripheral(const std::shared_ptr<Peripheral> &peripheral) override;
    void peripheralUnpaired(const std::shared_ptr<Peripheral> &peripheral) override;

private:
    explicit OsmoManager(CentralManager::Config config) : config_(std::move(config)) {}
    template<typename Call>
    void notify(Call call);
    std::shared_ptr<Osmo> recordOf(const std::shared_ptr<Peripheral> &peripheral) const;

    CentralManager::Config config_;
    std::vector<std::shared_ptr<Osmo>> discoveredOsmos_;
    std::vector<std::shared_ptr<Osmo>> pairedDevices_;
    std::vector<std::shared_ptr<OsmoManagerDelegate>> observers_;
    std::shared_ptr<CentralManager> centralManager_;
};

}  // namespace osmo
