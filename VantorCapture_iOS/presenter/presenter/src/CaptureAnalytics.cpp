// The presenter's capture analytics (the settings snapshot of a capture and the
// events of a finished capture) and the crash reporter's keys of the capture
// settings and the free storage.

#include <App/Presenter/CameraPresenter.h>

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <VantorOsmo/OsmoManager.h>

#include <App/Analytics/Analytics.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

namespace app {

namespace {

using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;

// The reporter takes its values as text, so each flag is sent as the word "true" or "false".
std::string onOff(bool value) { return value ? "true" : "false"; }

std::string microphoneText(camera::MicrophoneLocation location)
{
    switch (location) {
    case camera::MicrophoneLocation::front: return "Front";
    case camera::MicrophoneLocation::back: return "Back";
    case camera::MicrophoneLocation::bottom: return "Bottom";
    case camera::MicrophoneLocation::top: return "Top";
    case camera::MicrophoneLocation::none: break;
    }
    // Reached for `none` and for a value outside the enumeration. The switch has no default, so a
    // compiler can warn when a new location is left out.
    return "None";
}

// The custom-key form of a text: lower case, blanks as underscores.
std::string keyText(std::string text)
{
    // For example "Wide 18mm" becomes "wide_18mm". The cast to unsigned char is needed because
    // std::tolower is undefined for negative values, which a plain char holds for non-ASCII bytes.
    for (auto &c : text)
        c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Reads the settings afresh on each call and gives back key and value pairs for
// updateCrashReporterKeys to write. Whether a capture is running is the one thing passed in,
// because the caller reads it earlier, before it changes queue.
std::vector<std::pair<std::string, std::string>> CameraPresenter::settingsCrashReporterKeys(bool isCapturing) const
{
    const auto &shared = settingsProvider_->shared();
    const auto &video = settingsProvider_->video();
    const auto &viewfinder = settingsProvider_->viewfinder();
    const auto lens = shared.vantorLens();
    // Without a lens the name stays empty, and the list below turns an empty name into "no_lens".
    const auto lensName = lens ? fullDisplayName(*lens) : std::string();
    const auto audio = video.audioConfiguration();
    const auto compression = shared.photoCompression();
    const auto device = shared.cameraDevice().deviceType();
    // Two-way choices name one value and put everything else under the other: a sample rate that
    // is not k48 is written as "44.1 kHz", a codec that is not jpeg as "HEIF", and stabilization
    // counts as enabled in the automatic mode only. A missing photo compression is written as
    // "Default" and a missing device type as an empty text, so the set of keys is the same on each
    // call.
    return {
        {"capture_mode", currentCaptureMode()->description()},
        {"flash_mode", flashModeText(shared.flashMode())},
        {"timer_mode", shared.shotTimerState().title()},
        {"vantor_lens", lensName.empty() ? std::string("no_lens") : keyText(lensName)},
        {"color_profile", colorProfileText(video.colorProfile())},
        {"video_fps", video.frameRate().displayText()},
        {"video_res", camera::presetText(video.resolution().preset())},
        {"slowshutter_effect",
         settingsProvider_->slowShutter().slowShutterOptions().type == SlowShutterType::lightTrails ? "LIGHT TRAILS"
                                                                                                     : "MOTION BLUR"},
        {"cameraDevice", device ? std::string(CameraDevice::deviceTypeName(*device)) : std::string()},
        {"isCapturing", onOff(isCapturing)},
        {"grids", std::string(name(viewfinder.guidesMode()))},
        {"volume_button_shutter_enabled", onOff(shared.volumeShutterEnabled())},
        {"focus_peaking_enabled", onOff(viewfinder.focusPeakingEnabled())},
        {"histogram_enabled", onOff(viewfinder.histogramEnabled())},
        {"highlights_enabled", onOff(viewfinder.highlightClippingEnabled())},
        {"shadows_enabled", onOff(viewfinder.shadowClippingEnabled())},
        {"bracketing_enabled", onOff(shared.bracketingEnabled())},
        {"standard_image_format", shared.standardPhotoCodec() == StandardPhotoCodec::jpeg ? "JPEG" : "HEIF"},
        {"standard_video_format", std::string(displayName(video.standardVideoFormat()))},
        {"video_mode", video.videoCodecMode() == VideoCodecMode::proRes ? "ProRes" : "Standard"},
        {"stabilization_enabled", onOff(video.stabilization() == VideoStabilizationMode::automatic)},
        {"bitrate", std::string(displayText(video.videoBitrate()))},
        {"rgb_histogram_enabled", onOff(video.rgbHistogramEnabled())},
        {"waveform_enabled", onOff(video.waveformEnabled())},
        {"apply_desqueeze_to_saved_file_enabled", onOff(shared.desqueezeSavedFiles())},
        {"audio_levels_enabled", onOff(video.audioMeteringEnabled())},
        {"frame_rates_format", std::string(displayText(video.fpsMode()))},
        {"processed_photo_quality", std::string(title(shared.photoQuality()))},
        {"photo_compression", compression ? compression->percentageText() : std::string("Default")},
        {"sample_rate", audio.sampleRate == camera::SampleRate::k48 ? "48 kHz" : "44.1 kHz"},
        {"bit_depth", audio.bitDepth == camera::BitDepth::b24 ? "24 Bit" : "16 Bit"},
        {"recording", audio.stereo ? "Stereo" : "Mono"},
        {"built_in_mic", microphoneText(audio.preferMicLocation)},
        {"bluetooth_mic_enabled", onOff(audio.allowBluetooth)},
    };
}

void CameraPresenter::updateCrashReporterKeys()
{
    // What the camera does now is read here; the keys are written off the main thread.
    const bool capturing = currentCaptureMode()->isCapturing();
    // The job holds the presenter weakly, so a waiting job does not keep it alive. Once locked,
    // `self` keeps it alive until the keys are written.
    Queue::global(QualityOfService::utility)->async([weak = weak_from_this(), capturing] {
        auto self = weak.lock();
        if (!self)
            return;
        // Without a crash reporter the settings are not even read.
        if (auto reporter = OutsideServices::crashReporter())
            for (const auto &[key, value] : self->settingsCrashReporterKeys(capturing))
                reporter->setCustomValue(key, value);
        // This queues a second job rather than writing in this one, since the method can also be
        // called by itself.
        self->updateStorageCrashReporterKeys();
    });
}

void CameraPresenter::updateStorageCrashReporterKeys()
{
    // The volume is queried on the utility queue, so the caller does not wait for the file system.
    Queue::global(QualityOfService::utility)->async([weak = weak_from_this()] {
        auto self = weak.lock();
        auto reporter = OutsideServices::crashReporter();
        // Both are needed: the presenter for its storage and capture mode, the reporter to take
        // the keys.
        if (!self || !reporter)
            return;
        // A volume that cannot be read writes "null".
        auto number = [](std::optional<std::int64_t> bytes) { return bytes ? std::to_string(*bytes) : "null"; };
        // The app's volume: the one its own media folder is on.
        const auto capacities =
            platform::device::current()->volumeCapacities(self->defaultStorageProvider_->mediaDirectoryURL());
        // Takes a pointer to the wanted member, so one test covers the case where the capacities
        // could not be read. With a total of 64000000000 the key gets "64000000000"; without
        // capacities `read` gives nullopt and the key gets "null".
        const auto read = [&](std::int64_t platform::device::VolumeCapacities::*field) {
            return capacities ? std::optional((*capacities).*field) : std::nullopt;
        };
        using V = platform::device::VolumeCapacities;
        // These three keys are written on each run, with "null" where there is no number, so an
        // unreadable volume shows up as such.
        reporter->setCustomValue("volume_available_important", number(read(&V::availableForImportantUsage)));
        reporter->setCustomValue("volume_available_opportunistic", number(read(&V::availableForOpportunisticUsage)));
        reporter->setCustomValue("volume_available_total", number(read(&V::total)));
        auto mode = self->currentCaptureMode();
        std::shared_ptr<MediaStorageProvider> storage;
        // The storage provider is reached through the concrete mode types, so a new mode that
        // stores media needs a branch here. A mode that matches none leaves `storage` null.
        if (auto *video = dynamic_cast<VideoCaptureMode *>(mode.get()))
            storage = video->storageProvider();
        else if (auto *photo = dynamic_cast<PhotoCaptureMode *>(mode.get()))
            storage = photo->storageProvider();
        else if (auto *slow = dynamic_cast<SlowShutterCaptureMode *>(mode.get()))
            storage = slow->storageProvider();
        else if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(mode.get()))
            storage = timelapse->storageProvider();
        // A dynamic_cast of a null pointer gives null, so this one test covers both a mode without
        // storage and a mode that saves to the app's own folder. In either case the custom key is
        // not written.
        if (dynamic_cast<const CustomDirectoryStorageProvider *>(storage.get()))
            reporter->setCustomValue("volume_available_custom", number(storage->availableCapacity()));
    });
}

// Takes one snapshot of the settings and uses it both for the general event and for the RAW test
// further down, so the two agree on the photo codec.
void CameraPresenter::logCaptureAnalytics()
{
    auto mode = currentCaptureMode();
    const auto snapshot = makeMediaCapturedState(mode->captureModeType());
    // Only a video capture has its duration logged; the media event after it is logged for each
    // mode.
    if (dynamic_cast<VideoCaptureMode *>(mode.get()))
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent("video_captured_duration", {{"duration", double(totalSeconds_)}});
    logMediaCaptured(snapshot);
    // A fisheye lens's distortion correction of a processed photo.
    if (auto *distortion = dynamic_cast<DistortionCorrectable *>(mode.get())) {
        // Used only as a test: the mode has to be a photo mode as well as one that can correct
        // distortion.
        const auto *photo = dynamic_cast<PhotoCapturable *>(mode.get());
        // makeMediaCapturedState sets the codec for the photo type alone, so for another type this
        // is false and the other conditions decide.
        const bool raw = snapshot.photoCodec && snapshot.photoCodec->isRaw();
        const auto lens = settingsProvider_->shared().vantorLens();
        // Only the 14 and 15 focal lengths are logged, and the last argument tells them apart: a
        // 14 fisheye passes true, a 15 passes false, and a 16 logs nothing. The lens test has to
        // stand before the uses of `lens->`.
        if (photo && !raw && lens && lens->category == VantorLensCategory::fisheye &&
            (lens->specs.focalLength == 14 || lens->specs.focalLength == 15))
            logDistortionControlValue(distortion->distortionCorrectionValue(), lens->specs.focalLength == 14);
    }
    // A gimbal on the phone: which one, and in which mode it was used.
    const auto &gimbals = osmoModel_->bluetoothManager();
    // The order matters: the manager pointers are tested before they are followed, and the
    // Bluetooth state is asked last. A gimbal that is connected while Bluetooth is not powered on
    // logs no event.
    if (osmoModel_->connected() && gimbals && gimbals->osmoManager() &&
        gimbals->osmoManager()->bluetoothState() == osmo::VantorCentralManagerState::poweredOn)
        logOsmoCaptureModeEvent(osmoModel_->connectedModelText(), mode->captureModeType());
}

// Gathers the state without logging or changing anything. Members that do not belong to `type`
// keep their initial value, so a reader of the snapshot can tell "not part of this capture" from a
// real setting, as logCaptureAnalytics does with the photo codec.
MediaCapturedState CameraPresenter::makeMediaCapturedState(CaptureModeType type) const
{
    // The camera is dereferenced untested, so the camera model must have one by the time this is
    // called.
    const auto &camera = *cameraModel_->camera();
    const auto &video = settingsProvider_->video();
    const auto &viewfinder = settingsProvider_->viewfinder();
    const auto &shared = settingsProvider_->shared();
    MediaCapturedState state;
    state.captureMode = type;
    if (type == CaptureModeType::photo) {
        state.photoCodec = camera.photoCodec();
        state.timedShot = shared.shotTimerState();
    }
    if (type == CaptureModeType::video) {
        state.videoRes = camera.videoResolution();
        // A rate below 1 is recorded as 30, the same fallback showColorProfileFrameRateWarning
        // uses: 0 gives 30, while 24 stays 24. With no rate at all the member is left unset.
        if (const auto rate = camera.frameRate())
            state.videoFPS = VideoFrameRate(*rate < 1 ? 30 : *rate);
        state.videoStabilization = video.stabilization();
        state.audioLevelsEnabled = video.audioMeteringEnabled();
        state.bitrate = video.videoBitrate();
        state.colorProfile = video.colorProfile();
        state.rgbHistogramEnabled = video.rgbHistogramEnabled();
        state.waveformEnabled = video.waveformEnabled();
    }
    // From here on the values are filled in for each capture type.
    state.focusPeakingEnabled = viewfinder.focusPeakingEnabled();
    state.highlightClipping = viewfinder.highlightClippingEnabled();
    state.shadowClipping = viewfinder.shadowClippingEnabled();
    state.vantorLens = shared.vantorLens();
    state.flash = shared.flashMode();
    state.guides = viewfinder.guidesMode();
    if (const auto device = camera.device())
        state.cameraDeviceType = device->deviceType();
    // The combined crosshair has its own lock flag, so the focus and exposure flags are looked at
    // only when the two are separate. Focus locked with exposure free then gives
    // focusLockedExposureUnlocked; neither locked gives separatedUnlocked.
    if (crosshairsCombined_)
        state.crosshairsState = combinedCrosshairLocked_ ? CrosshairsState::combinedLocked
                                                          : CrosshairsState::combinedUnlocked;
    else if (focusCrosshairLocked_)
        state.crosshairsState = exposureCrosshairLocked_ ? CrosshairsState::separatedLocked
                                                         : CrosshairsState::focusLockedExposureUnlocked;
    else
        state.crosshairsState = exposureCrosshairLocked_ ? CrosshairsState::focusUnlockedExposureLocked
                                                         : CrosshairsState::separatedUnlocked;
    // True only while all four controls are automatic. With just the focus set by hand, this and
    // focusCtrlInAutoMode are false, and the ISO, temperature and exposure members stay true.
    state.adjCtrlsInAutoMode = !isISOManual_ && !isFocusManual_ && !isTempManual_ && !isExposureManual_;
    state.isoSSCtrlsInAutoMode = !isISOManual_;
    state.focusCtrlInAutoMode = !isFocusManual_;
    state.temperatureCtrlInAutoMode = !isTempManual_;
    state.exposureCtrlInAutoMode = !isExposureManual_;
    state.osmoConnected = osmoModel_->connected();
    return state;
}

}  // namespace app
