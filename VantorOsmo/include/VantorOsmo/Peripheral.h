#pragma once
// One gimbal: the platform peripheral it wraps, its model (from its advertised
// name), its two services, discovery of services and characteristics once a link
// exists, the routing of value updates to its characteristic objects and of zoom
// events to its delegate (the central manager), and connect, disconnect and unpair.
//
// Thread rules: the platform's callbacks arrive on the module queue; connect,
// disconnect and unpair may be called from any thread and run their bodies on the
// module queue; zoomButtonEvent and zoomEvent run on the main queue.

#include <VantorOsmo/Gatt.h>
#include <VantorOsmo/Service.h>
#include <VantorOsmo/Types.h>
#include <VantorOsmo/ZoomEventHandler.h>

#include <Platform/Bluetooth/Bluetooth.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace osmo {

class CentralManager;

class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void zoomEvent(ZoomEvent event) = 0;
};

// The model a name stands for: "OsmoM…" two, "OM3…" three, anything else unknown.
OsmoVersion osmoVersion(const std::optional<std::string> &name);

class Peripheral : public platform::bluetooth::PeripheralDelegate,
                   public ZoomEventDelegate,
                   public std::enable_shared_from_this<Peripheral> {
public:
    // Makes the peripheral, makes it the platform peripheral's delegate and the zoom
    // handler's delegate (the last one made receives every recognised press).
    static std::shared_ptr<Peripheral> make(std::shared_ptr<platform::bluetooth::Peripheral> cbPeripheral,
                                            std::weak_ptr<CentralManager> centralManager,
                                            std::shared_ptr<ZoomEventHandler> zoomButtonHandler = ZoomEventHandler::shared(),
                                            const platform::bluetooth::AdvertisementData *advertisements = nullptr);

    void setDelegate(std::weak_ptr<osmo::PeripheralDelegate> delegate);
    std::shared_ptr<osmo::PeripheralDelegate> delegate() const;

    const std::shared_ptr<platform::bluetooth::Peripheral> &cbPeripheral() const { return cbPeripheral_; }
    std::shared_ptr<CentralManager> centralManager() const { return centralManager_.lock(); }
    OsmoVersion osmoVersion() const { return osmoVersion_; }
    const DeviceInformation &deviceInformation() const { return deviceInformation_; }
    // The platform peripheral's name ("Unknown" without one); follows name updates.
    std::string name() const;
    bool isConnected() const;
    const std::shared_ptr<ZoomEventHandler> &zoomButtonHandler() const { return zoomButtonHandler_; }

    // Set by connect(), cleared by disconnect() and unpair(): a link that ends while it
    // is set is asked for again (with back-off after failures).
    std::atomic<bool> autoReconnectOnDisconnect{false};

    const std::map<OsmoServiceType, std::shared_ptr<Service>> &servicesDict() const { return servicesDict_; }

    // Asks for the two services (0x180A, then 0xFFF0).
    void discoverServices();
    void connect();
    void disconnect();
    void unpair();

    // A decoded rocker state (main queue), for the recogniser.
    void zoomButtonEvent(ZoomButton button);
    void zoomEvent(ZoomEvent event) override;

    // Platform callbacks (module queue).
    void didDiscoverServices(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                             const std::optional<platform::bluetooth::Error> &error) override;
    void didDiscoverCharacteristics(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                                    const std::shared_ptr<platform::bluetooth::Service> &service,
                                    const std::optional<platform::bluetooth::Error> &error) override;
    void didUpdateValue(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral,
                        const std::shared_ptr<platform::bluetooth::Characteristic> &characteristic,
                        const std::optional<platform::bluetooth::Error> &error) override;
    void peripheralDidUpdateName(const std::shared_ptr<platform::bluetooth::Peripheral> &peripheral) override;

    // What the last value update of the zoom characteristic came to (for diagnostics
    // and tests): the state handed on, or why it was refused.
    std::optional<std::expected<ZoomButton, ZoomValueError>> lastValueOutcome() const;

private:
    friend class CentralManager;
    Peripheral(std::shared_ptr<platform::bluetooth::Peripheral> cbPeripheral, std::weak_ptr<CentralManager> centralManager,
               std::shared_ptr<ZoomEventHandler> zoomButtonHandler);
    std::shared_ptr<Service> findService(const platform::bluetooth::Service &cbService) const;

    const std::shared_ptr<platform::bluetooth::Peripheral> cbPeripheral_;
    const std::weak_ptr<CentralManager> centralManager_;
    const OsmoVersion osmoVersion_;
    const DeviceInformation deviceInformation_;
    const std::shared_ptr<ZoomEventHandler> zoomButtonHandler_;
    std::map<OsmoServiceType, std::shared_ptr<Service>> servicesDict_;

    mutable std::mutex mutex_;  // guards the members below
    std::weak_ptr<osmo::PeripheralDelegate> delegate_;
    std::string name_;
    std::optional<std::expected<ZoomButton, ZoomValueError>> lastValueOutcome_;

    // The central manager's bookkeeping (module queue only): whether this process
    // asked for the link (so only such links are ever cancelled), and the failures
    // since the last connection (the reconnection back-off).
    bool linkRequested_ = false;
    int failuresSinceConnected_ = 0;
    std::uint64_t reconnectGeneration_ = 0;
};

}  // namespace osmo
