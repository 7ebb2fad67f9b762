// The presenter's reactions to the cases on the accessory port: their shutter
// buttons drive the current capture mode like the screen's capture button; the
// battery case's connection and firmware results become header messages; the case
// buttons, drawers and the firmware offer ("Remind me later" with a local
// notification, the checks before an update, the update with its progress).

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/ManualControls.h>

#include <App/Device/UIDevice.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <Platform/Device/DeviceState.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Reachability.h>
#include <Platform/Notifications/Notifications.h>
#include <VantorVoltshell/FileName.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

namespace app {

namespace {

// How long an attached battery case may take to open its session.
constexpr auto kCaseConnectionWait = std::chrono::seconds(11);
// How often an update screen without network looks again.
constexpr auto kReachabilityPoll = std::chrono::seconds(1);

// Compares whole names, so "iPhone 8 Plus" does not match "iPhone 8" and each model has to be
// listed in full.
bool isOneOf(std::string_view model, std::initializer_list<std::string_view> models)
{
    return std::find(models.begin(), models.end(), model) != models.end();
}

// The battery case's firmware image for the phone (none: the case does not fit it).
std::optional<std::string> voltshellImageName(std::string_view model)
{
    // The result is a piece of text that startVoltshellFirmwareUpdate looks for inside a file's
    // URL, not the name of the file it installs.
    if (isOneOf(model, {"iPhone 8", "iPhone 7", "iPhone SE 2"}))
        return "7.ihx";
    if (isOneOf(model, {"iPhone 8 Plus", "iPhone 7 Plus"}))
        return "plus.ihx";
    return std::nullopt;
}

// Without an analytics service the event is dropped, so callers need no test of their own.
void logAnalytics(const std::string &name, const AnalyticsParameters &parameters = {})
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, parameters);
}

}  // namespace

// What the drawers and update screens leave with the presenter.
struct CameraPresenter::CaseOffer {
    // Set through setZentrixMenuOpen and read by toggleZentrixDrawer to decide between closing and
    // opening.
    bool zentrixMenuOpen = false;
    // Update screens waiting for the network, one per case.
    std::shared_ptr<platform::dispatch::Timer> voltshellReachability, zentrixReachability;
};

// Creates the record on first use and keeps it from then on. The address stays the same, which
// matters because the reachability timers hold references to members of it.
CameraPresenter::CaseOffer &CameraPresenter::caseOffer()
{
    if (!caseOffer_)
        caseOffer_ = std::make_shared<CaseOffer>();
    return *caseOffer_;
}

// Each connection change refreshes the toolbar button and is logged, also during a firmware
// update. The header messages and the start of the wait are held back while updating, because the
// connection may change as part of the update itself.
void CameraPresenter::voltshellConnectionChanged(voltshell::ConnectionState state)
{
    using C = voltshell::ConnectionState;
    updateVoltshellToolbarButton();
    const bool updating = voltshellModel_->caseIsUpdating();
    const auto header = headerMessagingDelegate();
    // Clearing the pointer as well as cancelling is needed, since a non-null timer means that a
    // wait is already running.
    const auto stopConnectionTimer = [this] {
        if (caseConnectionTimer_)
            caseConnectionTimer_->cancel();
        caseConnectionTimer_.reset();
    };
    if (state == C::Disconnected) {
        // Stopped first, so a case pulled out during the wait does not get the "unable to connect"
        // message later on.
        stopConnectionTimer();
        if (!updating && header)
            header->showQuickHeaderMessage("BATTERY CASE DISCONNECTED");
    } else {
        // Any state other than Disconnected proves that a case is there. The flag is not cleared
        // here on disconnection, and reloadCaseSettings uses it to show this case's update page.
        settingsProvider_->hardware().setVoltshellExists(true);
        if (auto tracker = OutsideServices::usageTracker())
            tracker->setCustomDimension(4, "1");
        // Bootloader counts as connected too, so both states end the wait.
        if (state == C::Bootloader || state == C::SessionOpen) {
            if (!updating && header)
                header->showQuickHeaderMessage("BATTERY CASE CONNECTED");
            stopConnectionTimer();
        } else if (!updating && !caseConnectionTimer_) {
            // Connected or SessionClosed: the session has this long to open. The
            // timer goes once it fired, so a case attached later is waited for too.
            caseConnectionTimer_ = platform::dispatch::Timer::make(nullptr);
            // The weak pointer avoids a cycle, as the presenter owns the timer and the timer owns
            // this handler.
            caseConnectionTimer_->setEventHandler([weak = weak_from_this()] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->caseConnectionTimer_.reset();
                if (auto d = self->headerMessagingDelegate())
                    d->showQuickHeaderMessage("UNABLE TO CONNECT BATTERY CASE");
            });
            // A further Connected or SessionClosed does not restart the wait: with Connected at 0
            // seconds and SessionClosed at 5, the message still comes at 11 unless the session
            // opens or the case goes.
            caseConnectionTimer_->schedule(kCaseConnectionWait);
            caseConnectionTimer_->resume();
        }
    }
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("battery_case_connection", {{"state", std::string(connectionText(state))}});
}

