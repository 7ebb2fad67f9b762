// Presets in the presenter: applying one (its values into the settings, the switch
// to its mode, then its camera values into the camera and the new mode), and the
// preset of the current settings.
//
// Values that come from files and activities are kept to what the camera takes:
// ISO, shutter, exposure bias and bracket to the device's limits, white balance to
// the dial's 1800-9800 K, focus to 0-1, the time-lapse interval to at least 0.1 s
// and its frame count to at least 0 (0: no limit); a shutter that is no valid time
// and a resolution with a negative side are dropped.

#include <App/Presenter/CameraPresenter.h>

#include <App/Logging/OSLogging.h>
#include <App/Presenter/SystemCaptureControls.h>

#include <algorithm>
#include <cmath>

namespace app {

using AdjustmentKind = AdjustmentControlType::Kind;

namespace {

constexpr float kMinTemperature = 1800, kMaxTemperature = 9800;
constexpr double kMinTimelapseInterval = 0.1;

AdjustmentControlType control(AdjustmentKind kind) { return AdjustmentControlType{kind, std::nullopt}; }

// A missing value stays missing, and missing limits leave the value as it is. With limits of 100
// to 3200, an ISO of 50 becomes 100 and 400 stays 400. The range must have min no greater than
// max, as std::clamp requires.
template<typename T>
std::optional<T> clamped(std::optional<T> value, const std::optional<camera::Camera::Range<T>> &range)
{
    if (value && range)
        *value = std::clamp(*value, range->min, range->max);
    return value;
}

int compareSeconds(const platform::media::Time &a, const platform::media::Time &b) { return compare(a, b); }

}  // namespace

std::string_view captureModeText(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "Photo";
    case CaptureModeType::video: return "Video";
    case CaptureModeType::slowShutter: return "Slow Shutter";
    case CaptureModeType::timelapse: return "Timelapse";
    }
    return "Photo";
}

// Works on its own copy and never fills in a field that was unset, because applying a preset reads
// an unset white balance, focus or exposure as automatic.
Preset CameraPresenter::presetWithinCameraLimits(Preset preset) const
{
    const auto &camera = *cameraModel_->camera();
    preset.iso = clamped(preset.iso, camera.isoLimits());
    preset.ev = clamped(preset.ev, camera.exposureBiasLimits());
    preset.minBracketEV = clamped(preset.minBracketEV, camera.exposureBiasLimits());
    preset.maxBracketEV = clamped(preset.maxBracketEV, camera.exposureBiasLimits());
    // Swapped after clamping, so both ends are still within the limits. A bracket given as 3 to -2
    // becomes -2 to 3. With only one end set there is nothing to order.
    if (preset.minBracketEV && preset.maxBracketEV && *preset.minBracketEV > *preset.maxBracketEV)
        std::swap(*preset.minBracketEV, *preset.maxBracketEV);
    if (preset.whiteBalanceTemp)
        preset.whiteBalanceTemp = std::clamp(*preset.whiteBalanceTemp, kMinTemperature, kMaxTemperature);
    if (preset.focus)
        preset.focus = std::clamp(*preset.focus, 0.0f, 1.0f);
    if (preset.timelapseInterval)
        preset.timelapseInterval = std::max<float>(*preset.timelapseInterval, float(kMinTimelapseInterval));
    if (preset.timelapseDuration)
        preset.timelapseDuration = std::max<std::int64_t>(*preset.timelapseDuration, 0);
    if (preset.resolution && (preset.resolution->dimensions.width < 0 || preset.resolution->dimensions.height < 0))
        preset.resolution.reset();
    // The finite test is needed besides the sign test: NaN is not less than 0 and would otherwise
    // pass as a timer length.
    if (preset.timerState.seconds < 0 || !std::isfinite(preset.timerState.seconds))
        preset.timerState = TimedShotState::off();
    if (preset.shutterSpeed) {
        const auto &t = *preset.shutterSpeed;
        // The numbers are checked as well as the flags, since a time can carry the valid flag and
        // still be zero or negative. 1/125 passes; 0/600 and 1/0 do not.
        const bool valid = (t.flags & appkit::time_flags::valid) && t.timescale > 0 && t.value > 0 &&
                           !(t.flags & (appkit::time_flags::positiveInfinity | appkit::time_flags::negativeInfinity |
                                        appkit::time_flags::indefinite));
        if (!valid) {
            preset.shutterSpeed.reset();
        } else if (const auto limits = camera.shutterSpeedLimits()) {
            // Reached only with a valid time and known limits. With limits of 1/8000 s to 1 s,
            // 1/20000 s becomes 1/8000 s and 2 s becomes 1 s. The limit's own value and timescale
            // are taken over, so nothing is rounded on the way.
            const auto time = platform::media::Time::make(t.value, t.timescale);
            if (compareSeconds(time, limits->min) < 0)
                preset.shutterSpeed = appkit::MediaTime::make(limits->min.value, limits->min.timescale);
            else if (compareSeconds(time, limits->max) > 0)
                preset.shutterSpeed = appkit::MediaTime::make(limits->max.value, limits->max.timescale);
        }
    }
    return preset;
}

