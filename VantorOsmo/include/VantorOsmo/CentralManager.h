#pragma once
// The link's Bluetooth LE central: scans for gimbals (15 s at most per scan),
// keeps one Peripheral per platform peripheral it meets, connects, disconnects and
// forgets gimbals, finds remembered gimbals again, reconnects a gimbal whose link
// drops (at once after a link that was up, then backing off 1 s, 2 s, 4 s … 60 s
// while attempts fail), and reports everything to its one delegate.
//
// Rules beyond the plain procedure:
// - a gimbal counts only with a name that starts "OsmoM" or "OM3"; a scan result also
//   has to advertise the vendor service 0xFFF0, and gimbals connected to the system
//   are looked up by 0xFFF0;
// - automatic connections (the first gimbal discovered after a reconnection request,
//   the gimbals connected to the system) go only to remembered gimbals;
// - only links this process asked for are ever cancelled;
// - a scan watchdog stops only the scan it was started with.
//
// Thread rules: every operation may be called from any thread; the bodies, the
// platform's callbacks and the watchdog run on the module queue (ModuleQueue.h).
// The delegate is called on the main queue, except peripheralUnpaired (module queue).

#include <VantorOsmo/Peripheral.h>
#include <VantorOsmo/PeripheralStore.h>

#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Defaults/Suite.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace osmo {

class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void connectedToPeripheral(const std::shared_ptr<Peripheral> &peripheral, bool connected) = 0;
    virtual void centralStateChanged(platform::bluetooth::ManagerState state) = 0;
    virtual void isScanning(bool scanning) = 0;
    virtual void osmoZoomValueChanged(ZoomEvent event) = 0;
    virtual void didDiscoverPeripheral(const std::shared_ptr<Peripheral> &peripheral) = 0;
    virtual void peripheralUnpaired(const std::shared_ptr<Peripheral> &peripheral) = 0;
};

// Whether a name is a gimbal's: it starts with "OsmoM" or "OM3".
bool passesGimbalNameTest(const std::optional<std::string> &name);

class CentralManager : public platform::bluetooth::CentralManagerDelegate,
                       public osmo::PeripheralDelegate,
                       public std::enable_shared_from_this<CentralManager> {
public:
    static constexpr std::chrono::seconds kScanDuration{15};
    static constexpr std::chrono::seconds kFirstRetryDelay{1};
    static constexpr std::chrono::seconds kMaxRetryDelay{60};
    // The delay before reconnection attempt n (0: after a link that was up).
    static platform::dispatch::Duration reconnectDelay(int failuresSinceConnected);

    struct Config {
        std::shared_ptr<ZoomEventHandler> zoomHandler;     // null: ZoomEventHandler::shared()
        std::shared_ptr<platform::defaults::Suite> defaults;  // null: standardDefaults()
    };
    // Loads the remembered gimbals and makes the platform central (no power alert) on
    // the module queue.
    static std::shared_ptr<CentralManager> make(Config config = {});
    ~CentralManager() override;

    void setDelegate(std::weak_ptr<osmo::CentralManagerDelegate> delegate);

    void scanForAllAvailableOsmoPeripherals();
    void stopScanning();
    // Each sets connectOnFirstDiscoveredPeripheral and finds known gimbals again.
    void connectToAnyAvailablePeripherals();
    void startAutoConnection();

    bool isScanning() const { return isScanning_; }
    platform::bluetooth::ManagerState state() const;

    void connectToPeripheral(const std::shared_ptr<Peripheral> &peripheral);
    void disconnectFromPeripheral(const std::shared_ptr<Peripheral> &peripheral);
    void unpairPeripheral(const std::shared_ptr<Peripheral> &peripheral);

    void zoomEvent(ZoomEvent event) override;

    // Inspection (any thread).
    std::vector<std::shared_ptr<Peripheral>> allConnections() const;
    std::shared_ptr<Peripheral> connectedPeripheral() const;
    const PeripheralStore &peripheralStore() const { return peripheralStore_; }

    // Platform callbacks (module queue).
    void centralManagerDidUpdateState() override;
    void didDiscover(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                     const platform::bluetooth::AdvertisementData &advertisementData, int rssi) override;
    void didConnect(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral) override;
    void didFailToConnect(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                          const std::optional<platform::bluetooth::Error> &error) override;
    void didDisconnectPeripheral(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                                 const std::optional<platform::bluetooth::Error> &error) override;

private:
    explicit CentralManager(Config config);
    std::shared_ptr<osmo::CentralManagerDelegate> delegate() const;
    void toMain(std::function<void(osmo::CentralManagerDelegate &)> call);
    void setScanning(bool on);
    void startScan();
    void startScanningWatchdog();
    void checkPeripheralsCurrentlyConnected();
    void attemptConnectedPeripheralsConnection();
    std::shared_ptr<Peripheral> getVantorPeripheral(const std::shared_ptr<platform::bluetooth::Peripheral> &cb,
                                                    const platform::bluetooth::AdvertisementData *advertisementData = nullptr);
    void handlePeripheralDiscovered(const std::shared_ptr<Peripheral> &peripheral);
    void handlePeriphalConnected(const std::shared_ptr<Peripheral> &peripheral);
    void handlePeriphalDisconnect(const std::shared_ptr<platform::bluetooth::Peripheral> &cb);
    bool poweredOn() const;

    std::shared_ptr<ZoomEventHandler> zoomHandler_;
    PeripheralStore peripheralStore_;
    const std::vector<platform::bluetooth::UUID> serviceUUIDs_;
    std::shared_ptr<platform::bluetooth::CentralManager> cbCentralManager_;

    mutable std::mutex mutex_;  // guards the members below
    std::weak_ptr<osmo::CentralManagerDelegate> delegate_;
    std::vector<std::shared_ptr<Peripheral>> allConnections_;
    std::shared_ptr<Peripheral> connectedPeripheral_;
    bool connectOnFirstDiscoveredPeripheral_ = false;

    std::atomic<bool> isScanning_{false};
    std::uint64_t scanGeneration_ = 0;  // module queue only
};

}  // namespace osmo
