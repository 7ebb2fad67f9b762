// The presenter's manual controls: opening and closing the dial of a toolbar button,
// a chosen tick reaching the camera, the return to automatic, the buttons that come
// and go with the mode and the lens, the histogram switch, the battery-case drawer,
// and the readouts of the camera's manual values with their ticks.

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/ManualControls.h>
#include <App/Presenter/SystemCaptureControls.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace app {

using Kind = AdjustmentControlType::Kind;

namespace {

// Length of the window after a control opens in which no other dial is presented. Taps made during
// it only change selectedToolbarButton_, and the timer catches up with the last of them when it
// fires.
constexpr auto kTransitionToNextSlider = std::chrono::milliseconds(200);
constexpr int kBracketingStops = 4;

// Both raw codec types count. The distortion dial is refused and its button dimmed for exactly
// these two, so a codec added here changes both places.
bool isRaw(const camera::PhotoCodec &codec)
{
    return codec.type() == camera::PhotoCodecType::raw || codec.type() == camera::PhotoCodecType::proRaw;
}

}  // namespace

// Text for a control that was refused; kinds without a text give nullopt. The distortion branch of
// showAdjustmentControl dereferences the result unchecked, so that case must keep returning a
// text, while the other refusals fall back to an empty string.
std::optional<std::string> unsupportedControlMessage(Kind kind)
{
    switch (kind) {
    case Kind::shutterSpeed: return "SHUTTER SPEED IS NOT SUPPORTED";
    case Kind::iso: return "ISO IS NOT SUPPORTED";
    case Kind::focus: return "FOCUS IS NOT SUPPORTED";
    case Kind::temperature: return "WHITE BALANCE IS NOT SUPPORTED";
    case Kind::distortion: return "DISTORTION CONTROL IS NOT SUPPORTED WITH RAW";
    default: return std::nullopt;
    }
}

// Decides whether the drawer opens and in which state: 2 for the bootloader, 1 when an update is
// available or offered, 0 otherwise. Nullopt means it does not open. An open session with
// updateAvailable gives 1; a merely connected one with updateAvailable also computes 1 but returns
// nullopt, because that connection opens the drawer only while an update is running.
std::optional<int> voltshellDrawerState(bool compatibleDevice, VoltshellConnectionState connection,
                                        VoltshellFirmwareUpdateState update, bool offerFirmwareUpdate,
                                        const std::optional<std::string> &firmwareRevision)
{
    using C = VoltshellConnectionState;
    if (!compatibleDevice)
        return std::nullopt;
    // The bootloader is tested first, so it gives 2 even when an update is available or offered at
    // the same time.
    const int state = connection == C::bootloader ? 2
                      : update == VoltshellFirmwareUpdateState::updateAvailable || offerFirmwareUpdate ? 1
                                                                                                       : 0;
    const bool opens = connection == C::disconnected || connection == C::bootloader || connection == C::sessionOpen ||
                       ((connection == C::connected || connection == C::sessionClosed) &&
                        update == VoltshellFirmwareUpdateState::updating);
    // Without a known firmware revision the drawer stays shut in every connection state, the
    // bootloader included.
    if (!opens || !firmwareRevision)
        return std::nullopt;
    return state;
}

// MARK: opening and closing