void CameraPresenter::applyPreset(const Preset &preset) { applyPreset(preset, {}); }

// Works in two stages: the settings are stored now, and the camera values follow in
// applyPresetCameraValues once changeCaptureMode has called back. Optional settings the preset
// leaves out keep their stored values.
void CameraPresenter::applyPreset(const Preset &given, std::function<void()> completion)
{
    const Preset preset = presetWithinCameraLimits(given);
    OSLogging::general().notice("Setting preset with mode: {}", captureModeText(preset.captureModeType));
    // A preset still held in waitingPreset_ is given up in favour of this one.
    waitingPreset_.reset();
    // Passed on even when the preset has no lens, unlike the optional fields below, and it goes to
    // the mode that is current before the switch.
    setVantorLens(preset.vantorLensSpecification);
    auto &slowShutter = settingsProvider_->slowShutter();
    auto &shared = settingsProvider_->shared();
    auto &video = settingsProvider_->video();
    if (preset.slowShutterOption)
        slowShutter.setSlowShutterOptions(*preset.slowShutterOption);
    // Has to follow the slowShutterOption step: a time-lapse effect replaces the options stored
    // there, with bulb as the exposure if the preset names none. Without an effect the stored
    // options stay and the toolbar is set to no effect.
    if (preset.captureModeType == CaptureModeType::timelapse) {
        if (!preset.timelapseEffect) {
            if (auto bottom = bottomToolbarDelegate())
                bottom->selectNoEffectOption();
        } else {
            slowShutter.setSlowShutterOptions(SlowShutterOptions{
                *preset.timelapseEffect, preset.timelapseExposure.value_or(SlowShutterExposureLength::bulb)});
        }
    }
    if (preset.sensor)
        shared.setCameraDevice(CameraDevice(deviceOf(*preset.sensor).first, deviceOf(*preset.sensor).second));
    if (preset.photoCodecType)
        settingsProvider_->photo().setPhotoCodec(*preset.photoCodecType);
    if (preset.rawFormat)
        shared.setRawFormat(*preset.rawFormat);
    if (preset.proRawFormat)
        shared.setProRAWFormat(*preset.proRawFormat);
    if (preset.resolution)
        video.setResolution(*preset.resolution);
    if (preset.frameRate)
        video.setFrameRate(*preset.frameRate);
    if (preset.videoCodecMode)
        video.setVideoCodecMode(*preset.videoCodecMode);
    if (preset.colorSpace)
        video.setColorSpace(*preset.colorSpace);
    // Has to follow the codec and colour space steps, because a colour profile overrules both. A
    // preset with a profile and the appleLog colour space ends up with the standard colour space
    // and the standard codec mode.
    if (preset.colorProfile && *preset.colorProfile != patinor::ColorProfile::none) {
        video.setVideoCodecMode(VideoCodecMode::standard);
        video.setColorSpace(ColorSpace::standard);
    }
    if (preset.lutSettings)
        shared.setActiveLUT(*preset.lutSettings);
    // The callback holds its own copies of the preset and the completion, since the locals here
    // may be gone by then, and only a weak reference to the presenter. The error is not looked at:
    // the completion runs either way, so applyPresetCameraValues cannot take for granted that the
    // preset's mode is the running one.
    changeCaptureMode(preset.captureModeType,
                      [weak = weak_from_this(), preset, completion](std::optional<CaptureModeChangeError>) {
                          if (auto self = weak.lock())
                              self->applyPresetCameraValues(preset);
                          if (completion)
                              completion();
                      });
}

