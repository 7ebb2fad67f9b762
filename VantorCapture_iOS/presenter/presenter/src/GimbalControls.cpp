// The gimbal's controls: zoom rocker, buttons and connections turned into camera
// actions, and the motion path of a time-lapse.

#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>
#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <cctype>

namespace app {

namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;
using Kind = AdjustmentControlType::Kind;

namespace {
constexpr auto kLongPressChainGap = 220ms;  // a longer pause restarts the count
// Wider than the chain gap, so a press 300 ms after the last one can still be long on the old
// count, while the stored count restarts at 1.
constexpr auto kLongPressWindow = 400ms;
constexpr int kLongPressAfter = 4;          // presses before the long press
// Counted from the latest press, since a new press restarts the timer.
constexpr auto kLongPressEnd = 250ms;
constexpr auto kLongPressRepeat = 100ms;

std::shared_ptr<dispatch::Timer> mainTimer(dispatch::Duration delay, dispatch::Duration interval, std::function<void()> f)
{
    // The handler and the schedule are both in place before resume starts the timer.
    auto timer = dispatch::Timer::make(nullptr);
    timer->setEventHandler(std::move(f));
    timer->schedule(delay, interval);
    timer->resume();
    return timer;
}

// Clears the caller's own pointer, so a second cancel does nothing.
void cancel(std::shared_ptr<dispatch::Timer> &timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}
}  // namespace

AdjustmentControlType CameraPresenter::singleZoomControl() const
{
    switch (settingsProvider_->hardware().osmoSingleZoomAction()) {
    case OsmoSingleZoomActionType::AdjustSS:
        return adjustmentControl(Kind::shutterSpeed);
    case OsmoSingleZoomActionType::AdjustISO:
        return adjustmentControl(Kind::iso);
    case OsmoSingleZoomActionType::AdjustFocus:
        return adjustmentControl(Kind::focus);
    case OsmoSingleZoomActionType::AdjustWB:
        return adjustmentControl(Kind::temperature);
    // A setting not listed here steps the exposure as well.
    case OsmoSingleZoomActionType::AdjustEv:
    default:
        return adjustmentControl(Kind::exposure);
    }
}

void CameraPresenter::osmoZoomPressed(osmo::ZoomButton button)
{
    // Slow shutter has no long press: a press moves the toolbar by one place and leaves the press
    // count untouched.
    if (currentCaptureMode()->captureModeType() == CaptureModeType::slowShutter) {
        changeSlowShutterSelection(button);
        return;
    }
    // Asked before the adjusting flag is looked at, since the call also records the press and
    // pushes back the end timer. Returning earlier would let the repeats stop while presses still
    // come in.
    if (isLongZoomPress(button)) {
        // Later long presses find the flag set, so one repeat timer runs rather than one per
        // press.
        if (!osmoIsAdjustingWithLongPress_) {
            osmoIsAdjustingWithLongPress_ = true;
            // The button is captured here, so the repeats keep the direction they began in.
            osmoContinueAdjustingTimer_ = mainTimer(kLongPressRepeat, kLongPressRepeat, [weak = weak_from_this(), button] {
                if (auto self = weak.lock())
                    self->continueLongPressAdjusting(button);
            });
        }
        return;
    }
    // Reached when a press is not long but the repeats still run. After a gap of 230 ms the count
    // restarts at 1 before the 250 ms end timer fires, so the press after that is not long.
    if (osmoIsAdjustingWithLongPress_)
        return;  // the repeats step; presses add none of their own
    adjustControl(button, singleZoomControl(), 1);
}

bool CameraPresenter::isLongZoomPress(osmo::ZoomButton button)
{
    cancel(osmoLongPressEndedTimer_);
    osmoLongPressEndedTimer_ = mainTimer(kLongPressEnd, dispatch::Duration::zero(), [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->endLongPressAdjusting();
    });
    const auto now = dispatch::clock()->now();
    auto &stored = osmoLongZoomPressDetermination_;
    // Judges the press by the record of the earlier ones. With quick presses of one button the
    // stored count before each is 0, 1, 2, 3, 4, 5, and the test needs more than 4, so the sixth
    // press is the first long one.
    const bool isLong = stored && stored->lastZoomButton == button && now - stored->timeOfLastZoomButtonPress < kLongPressWindow &&
                        stored->countOfRepeatedZoomBtnPresses > kLongPressAfter;
    // Must come after the test above, which still reads the count that this may clear.
    if (stored && now - stored->timeOfLastZoomButtonPress > kLongPressChainGap)
        stored.reset();
    const int count = stored ? stored->countOfRepeatedZoomBtnPresses + 1 : 1;
    stored = OsmoLongZoomPressDetermination{button, now, count};
    return isLong;
}

void CameraPresenter::endLongPressAdjusting()
{
    // The press record is kept, so another press of the same button within 400 ms of the last one
    // can start the repeats again at once if the count was high enough.
    osmoIsAdjustingWithLongPress_ = false;
    cancel(osmoContinueAdjustingTimer_);
    cancel(osmoLongPressEndedTimer_);
}

void CameraPresenter::continueLongPressAdjusting(osmo::ZoomButton button) { adjustControl(button, singleZoomControl(), 1); }

void CameraPresenter::adjustControl(osmo::ZoomButton button, AdjustmentControlType control, int steps)
{
    auto mode = currentCaptureMode();
    const bool capturing = mode->isCapturing();
    auto bottom = bottomToolbarDelegate();
    // While capturing with the toolbar hidden or absent, the control passed in gives way to the
    // one set for the zoom buttons.
    if (capturing && (!bottom || !bottom->isBottomToolbarShowing()))
        control = singleZoomControl();
    if (!(selectedToolbarButton_ == control))
        showAdjustmentControl(control, false, true);
    // Asked again because showing the control may not have selected it. Then neither a step nor a
    // log entry is made, so a hidden control is not changed by accident.
    if (!(selectedToolbarButton_ == control))
        return;
    if (auto adjustment = adjustmentDelegate())
        adjustment->stepAdjustmentControl(control, button == osmo::ZoomButton::up ? steps : -steps);
    logOsmoAdjustedExposure(osmoModel_->connectedModelText(), control, button, capturing);
}

void CameraPresenter::changeSlowShutterSelection(osmo::ZoomButton button)
{
    auto mode = currentCaptureMode();
    if (auto bottom = bottomToolbarDelegate()) {
        // With index 3 centred, up asks for 4 and down for 2. With nothing centred the move starts
        // from 0. If no control comes back, the selection stays as it was.
        const int centred = bottom->centeredControlIndex().value_or(0);
        if (auto control = bottom->scrollToAdjustment(centred + (button == osmo::ZoomButton::up ? 1 : -1)))
            selectedToolbarButton_ = *control;
    }
    // Logged even when there was no toolbar to move.
    logOsmoChangedSlowShutterDuration(osmoModel_->connectedModelText(), button, mode->description(), mode->isCapturing());
}

void CameraPresenter::osmoZoomDoublePressed(osmo::ZoomButton button)
{
    switchSensor(button == osmo::ZoomButton::up ? nextNarrowerSensor() : nextWiderSensor());
    logOsmoToggledLenses(osmoModel_->connectedModelText(), button);
}

void CameraPresenter::osmoFunctionButtonPressed(bool value)
{
    // The SDK always sends false: the same lens as a double press up.
    switchSensor(value ? nextWiderSensor() : nextNarrowerSensor());
}

void CameraPresenter::osmoShutterPressed()
{
    auto mode = currentCaptureMode();
    // A press while the camera is loading is dropped before it reaches the mode, and without a log
    // line.
    if (mode->cameraModel()->isLoading())
        return;
    const ShutterPressResult result = mode->shutterPressed();
    if (refused(result))
        OSLogging::camera().info("Gimbal shutter refused: {}", text(result));
}

void CameraPresenter::newOsmoPaired(osmo::OsmoVersion version)
{
    auto osmo = osmoDelegate();
    if (osmo)
        osmo->dismissSettingsMenu();
    if (osmo)
        osmo->presentOsmoPairSuccess(version);
    std::string name = modelText(version);
    // A text such as "Model 5 SE" becomes "model_5_se". The unsigned char parameter matters
    // because std::tolower is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return c == ' ' ? '_' : char(std::tolower(c)); });
    if (auto logger = OutsideServices::analytics())
        logger->logEvent("osmo_new_connection", {{"osmo_version", name}});
}

void CameraPresenter::osmoConnectionStateChanged(bool connected, osmo::OsmoVersion version)
{
    gimbalModeChanged();
    // A lost connection leaves this flag true, while disconnectGimbal clears it, so a link that
    // dropped can be told from one ended through that call.
    if (connected)
        settingsProvider_->hardware().setWasConnectedToOsmo(true);
    else if (auto osmo = osmoDelegate())
        osmo->dismissOsmoPairSuccess();
    // If the gimbal drops out during a long press, the repeats would otherwise go on stepping
    // until the end timer fired. Clearing the record makes the first press after a new connection
    // count as 1.
    if (!connected) {
        cancel(osmoContinueAdjustingTimer_);
        cancel(osmoLongPressEndedTimer_);
        osmoIsAdjustingWithLongPress_ = false;
        osmoLongZoomPressDetermination_.reset();
    }
    // The flag is inverted for this call, which gets true for a lost connection.
    logOsmoConnectionEvent(modelText(version), !connected);
}

void CameraPresenter::osmoConnectionFailed()
{
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // The button is set later on the main queue, and nothing happens if the presenter is gone by
    // then.
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock())
            if (auto top = self->topToolbarDelegate())
                top->setTopToolbarButtonConnected(TopToolbarButtonType::gimbal, false);
    });
}

