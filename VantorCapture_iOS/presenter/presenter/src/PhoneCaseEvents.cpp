// The presenter's reactions to the Bluetooth photo case: its shutter drives the
// current capture mode with the case's own source (3), and its state becomes the
// texts of the case's settings screen.

#include <App/Presenter/CameraPresenter.h>

#include <App/Services/OutsideServices.h>

#include <VantorCaseConnector/CentralManager.h>
#include <VantorCaseConnector/Profile.h>

#include <fmt/format.h>

namespace app {

namespace {

// The photo case's shutter source.
constexpr int kVantorCaseShutterSource = 3;

// The switch has no default branch, so a state added to the enum must get its own case here or it
// falls through to the last return.
std::string bluetoothStateText(caseconnector::VantorCentralManagerState state)
{
    using S = caseconnector::VantorCentralManagerState;
    switch (state) {
    case S::unknown: return "Unknown";
    case S::resetting: return "Resetting";
    case S::unsupported: return "Unsupported";
    case S::unauthorized: return "Unauthorized";
    case S::poweredOff: return "Off";
    case S::poweredOn: return "On";
    }
    // Reached only by a value outside the listed states, which then reads the same as unknown.
    return "Unknown";
}

// The shortest text that reads back as the same version (1.2, not 1.20000005).
std::string versionText(float version) { return fmt::format("{}", version); }

std::string connectionText(bool connected) { return connected ? "Yes" : "No"; }

}  // namespace

// The argument only decides whether the event is logged. The texts are read from vantorCaseModel_,
// so the model must already hold the new state when this is called.
void CameraPresenter::vantorCaseConnectedChanged(bool connected)
{
    updateCaseConnectionStatus();
    if (connected)
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent("legacy_bt_case_connected", {});
}

// A full press acts on its release: down is only logged, and up hands the touch to the capture
// mode. Half presses touch only the crosshair locks, except that halfUp also cancels the touch.
void CameraPresenter::vantorCaseShutterStateChanged(caseconnector::CaseShutterState state)
{
    using S = caseconnector::CaseShutterState;
    switch (state) {
    case S::none: break;
    case S::down: logShutterPressed(kVantorCaseShutterSource); break;
    case S::up:
        // Both up and halfUp release the locks, so the crosshairs do not stay locked whichever way
        // a half press ends.
        releaseHalfPressCrosshairLocks();
        currentCaptureMode()->captureButtonTouchUp(kVantorCaseShutterSource);
        break;
    case S::halfDown: lockCrosshairsForHalfPress(); break;
    case S::halfUp:
        releaseHalfPressCrosshairLocks();
        // Letting go from the half press is a cancel, not a touch-up, so the mode is not told of a
        // finished press.
        currentCaptureMode()->captureButtonTouchCancelled();
        break;
    }
}

void CameraPresenter::vantorCaseBatteryLevelChanged(std::optional<int> level)
{
    auto screen = vantorCaseDelegate_.get();
    if (!screen)
        return;
    // No model counts as not connected. A level that arrives when the case is gone is replaced by
    // nullopt, so the screen does not show an old charge.
    const bool connected = vantorCaseModel_ && vantorCaseModel_->connected();
    screen->showVantorCaseBatteryLevel(connected ? level : std::nullopt);
}

// A missing version leaves the text on the screen as it is.
void CameraPresenter::vantorCaseFirmwareVersionChanged(std::optional<float> version)
{
    if (version)
        updateVantorCaseSoftwareVersion(version);
}

void CameraPresenter::vantorCaseFirmwareUpdateAvailableChanged(bool available)
{
    updateCaseFirmwareAvailability(available);
}

void CameraPresenter::vantorCaseBluetoothStateChanged(caseconnector::VantorCentralManagerState state)
{
    if (!vantorCaseModel_)
        return;
    if (auto screen = vantorCaseDelegate_.get())
        screen->showVantorCaseBluetoothState(bluetoothStateText(state));
}

// The flag is not used, because updateCaseConnectionStatus reads isScanning() from the model for
// the connect button.
void CameraPresenter::vantorCaseScanningChanged(bool) { updateCaseConnectionStatus(); }

void CameraPresenter::refreshVantorCaseStatus()
{
    if (!vantorCaseModel_)
        return;
    const auto &model = *vantorCaseModel_;
    if (auto screen = vantorCaseDelegate_.get()) {
        screen->showVantorCaseBatteryLevel(model.batteryLevel());
        if (const auto version = model.firmwareVersion())
            screen->showVantorCaseSoftwareVersion(versionText(*version));
        screen->showVantorCaseBluetoothState(bluetoothStateText(model.bluetoothState()));
        screen->showVantorCaseConnectionState(connectionText(model.connected()));
        screen->showVantorCaseFirmwareUpdateAvailable(model.firmwareUpdateAvailable());
    }
    // Must come last. It writes the battery, version and connection again with the connected state
    // taken into account; run first, it would be overwritten by the model's raw battery level from
    // above.
    updateCaseConnectionStatus();
}

void CameraPresenter::updateCaseConnectionStatus()
{
    if (!vantorCaseModel_)
        return;
    const auto &model = *vantorCaseModel_;
    if (auto screen = vantorCaseDelegate_.get()) {
        screen->showVantorCaseConnectionState(connectionText(model.connected()));
        using B = VantorCaseConnectButtonState;
        // The first condition that holds wins. With Bluetooth off the button asks to turn it on
        // even if the model still says connected; with Bluetooth on, no connection and a scan
        // running, it asks for the shutter press. Only poweredOff leads to turnOnBluetooth; states
        // such as unauthorized go on to the later tests.
        const auto button = model.bluetoothState() == caseconnector::VantorCentralManagerState::poweredOff ? B::turnOnBluetooth
                            : model.connected()                                                            ? B::disconnect
                            : model.isScanning()                                                           ? B::pressShutterButton
                                                                                                           : B::connect;
        screen->updateVantorCaseConnectButton(button);
    }
    updateCaseFirmwareAvailability(model.firmwareUpdateAvailable());
    updateVantorCaseSoftwareVersion(model.firmwareVersion());
    if (auto screen = vantorCaseDelegate_.get())
        screen->showVantorCaseBatteryLevel(model.connected() ? model.batteryLevel() : std::nullopt);
}

// Without a version the text stays unchanged. Version 1.2 shows as "1.2" while connected and as
// "Unknown" once the case is disconnected.
void CameraPresenter::updateVantorCaseSoftwareVersion(std::optional<float> version)
{
    if (!vantorCaseModel_ || !version)
        return;
    if (auto screen = vantorCaseDelegate_.get())
        screen->showVantorCaseSoftwareVersion(vantorCaseModel_->connected() ? versionText(*version) : "Unknown");
}

void CameraPresenter::updateCaseFirmwareAvailability(bool available)
{
    if (auto screen = vantorCaseDelegate_.get())
        screen->showVantorCaseFirmwareUpdateAvailable(available);
}

}  // namespace app
