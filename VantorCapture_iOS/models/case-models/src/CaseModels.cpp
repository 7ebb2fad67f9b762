/*
 * Turns the reports of the two battery cases into stored state, calls to the presenter and
 * analytics events. A value is written to its field before the delegate is called, so a presenter
 * that reads the model back from inside the call sees the new state. VoltshellModel passes on each
 * report it gets, while ZentrixModel drops repeated battery levels and sends one extra connection
 * message when the case's first full state is in. Requests to a facade capture weak pointers, so a
 * pending answer keeps neither model nor facade alive.
 */
#include <App/CaseModels/CaseModels.h>

#include <App/Services/OutsideServices.h>

#include <VantorZentrix/FuelGauge.h>

namespace app {

namespace {

void logAnalytics(const std::string &name, const AnalyticsParameters &parameters)
{
    // Without an analytics service the event is dropped.
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, parameters);
}

// The shared event of both cases once an update finished: the release now installed.
template<typename Facade>
void logFirmwareVersion(const std::shared_ptr<Facade> &facade)
{
    if (!facade)
        return;
    // The version comes from the facade's available revision; if it has none, no event is logged.
    if (auto revision = facade->availableFirmwareRevision())
        logAnalytics("battery_case_firmware_version", {{"version", *revision}});
}

}  // namespace

// ZentrixModel passes its own connection state here too, so both cases' state types have to stay
// compatible. There is no default label, which lets the compiler warn about a state added later; a
// value outside the enumerators reads as "Disconnected".
std::string_view connectionText(voltshell::ConnectionState state)
{
    switch (state) {
    case voltshell::ConnectionState::Connected: return "Connected";
    case voltshell::ConnectionState::Bootloader: return "Bootloader";
    case voltshell::ConnectionState::SessionOpen: return "Session open";
    case voltshell::ConnectionState::SessionClosed: return "Session closed";
    case voltshell::ConnectionState::Disconnected: break;
    }
    return "Disconnected";
}

// ---- battery case

std::shared_ptr<VoltshellModel> VoltshellModel::make(std::shared_ptr<voltshell::Voltshell> facade)
{
    auto model = std::make_shared<VoltshellModel>();
    model->voltshell_ = std::move(facade);
    // The facade's current state isn't read here, so the fields keep their defaults (disconnected,
    // empty battery) until the first report.
    if (model->voltshell_)
        model->voltshell_->delegate = model;
    return model;
}

// The two requests are chained: the battery level is carried into the second callback and both are
// handed over together. The completion isn't called if there is no facade, if it goes away in
// between or if the case state is missing, so callers mustn't depend on an answer. The model's own
// fields aren't written here.
void VoltshellModel::requestBatteryAndCaseState(
    std::function<void(voltshell::BatteryLevel, voltshell::CaseState)> completion)
{
    if (!voltshell_)
        return;
    std::weak_ptr<voltshell::Voltshell> weak = voltshell_;
    voltshell_->requestBattLevel([weak, completion](voltshell::BatteryLevel level) {
        auto facade = weak.lock();
        if (!facade)
            return;
        facade->requestCaseState([level, completion](std::optional<voltshell::CaseState> state) {
            if (state && completion)
                completion(level, *state);
        });
    });
}

void VoltshellModel::voltshellDidChangeConnectionState(voltshell::ConnectionState state)
{
    connectionState_ = state;
    if (auto d = delegate.get())
        d->voltshellConnectionChanged(state);
}

void VoltshellModel::voltshellDidChangeShutterState(voltshell::ShutterButtonState state)
{
    shutterState_ = state;
    if (auto d = delegate.get())
        d->voltshellShutterStateChanged(state);
}