void CameraPresenter::voltshellFirmwareUpdateFinished(voltshell::FirmwareUpdateState state)
{
    using F = voltshell::FirmwareUpdateState;
    // The other states are steps on the way and must not close the update screen.
    if (state != F::UpdateFinished && state != F::UpdateFailed)
        return;
    // Done before the header is tested, so the screens close even when no header can show the
    // result.
    if (auto settings = settingsDelegate())
        settings->dismissPresentedScreens();
    const auto header = headerMessagingDelegate();
    if (!header)
        return;
    // A failure is told in two ways: with the case still attached the header is one the user can
    // act on, while for a case that is gone only the disconnection is reported.
    if (state == F::UpdateFinished)
        header->showQuickHeaderMessage("BATTERY CASE FIRMWARE UPDATED");
    else if (voltshellModel_->connectionState() != voltshell::ConnectionState::Disconnected)
        header->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
    else
        header->showQuickHeaderMessage("BATTERY CASE DISCONNECTED");
}

void CameraPresenter::voltshellShutterStateChanged(voltshell::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

void CameraPresenter::zentrixShutterStateChanged(zentrix::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

// Both cases' shutter events come through here, so they act on the capture mode in the same way.
void CameraPresenter::caseShutterStateChanged(voltshell::ShutterButtonState state, int source)
{
    using S = voltshell::ShutterButtonState;
    switch (state) {
    case S::Up:
        // Undoes the crosshair locks that the half press set, before the mode hears of the
        // release.
        releaseHalfPressCrosshairLocks();
        currentCaptureMode()->captureButtonTouchUp(source);
        break;
    case S::HalfPress:
        // Also on the way back from a full press: a press let go within the long-press
        // time takes its photo here, a held one ends its burst.
        lockCrosshairsForHalfPress();
        currentCaptureMode()->captureButtonTouchCancelled();
        break;
    case S::FullPress: logShutterPressed(source); break;
    case S::None: break;
    }
}

}  // namespace app

namespace app {

namespace {

// A name given by the environment wins; an empty one means the device is asked.
std::string presenterDeviceModel(const std::string &given) { return given.empty() ? UIDevice::modelName() : given; }

// The environment's check replaces the system's when it is set. It is called anew each time, which
// the polling in checkUpdatePreconditions relies on.
bool networkReachable(const std::function<bool()> &check)
{
    return check ? check() : platform::net::isConnectedToNetwork();
}

// Hands an update's progress and result to the main queue, where `progress` and
// `failed` run; the result's analytics event is logged at once.
struct UpdateReports {
    // The callbacks handed to a case's updateFirmware: two report progress, the third the end
    // result.
    std::function<void(float)> download, install;
    std::function<void(bool)> complete;
};

// Written once for both cases: the member pointers say how to get a case's delegate and which of
// its methods take a state or a progress value.
template<typename Delegate>
UpdateReports updateReports(std::weak_ptr<CameraPresenter> weak, std::shared_ptr<Delegate> (CameraPresenter::*delegate)() const,
                            void (Delegate::*setState)(CaseSoftwareUpdateState),
                            void (Delegate::*setProgress)(CaseSoftwareUpdateState, float))
{
    // The presenter and its delegate are looked up when the call runs on the main queue, not when
    // the report is made. A screen that has gone by then simply gets nothing, and a replaced
    // delegate gets the later reports.
    const auto onMain = [weak, delegate](std::function<void(Delegate &)> call) {
        platform::dispatch::Queue::main()->async([weak, delegate, call] {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = ((*self).*delegate)())
                call(*d);
        });
    };
    UpdateReports reports;
    // `value` is passed on unchanged; the state beside it tells the screen which of the two phases
    // it belongs to.
    reports.download = [onMain, setProgress](float value) {
        onMain([setProgress, value](Delegate &d) { (d.*setProgress)(CaseSoftwareUpdateState::downloading, value); });
    };
    reports.install = [onMain, setProgress](float value) {
        onMain([setProgress, value](Delegate &d) { (d.*setProgress)(CaseSoftwareUpdateState::updating, value); });
    };
    reports.complete = [onMain, setState](bool success) {
        logAnalytics("battery_case_fw_update_success", {{"success", success}});
        // Only a failure changes the screen's state from here; a success is logged and nothing
        // more.
        if (!success)
            onMain([setState](Delegate &d) { (d.*setState)(CaseSoftwareUpdateState::error); });
    };
    return reports;
}

}  // namespace

// ---- battery case

void CameraPresenter::updateVoltshellToolbarButton()
{
    const auto d = voltshellDelegate();
    const auto type = currentCaptureMode()->captureModeType();
    // Tested before the update check, so the button also goes in these two modes while the case is
    // being updated.
    if (type == CaptureModeType::slowShutter || type == CaptureModeType::timelapse) {
        if (d)
            d->removeCaseButton();
        return;
    }
    // During an update the button is left as it is.
    if (voltshellModel_->caseIsUpdating() || !d)
        return;
    // The comparison relies on the order of the BatteryLevel values: the second argument is true
    // for levels below MID_LOW and false for MID_LOW itself.
    d->handleVantorCaseEvent(voltshellModel_->connectionState(),
                             voltshellModel_->batteryLevel() < voltshell::BatteryLevel::MID_LOW,
                             voltshellModel_->firmwareUpdateState() == voltshell::FirmwareUpdateState::UpdateAvailable);
}

void CameraPresenter::voltshellBatteryLevelChanged(voltshell::BatteryLevel level)
{
    // The button carries a low-battery flag, so it has to follow the level as well as the drawer
    // does.
    updateVoltshellToolbarButton();
    if (auto d = voltshellDelegate())
        d->showVoltshellBatteries(platform::device::current()->batteryLevel(), level);
}

// The bottom toolbar's case button.
void CameraPresenter::showVoltshellDrawer()
{
    using C = voltshell::ConnectionState;
    using F = voltshell::FirmwareUpdateState;
    const auto connection = voltshellModel_->connectionState();
    const auto firmware = voltshellModel_->firmwareUpdateState();
    const auto facade = voltshellModel_->voltshell();
    // Translates the case's state into the screen's own type. The return after the switch is there
    // for a value outside the enumeration.
    const auto toScreen = [](C c) {
        switch (c) {
        case C::Disconnected: return VoltshellConnectionState::disconnected;
        case C::Connected: return VoltshellConnectionState::connected;
        case C::Bootloader: return VoltshellConnectionState::bootloader;
        case C::SessionOpen: return VoltshellConnectionState::sessionOpen;
        case C::SessionClosed: return VoltshellConnectionState::sessionClosed;
        }
        return VoltshellConnectionState::disconnected;
    };
    // A finished or failed update becomes `none`; only an available or a running one concerns the
    // drawer.
    const auto update = firmware == F::UpdateAvailable ? VoltshellFirmwareUpdateState::updateAvailable
                        : firmware == F::Updating      ? VoltshellFirmwareUpdateState::updating
                                                       : VoltshellFirmwareUpdateState::none;
    const auto revision = facade ? facade->availableFirmwareRevision() : std::nullopt;
    // The decision is left to voltshellDrawerState, which gets everything it depends on as
    // arguments: whether the phone fits, the connection, the update, whether the user still wants
    // the offer, and the revision.
    const auto state = voltshellDrawerState(supportsVoltshell(presenterDeviceModel(environment_.deviceModelName)),
                                            toScreen(connection), update,
                                            settingsProvider_->hardware().showVoltshellFirmwareUpdate(), revision);
    if (!state) {
        OSLogging::ui().debug("Battery-case drawer: not offered now");
        return;
    }
    if (auto d = batteryCaseDelegate())
        d->openVoltshellDrawer(*state, *revision);
    // The selected tool's adjustment control is hidden only once the drawer is due; the early
    // return above leaves it open.
    hideAdjustmentControl(selectedToolbarButton_);
}

void CameraPresenter::voltshellDrawerOpened()
{
    // The drawer is filled when the case answers, through refreshVoltshellDrawer, so nothing is
    // shown from this call itself.
    voltshellModel_->requestBatteryAndCaseState(
        [weak = weak_from_this()](voltshell::BatteryLevel level, const voltshell::CaseState &state) {
            if (auto self = weak.lock())
                self->refreshVoltshellDrawer(level, state);
        });
    logAnalytics("battery_case_drawer_opened");
}

void CameraPresenter::voltshellChargingSwitchChanged(bool on)
{
    const auto facade = voltshellModel_->voltshell();
    if (!facade)
        return;
    facade->setPhoneCharging(on, [weak = weak_from_this()](bool success) {
        logAnalytics("battery_case_charge_toggle", {{"enabled", success}});
        // Runs after a failure too: asking the case again makes the drawer show the case's own
        // charging state instead of the position the user gave the switch. The drawer code belongs
        // on the main queue, hence the hop.
        platform::dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock())
                self->voltshellDrawerOpened();
        });
    });
}

