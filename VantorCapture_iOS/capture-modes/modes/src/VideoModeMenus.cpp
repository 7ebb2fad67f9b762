// The video mode's format changes from the top toolbar's menus: frame rate,
// resolution and colour space of the running session. One change at a time; the
// mode is marked as loading settings while it runs and the mark is cleared when the
// camera has answered.

#include <App/CaptureModes/VideoCaptureMode.h>

#include <App/Logging/OSLogging.h>

namespace app {

namespace {
// Starts a change unless the mode is busy: marks it loading and hands `run` the
// function that ends the change on the main thread.
template<typename Run>
bool startChange(std::atomic<bool> &loading, bool capturing, Run run)
{
    if (capturing || loading.exchange(true))
        return false;
    run();
    return true;
}
}  // namespace

bool VideoCaptureMode::setFrameRate(VideoFrameRate rate, std::function<void(bool)> completion)
{
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    return startChange(isLoadingSettings_, isCapturing(), [&] {
        cameraModel()->applyFrameRate(rate.fps, [weak, rate, completion](bool reached) {
            runOnMain([weak, rate, completion, reached] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (reached)
                    self->settingsProvider()->video().setFrameRate(rate);
                else
                    OSLogging::camera().notice("Frame rate {} not reached", rate.fps);
                self->isLoadingSettings_.store(false);
                if (auto d = self->delegate())
                    d->updateVideoTools();
                if (completion)
                    completion(reached);
            });
        });
    });
}

std::vector<camera::Resolution> VideoCaptureMode::supportedResolutions() const
{
    std::vector<camera::Resolution> out;
    const auto &camera = *cameraModel()->camera();
    const auto current = camera.currentVideoFormatDescription();
    if (!current)
        return out;
    for (const auto &preset : camera::Resolution::allResolutionPresets()) {
        auto description = *current;
        description.resolution = preset;
        if (camera.isVideoDescriptionSupported(description))
            out.push_back(preset);
    }
    return out;
}

bool VideoCaptureMode::setResolution(camera::Resolution resolution, std::function<void(bool)> completion)
{
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    return startChange(isLoadingSettings_, isCapturing(), [&] {
        cameraModel()->applyResolution(resolution, [weak, resolution, completion](bool reached) {
            runOnMain([weak, resolution, completion, reached] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (reached)
                    self->settingsProvider()->video().setResolution(resolution);
                else
                    OSLogging::camera().notice("Resolution {} not reached", resolution.string());
                self->isLoadingSettings_.store(false);
                if (auto d = self->delegate())
                    d->updateVideoTools();
                if (completion)
                    completion(reached);
            });
        });
    });
}

bool VideoCaptureMode::setColorSpace(ColorSpace space, std::function<void(ColorSpace)> completion)
{
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    return startChange(isLoadingSettings_, isCapturing(), [&] {
        cameraModel()->applyColorSpace(space, [weak, space, completion](bool reached) {
            runOnMain([weak, space, completion, reached] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (reached)
                    self->settingsProvider()->video().setColorSpace(space);
                else
                    OSLogging::camera().notice("Colour space {} not reached", displayText(space));
                self->isLoadingSettings_.store(false);
                const auto active = self->cameraModel()->activeColorSpace().value_or(
                    self->settingsProvider()->video().colorSpace());
                if (completion)
                    completion(active);
            });
        });
    });
}

}  // namespace app