std::optional<float> CameraPresenter::currentValue(const AdjustmentControlType &type) const
{
    // Values are returned in the units of the tick lists, since callers pass them straight to
    // nearestTickIndex. Nullopt means there is no reading, and the callers then open no dial.
    const auto &camera = *cameraModel_->camera();
    switch (type.kind) {
    case Kind::shutterSpeed:
        // The shutter speed becomes a denominator: a time of 1/120 s, value 1 and timescale 120,
        // gives 120. The test for a value above 0 keeps a zero duration from being divided by.
        if (const auto speed = camera.shutterSpeed(); speed && speed->value > 0)
            return float(double(speed->timescale) / double(speed->value));
        return std::nullopt;
    case Kind::iso: return camera.iso();
    case Kind::exposure: return camera.exposureBias();
    case Kind::focus: return camera.lensPosition();
    case Kind::temperature: return camera.device() ? std::optional(camera.temperature()) : std::nullopt;
    case Kind::distortion:
        // The correction is held by the capture mode, not by the camera, so a mode that is not
        // DistortionCorrectable has no value to show.
        if (auto *d = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get()))
            return d->distortionCorrectionValue();
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Handles a request for a toolbar button's control. Each supported kind is first recorded in
// selectedToolbarButton_ and then presented. That order matters: if another dial has just opened,
// the presentation is dropped and the recorded selection is what the timer later acts on.
void CameraPresenter::showAdjustmentControl(const AdjustmentControlType &type, bool showsUnsupportedMessage,
                                            bool keepsOpen)
{
    // A second request for the open control closes it, unless keepsOpen is set. Both fields must
    // match: while a different dial is still on screen and this one only waits for the timer, the
    // request does not count as a second tap.
    if (selectedToolbarButton_ == type && showingAdjustmentControl_ == type && !keepsOpen) {
        hideAdjustmentControl(type);
        return;
    }
    // The dial and an open top-toolbar menu share the screen: the menu goes.
    closeTopToolbarMenu();
    const auto &camera = *cameraModel_->camera();
    const auto refuse = [&] {
        // Cleared here as well because hideAdjustmentControl returns early when no dial is showing
        // and would then leave the old selection in place for the timer to present.
        selectedToolbarButton_ = adjustmentControl(Kind::none);
        hideAdjustmentControl(type);
        if (showsUnsupportedMessage)
            if (auto header = headerMessagingDelegate())
                header->showQuickHeaderMessage(unsupportedControlMessage(type.kind).value_or(""));
    };
    switch (type.kind) {
    case Kind::shutterSpeed:
    case Kind::iso:
    case Kind::focus:
    case Kind::temperature: {
        // Shutter speed and ISO share one condition, custom exposure support. An unknown answer
        // counts as unsupported. Kinds that pass fall through to the exposure case, which itself
        // needs no such support.
        const bool available = type.kind == Kind::focus         ? camera.lockingFocusSupported().value_or(false)
                               : type.kind == Kind::temperature ? camera.lockingWhiteBalanceSupported().value_or(false)
                                                                : camera.customExposureModeSupported().value_or(false);
        if (!available) {
            refuse();
            return;
        }
        [[fallthrough]];
    }
    case Kind::exposure: {
        selectedToolbarButton_ = type;
        const auto values = tickValueFactory_->tickValues(type, &camera);
        // The dial opens on the tick nearest to the camera's present value. Without a reading or a
        // matching tick no dial is presented, though the button remains the selected one.
        if (const auto value = currentValue(type))
            if (const auto index = nearestTickIndex(values, *value))
                presentAdjustmentControl(type, values, *index);
        break;
    }
    case Kind::distortion:
        if (isRaw(currentCaptureMode()->currentPhotoCodec())) {
            // The button selected until now is deselected before the field is overwritten;
            // afterwards its type would be lost and the wrong button would be addressed.
            if (auto bottom = bottomToolbarDelegate())
                bottom->setButtonSelected(selectedToolbarButton_, false);
            selectedToolbarButton_ = adjustmentControl(Kind::none);
            hideAdjustmentControl(type);
            if (showsUnsupportedMessage)
                if (auto header = headerMessagingDelegate())
                    header->showQuickHeaderMessage(*unsupportedControlMessage(Kind::distortion));
            return;
        }
        selectedToolbarButton_ = type;
        showDistortionControl();
        break;
    case Kind::none:
        selectedToolbarButton_ = type;
        if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(currentCaptureMode().get())) {
            // No effect: the frames are photos again.
            timelapse->setSlowShutterOptions(std::nullopt);
            if (auto bottom = bottomToolbarDelegate())
                bottom->setButtonDimmed(adjustmentControl(Kind::bracketing), false);
            if (auto adjustment = adjustmentDelegate())
                adjustment->setAdjustmentControlsVisible(false);
        }
        break;
    case Kind::interval:
    case Kind::duration:
        selectedToolbarButton_ = type;
        if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(currentCaptureMode().get()))
            if (auto tools = timelapseViewDelegate())
                tools->updateTimelapseTools(timelapse->interval(), timelapse->frameCount());
        break;
    case Kind::bracketing:
        selectedToolbarButton_ = type;
        // Shows nothing when the mode takes no bracketed photos or has bracketing switched off;
        // the checks are inside the called method.
        showBracketingControl(type);
        break;
    case Kind::slowShutter:
        // The effect and its exposure length belong to the slow-shutter effect control.
        selectedToolbarButton_ = type;
        slowShutterEffectChanged(type.slowShutterOptions.value_or(SlowShutterOptions{}), false);
        break;
    // Returns rather than breaks, so the toolbar is not scrolled to a control of unknown kind.
    case Kind::unknown: return;
    }
    if (auto bottom = bottomToolbarDelegate())
        bottom->scrollToControl(type);
}