void VoltshellModel::voltshellDidChangeFirmwareUpdateState(voltshell::FirmwareUpdateState state)
{
    using S = voltshell::FirmwareUpdateState;
    firmwareUpdateState_ = state;
    // UpdateFinished ends the updating state here, whereas ZentrixModel still counts it as
    // updating.
    caseIsUpdating_ = state == S::UpdateStarted || state == S::FirmwareFileLoaded || state == S::Updating;
    // Called for each reported state, not just the last one, so the presenter has to look at the
    // value.
    if (auto d = delegate.get())
        d->voltshellFirmwareUpdateFinished(state);
    if (state == S::UpdateFinished)
        logFirmwareVersion(voltshell_);
}

void VoltshellModel::voltshellDidUpdateVoltages(const voltshell::CaseVoltages &voltages)
{
    // Takes the same path as a direct level report, so the field and the delegate can't drift
    // apart.
    voltshellDidChangeBatteryLevel(voltages.BAT_LEVEL());
}

void VoltshellModel::voltshellDidChangeBatteryLevel(voltshell::BatteryLevel level)
{
    batteryLevel_ = level;
    if (auto d = delegate.get())
        d->voltshellBatteryLevelChanged(level);
}

void VoltshellModel::voltshellDidUpdateCaseState(const voltshell::CaseState &state)
{
    caseIsCharging_ = state.caseIsCharging;
    caseIsPluggedIn_ = state.caseIsPluggedIn;
    phoneChargingEnabled_ = state.phoneIsCharging;
    if (auto d = delegate.get())
        d->voltshellCaseStateChanged(state);
}

// ---- second case

std::shared_ptr<ZentrixModel> ZentrixModel::make(HardwareConnectionSettingsProvider &hardware,
                                                 std::shared_ptr<zentrix::Zentrix> facade)
{
    auto model = std::make_shared<ZentrixModel>(hardware);
    model->zentrix_ = std::move(facade);
    if (model->zentrix_) {
        // The delegate is set before the initial state is requested, so that the replies find a
        // receiver. The connection state copied here is also the baseline for later change checks:
        // a case already connected at this point isn't reported as a change when it repeats that
        // state.
        model->zentrix_->delegate = model;
        model->connectionState_ = model->zentrix_->connectionState();
        model->firmwareUpdateState_ = model->zentrix_->fwUpdateState();
        model->zentrix_->requestInitialState();
    }
    return model;
}

void ZentrixModel::storeBattery(float level)
{
    // The level is limited before it is compared, so reports of 1.2 and then 1.5 both become 1 and
    // only the first reaches the delegate. The field starts at 0, so a first report of 0 isn't
    // passed on either.
    const float limited = zentrix::fuelgauge::limitLevel(level);
    if (limited == batteryPct_)
        return;
    batteryPct_ = limited;
    if (auto d = delegate.get())
        d->updateZentrixBattery(limited);
}

void ZentrixModel::firstFullState()
{
    // Runs once in the model's life; a disconnection doesn't reset the flag. It is set before the
    // delegate is called, so the presenter already sees it as true while handling the connection
    // message.
    if (hasInitialUpdates_)
        return;
    hasInitialUpdates_ = true;
    if (auto d = delegate.get())
        d->zentrixConnectionChanged(connectionState_);
}

// Answers with the stored, limited level, so a reading of 1.2 arrives as 1. There is no answer
// without a facade or once the model is gone.
void ZentrixModel::requestBattery(std::function<void(float)> completion)
{
    if (!zentrix_)
        return;
    std::weak_ptr<ZentrixModel> weak = weak_from_this();
    zentrix_->requestBatteryLevel([weak, completion](float level) {
        auto self = weak.lock();
        if (!self)
            return;
        // The facade reported the same level already; the answer is limited all the same.
        self->storeBattery(level);
        if (completion)
            completion(self->batteryPct_);
    });
}