// The switch handles what belongs to one mode; timer, flash, white balance, focus, exposure bias
// and bracket follow for the modes in common. Here an unset white balance or focus is not skipped
// but puts the camera back to automatic.
void CameraPresenter::applyPresetCameraValues(const Preset &preset)
{
    auto &camera = *cameraModel_->camera();
    const auto mode = currentCaptureMode();
    switch (preset.captureModeType) {
    case CaptureModeType::photo: applyPresetExposure(preset); break;
    case CaptureModeType::video:
        applyPresetExposure(preset);
        // The preset's mode is not proof enough, so the running mode is checked too, and the
        // camera must have both a video resolution and a frame rate. ColorProfile::none also takes
        // this path, so a preset can clear an earlier profile.
        if (preset.colorProfile && mode->captureModeType() == CaptureModeType::video && camera.videoResolution() &&
            camera.frameRate()) {
            imageProcessingModel_->metalEngine()->enableColorProfile(*preset.colorProfile);
            settingsProvider_->video().setColorProfile(*preset.colorProfile);
            colorProfileChanged(*preset.colorProfile);
        }
        break;
    case CaptureModeType::slowShutter: {
        // Read from the settings and not from the preset: applyPreset has stored the preset's
        // options there, and if it had none, the stored ones still apply.
        const auto options = settingsProvider_->slowShutter().slowShutterOptions();
        selectedToolbarButton_ = AdjustmentControlType{AdjustmentKind::slowShutter, options};
        slowShutterEffectChanged(options, true);
        applyPresetExposure(preset);
        break;
    }
    case CaptureModeType::timelapse: {
        auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(mode.get());
        // Leaves the whole method, so the common steps after the switch do not run either.
        if (!timelapse)
            return;
        // Shows what the mode reports after the change, not the preset's own numbers. It captures
        // by reference and is used only inside this case.
        auto refreshTools = [&] {
            if (auto d = timelapseViewDelegate())
                d->updateTimelapseTools(timelapse->interval(), timelapse->frameCount());
        };
        if (preset.timelapseInterval) {
            timelapse->setTimelapseFrameInterval(double(*preset.timelapseInterval));
            refreshTools();
            systemCaptureControls_->update(CaptureControlType::interval, *preset.timelapseInterval);
        }
        if (preset.timelapseDuration) {
            timelapse->setTimelapseFramesToCapture(*preset.timelapseDuration);
            refreshTools();
            systemCaptureControls_->update(CaptureControlType::frameCount, float(*preset.timelapseDuration));
        }
        // The effect is selected only now, with the new mode running. The case without an effect
        // was dealt with in applyPreset before the switch.
        if (preset.timelapseEffect)
            if (auto bottom = bottomToolbarDelegate())
                bottom->selectEffectOption(*preset.timelapseEffect);
        applyPresetExposure(preset);
        break;
    }
    }

    // Set even when the preset's timer is off, so a timer left over from before does not delay the
    // next shot. Modes without a timer are passed over.
    if (auto *timed = dynamic_cast<TimedShotCapturable *>(mode.get()))
        timed->setShotTimerState(preset.timerState);
    cameraModel_->setFlashMode(preset.flash);
    // No temperature means automatic white balance: the control is marked automatic and an earlier
    // manual temperature is reset.
    if (!preset.whiteBalanceTemp) {
        setManualControl(control(AdjustmentKind::temperature), false);
        camera.resetTemperature();
    } else {
        setManualControl(control(AdjustmentKind::temperature), true);
        camera.setTemperature(*preset.whiteBalanceTemp);
    }
    if (!preset.focus)
        camera.setFocusMode(platform::capture::FocusMode::continuousAutoFocus);
    else
        camera.setFocus(*preset.focus);
    setManualControl(control(AdjustmentKind::focus), preset.focus.has_value());
    // Runs after applyPresetExposure and settles the exposure control. A preset with shutter, ISO
    // and a bias of 1 has the control switched to automatic there and back to manual here.
    if (preset.ev)
        camera.setExposure(*preset.ev);
    setManualControl(control(AdjustmentKind::exposure), preset.ev.has_value());
    // Both ends are needed; one alone leaves bracketing untouched.
    if (preset.minBracketEV && preset.maxBracketEV) {
        if (auto *photo = dynamic_cast<PhotoCapturable *>(mode.get())) {
            // Read, changed and written back, so that the other bracketing settings keep their
            // values.
            auto settings = photo->bracketedExposureSettings();
            settings.evBracket = {*preset.minBracketEV, *preset.maxBracketEV};
            photo->setBracketedExposureSettings(settings);
        }
        // Burst and bracketing do not run together, so burst goes off before the bracketing
        // control is shown.
        setBurstMode(false);
        showBracketingControl(control(AdjustmentKind::bracketing));
    }
}

