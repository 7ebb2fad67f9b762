/*
 * Gives the app one object per phone case, built on a shared peripheral and a firmware model. Most
 * observable getters return views of the peripheral's own properties, so those values have a
 * single source and are not copied here. The connected flag, the update flag and the toggle
 * command are held in optionals that the getters dereference without a check, so they must be
 * filled before the object is handed out. Callers pick between two forms: properties to observe,
 * or plain getters that read the value at that moment.
 */
#pragma once
// The model of one phone case: the peripheral's values republished, forwarded to a
// delegate, and the values derived from them (connected, update available, build date).
//
// Thread rules: delegate calls run where the peripheral assigns its values, which is
// the main thread.

#include <VantorCaseConnector/VantorFirmware.h>
#include <VantorCaseConnector/VantorPeripheral.h>

#include <Platform/Reactive/Reactive.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace caseconnector {

// Every callback has an empty body, so an implementer overrides just the ones it needs. The
// optional arguments can arrive empty, so test them before use.
class VantorCaseDelegate {
public:
    virtual ~VantorCaseDelegate() = default;
    virtual void caseDidChangeConnected(bool) {}
    virtual void caseDidChangeState(PeripheralState) {}
    virtual void caseDidChangeShutterState(CaseShutterState) {}
    virtual void caseDidChangeBatteryLevel(std::optional<int>) {}
    virtual void caseDidChangeFirmwareVersion(std::optional<float>) {}
    virtual void caseDidChangeFirmwareUpdateAvailable(bool) {}
    virtual void caseDidChangeNeedsRepairing(bool) {}
};

// The notification posted (main thread) on every half press.
std::string caseShutterHalfPressedNotificationName();

// Instances must be owned by a shared_ptr, because shared_from_this throws without an owner. The
// private constructor and the factory keep to that.
class VantorCase : public std::enable_shared_from_this<VantorCase> {
public:
    static std::shared_ptr<VantorCase> make(std::shared_ptr<VantorPeripheral> vantorPeripheral);
    ~VantorCase();

    // Held weakly, so the case does not keep its delegate alive. The app must own the delegate,
    // and locking it yields null once it is gone.
    std::weak_ptr<VantorCaseDelegate> delegate;
    const std::shared_ptr<VantorPeripheral> &vantorPeripheral() const { return peripheral_; }
    const std::shared_ptr<VantorFirmware> &vantorFirmware() const { return firmware_; }

    platform::reactive::Property<std::string> obs_uuid() const { return peripheral_->uuid; }
    platform::reactive::Property<std::string> obs_name() const { return peripheral_->name.view(); }
    platform::reactive::Property<std::optional<int>> obs_RSSI() const { return peripheral_->RSSI.view(); }
    platform::reactive::Property<PeripheralState> obs_state() const { return peripheral_->state.view(); }
    platform::reactive::Property<bool> obs_connected() const { return *connected_; }
    platform::reactive::Property<std::optional<int>> obs_batteryLevel() const { return peripheral_->batteryLevel.view(); }
    platform::reactive::Property<CaseShutterState> obs_shutterState() const { return peripheral_->shutterState.view(); }
    platform::reactive::Property<bool> obs_isLensAttached() const { return peripheral_->isLensAttached.view(); }
    platform::reactive::Property<std::optional<DeviceInformation>> obs_DeviceInformation() const { return peripheral_->deviceInformation.view(); }
    platform::reactive::Property<bool> obs_needsRepairing() const { return peripheral_->needsRepairing.view(); }
    platform::reactive::Property<std::optional<float>> obs_firmwareVersion() const { return peripheral_->firmwareVersion.view(); }
    // Unlike its neighbours this value is stored here, and it is publicly writable, so any holder
    // of the case can change it.
    platform::reactive::MutableProperty<std::string> obs_firmwareBuildDate{""};
    platform::reactive::Property<bool> obs_isFirmwareUpdateAvailable() const { return *updateAvailable_; }
    platform::reactive::Property<bool> obs_hidEnabled() const { return peripheral_->hidEnabled.view(); }
    // The reference points into this object, so it must not outlive the case.
    const platform::reactive::Command &obs_connectionToggleCommand() const { return *toggle_; }

    bool connected() const { return connected_->value(); }
    PeripheralState peripheralState() const { return peripheral_->state.value(); }
    CaseShutterState shutterState() const { return peripheral_->shutterState.value(); }
    std::optional<int> batteryLevel() const { return peripheral_->batteryLevel.value(); }
    std::optional<float> firmwareVersion() const { return peripheral_->firmwareVersion.value(); }
    bool firmwareUpdateAvailable() const { return updateAvailable_->value(); }
    bool caseNeedsRepairing() const { return peripheral_->needsRepairing.value(); }
    bool hidSupported() const { return peripheral_->hidSupported(); }
    // The peripheral declares this value as true and its HID support flag as false, so true here
    // does not by itself show that the case has the switch. Check hidSupported() too.
    bool isHidEnabled() const { return peripheral_->hidEnabled.value(); }

    void toggleConnection();
    void setHIDEnabled(bool enabled, std::function<void()> callback);

    // Identity: the platform peripheral. Order: connected cases first, then by name.
    bool operator==(const VantorCase &other) const;
    // Connection state and name can change while a case is held, so do not key a std::set or
    // std::map on this order. Sort a list afresh instead.
    friend bool operator<(const VantorCase &a, const VantorCase &b);
    friend bool operator<=(const VantorCase &a, const VantorCase &b);
    friend bool operator>(const VantorCase &a, const VantorCase &b);
    friend bool operator>=(const VantorCase &a, const VantorCase &b);
    // Must agree with operator==: cases that compare equal need equal hashes, or unordered
    // containers will miss them.
    std::size_t hash() const;

private:
    explicit VantorCase(std::shared_ptr<VantorPeripheral> p);
    void setupBindings();
    std::shared_ptr<VantorPeripheral> peripheral_;
    // The firmware model refers back to its case through a weak_ptr, so this strong pointer forms
    // no ownership cycle.
    std::shared_ptr<VantorFirmware> firmware_;
    std::optional<platform::reactive::Property<bool>> connected_;
    std::optional<platform::reactive::Property<bool>> updateAvailable_;
    std::optional<platform::reactive::Command> toggle_;
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>> terminating_;
    // Declared last and therefore destroyed first, while the properties and the peripheral pointer
    // above still exist.
    platform::reactive::Lifetime lifetime_;
};

}  // namespace caseconnector
