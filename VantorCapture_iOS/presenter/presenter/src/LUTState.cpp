// The presenter's side of the LUT library: the LUT follows the capture mode. Only
// the video mode takes a LUT; there the stored choice is restored, elsewhere the
// frame engine's LUT is cleared while the LUT model keeps its choice.

#include <App/Presenter/CameraPresenter.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace {

bool supportsLUTs(const CaptureMode &mode)
{
    return mode.captureModeType() == CaptureModeType::video;
}

}  // namespace

void CameraPresenter::updateLUTState()
{
    const auto mode = currentCaptureMode();
    const bool allowed = mode && supportsLUTs(*mode);
    if (auto d = adjustmentDelegate())
        d->setLUTButtonAllowed(allowed);
    if (!allowed) {
        imageProcessingModel_->clearLUT();
        return;
    }
    if (auto stored = settingsProvider_->shared().activeLUT()) {
        platform::dispatch::Queue::main()->async([weak = weak_from_this(), stored = *stored] {
            if (auto self = weak.lock())
                self->restoreStoredLUT(stored);
        });
    }
}

void CameraPresenter::restoreStoredLUT(const StorableLUTSettings &settings)
{
    const auto &lutModel = imageProcessingModel_->lutModel();
    lutModel->applyStoredSettings(settings, [weak = weak_from_this(), settings](bool loaded) {
        auto self = weak.lock();
        if (!self || loaded)
            return;
        OSLogging::fileIO().error("The stored LUT could not be loaded");
        if (auto d = self->headerMessagingDelegate())
            d->presentAlert("The LUT \"" + settings.lutFile.path +
                                "\" could not be loaded.\nThe file may have been moved, renamed, or deleted.",
                            "", {AlertAction{"OK", AlertAction::Style::defaultStyle, {}}});
        self->settingsProvider_->shared().setActiveLUT(std::nullopt);
    });
}

}  // namespace app
