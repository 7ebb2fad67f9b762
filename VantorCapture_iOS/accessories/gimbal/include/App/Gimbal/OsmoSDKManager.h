#pragma once
// The gimbals served by the maker's SDK (Osmo Mobile 3, type 65, and the fourth
// model, type 228): search with a 20 s give-up, connect with retries of an answer
// -11 (every 5 s, at most 5 more than the first), the gimbal's key listeners (zoom
// rocker, action and function buttons, motion time-lapse progress), the attitude
// reads of the motion path and the motion time-lapse itself. Reports go to its
// `DJIDelegate`, the device manager.
//
// Threads: made and used on the main thread. What the SDK reports on its own thread
// (products found, connected, disconnected, connect answers, key values) is moved to
// the main queue before it touches the manager, so its fields need no lock; the
// give-up and the retries are main-queue blocks on the dispatch clock.
//
// Faults mended here: a connect that fails with another code than -11 is reported
// as a failed attempt (else the screens wait for an answer that never comes); the
// old key listeners are stopped before new ones are made (else every reconnection
// adds one more set and each press arrives twice); a start or progress failure of a
// motion time-lapse clears the running flag; a duration beyond 32-bit milliseconds is
// refused as a failed start.

#include <App/Gimbal/BluetoothDevice.h>
#include <App/Gimbal/GimbalSDK.h>

#include <VantorOsmo/ZoomEventHandler.h>

#include <Platform/Defaults/Suite.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Timer;
}

namespace app {

// A product of the SDK. Its identifier: the product's identifier text; a product
// without a usable one gets one made from its name and type, stored once in the
// standard suite, so that it is the same gimbal at every read and every launch.
class DJIPeripheral final : public BluetoothDeviceDisplayable {
public:
    DJIPeripheral(gimbalsdk::ProductRecord product, std::shared_ptr<platform::defaults::Suite> identifiers);
    bool connected = false;
    const gimbalsdk::ProductRecord &blePeriph() const { return product_; }