// Picks one of three cases. Shutter and ISO together give manual exposure, otherwise a bias alone
// gives automatic exposure with that bias, otherwise everything is automatic. 1/125 s with ISO 100
// takes the first; a bias of -1 without the pair takes the last branch.
void CameraPresenter::applyPresetExposure(const Preset &preset)
{
    auto &camera = *cameraModel_->camera();
    if (preset.shutterSpeed && preset.iso) {
        setManualControl(control(AdjustmentKind::shutterSpeed), true);
        setManualControl(control(AdjustmentKind::iso), true);
        setManualControl(control(AdjustmentKind::exposure), false);
        camera.setISOAndShutterSpeed(*preset.iso,
                                     platform::media::Time::make(preset.shutterSpeed->value, preset.shutterSpeed->timescale));
    } else if (!preset.ev) {
        // Undoes each trace of manual exposure: the mode, the custom mode and the bias, then the
        // three controls. Leaving one out would carry part of the earlier exposure into the
        // preset.
        camera.setExposureMode(platform::capture::ExposureMode::continuousAutoExposure);
        camera.setCustomExposureMode(false);
        camera.resetExposureBias();
        setManualControl(control(AdjustmentKind::exposure), false);
        setManualControl(control(AdjustmentKind::shutterSpeed), false);
        setManualControl(control(AdjustmentKind::iso), false);
    } else {
        setManualControl(control(AdjustmentKind::shutterSpeed), false);
        setManualControl(control(AdjustmentKind::iso), false);
        setManualControl(control(AdjustmentKind::exposure), true);
        camera.setExposure(*preset.ev);
    }
}