void CameraPresenter::voltshellCaseStateChanged(const voltshell::CaseState &state)
{
    if (auto d = voltshellDelegate())
        d->showVoltshellCharging(state.caseIsCharging, state.phoneIsCharging);
}

// Charging and battery levels come in one answer and are passed to the drawer together; the
// phone's own level is read at this moment.
void CameraPresenter::refreshVoltshellDrawer(voltshell::BatteryLevel level, const voltshell::CaseState &state)
{
    voltshellCaseStateChanged(state);
    if (auto d = voltshellDelegate())
        d->showVoltshellBatteries(platform::device::current()->batteryLevel(), level);
}

void CameraPresenter::showVoltshellSoftwareUpdate()
{
    if (auto d = voltshellDelegate())
        d->showVoltshellSoftwareUpdate();
}

void CameraPresenter::remindLaterVoltshellUpdate()
{
    if (supportsVoltshell(presenterDeviceModel(environment_.deviceModelName))) {
        // A notification center given by the environment wins over the system's.
        auto center = environment_.notifications ? environment_.notifications
                                                 : platform::notifications::NotificationCenter::current();
        // The reminder is due one day (86400 seconds) after now, cut to whole seconds: 10:15:30.7
        // today gives 10:15:30 tomorrow, counted as 24 hours. The time comes from the center's own
        // clock.
        if (center)
            center->add({{"UpdateAvailableAlert", "Case Update Available",
                          "A software update for your Battery Case is ready to download and install."},
                         std::chrono::floor<std::chrono::seconds>(center->now()) + std::chrono::seconds(86400)});
        else
            OSLogging::general().error("No notification center: the case update reminder is not scheduled");
    }
    // Also done when no reminder could be scheduled. showVoltshellDrawer passes this flag on, so
    // it has a say in whether the update is offered again.
    settingsProvider_->hardware().setShowVoltshellFirmwareUpdate(false);
    if (auto d = voltshellDelegate())
        d->closeVoltshellDrawer();
}