// Shows a dial unless another control opened within the last 200 ms. A dropped request is not lost
// as long as the caller has set selectedToolbarButton_ first, because
// transitionToNextSliderTimerFired presents that selection.
void CameraPresenter::presentAdjustmentControl(const AdjustmentControlType &type, const std::vector<float> &values,
                                               int selection)
{
    if (transitionToNextSliderTimer_)
        return;
    if (auto adjustment = adjustmentDelegate())
        adjustment->showAdjustmentControl(type, values, selection);
    startTransitionToNextSlider(type);
}

// Records what is on screen and starts the window in which further dials wait. Both callers return
// early while a timer exists, so a running one is not replaced here. The handler holds the
// presenter weakly, so a pending timer does not keep it alive.
void CameraPresenter::startTransitionToNextSlider(const AdjustmentControlType &shown)
{
    showingAdjustmentControl_ = shown;
    transitionToNextSliderTimer_ = platform::dispatch::Timer::make(nullptr);
    transitionToNextSliderTimer_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->transitionToNextSliderTimerFired();
    });
    transitionToNextSliderTimer_->schedule(kTransitionToNextSlider);
    transitionToNextSliderTimer_->resume();
}

// Brings the screen in line with the last selection. If ISO is tapped at 0 ms and focus at 50 ms,
// ISO opens at once and focus is only recorded; at 200 ms the two differ, focus opens and a new
// window starts; at 400 ms they match and it ends. A button tapped and replaced within one window
// is never shown.
void CameraPresenter::transitionToNextSliderTimerFired()
{
    // The timer is dropped first because both presenting methods refuse to show anything while it
    // is set.
    if (transitionToNextSliderTimer_) {
        transitionToNextSliderTimer_->cancel();
        transitionToNextSliderTimer_.reset();
    }
    // Also the way out after a control was hidden during the window: hideAdjustmentControl sets
    // both fields to none, so nothing is reopened.
    if (showingAdjustmentControl_ == selectedToolbarButton_)
        return;
    const auto type = selectedToolbarButton_;
    switch (type.kind) {
    case Kind::shutterSpeed:
    case Kind::iso:
    case Kind::exposure:
    case Kind::focus:
    case Kind::temperature: {
        // Ticks and value are read again now, not kept from the tap, so the dial opens on what the
        // camera reports at this moment.
        const auto values = tickValueFactory_->tickValues(type, cameraModel_->camera().get());
        if (const auto value = currentValue(type))
            if (const auto index = nearestTickIndex(values, *value))
                presentAdjustmentControl(type, values, *index);
        break;
    }
    case Kind::distortion: showDistortionControl(); break;
    case Kind::bracketing: showBracketingControl(type); break;
    default: break;
    }
}

// Opens the distortion dial at the mode's stored correction. The tick list is asked for without a
// camera, since it does not depend on the device's limits.
void CameraPresenter::showDistortionControl()
{
    auto *mode = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get());
    if (!mode)
        return;
    const auto type = adjustmentControl(Kind::distortion);
    const auto values = tickValueFactory_->tickValues(type, nullptr);
    if (const auto index = nearestTickIndex(values, mode->distortionCorrectionValue()))
        presentAdjustmentControl(type, values, *index);
}