// The counterpart of applyPreset. Camera values are recorded only for controls that are manual;
// the others stay unset, which applying reads as automatic.
Preset CameraPresenter::makePresetFromCurrentSettings()
{
    Preset preset = Preset::draft();
    const auto &camera = *cameraModel_->camera();
    // Even with a manual shutter the camera may have no speed to give or an invalid one; the field
    // then stays unset.
    if (isShutterSpeedManual_)
        if (const auto speed = camera.shutterSpeed(); speed && speed->isValid())
            preset.shutterSpeed = appkit::MediaTime::make(speed->value, speed->timescale);
    if (isISOManual_)
        preset.iso = camera.iso();
    if (isTempManual_)
        preset.whiteBalanceTemp = camera.temperature();
    const auto mode = currentCaptureMode();
    preset.captureModeType = mode->captureModeType();
    preset.vantorLensSpecification = settingsProvider_->shared().vantorLens();
    const auto device = camera.device();
    // Wide stands in both when there is no device and when the device matches none of the sensors.
    preset.sensor = device ? cameraSensor(device->deviceType(), device->position()).value_or(CameraSensor::wide)
                           : CameraSensor::wide;
    if (isExposureManual_)
        preset.ev = camera.exposureBias();
    if (isFocusManual_)
        preset.focus = camera.lensPosition();
    // Without photo support, or with bracketing off, both ends stay unset and applying the preset
    // does not turn bracketing on.
    if (const auto *photo = dynamic_cast<const PhotoCapturable *>(mode.get()); photo && photo->bracketingEnabled()) {
        const auto bracket = photo->bracketedExposureSettings().evBracket;
        preset.minBracketEV = bracket.min;
        preset.maxBracketEV = bracket.max;
    }
    const auto *effect = dynamic_cast<const SlowShutterEffectCapturable *>(mode.get());
    switch (preset.captureModeType) {
    case CaptureModeType::video: {
        const auto &video = settingsProvider_->video();
        // Resolution and frame rate are what the camera runs with now, while profile, colour space
        // and codec mode come from the stored settings.
        preset.resolution = camera.videoResolution();
        const auto rate = camera.frameRate();
        // A missing rate or one below 1 becomes 30, so the preset does not carry an unusable rate:
        // 0 gives 30, 24 stays 24.
        preset.frameRate = VideoFrameRate(rate && *rate >= 1 ? *rate : 30);
        preset.colorProfile = video.colorProfile();
        preset.colorSpace = video.colorSpace();
        preset.videoCodecMode = video.videoCodecMode();
        preset.lutSettings = imageProcessingModel_->lutModel()->storableSettings();
        break;
    }
    case CaptureModeType::slowShutter:
        preset.slowShutterOption = settingsProvider_->slowShutter().slowShutterOptions();
        break;
    case CaptureModeType::timelapse:
        preset.slowShutterOption = settingsProvider_->slowShutter().slowShutterOptions();
        preset.resolution = camera.videoResolution();
        if (const auto *timelapse = dynamic_cast<const TimelapseCaptureMode *>(mode.get())) {
            preset.timelapseDuration = timelapse->timelapseFramesToCapture();
            preset.timelapseInterval = float(timelapse->timelapseFrameInterval());
        }
        // Taken from the running mode. If it has no effect, timelapseEffect stays unset, and
        // applyPreset then selects the no-effect option.
        if (const auto options = effect ? effect->slowShutterOptions() : std::nullopt) {
            preset.timelapseEffect = options->type;
            preset.timelapseExposure = options->exposure;
        }
        break;
    case CaptureModeType::photo:
        preset.photoCodecType = camera.photoCodec().type();
        preset.rawFormat = settingsProvider_->shared().rawFormat();
        preset.proRawFormat = settingsProvider_->shared().proRAWFormat();
        break;
    }
    return preset;
}

// Does nothing if the lens is the stored one, which spares the mode and toolbars a needless
// update. Two lenses are the same if their sku matches; no lens before and after also counts as
// the same.
void CameraPresenter::setVantorLens(const std::optional<VantorLensSpecification> &lens)
{
    const auto stored = settingsProvider_->shared().vantorLens();
    // The first test ensures that stored holds a lens whenever the given one does, so reading
    // stored->sku is valid.
    if (stored.has_value() == lens.has_value() && (!lens || stored->sku == lens->sku))
        return;
    // The mode gets the lens first, so the button and toolbar are updated after the change.
    currentCaptureMode()->setVantorLens(lens);
    updateDistortionButton();
    updateTopToolbar();
}

}  // namespace app
