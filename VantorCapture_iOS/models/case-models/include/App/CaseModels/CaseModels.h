#pragma once
// The app's models of the cases on the phone's accessory port. Each becomes its
// facade's delegate, keeps the case's last reported state in plain fields (kept
// across disconnections) and reports changes to the presenter through its own
// delegate. A model made without a facade (tests of the presenter, a build without
// the case layer) reports only what is handed to it.
//
// - `VoltshellModel` (battery case): connection, shutter, battery band, the case's
//   charging state and the firmware-update state.
// - `ZentrixModel` (second case): connection (the presenter's first connection
//   message waits for the case's first full state, `hasInitialUpdates`), shutter,
//   the battery fraction (limited to 0..1 on every path), wireless and port
//   charging, phone charging and the update state as the case reports it.
//
// Neither model fires a capture on its own: only a reported shutter change reaches
// the presenter, never the stored shutter state.
//
// Thread rules: main thread (the facades report there).

#include <VantorVoltshell/Voltshell.h>
#include <VantorZentrix/Zentrix.h>

#include <App/Settings/SettingsProviders.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace app {

// A weak delegate slot, readable from any thread.
template<typename Delegate>
class WeakSlot {
public:
    void set(std::weak_ptr<Delegate> delegate)
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<Delegate> get() const
    {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<Delegate> delegate_;
};

// The connection state as the cases' analytics events name it ("Session open", …).
std::string_view connectionText(voltshell::ConnectionState state);

class VoltshellModelDelegate {
public:
    virtual ~VoltshellModelDelegate() = default;
    virtual void voltshellConnectionChanged(voltshell::ConnectionState) {}
    virtual void voltshellShutterStateChanged(voltshell::ShutterButtonState) {}
    virtual void voltshellFirmwareUpdateFinished(voltshell::FirmwareUpdateState) {}
    virtual void voltshellBatteryLevelChanged(voltshell::BatteryLevel) {}
    virtual void voltshellCaseStateChanged(const voltshell::CaseState &) {}
};

class VoltshellModel : public voltshell::VoltshellDelegate, public std::enable_shared_from_this<VoltshellModel> {
public:
    // Becomes the facade's delegate (none: no case layer).
    static std::shared_ptr<VoltshellModel> make(std::shared_ptr<voltshell::Voltshell> facade = nullptr);

    WeakSlot<VoltshellModelDelegate> delegate;
    const std::shared_ptr<voltshell::Voltshell> &voltshell() const { return voltshell_; }

    voltshell::ConnectionState connectionState() const { return connectionState_; }
    voltshell::ShutterButtonState shutterState() const { return shutterState_; }
    voltshell::BatteryLevel batteryLevel() const { return batteryLevel_; }
    bool caseIsCharging() const { return caseIsCharging_; }
    bool caseIsPluggedIn() const { return caseIsPluggedIn_; }
    bool phoneChargingEnabled() const { return phoneChargingEnabled_; }
    voltshell::FirmwareUpdateState firmwareUpdateState() const { return firmwareUpdateState_; }
    bool caseIsUpdating() const { return caseIsUpdating_; }

    // The battery band and then the case state; `completion` only when both answer.
    void requestBatteryAndCaseState(std::function<void(voltshell::BatteryLevel, voltshell::CaseState)> completion);