void CameraPresenter::gimbalModeChanged()
{
    auto mode = currentCaptureMode();
    // A connection is not enough, Bluetooth must also be on. The time-lapse tools get this value
    // as it is, the toolbar button is also off in slow shutter modes, and the osmo delegate goes
    // by the connection alone.
    const bool ready = osmoModel_->connected() && osmoModel_->bluetoothManager()->osmoManager()->bluetoothState() ==
                                                      osmo::VantorCentralManagerState::poweredOn;
    if (auto top = topToolbarDelegate())
        top->setTopToolbarButtonConnected(TopToolbarButtonType::gimbal,
                                          ready && !dynamic_cast<SlowShutterEffectCapturable *>(mode.get()));
    if (auto tools = timelapseViewDelegate())
        tools->setGimbalReady(ready);
    if (auto osmo = osmoDelegate())
        osmo->setOsmoMode(osmoModel_->connected());
}

bool CameraPresenter::gimbalConnected() const { return osmoModel_->connected(); }

std::optional<std::string> CameraPresenter::gimbalMenuName() const
{
    // The first connected device in the paired list gives the name, and with none connected there
    // is no value.
    for (const auto &o : osmoModel_->bluetoothManager()->osmoManager()->pairedDevices())
        if (o->connected())
            return modelText(o->version());
    return std::nullopt;
}

