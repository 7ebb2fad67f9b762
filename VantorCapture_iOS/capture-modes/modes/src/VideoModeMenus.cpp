// The video mode's format changes from the top toolbar's menus: frame rate,
// resolution and colour space of the running session. One change at a time; the
// mode is marked as loading settings while it runs and the mark is cleared when the
// camera has answered. What is stored is the format the camera reached (a fallback
// may have changed more than the one value asked for). The settings screen's codec
// change runs beside them.

#include <App/CaptureModes/VideoCaptureMode.h>

#include <App/Logging/OSLogging.h>
#include <Camera/FormatSelection.h>
#include <Patinor/ColorProfile.h>
#include <Patinor/DevicePerformance.h>

#include <algorithm>

namespace app {

namespace {
// Starts a change unless the mode is busy: marks it loading and hands `run` the
// function that ends the change on the main thread.
template<typename Run>
bool startChange(std::atomic<bool> &loading, bool capturing, Run run)
{
    // The order of the two tests matters: while capturing, the exchange is not reached and the
    // flag stays as it was. The exchange sets the flag and returns its old value in one atomic
    // step, so of two callers arriving together one reads false and goes on, the other reads true
    // and is refused.
    if (capturing || loading.exchange(true))
        return false;
    // Runs before startChange returns, which is why the callers' outer lambdas may capture by
    // reference. The flag stays set afterwards, so the callback registered in run has to clear it.
    run();
    return true;
}
}  // namespace

// The returned bool says whether a change was started; whether the rate was reached comes later
// through completion. After a refusal completion is not called.
bool VideoCaptureMode::setFrameRate(VideoFrameRate rate, std::function<void(bool)> completion)
{
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    return startChange(isLoadingSettings_, isCapturing(), [&] {
        // This callback can outlive the call, so it copies its values and holds the mode weakly.
        // If the mode is gone by then, nothing is saved and completion is not called.
        cameraModel()->applyFrameRate(rate.fps, [weak, rate, completion](bool reached) {
            runOnMain([weak, rate, completion, reached] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (reached)
                    self->cameraModel()->saveVideoFormat(self->settingsProvider()->video());
                else
                    OSLogging::camera().notice("Frame rate {} not reached", rate.fps);
                // Cleared on both outcomes, and before the delegate and completion run, so that
                // either can start the next change. With the flag still set, a setResolution call
                // from completion would be refused.
                self->isLoadingSettings_.store(false);
                if (auto d = self->delegate())
                    d->updateVideoTools();
                if (completion)
                    completion(reached);
            });
        });
    });
}

// Tries each preset in the camera's current format with only the resolution replaced, so the
// answer holds for the present frame rate and other values and can differ once they change. Empty
// while the camera has no format.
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
                    self->cameraModel()->saveVideoFormat(self->settingsProvider()->video());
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

// The result is either the full set of profiles or nothing; each test below can rule out the whole
// set.
std::vector<patinor::ColorProfile> VideoCaptureMode::supportedColorProfiles() const
{
    const auto &camera = *cameraModel()->camera();
    // Without a device or an active format this test is passed over and the later ones decide.
    if (auto device = camera.device())
        if (auto active = device->activeFormat())
            if (camera::chromaSubsamplingType(*active) == camera::ChromaSubsamplingType::s422)
                return {};
    if (!patinor::DevicePerformance::metalOptions().has(patinor::DevicePerformance::MetalOptions::MetalPass::colorProfile))
        return {};
    const auto spaces = cameraModel()->supportedColorSpaces();
    // Support for Apple Log is enough to return nothing; it need not be the active space.
    if (std::ranges::find(spaces, ColorSpace::appleLog) != spaces.end())
        return {};
    if (!camera.videoResolution() || !camera.frameRate())
        return {};
    return {patinor::kColorProfileAllOptions.begin(), patinor::kColorProfileAllOptions.end()};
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
                    self->cameraModel()->saveVideoFormat(self->settingsProvider()->video());
                else
                    OSLogging::camera().notice("Colour space {} not reached", displayText(space));
                self->isLoadingSettings_.store(false);
                // After a miss this is still the space in use, not the requested one. The stored
                // value is used only if the camera reports none.
                const auto active = self->cameraModel()->activeColorSpace().value_or(
                    self->settingsProvider()->video().colorSpace());
                if (completion)
                    completion(active);
            });
        });
    });
}

// The camera's callback carries no result, so the format is saved whenever it arrives. Unlike the
// changes above, completion is called even if the mode no longer exists.
void VideoCaptureMode::applyVideoCodec(platform::capture::VideoCodecType codec, camera::ChromaSubsamplingType chroma,
                                       std::function<void()> completion)
{
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    cameraModel()->applyVideoCodec(codec, chroma, [weak, completion] {
        runOnMain([weak, completion] {
            if (auto self = weak.lock()) {
                self->cameraModel()->saveVideoFormat(self->settingsProvider()->video());
                self->checkSystemCacheStorage();
            }
            if (completion)
                completion();
        });
    });
}

}  // namespace app