// Bracketing has its own view and does not pass through presentAdjustmentControl, so it has to
// test the pending timer itself. The view receives the photo mode's current lower and upper
// exposure limits.
void CameraPresenter::showBracketingControl(const AdjustmentControlType &type)
{
    auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get());
    if (!photo || !photo->bracketingEnabled() || transitionToNextSliderTimer_)
        return;
    const auto settings = photo->bracketedExposureSettings();
    if (auto adjustment = adjustmentDelegate())
        adjustment->showBracketingControl(adjustmentControl(Kind::bracketing), kBracketingStops,
                                          settings.evBracket.min, settings.evBracket.max);
    // Shown as the type asked for; the timer then reconciles it with the selection
    // (the bracketing control stays: no dial replaces it).
    startTransitionToNextSlider(type);
}

// Closes whatever control is showing; the given type only picks the button to deselect and whether
// the grid is restored. Clearing both fields together keeps a pending timer from bringing a dial
// back. Nothing happens when no control shows, so callers that need the button deselected
// regardless must do it themselves.
void CameraPresenter::hideAdjustmentControl(const AdjustmentControlType &type)
{
    if (showingAdjustmentControl_.kind == Kind::none || type.kind == Kind::none)
        return;
    selectedToolbarButton_ = adjustmentControl(Kind::none);
    showingAdjustmentControl_ = adjustmentControl(Kind::none);
    if (auto bottom = bottomToolbarDelegate())
        bottom->setButtonSelected(type, false);
    if (auto adjustment = adjustmentDelegate())
        adjustment->setAdjustmentControlsVisible(false);
    // The distortion dial's own grid goes: the stored guides come back.
    if (type.kind == Kind::distortion)
        setGridState(settingsProvider_->viewfinder().guidesMode());
}

// MARK: ticks

void CameraPresenter::unlockCrosshairsForManual(const AdjustmentControlType &type)
{
    // Exposure bias, temperature and distortion leave the crosshairs alone; only the kinds that
    // take over focus or exposure from them go on.
    if (type.kind != Kind::shutterSpeed && type.kind != Kind::iso && type.kind != Kind::focus)
        return;
    // An unlocked crosshair adjusts continuously at its point again, is drawn unlocked
    // and hides itself again later.
    const auto unlock = [this](CrosshairType t) {
        if (crosshairLockedFlag(t))
            setCrosshair(t, false, false);
    };
    const auto fade = [this](CrosshairType t) {
        auto d = crosshairsDelegate();
        if (auto *view = d ? d->crosshairView(t) : nullptr)
            view->fadeOut();
    };
    // A combined crosshair stands for both, so both locks are released. With separate ones only
    // the crosshair of the changed value is unlocked, and the other fades just when it is not
    // locked: turning the focus dial with exposure locked leaves the exposure crosshair locked and
    // visible.
    if (crosshairsCombined_) {
        unlock(CrosshairType::combined);
        unlock(CrosshairType::focus);
    } else if (type.kind == Kind::focus) {
        unlock(CrosshairType::focus);
        fade(CrosshairType::focus);
        if (!exposureCrosshairLocked_)
            fade(CrosshairType::exposure);
    } else {
        unlock(CrosshairType::exposure);
        fade(CrosshairType::exposure);
        if (!focusCrosshairLocked_)
            fade(CrosshairType::focus);
    }
}

