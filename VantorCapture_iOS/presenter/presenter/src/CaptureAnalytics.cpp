// The presenter's capture analytics: the settings snapshot of a capture.

#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>

namespace app {

MediaCapturedState CameraPresenter::makeMediaCapturedState(CaptureModeType type) const
{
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
        if (const auto rate = camera.frameRate())
            state.videoFPS = VideoFrameRate(*rate < 1 ? 30 : *rate);
        state.videoStabilization = video.stabilization();
        state.audioLevelsEnabled = video.audioMeteringEnabled();
        state.bitrate = video.videoBitrate();
        state.colorProfile = video.colorProfile();
        state.rgbHistogramEnabled = video.rgbHistogramEnabled();
        state.waveformEnabled = video.waveformEnabled();
    }
    state.focusPeakingEnabled = viewfinder.focusPeakingEnabled();
    state.highlightClipping = viewfinder.highlightClippingEnabled();
    state.shadowClipping = viewfinder.shadowClippingEnabled();
    state.vantorLens = shared.vantorLens();
    state.flash = shared.flashMode();
    state.guides = viewfinder.guidesMode();
    if (const auto device = camera.device())
        state.cameraDeviceType = device->deviceType();
    if (crosshairsCombined_)
        state.crosshairsState = combinedCrosshairLocked_ ? CrosshairsState::combinedLocked
                                                          : CrosshairsState::combinedUnlocked;
    else if (focusCrosshairLocked_)
        state.crosshairsState = exposureCrosshairLocked_ ? CrosshairsState::separatedLocked
                                                         : CrosshairsState::focusLockedExposureUnlocked;
    else
        state.crosshairsState = exposureCrosshairLocked_ ? CrosshairsState::focusUnlockedExposureLocked
                                                         : CrosshairsState::separatedUnlocked;
    state.adjCtrlsInAutoMode = !isISOManual_ && !isFocusManual_ && !isTempManual_ && !isExposureManual_;
    state.isoSSCtrlsInAutoMode = !isISOManual_;
    state.focusCtrlInAutoMode = !isFocusManual_;
    state.temperatureCtrlInAutoMode = !isTempManual_;
    state.exposureCtrlInAutoMode = !isExposureManual_;
    state.osmoConnected = osmoModel_->connected.load();
    return state;
}

}  // namespace app