void ZentrixModel::setPhoneCharging(bool enable, std::function<void(bool)> completion)
{
    if (!zentrix_) {
        // Without a facade the refusal is given at once, before this method returns.
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<ZentrixModel> weak = weak_from_this();
    zentrix_->setPhoneCharging(enable, [weak, enable, completion](bool confirmed) {
        auto self = weak.lock();
        // The field changes only once the case confirms, so a refused request leaves the old value
        // in place. Only switching off is reported from here. Unlike in requestBattery, the
        // completion runs even if the model is gone.
        if (self && confirmed) {
            self->phoneChargingEnabled_ = enable;
            if (!enable)
                if (auto d = self->delegate.get())
                    d->zentrixPhoneChargingDisabled();
        }
        if (completion)
            completion(confirmed);
    });
}

void ZentrixModel::zentrixDidChangeConnectionState(zentrix::ConnectionState state)
{
    // Compared before the field is overwritten; afterwards the two would always be equal and no
    // change would ever be reported.
    const bool changed = state != connectionState_;
    connectionState_ = state;
    if (changed) {
        if (auto d = delegate.get())
            d->zentrixConnectionChanged(state);
        logAnalytics("battery_case_connection", {{"state", std::string(connectionText(state))}});
    }
    // Not tied to a change, so a repeated report of a connected case sets it as well. A
    // disconnection doesn't clear it.
    if (state == zentrix::ConnectionState::Connected || state == zentrix::ConnectionState::SessionOpen)
        hardware.setZentrixExists(true);
    // The state asked for when the model was made reaches a case present then; a case
    // attached later is asked when its session opens, or its button would stay in the
    // connecting look until a tap or a shutter press.
    if (changed && state == zentrix::ConnectionState::SessionOpen && !hasInitialUpdates_ && zentrix_)
        zentrix_->requestInitialState();
}

void ZentrixModel::zentrixDidChangeShutterState(zentrix::ShutterButtonState state)
{
    shutterState_ = state;
    if (auto d = delegate.get())
        d->zentrixShutterStateChanged(state);
}

void ZentrixModel::zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState state)
{
    using S = zentrix::FirmwareUpdateState;
    firmwareUpdateState_ = state;
    // Reset and UpdateFinished still count as updating here, so the flag drops only when a state
    // outside these five is reported.
    caseIsUpdating_ = state == S::UpdateStarted || state == S::FirmwareFileLoaded || state == S::Updating
                      || state == S::Reset || state == S::UpdateFinished;
    if (auto d = delegate.get())
        d->zentrixFirmwareUpdateStateChanged(state);
    // A report of an available update also counts as the first full state. The presenter gets the
    // firmware state first and the connection message after it.
    if (state == S::UpdateAvailableOptional || state == S::UpdateAvailableRequired)
        firstFullState();
    else if (state == S::UpdateFinished)
        logFirmwareVersion(zentrix_);
}

void ZentrixModel::zentrixDidDetectQiCharger(bool detected)
{
    // Each charger has its own field and the delegate gets the two combined. If both are present
    // and the wireless one goes away, the report still says charging.
    qiCharging_ = detected;
    if (auto d = delegate.get())
        d->zentrixChargingChanged(qiCharging_ || usbCharging_);
}

void ZentrixModel::zentrixDidDetectUSBCharger(bool detected)
{
    usbCharging_ = detected;
    if (auto d = delegate.get())
        d->zentrixChargingChanged(usbCharging_ || qiCharging_);
}

void ZentrixModel::zentrixDidUpdateBatteryLevel(float level) { storeBattery(level); }

void ZentrixModel::zentrixShouldRefreshPhoneCharging()
{
    // Sends the stored value again without changing it.
    if (auto d = delegate.get())
        d->zentrixPhoneChargingChanged(phoneChargingEnabled_);
}

void ZentrixModel::zentrixDidChangePhoneCharging(bool charging)
{
    phoneChargingEnabled_ = charging;
    if (auto d = delegate.get())
        d->zentrixPhoneChargingChanged(charging);
}

// Whichever comes first, this status or an available update, releases the connection message;
// later ones do nothing.
void ZentrixModel::zentrixDidReceiveStatus() { firstFullState(); }

}  // namespace app
