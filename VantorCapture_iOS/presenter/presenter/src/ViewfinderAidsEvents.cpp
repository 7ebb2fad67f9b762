// The presenter's side of the viewfinder aids. The orientation manager: the controls
// turn with the interface orientation, the capture orientation reaches the camera,
// the microphones and the viewfinder, the roll reaches the level, and the lock is
// kept in the viewfinder settings. The video tools: the RGB histogram and the
// waveform in video mode as its settings ask.

#include <App/Presenter/CameraPresenter.h>

#include <Camera/AudioController.h>
#include <Platform/Dispatch/Dispatch.h>

#include <numbers>
// Qt's headers last (its `emit` macro meets the reactive header's names).
#include <App/ExternalDisplay/ExternalDisplayManager.h>

namespace app {

void CameraPresenter::deviceOrientationDidChange(int orientation)
{
    constexpr double pi = std::numbers::pi;
    // Portrait, upside down, landscape left, landscape right; face up and down and
    // unknown leave the controls as they are.
    const double angles[] = {0, pi, pi / 2, -pi / 2};
    if (orientation < 1 || orientation > 4)
        return;
    if (auto d = captureDelegate())
        d->rotateInterface(angles[orientation - 1]);
    if (externalDisplayManager_)
        externalDisplayManager_->deviceOrientationChanged(orientation);
}

void CameraPresenter::captureOrientationDidChange(int orientation) { updateVideoOrientation(orientation); }

void CameraPresenter::updateVideoOrientation(int orientation)
{
    // Unknown, face up and face down record upright; the microphones and the engine
    // are told the orientation as it is (and keep theirs for those).
    const int video = orientation >= 1 && orientation <= 4 ? orientation : 1;
    // The viewfinder's statistics turn with the phone at once (any thread).
    if (imageProcessingModel_)
        imageProcessingModel_->viewfinderEngine()->setDeviceOrientation(static_cast<patinor::DeviceOrientation>(orientation));
    // The camera and the microphones on the main thread, like every other camera
    // setting the presenter makes.
    platform::dispatch::Queue::main()->async([weak = weak_from_this(), orientation, video] {
        auto self = weak.lock();
        if (!self)
            return;
        // The video orientation has the capture orientation's number (1 portrait,
        // 2 upside down, 3 landscape right, 4 landscape left).
        self->cameraModel_->camera()->setVideoOrientation(static_cast<camera::VideoOrientation>(video));
        camera::AudioController::shared()->setInputOrientation(static_cast<camera::DeviceOrientation>(orientation));
    });
}

void CameraPresenter::deviceRollDidChange(double angle, double gravityZ)
{
    if (auto d = crosshairsDelegate())
        d->updateLevel(angle, gravityZ);
}

void CameraPresenter::orientationLockDidChange(std::optional<int> orientation)
{
    settingsProvider_->viewfinder().setOrientationLock(
        orientation ? std::optional<DeviceOrientation>(static_cast<DeviceOrientation>(*orientation)) : std::nullopt);
}

void CameraPresenter::setLevelWanted(bool wanted) { orientationManager_->setWantsDeviceMotionUpdates(wanted); }

void CameraPresenter::showVideoAnalysisTools()
{
    const auto mode = currentCaptureMode();
    // Each tool follows its own switch of the video settings, in video mode only.
    const bool video = mode && mode->captureModeType() == CaptureModeType::video;
    const bool histogram = video && settingsProvider_->video().rgbHistogramEnabled();
    const bool waveform = video && settingsProvider_->video().waveformEnabled();
    if (imageProcessingModel_) {
        auto engine = imageProcessingModel_->viewfinderEngine();
        engine->enableRGBHistogramRenderer(histogram);
        engine->enableWaveformRenderer(waveform);
    }
    if (auto tools = videoToolsDelegate()) {
        tools->setVideoToolShown(VideoToolType::rgbHistogram, histogram);
        tools->setVideoToolShown(VideoToolType::waveform, waveform);
    }
}

}  // namespace app