// Carries a dial's tick to the camera, the mode or the settings. The index is looked up in a list
// rebuilt here, so it must come from a dial showing the same list; one outside the list is
// ignored. With apply false nothing is changed.
void CameraPresenter::adjustmentTickSelected(const AdjustmentControlType &type, int index, bool apply)
{
    auto &camera = *cameraModel_->camera();
    // The lists come with the device's limits (the interval and frame lists too: without
    // limits every list but the distortion's is the one tick 0, and a dial's tick would
    // be refused).
    const bool needsDevice = type.kind != Kind::distortion;
    const auto values = tickValueFactory_->tickValues(type, needsDevice ? &camera : nullptr);
    if (index < 0 || std::size_t(index) >= values.size())
        return;
    const float x = values[std::size_t(index)];
    // A value set from elsewhere is only shown; non-finite values never reach the camera.
    // The user's tick reaches the device at once when the camera's queue is idle
    // (applyControlChange: no wait for the queue's thread to get a processor).
    if (!apply || !std::isfinite(x))
        return;
    // Done before the value is sent: unlocking returns a crosshair to continuous adjustment, which
    // must not come after the manual value.
    unlockCrosshairsForManual(type);
    auto bottom = bottomToolbarDelegate();
    const auto mark = [&](Kind kind, bool &flag, bool manual) {
        flag = manual;
        if (bottom)
            bottom->setManual(manual, adjustmentControl(kind));
    };
    switch (type.kind) {
    // The bounds protect the conversion to a 32-bit denominator: 0.5 would be cut to 0, and a very
    // large value would not fit.
    case Kind::shutterSpeed: {
        // A whole denominator: 119.7 asks for 1/119 s.
        if (x < 1 || x > float(std::numeric_limits<std::int32_t>::max() / 2))
            return;
        // Shutter speed and ISO become manual as a pair and the exposure bias stops being manual.
        // The exposure case does the reverse, so the bias is never marked manual together with
        // these two.
        mark(Kind::shutterSpeed, isShutterSpeedManual_, true);
        mark(Kind::iso, isISOManual_, true);
        mark(Kind::exposure, isExposureManual_, false);
        camera.applyControlChange([&] { camera.setShutterSpeed(platform::media::Time::make(1, std::int32_t(x))); });
        break;
    }
    case Kind::iso:
        mark(Kind::iso, isISOManual_, true);
        mark(Kind::shutterSpeed, isShutterSpeedManual_, true);
        mark(Kind::exposure, isExposureManual_, false);
        camera.applyControlChange([&] { camera.setISO(x); });
        break;
    case Kind::exposure:
        mark(Kind::exposure, isExposureManual_, true);
        mark(Kind::iso, isISOManual_, false);
        mark(Kind::shutterSpeed, isShutterSpeedManual_, false);
        camera.applyControlChange([&] { camera.setExposure(x); });
        break;
    case Kind::focus:
        setManualControl(type, true);
        // Setting focus by hand applies the stored focus peaking preference to the viewfinder.
        imageProcessingModel_->viewfinderOverlays()->enableFocusPeaking(
            settingsProvider_->viewfinder().focusPeakingEnabled());
        camera.applyControlChange([&] { camera.setFocus(x); });
        break;
    case Kind::temperature:
        mark(Kind::temperature, isTempManual_, true);
        camera.applyControlChange([&] { camera.setTemperature(x); });
        break;
    case Kind::distortion:
        setManualControl(type, true);
        if (auto *d = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get()))
            d->setDistortionCorrectionValue(x);
        if (auto header = headerMessagingDelegate())
            header->showQuickHeaderMessage(fmt::format("DISTORTION: {:.3f}", x));
        break;
    case Kind::interval:
    case Kind::duration: {
        setManualControl(type, false);
        // A frame count of 0 is stored as no count, while the running mode is handed the 0 itself.
        // A tick of 240 reaches both as 240.
        auto &timelapse = settingsProvider_->timelapse();
        if (type.kind == Kind::interval)
            timelapse.setInterval(double(x));
        else
            timelapse.setFrameCount(x == 0 ? std::nullopt : std::optional<std::int64_t>(std::int64_t(x)));
        // The mode takes the value too: it reads the settings only when it is made.
        if (auto *mode = dynamic_cast<TimelapseCaptureMode *>(currentCaptureMode().get())) {
            if (type.kind == Kind::interval)
                mode->setTimelapseFrameInterval(double(x));
            else
                mode->setTimelapseFramesToCapture(std::int64_t(x));
            if (auto tools = timelapseViewDelegate())
                tools->updateTimelapseTools(mode->interval(), mode->frameCount());
            // The camera button's slider follows the dial.
            if (type.kind == Kind::interval)
                systemCaptureControls_->update(CaptureControlType::interval, x);
            else
                systemCaptureControls_->update(CaptureControlType::frameCount, float(std::int64_t(x)));
        }
        break;
    }
    default: return;
    }
    // Reached after every applied tick, whichever kind it was, but not by the early returns above.
    refreshFlashAvailability();
}

