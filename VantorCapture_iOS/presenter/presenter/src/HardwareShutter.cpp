// The hardware shutter keys: the presenter's volume handler and what its presses
// do to the current mode.
#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Input/HardwareShutter.h>
#include <Platform/Input/Keys.h>

namespace app {

namespace {

using platform::input::SystemVolumeButtonEvent;

// The tracker's and the machines' delegate: the presenter, held weakly.
class PresenterShutterKeys final : public platform::input::VolumeEventTrackerDelegate {
public:
    explicit PresenterShutterKeys(std::weak_ptr<CameraPresenter> presenter) : presenter_(std::move(presenter)) {}

    void volumeShutterPressed() override
    {
        auto presenter = presenter_.lock();
        if (!presenter)
            return;
        auto mode = presenter->currentCaptureMode();
        if (mode->cameraModel()->isLoading())
            return;
        logShutterButtonEvent(mode->captureModeType() != CaptureModeType::photo, ShutterSource::volumeButton);
        const ShutterPressResult result = mode->shutterPressed();
        if (auto reporter = OutsideServices::crashReporter()) {
            if (refused(result))
                reporter->log("Volume shutter refused: " + std::string(text(result)));
            reporter->log("Volume shutter pressed");
        }
    }
    void volumeHoldBegan() override
    {
        if (auto presenter = presenter_.lock())
            presenter->currentCaptureMode()->shutterLongPressed(true);
    }
    void volumeHoldEnded() override
    {
        if (auto presenter = presenter_.lock())
            presenter->currentCaptureMode()->shutterLongPressed(false);
    }
    bool isCapturing() override
    {
        auto presenter = presenter_.lock();
        return presenter && presenter->currentCaptureMode()->isCapturing();
    }
    // Bursts only: the photo mode, without bracketing, with a codec other than TIFF.
    bool canHoldShutter() override
    {
        auto presenter = presenter_.lock();
        if (!presenter)
            return false;
        auto mode = presenter->currentCaptureMode();
        return mode->captureModeType() == CaptureModeType::photo &&
               mode->cameraModel()->camera()->photoCodec().type() != camera::PhotoCodecType::tiff &&
               !presenter->settingsProvider()->shared().bracketingEnabled();
    }

private:
    std::weak_ptr<CameraPresenter> presenter_;
};

}  // namespace

void CameraPresenter::installVolumeHandler(std::shared_ptr<platform::input::KeySource> source)
{
    if (!source)
        return;
    volumeKeysDelegate_ = std::make_shared<PresenterShutterKeys>(weak_from_this());
    if (source->reportsReleases()) {
        volumeHandler_ = platform::input::CaptureEventHandler::make(std::move(source), volumeKeysDelegate_);
    } else {
        auto observer = std::make_shared<platform::input::VolumeKeyObserver>(std::move(source));
        observer->tracker().setDelegate(volumeKeysDelegate_);
        volumeHandler_ = std::move(observer);
    }
    setVolumeHoldMode(settingsProvider_->shared().volumeHoldMode());
    applyVolumeHandlerState();
}

void CameraPresenter::setVolumeHoldMode(VolumeButtonHoldMode mode)
{
    if (!volumeHandler_)
        return;
    volumeHandler_->setHoldEnabled(SystemVolumeButtonEvent::up, mode == VolumeButtonHoldMode::up);
    volumeHandler_->setHoldEnabled(SystemVolumeButtonEvent::down, mode == VolumeButtonHoldMode::down);
}

void CameraPresenter::setVolumeHandlerEnabled(bool enabled)
{
    volumeHandlerWanted_ = enabled;
    applyVolumeHandlerState();
}

// The screen's hidden volume slider sets the output volume with the keys at rest: a
// change of the volume is what a volume key makes, and this one is no press. The
// keys then take the state they had (on only where they were wanted and free).
void CameraPresenter::setSystemOutputVolume(float volume)
{
    if (volumeHandler_ && volumeHandler_->enabled())
        volumeHandler_->setEnabled(false);
    if (auto d = audioDelegate())
        d->setHiddenSystemVolume(volume);
    applyVolumeHandlerState();
}

void CameraPresenter::applyVolumeHandlerState()
{
    if (!volumeHandler_)
        return;
    // The tutorial's pages take no shot: the keys rest while it runs, and while an
    // audio accessory holds them.
    const bool on = volumeHandlerWanted_ && !cameraLoading_ && !tutorialRunning_ && !audioAccessoryHoldsVolumeKeys_;
    if (volumeHandler_->enabled() != on)
        volumeHandler_->setEnabled(on);
}

}  // namespace app