void CameraPresenter::checkVoltshellUpdatePreconditions()
{
    // A case in its bootloader passes whatever its battery level. Otherwise the level must be
    // above LOW; LOW itself fails and leads to batteryLow.
    const bool passes = voltshellModel_->connectionState() == voltshell::ConnectionState::Bootloader ||
                        voltshellModel_->batteryLevel() > voltshell::BatteryLevel::LOW;
    checkUpdatePreconditions(passes, caseOffer().voltshellReachability, [weak = weak_from_this()](CaseSoftwareUpdateState s) {
        if (auto self = weak.lock())
            if (auto d = self->voltshellDelegate())
                d->setVoltshellUpdateState(s);
    });
}

// Finds the phone's image among the files the case offers, checks the file's name, checksum and
// length, and only then starts the update. Anything missing ends in the error state before the
// case is touched.
void CameraPresenter::startVoltshellFirmwareUpdate()
{
    const auto d = voltshellDelegate();
    // Holds `d` by reference, so it may be used only within this call; later reports go through
    // updateReports, which looks the delegate up again.
    const auto setState = [&d](CaseSoftwareUpdateState s) {
        if (d)
            d->setVoltshellUpdateState(s);
    };
    const auto facade = voltshellModel_->voltshell();
    const auto image = voltshellImageName(presenterDeviceModel(environment_.deviceModelName));
    const auto files = facade ? facade->availableFirmwareFilesInfo() : std::nullopt;
    std::optional<std::string> fileName;
    std::optional<std::uint16_t> crc, length;
    if (image && files) {
        // The loop does not stop at a match: with two matching entries the later one replaces the
        // name, checksum and length together, so the three values come from one entry.
        for (const auto &entry : *files) {
            const auto *fields = entry.dictionary();
            // Follows `fields` untested, so it may be called only after the check that the entry
            // is a dictionary.
            const auto field = [fields](std::string_view key) -> const platform::defaults::Value * {
                const auto found = fields->find(key);
                return found == fields->end() ? nullptr : &found->second;
            };
            const auto *url = fields ? field("URL") : nullptr;
            // An entry without a URL text, or with the URL of another phone's image, is passed
            // over.
            if (!url || !url->string() || url->string()->find(*image) == std::string::npos)
                continue;
            const auto *name = field("fileName");
            const auto *entryCrc = field("crc");
            const auto *entryLength = field("length");
            fileName = name && name->string() ? std::optional(*name->string()) : std::nullopt;
            // Accepts 0 to 65535, the range of 16 bits. Without the test the cast would wrap, and
            // 65536 would pass as 0; instead it gives nullopt and the update ends in the error
            // state.
            const auto word = [](const platform::defaults::Value *v) -> std::optional<std::uint16_t> {
                const auto value = v ? v->integer() : std::nullopt;
                if (!value || *value < 0 || *value > 0xFFFF)
                    return std::nullopt;
                return std::uint16_t(*value);
            };
            crc = word(entryCrc);
            length = word(entryLength);
        }
    }
    // A name that is not a plain file name could leave the release folder.
    if (!facade || !fileName || !crc || !length || !voltshell::isPlainFileName(*fileName)) {
        setState(CaseSoftwareUpdateState::error);
        return;
    }
    // Set before the update starts, so the screen shows the download phase before the first
    // progress value arrives.
    setState(CaseSoftwareUpdateState::downloading);
    auto reports = updateReports<CameraPresenterVoltshellDelegate>(
        weak_from_this(), &CameraPresenter::voltshellDelegate, &CameraPresenterVoltshellDelegate::setVoltshellUpdateState,
        &CameraPresenterVoltshellDelegate::setVoltshellUpdateProgress);
    // Folder and name are joined as they are, so the folder's text has to end with its separator.
    facade->updateFirmware(environment_.voltshellFirmwareFolder + *fileName, crc, length, reports.download,
                           reports.install, reports.complete);
}

