#pragma once
// A simulated gimbal maker's SDK: scripted products, connect answers (-11 for a
// product that is not ready), key events (zoom rocker, action and function buttons),
// attitudes and motion time-lapse states. Everything it reports comes from a serial
// queue of its own, as the real SDK's threads would.
//
// Thread rules: every member may be called from any thread; `settle()` returns once
// every report made so far has been delivered.

#include <App/Gimbal/GimbalSDK.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace app::gimbalsdk {

class SimulatedSDK final : public SDKManager,
                           public ProductConnector,
                           public KeyManager,
                           public std::enable_shared_from_this<SimulatedSDK> {
public:
    static std::shared_ptr<SimulatedSDK> make();

    // Script.
    void addProduct(ProductRecord product);
    void setProducts(std::vector<ProductRecord> products);
    // The answers of the next connects, in order; once used up, every connect answers 0.
    void queueConnectAnswers(std::vector<int> codes);
    // A connected product's key events.
    void setZoomState(int state);
    void pressActionButton(int type = 0);
    void pressFunctionButton(int value = 0);
    void sendKeyValue(GimbalKey key, KeyValue value);
    // The value an attitude read answers (none: the read answers an error).
    void setAttitude(std::optional<KeyValue> value);
    // A motion time-lapse start: fails with an error, or reports these progress
    // values in order (default: preparing, then running at 0, 50 and 100 %, finished).
    void setTimelapseStartFails(bool fails);
    void setTimelapseProgressScript(std::vector<TimelapseProgress> script);
    // The product goes away on its own.
    void dropConnection();
    void settle();

    // Record.
    std::vector<ProductRecord> connectCalls() const;
    std::vector<TimelapseSettings> timelapseStarts() const;
    int timelapseStops() const;
    int searches() const;
    // Listeners that still receive values, per key.
    int activeListeners(GimbalKey key) const;
    std::optional<ProductRecord> connectedProduct() const;

    // SDKManager.
    std::shared_ptr<ProductConnector> bluetoothProductConnector() override { return shared_from_this(); }
    std::shared_ptr<KeyManager> keyManager() override { return shared_from_this(); }
    // ProductConnector.
    void setDelegate(std::weak_ptr<ProductConnectorDelegate> delegate) override;
    bool isSearching() const override;
    void searchBluetoothProducts(std::function<void(std::optional<SDKError>)> completion) override;
    void stopSearchingBluetoothProducts(std::function<void(std::optional<SDKError>)> completion) override;
    void connectProduct(const ProductRecord &product, std::function<void(int)> completion) override;
    void disconnectProduct(const ProductRecord &product, std::function<void(int)> completion) override;
    // KeyManager.
    bool canCreate(GimbalKey key) const override;
    void listen(GimbalKey key, const std::shared_ptr<KeyListener> &listener,
                std::function<void(const KeyValue &)> callback) override;
    void stopListening(const std::shared_ptr<KeyListener> &listener) override;
    void getValue(GimbalKey key, std::function<void(std::optional<KeyValue>, std::optional<SDKError>)> done) override;
    void performAction(GimbalKey key, const TimelapseSettings &settings,
                       std::function<void(std::optional<SDKError>)> completion) override;

private:
    SimulatedSDK();
    struct Listening {
        GimbalKey key;
        std::function<void(const KeyValue &)> callback;
    };
    void deliver(GimbalKey key, KeyValue value);
    std::shared_ptr<ProductConnectorDelegate> delegate() const;

    std::shared_ptr<platform::dispatch::Queue> queue_;
    mutable std::mutex mutex_;  // guards everything below
    std::weak_ptr<ProductConnectorDelegate> delegate_;
    std::vector<ProductRecord> products_;
    std::deque<int> connectAnswers_;
    std::optional<ProductRecord> connected_;
    bool searching_ = false;
    int searches_ = 0;
    std::optional<KeyValue> attitude_ = KeyValue{Attitude{}};
    bool timelapseFails_ = false;
    std::vector<TimelapseProgress> timelapseScript_;
    std::vector<ProductRecord> connectCalls_;
    std::vector<TimelapseSettings> timelapseStarts_;
    int timelapseStops_ = 0;
    std::map<const KeyListener *, Listening> listeners_;
};

}  // namespace app::gimbalsdk
