#pragma once
// The camera screen's model of the handheld gimbal: it observes the device manager,
// keeps the connected and attempting-connection flags, recognises a gimbal paired
// for the first time (its pairing record in the standard defaults, kept through
// savePairingRecord / hasPairingRecord / removePairingRecord) and turns the manager's events
// into `OsmoModelDelegate` calls, which the presenter answers. The time-lapse mode
// runs its motion through it (MotionTimelapseGimbal).
//
// Threads: main thread; the motion time-lapse's answers come on the main queue.

#include <App/CaptureModes/MotionTimelapseGimbal.h>
#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/OsmoModelDelegate.h>

#include <memory>
#include <string>

namespace app {

class DJIOsmoModel final : public BluetoothDeviceManagerDelegate,
                           public MotionTimelapseGimbal,
                           public std::enable_shared_from_this<DJIOsmoModel> {
public:
    // Joins the manager's observers (a gimbal already connected is reported at once).
    static std::shared_ptr<DJIOsmoModel> make(std::shared_ptr<BluetoothDeviceManager> manager = BluetoothDeviceManager::shared());
    ~DJIOsmoModel() override;

    std::weak_ptr<OsmoModelDelegate> delegate;
    void setDelegate(std::weak_ptr<OsmoModelDelegate> d) { delegate = std::move(d); }
    bool connected() const { return connected_; }
    bool osmoAttemptingConnection() const { return osmoAttemptingConnection_; }
    const std::shared_ptr<BluetoothDeviceManager> &bluetoothManager() const { return manager_; }
    // The connected device's model text (none when nothing is connected).
    std::optional<std::string> connectedModelText() const;
    // Disconnects every connected gimbal.
    void disconnect();
    // Writes the pairing record of `uuid`.
    void rememberPairing(const platform::UUID &uuid);
    bool hasPaired(const platform::UUID &uuid) const;

    // BluetoothDeviceManagerDelegate.
    void deviceConnectionChanged(const BluetoothDevice &device, bool connected) override;
    void zoomEventReceived(osmo::ZoomEvent event) override;
    void shutterButtonPressed() override;
    void functionButtonPressed(bool value) override;
    void connectionAttemptFailed() override;
    void connectionAttemptStarted() override;

    // MotionTimelapseGimbal (the SDK's gimbal runs the motion).
    bool isConnected() const override;
    int pathPositionCount() const override;
    bool isTimelapseRunning() const override;
    void startMotionTimelapse(int durationSeconds, Prepare prepare, Progress progress) override;
    void stopMotionTimelapse() override;

private:
    explicit DJIOsmoModel(std::shared_ptr<BluetoothDeviceManager> manager) : manager_(std::move(manager)) {}
    std::shared_ptr<BluetoothDeviceManager> manager_;
    bool connected_ = false;
    bool osmoAttemptingConnection_ = false;
};

}  // namespace app