// ---- second case

void CameraPresenter::updateZentrixBattery(float fraction)
{
    if (auto d = zentrixDelegate())
        d->showZentrixBattery(fraction);
}

void CameraPresenter::refreshZentrixButton()
{
    using F = zentrix::FirmwareUpdateState;
    if (zentrixModel_->caseIsUpdating())
        return;
    const auto firmware = zentrixModel_->firmwareUpdateState();
    const auto facade = zentrixModel_->zentrix();
    // An update counts as offered only when its revision is known as well; the state alone is not
    // enough.
    const bool offered = (firmware == F::UpdateAvailableOptional || firmware == F::UpdateAvailableRequired) &&
                         facade && facade->availableFirmwareRevision();
    const auto state = zentrixModel_->connectionState();
    const bool initial = zentrixModel_->hasInitialUpdates();
    // The values are copied into the job, so the delegate sees the state as it was at the time of
    // the call, even if the model changes before the main queue gets to it.
    platform::dispatch::Queue::main()->async([weak = weak_from_this(), state, initial, offered] {
        if (auto self = weak.lock())
            if (auto d = self->zentrixDelegate())
                d->handleZentrixEvent(state, initial, offered);
    });
}

void CameraPresenter::zentrixStatusMessage(const std::string &text)
{
    // While the camera loads, the text is kept for showZentrixStatusMessage. There is one place
    // for it, so a newer message replaces an older one: after "connected" and then "disconnected"
    // only the latter is shown.
    if (cameraLoading_ || !cameraHasLoaded_) {
        pendingZentrixStatusMessage_ = text;
        return;
    }
    // A message shown directly makes a kept one outdated, so that one is dropped.
    pendingZentrixStatusMessage_.reset();
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage(text);
}