// A single answer drives both the button and the stored camera options, so the two cannot
// disagree.
void CameraPresenter::refreshFlashAvailability()
{
    const bool flash = isFlashAvailable();
    if (auto top = topToolbarDelegate())
        top->setFlashButtonEnabled(flash);
    applyStoredCameraOptions(!flash);
}

// Gives a control back to the camera's automatic behaviour, then closes its dial and clears its
// marks. It is the counterpart of adjustmentTickSelected and must undo each flag set there.
void CameraPresenter::resetManualControl(const AdjustmentControlType &type)
{
    auto &camera = *cameraModel_->camera();
    auto bottom = bottomToolbarDelegate();
    const auto automatic = [&](Kind kind, bool &flag) {
        flag = false;
        if (bottom)
            bottom->setManual(false, adjustmentControl(kind));
    };
    switch (type.kind) {
    case Kind::shutterSpeed:
    case Kind::iso:
        // Resetting either of the pair releases both, just as setting either made both manual.
        camera.setExposureMode(platform::capture::ExposureMode::continuousAutoExposure);
        camera.setCustomExposureMode(false);
        automatic(Kind::iso, isISOManual_);
        automatic(Kind::shutterSpeed, isShutterSpeedManual_);
        // The crosshairs are joined again only if focus is not locked at a point of its own.
        if (!focusCrosshairLocked_)
            crosshairsCombined_ = true;
        break;
    case Kind::exposure:
        // The bias is reset only when it was set by hand; the hardware button's slider then goes
        // to 0 with it.
        if (isExposureManual_) {
            camera.resetExposureBias();
            systemCaptureControls_->update(CaptureControlType::ev, 0);
        }
        automatic(Kind::exposure, isExposureManual_);
        break;
    case Kind::focus: camera.setFocusMode(platform::capture::FocusMode::continuousAutoFocus); break;
    case Kind::temperature:
        camera.resetTemperature();
        automatic(Kind::temperature, isTempManual_);
        break;
    case Kind::distortion:
        if (auto *d = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get()))
            d->setDistortionCorrectionValue(0);
        break;
    default: break;
    }
    setManualControl(type, false);
    hideAdjustmentControl(type);
    // Repeated here because hideAdjustmentControl does nothing when no dial is open, and a reset
    // can arrive in that state.
    if (bottom)
        bottom->setButtonSelected(type, false);
    refreshFlashAvailability();
}

// MARK: buttons of the mode and the lens, histogram, drawer

void CameraPresenter::updateDistortionButton()
{
    const auto mode = currentCaptureMode();
    const auto lens = settingsProvider_->shared().vantorLens();
    auto bottom = bottomToolbarDelegate();
    // The button needs both a mode that can correct distortion and a fisheye lens; with no lens
    // chosen it is hidden. Under a raw codec it stays visible but dimmed, matching the refusal in
    // showAdjustmentControl.
    if (dynamic_cast<DistortionCorrectable *>(mode.get()) && lens && lens->category == VantorLensCategory::fisheye) {
        if (bottom)
            bottom->setLensDistortionButtonShown(true);
        if (isRaw(mode->currentPhotoCodec()))
            setDistortionButtonDimmed(true);
    } else if (bottom) {
        bottom->setLensDistortionButtonShown(false);
    }
}

// Dimming also sets the mode's correction to 0 and clears the manual mark, so no correction stays
// active behind a dimmed button. Lifting the dimming does not bring the earlier value back.
void CameraPresenter::setDistortionButtonDimmed(bool dimmed)
{
    const auto type = adjustmentControl(Kind::distortion);
    if (auto bottom = bottomToolbarDelegate()) {
        bottom->setButtonDimmed(type, dimmed);
        if (dimmed)
            bottom->setManual(false, type);
    }
    if (dimmed)
        if (auto *d = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get()))
            d->setDistortionCorrectionValue(0);
}

void CameraPresenter::updateBracketingButton()
{
    auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get());
    auto bottom = bottomToolbarDelegate();
    if (photo && photo->bracketingEnabled()) {
        if (bottom)
            bottom->setBracketingButtonShown(true);
        setBracketingButtonDimmed(false);
        return;
    }
    // Dimming before hiding clears the manual mark too, so the button does not return marked. The
    // camera's bracketed exposure is then switched off, even when there is no toolbar to update.
    setBracketingButtonDimmed(true);
    if (bottom)
        bottom->setBracketingButtonShown(false);
    cameraModel_->camera()->disableBracketedExposure();
}