std::shared_ptr<BluetoothDeviceManager> CameraPresenter::bluetoothDevices() const { return osmoModel_->bluetoothManager(); }

void CameraPresenter::disconnectGimbal()
{
    osmoModel_->disconnect();
    settingsProvider_->hardware().setWasConnectedToOsmo(false);
}

void CameraPresenter::openGimbalSettings()
{
    if (auto osmo = osmoDelegate())
        osmo->showGimbalSettings();
}

// MARK: the motion path

void CameraPresenter::addMotionPathPoint()
{
    const auto &dji = osmoModel_->bluetoothManager()->djiManager();
    // The point is added from this callback, not here. A request that was not accepted, or a
    // peripheral that is missing or disconnected, is reported to the user further down without
    // waiting for the answer.
    const bool asked = dji->readAttitude([weak = weak_from_this()](bool added) {
        if (auto self = weak.lock())
            self->motionPathPointAdded(added);
    });
    const auto &peripheral = dji->connectedPeripheral();
    if (!asked || !peripheral || !peripheral->connected)
        if (auto header = headerMessagingDelegate())
            header->showQuickHeaderMessage("Unable to add motion time-lapse path.");
}

void CameraPresenter::motionPathPointAdded(bool added)
{
    const auto &dji = osmoModel_->bluetoothManager()->djiManager();
    // The call to back() below needs a position to read, so an answer of true with an empty list
    // is treated as a failure too.
    if (!added || dji->pathPositions.empty()) {
        if (auto header = headerMessagingDelegate())
            header->showQuickHeaderMessage("Unable to add motion time-lapse path.");
        return;
    }
    // The point is kept at once with its attitude; the thumbnail joins it when the
    // frame comes, found by the point's number (a point removed meanwhile takes none).
    const auto serial = ++motionPathSerial_;
    // The tools are told twice: now, with no thumbnail, and again once the frame is in. If no
    // frame comes, the point stays without one.
    motionPathPoints_.push_back({dji->pathPositions.back(), nullptr, serial});
    if (auto tools = timelapseViewDelegate())
        tools->motionPathChanged();
    imageProcessingModel_->grabCurrentFrame(std::nullopt, [weak = weak_from_this(), serial](std::optional<GrabbedFrame> frame) {
        if (!frame || !frame->pixelBuffer)
            return;
        // The points are changed on the main queue, not inside the grab's callback.
        dispatch::Queue::main()->async([weak, serial, buffer = frame->pixelBuffer] {
            auto self = weak.lock();
            if (!self)
                return;
            // Removals shift the points behind them. If point 3 sits at index 2 and index 0 is
            // removed before the frame comes, the number still finds it at index 1.
            for (auto &p : self->motionPathPoints_)
                if (p.serial == serial)
                    p.thumbnail = buffer;
            if (auto tools = self->timelapseViewDelegate())
                tools->motionPathChanged();
        });
    });
}

bool CameraPresenter::removeMotionPathPoint(std::size_t index)
{
    auto &positions = osmoModel_->bluetoothManager()->djiManager()->pathPositions;
    // The index must exist in both lists, otherwise neither is changed.
    if (index >= motionPathPoints_.size() || index >= positions.size())
        return false;
    // A point and its position are matched by index, so both lists lose the same one. Erasing from
    // one alone would pair the later points with the wrong attitudes.
    positions.erase(positions.begin() + std::ptrdiff_t(index));
    motionPathPoints_.erase(motionPathPoints_.begin() + std::ptrdiff_t(index));
    // The path list removes the point's thumbnail itself.
    return true;
}

}  // namespace app