    std::string name() const override;
    std::string modelName() const override;
    bool isConnected() const override { return connected; }
    platform::UUID uuid() const override { return uuid_; }
    osmo::OsmoVersion osmoVersion() const override;
    // The identifier text parsed, none when absent or not a UUID.
    std::optional<platform::UUID> parsedIdentifier() const;
    bool sameProduct(const DJIPeripheral &other) const { return product_.identifier == other.product_.identifier; }

private:
    gimbalsdk::ProductRecord product_;
    platform::UUID uuid_;
};

// The key under which a product without a usable identifier keeps the one it was given.
std::string madeIdentifierKey(const gimbalsdk::ProductRecord &product);

class DJIDelegate {
public:
    virtual ~DJIDelegate() = default;
    virtual void djiPeripheralsDiscovered(const std::vector<std::shared_ptr<DJIPeripheral>> &) {}
    virtual void djiConnectionAttemptStarted() {}
    virtual void djiConnectionAttemptFailed() {}
    virtual void djiPeripheralConnected(const std::shared_ptr<DJIPeripheral> &) {}
    virtual void djiPeripheralDisconnected(const std::shared_ptr<DJIPeripheral> &) {}
    virtual void djiZoomEvent(osmo::ZoomEvent) {}
    virtual void djiShutterButtonPressed() {}
    virtual void djiFunctionButtonPressed(bool) {}
};

// Turns the SDK's rocker states into zoom events: a rocker held gives a single press
// every 0.2 s (the first 0.2 s after the press) until the next state. Main thread;
// the repeat timer is made at once (not in a later block), so a `none` that follows
// at once finds it and stops it.
class Osmo3ZoomEventHandler {
public:
    static Osmo3ZoomEventHandler &shared();
    std::weak_ptr<osmo::ZoomEventDelegate> delegate;
    void zoomButtonStateChanged(osmo::ZoomButton button);
    // Ends the repeats (a disconnection).
    void stop();
    bool isRepeating() const;

private:
    std::shared_ptr<platform::dispatch::Timer> zoomEventTimer_;
    osmo::ZoomButton lastZoomButtonState_ = osmo::ZoomButton::none;
    osmo::ZoomButton lastNonNoneZoomButtonState_ = osmo::ZoomButton::none;
};

class OsmoSDKManager final : public gimbalsdk::ProductConnectorDelegate,
                             public osmo::ZoomEventDelegate,
                             public std::enable_shared_from_this<OsmoSDKManager> {
public:
    using PrepareCompletion = std::function<void(bool preparing, bool failed)>;
    using ProgressCompletion = std::function<void(int percent, bool failed)>;
    static constexpr int connectionRetryLimit = 5;

    // `sdk` null: no SDK (searches, connects and disconnects do nothing).
    static std::shared_ptr<OsmoSDKManager> make(std::shared_ptr<gimbalsdk::SDKManager> sdk,
                                                std::shared_ptr<platform::defaults::Suite> identifiers,
                                                Osmo3ZoomEventHandler *zoomHandler = &Osmo3ZoomEventHandler::shared());
    ~OsmoSDKManager() override;

    std::weak_ptr<DJIDelegate> delegate;
    bool autoConnect = false;
    const std::vector<std::shared_ptr<DJIPeripheral>> &peripherals() const { return peripherals_; }
    const std::shared_ptr<DJIPeripheral> &connectedPeripheral() const { return connectedPeripheral_; }
    const std::shared_ptr<gimbalsdk::ProductConnector> &connector() const { return connector_; }
    bool isSearching() const { return connector_ && connector_->isSearching(); }
    int connectionRetryCount() const { return connectionRetryCount_; }
    std::vector<gimbalsdk::Attitude> pathPositions;
    bool timelapseRunning() const { return timelapseRunning_; }

    // Asks the connector to search (when held) and arms the 20 s give-up.
    void searchProducts();
    void startScanning();
    // Ends a search under way (none: nothing).
    void stopSearching();
    void connect(const std::shared_ptr<DJIPeripheral> &peripheral);
    void disconnect(const std::shared_ptr<DJIPeripheral> &peripheral);
    // Reads the attitude once; on an attitude value it is appended to the path and
    // `completion(true)` runs (main queue); on an error or another kind of value
    // `completion(false)` runs (the screen says so). False at once when the key
    // cannot be made.
    bool readAttitude(std::function<void(bool)> completion);
    void startMotionTimelapse(int durationSeconds, PrepareCompletion prepare, ProgressCompletion progress);
    void stopMotionTimelapse();

    // ProductConnectorDelegate (SDK thread).
    void productsFound(const std::optional<std::vector<gimbalsdk::ProductRecord>> &products) override;
    void productConnected(const std::optional<gimbalsdk::ProductRecord> &product) override;
    void productDisconnected(const std::optional<gimbalsdk::ProductRecord> &product) override;
    // ZoomEventDelegate (main thread, from the zoom handler).
    void zoomEvent(osmo::ZoomEvent event) override;

private:
    OsmoSDKManager(std::shared_ptr<gimbalsdk::SDKManager> sdk, std::shared_ptr<platform::defaults::Suite> identifiers,
                   Osmo3ZoomEventHandler *zoomHandler);
    template<typename F>
    void onMain(F f);
    void connectCompleted(const std::shared_ptr<DJIPeripheral> &peripheral, int code);
    void startListeners();
    void stopListeners();
    void handleKey(gimbalsdk::GimbalKey key, const gimbalsdk::KeyValue &value);

    std::shared_ptr<gimbalsdk::SDKManager> sdk_;
    std::shared_ptr<gimbalsdk::ProductConnector> connector_;
    std::shared_ptr<gimbalsdk::KeyManager> keys_;
    std::shared_ptr<platform::defaults::Suite> identifiers_;
    Osmo3ZoomEventHandler *zoomButtonHandler_;
    std::vector<std::shared_ptr<DJIPeripheral>> peripherals_;
    std::shared_ptr<DJIPeripheral> connectedPeripheral_;
    std::vector<std::shared_ptr<gimbalsdk::KeyListener>> listeners_;
    int connectionRetryCount_ = 0;
    bool timelapseRunning_ = false;
    PrepareCompletion timelapsePrepareCompletion_;
    ProgressCompletion timelapseProgressCompletion_;
};

}  // namespace app