void CameraPresenter::showZentrixStatusMessage()
{
    // Takes the text and empties its place in one step, so a kept message is shown at most once.
    // If an update is running it is dropped, not kept for later.
    const auto text = std::exchange(pendingZentrixStatusMessage_, std::nullopt);
    if (!text || zentrixModel_->caseIsUpdating())
        return;
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage(*text);
}

void CameraPresenter::zentrixConnectionChanged(zentrix::ConnectionState state)
{
    using C = zentrix::ConnectionState;
    // Called before the update test below; it has the same test of its own and does nothing during
    // an update.
    refreshZentrixButton();
    // The open settings screen's second-case row follows the connection.
    if (auto settings = settingsDelegate())
        settings->setSettingsCaseStates(voltshellModel_->connectionState() != voltshell::ConnectionState::Disconnected,
                                        state != C::Disconnected);
    if (state != C::Disconnected)
        settingsProvider_->hardware().setZentrixExists(true);
    // The settings row and the remembered flag above follow the connection even during an update;
    // the drawer, the screens and the messages do not.
    if (zentrixModel_->caseIsUpdating())
        return;
    const auto d = zentrixDelegate();
    switch (state) {
    case C::Disconnected:
        if (d)
            d->closeZentrixDrawer();
        zentrixStatusMessage("BATTERY CASE DISCONNECTED");
        break;
    case C::Bootloader:
    case C::SessionOpen:
        zentrixStatusMessage("BATTERY CASE CONNECTED");
        break;
    // The case is attached but has no open session, so the drawer and the presented screens close
    // without a message; SessionOpen brings the message.
    case C::Connected:
    case C::SessionClosed:
        if (d)
            d->closeZentrixDrawer();
        if (auto settings = settingsDelegate())
            settings->dismissPresentedScreens();
        break;
    }
}

void CameraPresenter::zentrixFirmwareUpdateStateChanged(zentrix::FirmwareUpdateState state)
{
    using F = zentrix::FirmwareUpdateState;
    const auto header = headerMessagingDelegate();
    switch (state) {
    case F::UpdateAvailableOptional:
    case F::UpdateAvailableRequired: refreshZentrixButton(); break;
    // Goes through zentrixStatusMessage, so the text waits if the camera is still loading.
    case F::UpdateFinished:
        if (auto d = zentrixDelegate())
            d->updateZentrixButton();
        zentrixStatusMessage("BATTERY CASE FIRMWARE UPDATED");
        break;
    case F::UpdateFailed:
        if (auto settings = settingsDelegate())
            settings->dismissPresentedScreens();
        if (!header)
            break;
        // Only a case that is still attached gets the header the user can act on; otherwise the
        // disconnection is reported.
        if (zentrixModel_->connectionState() != zentrix::ConnectionState::Disconnected)
            header->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
        else
            header->showQuickHeaderMessage("BATTERY CASE DISCONNECTED");
        break;
    default: break;
    }
}

void CameraPresenter::zentrixChargingChanged(bool charging)
{
    // The delegate takes both charging values at once. This event brings the case's own, so the
    // phone's comes from the model; zentrixPhoneChargingChanged does it the other way round.
    if (auto d = zentrixDelegate())
        d->showZentrixCharging(charging, zentrixModel_->phoneChargingEnabled());
}

void CameraPresenter::zentrixPhoneChargingChanged(bool enabled)
{
    // The case counts as charging by either way, wireless or USB.
    if (auto d = zentrixDelegate())
        d->showZentrixCharging(zentrixModel_->qiCharging() || zentrixModel_->usbCharging(), enabled);
}

void CameraPresenter::setZentrixMenuOpen(bool open) { caseOffer().zentrixMenuOpen = open; }

// Does not create the record: before the first use there is none, which means closed.
bool CameraPresenter::zentrixMenuOpen() const { return caseOffer_ && caseOffer_->zentrixMenuOpen; }

