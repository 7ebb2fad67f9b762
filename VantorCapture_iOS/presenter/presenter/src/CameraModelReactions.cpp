// The presenter's reactions to the camera's format, device, flash, torch and zoom
// reports: the screen's buttons and readouts, and a crash-reporter line and key for
// every setting that changed. Also the re-application of the general settings.

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/SystemCaptureControls.h>

#include <App/Location/LocationManager.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>

#include <fmt/format.h>

#include <cmath>

namespace app {

namespace {

// Does nothing when there is no crash reporter, so callers need no check of their own. With the
// default null key only the line is logged and `value` is ignored; with a key, the value is also
// stored under it.
void crashLog(const std::string &line, const char *key = nullptr, const std::string &value = {})
{
    auto reporter = OutsideServices::crashReporter();
    if (!reporter)
        return;
    reporter->log(line);
    if (key)
        reporter->setCustomValue(key, value);
}

const char *flashIcon(platform::capture::FlashMode mode)
{
    // `off` leaves the switch by `break` and shares the final return, so a value outside the three
    // enumerators also gets the off icon.
    switch (mode) {
    case platform::capture::FlashMode::on: return "ico_flash_on";
    case platform::capture::FlashMode::automatic: return "ico_flash_auto";
    case platform::capture::FlashMode::off: break;
    }
    return "ico_flash_off";
}

// Builds a control type from its kind alone, leaving the optional second part empty.
AdjustmentControlType control(AdjustmentControlType::Kind kind) { return AdjustmentControlType{kind, std::nullopt}; }

}  // namespace

std::string flashModeText(platform::capture::FlashMode mode)
{
    switch (mode) {
    case platform::capture::FlashMode::on: return "On";
    case platform::capture::FlashMode::automatic: return "Auto";
    case platform::capture::FlashMode::off: break;
    }
    return "Off";
}

std::string colorProfileText(patinor::ColorProfile profile)
{
    // Profiles other than these two read as "none", through the default case.
    switch (profile) {
    case patinor::ColorProfile::flat: return "flat";
    case patinor::ColorProfile::vantorLog: return "log";
    default: return "none";
    }
}

std::optional<ColorSpace> appColorSpace(platform::capture::ColorSpace space)
{
    // With no `default`, an unlisted value drops out of the switch to the empty result, and
    // colorSpaceChanged then shows and logs nothing for it.
    switch (space) {
    case platform::capture::ColorSpace::sRGB: return ColorSpace::standard;
    case platform::capture::ColorSpace::P3_D65: return ColorSpace::wide;
    case platform::capture::ColorSpace::HLG_BT2020: return ColorSpace::hdr;
    case platform::capture::ColorSpace::appleLog: return ColorSpace::appleLog;
    }
    return std::nullopt;  // a value the capture layer does not know
}

std::string zoomLabelText(double factor)
{
    // Rounds halves up before formatting, because the formatter alone works from the exact binary
    // value and sends ties to the even digit: 1.25 becomes floor(13.0) / 10 = 1.3, where "{:.1f}"
    // by itself would print 1.2.
    return fmt::format("{:.1f}x", std::floor(factor * 10 + 0.5) / 10);
}

void CameraPresenter::zoomFactorChanged(double factor)
{
    // The same rounding as in zoomLabelText, so the flag agrees with the text shown: 1.04 gives
    // 1.0 and false, 1.06 gives 1.1 and true.
    const double rounded = std::floor(factor * 10 + 0.5) / 10;
    if (auto d = captureDelegate())
        d->updateZoomLabel(zoomLabelText(factor), rounded > 1);
}

void CameraPresenter::torchModeChanged(platform::capture::TorchMode mode)
{
    // Other torch modes leave the button's image as it is; flashModeChanged sets the image for the
    // flash modes.
    if (mode == platform::capture::TorchMode::on)
        if (auto d = topToolbarDelegate())
            d->setFlashButtonImage("ico_flash_on");
}

void CameraPresenter::flashModeChanged(platform::capture::FlashMode mode, platform::capture::FlashMode previous)
{
    if (auto d = topToolbarDelegate())
        d->setFlashButtonImage(flashIcon(mode));
    // The icon is refreshed on every report, but a report that repeats the previous mode adds no
    // log line.
    if (mode != previous)
        crashLog("Flash mode changed: " + flashModeText(mode), "flash_mode", flashModeText(mode));
}

void CameraPresenter::videoResolutionChanged(const camera::Resolution &resolution)
{
    showColorProfileFrameRateWarning();
    hideAdjustmentControl(selectedToolbarButton_);
    if (auto d = topToolbarDelegate())
        d->updateVideoResolutionIcon(resolution);
    updateTopToolbar();
}

void CameraPresenter::frameRateChanged(std::int32_t framesPerSecond)
{
    // The preset logged below comes from the resolution, so without one the whole report is
    // dropped, toolbar updates included.
    const auto resolution = cameraModel_->camera()->videoResolution();
    if (!resolution)
        return;
    showColorProfileFrameRateWarning();
    hideAdjustmentControl(selectedToolbarButton_);
    if (auto d = topToolbarDelegate())
        d->updateFrameRateIcon(framesPerSecond);
    updateTopToolbar();
    const std::string preset = camera::presetText(resolution->preset());
    const std::string fps = fmt::format("{} FPS", framesPerSecond);
    crashLog("Video resolution changed: " + preset);
    crashLog("Video FPS changed: " + fps);
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->setCustomValue("video_res", preset);
        reporter->setCustomValue("video_fps", fps);
    }
    // In timelapse mode the preset is also recorded as the photo format, under its own key.
    if (currentCaptureMode()->captureModeType() == CaptureModeType::timelapse)
        crashLog("Timelapse photo format changed: " + preset, "timelapse_photo_format", preset);
}

