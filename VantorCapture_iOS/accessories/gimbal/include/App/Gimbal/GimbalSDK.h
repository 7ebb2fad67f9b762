#pragma once
// The gimbal maker's SDK as the app calls it: a shared SDK manager that holds the
// Bluetooth product connector (search, stop, connect, disconnect, products found,
// product connected and disconnected) and the key manager (listen to a gimbal key,
// read it once, run an action). The SDK is closed and absent on Linux; the simulated
// SDK (SimulatedGimbalSDK.h) is the only backend.
//
// Thread rules: every call may be made from any thread. Completions, listener
// callbacks and connector-delegate calls arrive on the SDK's own thread, never on
// the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app::gimbalsdk {

// A product the connector found.
struct ProductRecord {
    std::optional<std::string> name;        // advertised name
    std::optional<std::string> identifier;  // a UUID in text form, when the SDK has one
    int productType = 0;                    // 65: Osmo Mobile 3; 228: the fourth model
    bool systemConnected = false;           // connected in the system's Bluetooth
    bool operator==(const ProductRecord &) const = default;
};

struct Attitude {
    double pitch = 0, roll = 0, yaw = 0;
    bool operator==(const Attitude &) const = default;
};

// The gimbal's motion time-lapse state (0 idle, 1 preparing, 2 running, 3 finished,
// 4 failed, 65535 unknown) and how far along the whole road it is.
struct TimelapseProgress {
    int state = 0;
    int wholeRoadPercent = 0;
    bool operator==(const TimelapseProgress &) const = default;
};

struct TimelapseSettings {
    bool uniform = true, motionOn = true, tripodMode = true;
    std::int32_t durationMilliseconds = 0;
    std::vector<Attitude> positions;
    bool operator==(const TimelapseSettings &) const = default;
};

enum class GimbalKey : std::uint8_t {
    connection,             // bool
    zoomActionState,        // int state 0 none, 1 up, 2 down
    actionButtonExecution,  // int type
    functionButtonEvent,    // int value
    timelapseProgress,      // TimelapseProgress
    attitude,               // Attitude
    startTimelapse,         // action, TimelapseSettings
    stopTimelapse,          // action, TimelapseSettings
};

// A key's value; the SDK may hand any kind for any key.
using KeyValue = std::variant<std::monostate, bool, int, TimelapseProgress, Attitude>;

// An error of the SDK, by its code and text.
struct SDKError {
    int code = 0;
    std::string description;
};

class ProductConnectorDelegate {
public:
    virtual ~ProductConnectorDelegate() = default;
    // None: the SDK reported no list.
    virtual void productsFound(const std::optional<std::vector<ProductRecord>> &) {}
    virtual void connectorStateChanged(int /*state*/, bool /*searching*/) {}
    virtual void productConnected(const std::optional<ProductRecord> &) {}
    virtual void productDisconnected(const std::optional<ProductRecord> &) {}
};

class ProductConnector {
public:
    virtual ~ProductConnector() = default;
    virtual void setDelegate(std::weak_ptr<ProductConnectorDelegate> delegate) = 0;
    virtual bool isSearching() const = 0;
    virtual void searchBluetoothProducts(std::function<void(std::optional<SDKError>)> completion) = 0;
    virtual void stopSearchingBluetoothProducts(std::function<void(std::optional<SDKError>)> completion) = 0;
    // `completion` gets the error code, 0 for success.
    virtual void connectProduct(const ProductRecord &product, std::function<void(int)> completion) = 0;
    virtual void disconnectProduct(const ProductRecord &product, std::function<void(int)> completion) = 0;
};

// What a listener is known by; stopping it ends its callbacks.
class KeyListener {
public:
    virtual ~KeyListener() = default;
};

class KeyManager {
public:
    virtual ~KeyManager() = default;
    // Whether the SDK can make the key now (no product: no gimbal keys).
    virtual bool canCreate(GimbalKey key) const = 0;
    virtual void listen(GimbalKey key, const std::shared_ptr<KeyListener> &listener,
                        std::function<void(const KeyValue &)> callback) = 0;
    virtual void stopListening(const std::shared_ptr<KeyListener> &listener) = 0;
    virtual void getValue(GimbalKey key, std::function<void(std::optional<KeyValue>, std::optional<SDKError>)> done) = 0;
    virtual void performAction(GimbalKey key, const TimelapseSettings &settings,
                               std::function<void(std::optional<SDKError>)> completion) = 0;
};

// The SDK's shared manager: its connector and key manager, once the SDK is up.
class SDKManager {
public:
    virtual ~SDKManager() = default;
    virtual std::shared_ptr<ProductConnector> bluetoothProductConnector() = 0;
    virtual std::shared_ptr<KeyManager> keyManager() = 0;
};

// The process's SDK (null: none available). The program installs the simulated one.
void setSharedSDK(std::shared_ptr<SDKManager> sdk);
std::shared_ptr<SDKManager> sharedSDK();

}  // namespace app::gimbalsdk