    // VoltshellDelegate.
    void voltshellDidChangeConnectionState(voltshell::ConnectionState state) override;
    void voltshellDidChangeShutterState(voltshell::ShutterButtonState state) override;
    void voltshellDidChangeFirmwareUpdateState(voltshell::FirmwareUpdateState state) override;
    void voltshellDidUpdateVoltages(const voltshell::CaseVoltages &voltages) override;
    void voltshellDidChangeBatteryLevel(voltshell::BatteryLevel level) override;
    void voltshellDidUpdateCaseState(const voltshell::CaseState &state) override;

private:
    std::shared_ptr<voltshell::Voltshell> voltshell_;
    voltshell::ConnectionState connectionState_ = voltshell::ConnectionState::Disconnected;
    voltshell::ShutterButtonState shutterState_ = voltshell::ShutterButtonState::None;
    voltshell::BatteryLevel batteryLevel_ = voltshell::BatteryLevel::EMPTY;
    bool caseIsCharging_ = false;
    bool caseIsPluggedIn_ = false;
    bool phoneChargingEnabled_ = false;
    voltshell::FirmwareUpdateState firmwareUpdateState_ = voltshell::FirmwareUpdateState::None;
    bool caseIsUpdating_ = false;
};

class ZentrixModelDelegate {
public:
    virtual ~ZentrixModelDelegate() = default;
    virtual void zentrixConnectionChanged(zentrix::ConnectionState) {}
    virtual void zentrixShutterStateChanged(zentrix::ShutterButtonState) {}
    virtual void zentrixFirmwareUpdateStateChanged(zentrix::FirmwareUpdateState) {}
    virtual void zentrixChargingChanged(bool /*charging*/) {}
    virtual void updateZentrixBattery(float /*fraction*/) {}
    virtual void zentrixPhoneChargingChanged(bool) {}
    virtual void zentrixPhoneChargingDisabled() {}
};

class ZentrixModel : public zentrix::ZentrixDelegate, public std::enable_shared_from_this<ZentrixModel> {
public:
    // Becomes the facade's delegate and asks for the case's initial state (none: no case layer).
    static std::shared_ptr<ZentrixModel> make(HardwareConnectionSettingsProvider &hardware,
                                              std::shared_ptr<zentrix::Zentrix> facade = nullptr);

    HardwareConnectionSettingsProvider &hardware;
    WeakSlot<ZentrixModelDelegate> delegate;
    const std::shared_ptr<zentrix::Zentrix> &zentrix() const { return zentrix_; }

    zentrix::ConnectionState connectionState() const { return connectionState_; }
    zentrix::ShutterButtonState shutterState() const { return shutterState_; }
    float batteryPct() const { return batteryPct_; }
    bool phoneChargingEnabled() const { return phoneChargingEnabled_; }
    zentrix::FirmwareUpdateState firmwareUpdateState() const { return firmwareUpdateState_; }
    bool caseIsUpdating() const { return caseIsUpdating_; }
    bool qiCharging() const { return qiCharging_; }
    bool usbCharging() const { return usbCharging_; }
    bool hasInitialUpdates() const { return hasInitialUpdates_; }

    // The battery level now (limited to 0..1 like every other report).
    void requestBattery(std::function<void(float)> completion);
    // Phone charging on or off; the model follows only the case's confirmation.
    void setPhoneCharging(bool enable, std::function<void(bool)> completion = {});

    // ZentrixDelegate.
    void zentrixDidChangeConnectionState(zentrix::ConnectionState state) override;
    void zentrixDidChangeShutterState(zentrix::ShutterButtonState state) override;
    void zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState state) override;
    void zentrixDidDetectQiCharger(bool detected) override;
    void zentrixDidDetectUSBCharger(bool detected) override;
    void zentrixDidUpdateBatteryLevel(float level) override;
    void zentrixShouldRefreshPhoneCharging() override;
    void zentrixDidChangePhoneCharging(bool charging) override;
    void zentrixDidReceiveStatus() override;

    explicit ZentrixModel(HardwareConnectionSettingsProvider &hardware) : hardware(hardware) {}

private:
    void storeBattery(float level);
    void firstFullState();

    std::shared_ptr<zentrix::Zentrix> zentrix_;
    zentrix::ConnectionState connectionState_ = zentrix::ConnectionState::Disconnected;
    zentrix::ShutterButtonState shutterState_ = zentrix::ShutterButtonState::None;
    float batteryPct_ = 0;
    bool phoneChargingEnabled_ = false;
    zentrix::FirmwareUpdateState firmwareUpdateState_ = zentrix::FirmwareUpdateState::None;
    bool caseIsUpdating_ = false;
    bool qiCharging_ = false;
    bool usbCharging_ = false;
    bool hasInitialUpdates_ = false;
};

}  // namespace app