void CameraPresenter::setBracketingButtonDimmed(bool dimmed)
{
    const auto type = adjustmentControl(Kind::bracketing);
    if (auto bottom = bottomToolbarDelegate()) {
        bottom->setButtonDimmed(type, dimmed);
        if (dimmed)
            bottom->setManual(false, type);
    }
}

void CameraPresenter::updateHistogramVisibility()
{
    // A tutorial keeps it hidden until it finishes (the mode it reloads comes meanwhile),
    // and so does the what's-new screen while it covers the camera screen.
    const bool visible = settingsProvider_->viewfinder().histogramEnabled() && !tutorialRunning_ && !whatsNewShowing_ &&
                         dynamic_cast<PhotoCaptureMode *>(currentCaptureMode().get()) != nullptr;
    // The viewfinder overlay is switched before the menu test below, so an open menu holds back
    // only the tools view.
    if (imageProcessingModel_->metalEngine()->mpsSupported())
        imageProcessingModel_->viewfinderOverlays()->enableHistogram(visible);
    // The second case's menu owns the screen while it is open.
    if (zentrixMenuOpen())
        return;
    if (auto tools = videoToolsDelegate())
        tools->setHistogramVisible(visible);
}

// MARK: readouts

void CameraPresenter::isoChanged(float iso)
{
    systemCaptureControls_->update(CaptureControlType::iso, iso);
    const auto type = adjustmentControl(Kind::iso);
    const auto values = tickValueFactory_->tickValues(type, cameraModel_->camera().get());
    // With no matching tick the readout gets index -1 and tick 0; the camera's real ISO is passed
    // along in either case.
    const int index = nearestTickIndex(values, iso).value_or(-1);
    const float tick = index >= 0 ? values[std::size_t(index)] : 0.0f;
    if (auto d = adjustmentDelegate())
        d->updateISOReadout(index, iso, tick);
}

void CameraPresenter::shutterSpeedChanged(float denominator)
{
    systemCaptureControls_->update(CaptureControlType::shutterSpeed, denominator);
    // The value is a denominator, as in the tick list: 1/250 s arrives as 250. An index of -1
    // tells the readout that no tick matches.
    const auto index = tickValueFactory_->tickIndex(adjustmentControl(Kind::shutterSpeed), denominator,
                                                    cameraModel_->camera().get());
    if (auto d = adjustmentDelegate())
        d->updateShutterSpeedReadout(index.value_or(-1), denominator);
}

// Each report first moves the camera button's slider of its value (not while the
// system's own controls show), then the screen's readout.
void CameraPresenter::exposureBiasChanged(float bias)
{
    systemCaptureControls_->update(CaptureControlType::ev, bias);
    if (auto d = adjustmentDelegate())
        d->updateExposureReadout(bias);
}

// A change of limits goes through install because update carries only a value and cannot give a
// control a new range.
void CameraPresenter::isoLimitsChanged() { systemCaptureControls_->install(); }

void CameraPresenter::shutterSpeedLimitsChanged() { systemCaptureControls_->install(); }

void CameraPresenter::lensPositionChanged(float position)
{
    systemCaptureControls_->update(CaptureControlType::focus, position);
    const auto index = tickValueFactory_->tickIndex(adjustmentControl(Kind::focus), position, cameraModel_->camera().get());
    if (auto d = adjustmentDelegate())
        d->updateFocusReadout(index.value_or(-1), position);
}

void CameraPresenter::temperatureChanged(float kelvin)
{
    systemCaptureControls_->update(CaptureControlType::temperature, kelvin);
    const auto index =
        tickValueFactory_->tickIndex(adjustmentControl(Kind::temperature), kelvin, cameraModel_->camera().get());
    if (auto d = adjustmentDelegate())
        d->updateWhiteBalanceReadout(index.value_or(-1), kelvin);
}

}  // namespace app