void CameraPresenter::colorSpaceChanged(platform::capture::ColorSpace space)
{
    // Comes before the conversion, so the colour profile is refreshed even for a space that
    // appColorSpace cannot map.
    imageProcessingModel_->refreshColorProfile();
    const auto app = appColorSpace(space);
    if (!app)
        return;
    if (auto d = topToolbarDelegate())
        d->updateColorSpace(*app);
    crashLog("Color space changed: " + std::string(displayText(*app)));
}

void CameraPresenter::captureDeviceChanged(DeviceType type, DevicePosition position)
{
    OSLogging::camera().info("Camera device: {}", CameraDevice(type, position).description());
    reportSensorInUse(type, position);
    hideAdjustmentControl(selectedToolbarButton_);
    updateTopToolbar();
    // The camera button's controls are the new camera's.
    systemCaptureControls_->install();
    const std::string name(CameraDevice::deviceTypeName(type));
    crashLog("Camera Device changed: " + name, "cameraDevice", name);
    sendWatchContext();
}

void CameraPresenter::updateExposureButtonsManualState(bool customExposureSupported)
{
    // The toolbar may be absent; the loop then changes nothing, but the manual flags further down
    // are still cleared.
    auto bottom = bottomToolbarDelegate();
    for (const auto kind : {AdjustmentControlType::Kind::shutterSpeed, AdjustmentControlType::Kind::iso}) {
        if (bottom)
            bottom->setButtonDimmed(control(kind), !customExposureSupported);
        // Manual is only ever switched off here. When custom exposure is supported, the buttons
        // lose their dimming and the manual state stays as it was.
        if (!customExposureSupported && bottom)
            bottom->setManual(false, control(kind));
    }
    if (!customExposureSupported)
        isShutterSpeedManual_ = isISOManual_ = false;
}

void CameraPresenter::updateWhiteBalanceButtonManualState(bool lockingWhiteBalanceSupported)
{
    auto bottom = bottomToolbarDelegate();
    if (bottom)
        bottom->setButtonDimmed(control(AdjustmentControlType::Kind::temperature), !lockingWhiteBalanceSupported);
    // With locking supported, only the dimming changes; a manual temperature is kept.
    if (lockingWhiteBalanceSupported)
        return;
    if (bottom)
        bottom->setManual(false, control(AdjustmentControlType::Kind::temperature));
    // Cleared even when no toolbar is attached, so the flag cannot outlast the support for
    // locking.
    isTempManual_ = false;
}

// MARK: general settings

void CameraPresenter::announcementAvailable(const std::string &id, std::optional<bool> displayOnLaunch)
{
    auto screen = onboardingDelegate();
    if (!screen)
        return;
    screen->setSettingsNotificationDot(true);
    // An absent `displayOnLaunch` counts as false. Disabling announcements stops only the
    // presentation: the settings dot above is set either way.
    if (displayOnLaunch.value_or(false) && !settingsProvider_->general().announcementsDisabled())
        screen->presentAnnouncement(id);
}

void CameraPresenter::announcementDismissed()
{
    if (auto screen = onboardingDelegate())
        screen->setSettingsNotificationDot(false);
}

void CameraPresenter::applyGeneralSettings()
{
    // Burst photos keep the user's choice (re-applying never switches them on).
    const auto &shared = settingsProvider_->shared();
    // Only these two updates need the settings screen; the camera, toolbar and location steps
    // below run without it.
    if (auto d = settingsDelegate()) {
        d->setVolumeButtonAction(shared.volumeHoldMode());
        d->updateGuides(settingsProvider_->viewfinder().guidesMode());
    }
    cameraModel_->camera()->setMirrorFrontCamera(shared.mirrorFrontCamera());
    updateTopToolbar();
    // Passes true for the high accuracy mode and false for any other.
    LocationManager::shared().configure(shared.geotaggingAccuracy() == LocationAccuracyMode::high);
    if (!settingsProvider_->general().announcementsDisabled())
        AnnouncementHandler::refresh();
}

}  // namespace app
