// The notices that follow a lens, mode, setting or format change: RAW photos are not
// de-squeezed with an anamorphic lens, and a colour profile may drop frames at high
// frame rates. Both go to the quick header.

#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/CaptureMode.h>
#include <App/ImageProcessing/ImageProcessingModel.h>

#include <Camera/Camera.h>

namespace app {

namespace {

// The notice of a resolution and frame rate, none when the pair is within bounds.
std::optional<std::string_view> droppedFramesNotice(camera::ResolutionPreset preset, std::int32_t fps)
{
    switch (preset) {
    case camera::ResolutionPreset::p720:
        if (fps >= 240)
            return "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 240FPS @ 720P";
        break;
    case camera::ResolutionPreset::p1080:
        if (fps >= 120)
            return "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 120FPS @ 1080P";
        break;
    case camera::ResolutionPreset::p2160:
    case camera::ResolutionPreset::max:
        if (fps >= 30)
            return "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 30FPS @ 4K";
        break;
    case camera::ResolutionPreset::custom: break;
    }
    return std::nullopt;
}

}  // namespace

void CameraPresenter::showRAWDesqueezeNotice()
{
    const auto mode = currentCaptureMode();
    if (!mode || mode->captureModeType() != CaptureModeType::photo)
        return;
    const auto lens = mode->vantorLens();
    const auto &camera = *mode->cameraModel()->camera();
    const auto device = camera.device();
    if (!lens || lens->category != VantorLensCategory::anamorphic || !device ||
        device->position() != platform::capture::DevicePosition::back)
        return;
    if (!camera.photoCodec().isRaw())
        return;
    if (auto d = headerMessagingDelegate())
        d->showQuickHeaderMessage("RAW PHOTOS WILL NOT BE DE-SQUEEZED");
}

void CameraPresenter::showColorProfileFrameRateWarning()
{
    const auto &camera = *cameraModel_->camera();
    const auto rate = camera.frameRate();
    if (!rate)
        return;
    const auto resolution = camera.videoResolution();
    if (!resolution)
        return;
    const auto notice = droppedFramesNotice(resolution->preset(), *rate < 1 ? 30 : *rate);
    if (!notice || imageProcessingModel_->colorProfile() == patinor::ColorProfile::none)
        return;
    if (auto d = headerMessagingDelegate())
        d->showQuickHeaderMessage(std::string(*notice));
}

}  // namespace app