void CameraPresenter::toggleZentrixDrawer()
{
    using C = zentrix::ConnectionState;
    using F = zentrix::FirmwareUpdateState;
    const auto d = zentrixDelegate();
    // Closing is tested first, so an open drawer can be closed whatever state the case is in.
    if (zentrixMenuOpen()) {
        if (d)
            d->closeZentrixDrawer();
        return;
    }
    const auto facade = zentrixModel_->zentrix();
    // Without the case's first data there is nothing to show, so this press only asks for it. The
    // drawer opens on a later press, once the model has it.
    if (!zentrixModel_->hasInitialUpdates()) {
        if (facade)
            facade->requestInitialState();
        return;
    }
    if (!supportsZentrix(presenterDeviceModel(environment_.deviceModelName)))
        return;
    const auto connection = zentrixModel_->connectionState();
    const auto firmware = zentrixModel_->firmwareUpdateState();
    const bool offered = settingsProvider_->hardware().showZentrixFirmwareUpdate();
    int notice = 0;
    // The order gives the priority: the bootloader is tested first and does not depend on
    // `offered`, while a required or an optional update gives a notice only as long as the user
    // has not put it off.
    if (connection == C::Bootloader || firmware == F::UpdateFailed)
        notice = 2;
    else if (firmware == F::UpdateAvailableRequired && offered)
        notice = 3;
    else if (firmware == F::UpdateAvailableOptional && offered)
        notice = 1;
    // Between attachment and an open session the drawer stays shut, unless an update is running,
    // when such a state does not block it.
    if ((connection == C::Connected || connection == C::SessionClosed) && firmware != F::Updating) {
        OSLogging::network().debug("Still communicating with case");
        return;
    }
    const bool relevant = connection == C::Bootloader || firmware == F::UpdateAvailableOptional ||
                          firmware == F::UpdateAvailableRequired || firmware == F::UpdateStarted;
    const auto version = facade ? facade->availableFirmwareRevision() : std::nullopt;
    if (facade)
        facade->requestInitialState();
    // The notice needs both a relevant state and a known revision. An optional update with
    // revision "1.4" opens with 1 and "1.4"; without a revision it opens with 0 and an empty text.
    // After "Remind me later" it opens with 0 and "1.4".
    if (d)
        d->openZentrixDrawer(relevant && version ? notice : 0, version.value_or(""));
    hideAdjustmentControl(selectedToolbarButton_);
}

void CameraPresenter::zentrixDrawerOpened()
{
    const auto d = zentrixDelegate();
    if (d) {
        // The model's last known values fill the drawer at once; the battery request below then
        // replaces the level when the case answers.
        d->showZentrixBattery(zentrixModel_->batteryPct());
        d->showZentrixCharging(zentrixModel_->qiCharging() || zentrixModel_->usbCharging(),
                               zentrixModel_->phoneChargingEnabled());
    }
    zentrixModel_->requestBattery([weak = weak_from_this()](float fraction) {
        if (auto self = weak.lock())
            self->updateZentrixBattery(fraction);
    });
    logAnalytics("battery_case_drawer_opened");
}

void CameraPresenter::zentrixChargingSwitchChanged(bool on)
{
    zentrixModel_->setPhoneCharging(on, [](bool success) {
        logAnalytics("battery_case_charge_toggle", {{"enabled", success}});
    });
}

void CameraPresenter::updateZentrixFirmwareStatus()
{
    using F = zentrix::FirmwareUpdateState;
    const auto d = zentrixDelegate();
    if (!d)
        return;
    const auto facade = zentrixModel_->zentrix();
    // "0.0" stands in both for a missing case and for a revision that is not known yet.
    d->showZentrixSoftwareVersion(facade ? facade->firmwareRevision().value_or("0.0") : "0.0");
    const auto firmware = zentrixModel_->firmwareUpdateState();
    // A started update and a case in its bootloader count as available too, so the screen goes on
    // offering the update when one was begun and not completed.
    const bool available = firmware == F::UpdateAvailableOptional || firmware == F::UpdateAvailableRequired ||
                           firmware == F::UpdateStarted ||
                           zentrixModel_->connectionState() == zentrix::ConnectionState::Bootloader;
    d->showZentrixFirmwareStatus(available, facade ? facade->availableFirmwareRevision().value_or("0.0") : "0.0",
                                 facade ? facade->availableFirmwareMessage().value_or("") : "");
}

void CameraPresenter::openZentrixSettings()
{
    if (auto d = zentrixDelegate()) {
        // The drawer closes before the settings open, so the two are not up together.
        d->closeZentrixDrawer();
        d->showZentrixSettings();
    }
}

void CameraPresenter::showZentrixSoftwareUpdate()
{
    if (auto d = zentrixDelegate())
        d->showZentrixSoftwareUpdate();
}

void CameraPresenter::reloadCaseSettings()
{
    // The menu comes first, then the update page of each case that has ever been seen. With both
    // flags set both pages are asked for, the battery case's last.
    if (auto d = settingsDelegate())
        d->showSettingsMenu();
    const auto &hardware = settingsProvider_->hardware();
    if (hardware.zentrixExists())
        if (auto d = zentrixDelegate())
            d->showZentrixSoftwareUpdate();
    if (hardware.voltshellExists())
        if (auto d = voltshellDelegate())
            d->showVoltshellSoftwareUpdate();
}

void CameraPresenter::remindLaterZentrixUpdate()
{
    // No notification is scheduled for this case. Clearing the flag makes toggleZentrixDrawer open
    // with notice 0 for a required or an optional update.
    settingsProvider_->hardware().setShowZentrixFirmwareUpdate(false);
    if (auto d = zentrixDelegate())
        d->closeZentrixDrawer();
}

void CameraPresenter::checkZentrixUpdatePreconditions()
{
    const auto facade = zentrixModel_->zentrix();
    // Without a known revision there is nothing to install, so the battery and the network are not
    // checked and the screen's state stays as it is.
    const auto version = facade ? facade->availableFirmwareRevision() : std::nullopt;
    if (!version)
        return;
    // The version and its message are shown first, so they are on the screen even if a check then
    // fails.
    if (auto d = zentrixDelegate())
        d->showZentrixFirmwareStatus(true, *version, facade->availableFirmwareMessage().value_or(""));
    // One of four conditions is enough. The level must be above 0.2, so a case at exactly 0.2
    // fails unless it is charging or in its bootloader, while 0.25 passes.
    const bool passes = zentrixModel_->connectionState() == zentrix::ConnectionState::Bootloader ||
                        zentrixModel_->batteryPct() > 0.2f || zentrixModel_->qiCharging() ||
                        zentrixModel_->usbCharging();
    checkUpdatePreconditions(passes, caseOffer().zentrixReachability, [weak = weak_from_this()](CaseSoftwareUpdateState s) {
        if (auto self = weak.lock())
            if (auto d = self->zentrixDelegate())
                d->setZentrixUpdateState(s);
    });
}

void CameraPresenter::startZentrixFirmwareUpdate()
{
    const auto d = zentrixDelegate();
    const auto facade = zentrixModel_->zentrix();
    // The only check before the start: unlike startVoltshellFirmwareUpdate, no file is chosen
    // here.
    if (!facade) {
        if (d)
            d->setZentrixUpdateState(CaseSoftwareUpdateState::error);
        return;
    }
    if (d)
        d->setZentrixUpdateState(CaseSoftwareUpdateState::downloading);
    auto reports = updateReports<CameraPresenterZentrixDelegate>(
        weak_from_this(), &CameraPresenter::zentrixDelegate, &CameraPresenterZentrixDelegate::setZentrixUpdateState,
        &CameraPresenterZentrixDelegate::setZentrixUpdateProgress);
    facade->updateFirmware(std::nullopt, false, reports.download, reports.install, reports.complete);
}

// ---- both cases

void CameraPresenter::checkUpdatePreconditions(bool passes, std::shared_ptr<platform::dispatch::Timer> &waiting,
                                               std::function<void(CaseSoftwareUpdateState)> setState)
{
    // The battery is judged first, so a low one is reported even without network and starts no
    // polling.
    if (!passes) {
        setState(CaseSoftwareUpdateState::batteryLow);
        return;
    }
    // With both conditions met no state is set, and the screen keeps the one it has.
    if (networkReachable(environment_.isConnectedToNetwork))
        return;
    setState(CaseSoftwareUpdateState::noInternet);
    if (waiting)
        return;  // one look a second is enough
    // Once the network is back the screen offers the download again (it would
    // otherwise stay on "no internet").
    waiting = platform::dispatch::Timer::make(nullptr);
    // `waiting` is a reference to a timer kept in the presenter's CaseOffer, so the handler may
    // touch it only after the lock of `self` has succeeded; the test below has to stay in front.
    waiting->setEventHandler([weak = weak_from_this(), &waiting, setState] {
        auto self = weak.lock();
        // Still no network: the timer goes on and looks again at the next tick.
        if (!self || !networkReachable(self->environment_.isConnectedToNetwork))
            return;
        waiting->cancel();
        waiting.reset();
        setState(CaseSoftwareUpdateState::downloadAndInstall);
    });
    // The first look comes one second from now, as the network was tested just above, and then one
    // follows each second.
    waiting->schedule(kReachabilityPoll, kReachabilityPoll);
    waiting->resume();
}

}  // namespace app
