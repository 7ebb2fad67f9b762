/*
 * Supplies the default behaviour a capture mode inherits: the shared settings and camera lookups,
 * the attached lens, the permission check and simple shutter handling. Lookups read the camera and
 * the shared settings on each call and keep no copy, so their answers follow a device or lens
 * change at once. The two delegates are held weakly under a mutex and may be gone at any time, so
 * callers test the pointer they get. Completions that go through `answerOnMain` run on the main
 * thread, whichever thread the camera answers on.
 */
#include <App/CaptureModes/CaptureMode.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

#include <algorithm>

namespace app {

using platform::dispatch::MainQueue;
using platform::dispatch::Queue;

std::string_view text(ShutterPressResult result)
{
    switch (result) {
    case ShutterPressResult::busy: return "CAMERA BUSY, TRY AGAIN";
    case ShutterPressResult::accessDenied: return "NO ACCESS TO THE CAMERA OR THE PHOTO LIBRARY";
    case ShutterPressResult::unavailable: return "THIS MODE CANNOT CAPTURE YET";
    case ShutterPressResult::outOfStorage: return "OUT OF STORAGE";
    case ShutterPressResult::awaitingAnswer:
    case ShutterPressResult::captureStarted:
    case ShutterPressResult::countdownStarted:
    case ShutterPressResult::captureStopped: return "";
    }
    return "";
}

// A result is a refusal exactly when it has a text to show, so giving a result a text in the
// switch above also turns it into a refusal here.
bool refused(ShutterPressResult result) { return !text(result).empty(); }

CaptureModeBase::CaptureModeBase(CaptureModeType type, std::string description,
                                 std::shared_ptr<CameraModel> cameraModel,
                                 std::shared_ptr<ImageProcessingModel> imageProcessingModel,
                                 std::shared_ptr<AppSettingsProvider> settings)
    : type_(type), description_(std::move(description)), cameraModel_(std::move(cameraModel)),
      imageProcessingModel_(std::move(imageProcessingModel)), settings_(std::move(settings))
{
}

// Returns a strong pointer, which keeps the delegate alive while the caller uses it. The lock ends
// with this call, so the delegate's own methods run without it.
std::shared_ptr<CaptureModeDelegate> CaptureModeBase::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void CaptureModeBase::setDelegate(std::weak_ptr<CaptureModeDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void CaptureModeBase::setCustomStorageDelegate(std::weak_ptr<CustomDirectoryStorableDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    storageDelegate_ = std::move(delegate);
}

std::shared_ptr<CustomDirectoryStorableDelegate> CaptureModeBase::customStorageDelegate() const
{
    std::lock_guard lock(mutex_);
    return storageDelegate_.lock();
}

std::optional<VantorLensSpecification> CaptureModeBase::vantorLens() const { return sharedSettings().vantorLens(); }

// Stores the lens and moves it to the front of the recent list, which holds at most five entries,
// one per sku. Null detaches the lens and leaves the list alone. `attachedLensChanged` comes last
// because overrides read the lens back from the settings.
void CaptureModeBase::setVantorLens(const std::optional<VantorLensSpecification> &lens)
{
    auto &shared = sharedSettings();
    shared.setVantorLens(lens);
    if (lens) {
        auto recent = shared.recentVantorLenses();
        if (recent.size() > 5)
            recent.resize(5);
        // With A B C D E stored, attaching C finds it and gives C A B D E; attaching F finds
        // nothing, drops E and gives F A B C D.
        auto same = std::find_if(recent.begin(), recent.end(), [&](const auto &l) { return l.sku == lens->sku; });
        if (same != recent.end())
            recent.erase(same);
        else if (recent.size() >= 5)
            recent.pop_back();
        recent.insert(recent.begin(), *lens);
        shared.setRecentVantorLenses(recent);
    }
    attachedLensChanged();
}

namespace {

bool backCameraActive(const camera::Camera &camera)
{
    auto device = camera.device();
    return device && device->position() == DevicePosition::back;
}

}  // namespace

// The size of a de-squeezed file, or none unless a lens with a squeeze factor is attached,
// de-squeezing of saved files is on and the back camera is active. The height is worked out from
// the width as 16:9, not read from the format: a width of 3840 and a factor of 1.5 give 5760 x
// 2160.
std::optional<OutputDimensions> CaptureModeBase::desqueezedOutputDimensions() const
{
    const auto lens = vantorLens();
    if (!lens || !lens->specs.desqueezeScale || !sharedSettings().desqueezeSavedFiles() ||
        !backCameraActive(*cameraModel_->camera()))
        return std::nullopt;
    const auto resolution = currentVideoResolution();
    if (!resolution)
        return std::nullopt;
    const double width = resolution->dimensions.width;
    return OutputDimensions{width * *lens->specs.desqueezeScale, width / (16.0 / 9.0)};
}

// The shape of the picture. A squeezing lens on the back camera widens it even when saved files
// are not de-squeezed: factor 1.5 gives 1.5 x 16 / 9, about 2.67, in both cases. Without such a
// lens the format's own sides count. A zero side gives none instead of a division by zero.
std::optional<float> CaptureModeBase::outputAspectRatio() const
{
    auto ratio = [](double w, double h) -> std::optional<float> {
        if (w == 0 || h == 0)
            return std::nullopt;
        return static_cast<float>(w / h);
    };
    if (auto dims = desqueezedOutputDimensions())
        return ratio(dims->width, dims->height);
    const auto resolution = currentVideoResolution();
    const auto lens = vantorLens();
    if (lens && lens->specs.desqueezeScale && backCameraActive(*cameraModel_->camera())) {
        if (!resolution)
            return std::nullopt;
        const double width = resolution->dimensions.width;
        return ratio(width * *lens->specs.desqueezeScale, width / (16.0 / 9.0));
    }
    if (!resolution)
        return std::nullopt;
    return ratio(resolution->dimensions.width, resolution->dimensions.height);
}

camera::PhotoCodec CaptureModeBase::currentPhotoCodec() const { return cameraModel_->camera()->photoCodec(); }

std::optional<camera::Resolution> CaptureModeBase::currentVideoResolution() const
{
    return cameraModel_->camera()->videoResolution();
}

std::optional<std::int32_t> CaptureModeBase::currentFrameRate() const
{
    auto rate = cameraModel_->camera()->frameRate();
    // A rate below 1 is reported as 30, so callers do not get a zero to divide by; a camera
    // without a rate still gives none.
    if (rate && *rate < 1)
        return 30;
    return rate;
}

// Fills the gaps in what was stored: an unknown type becomes the wide-angle camera and an
// unspecified position the back, so the request names a concrete device.
DeviceRequest CaptureModeBase::storedDevice() const
{
    const auto stored = sharedSettings().cameraDevice();
    DeviceRequest device;
    device.type = stored.deviceType().value_or(DeviceType::builtInWideAngleCamera);
    device.position = stored.position == DevicePosition::unspecified ? DevicePosition::back : stored.position;
    return device;
}

// On the main thread the block runs before this returns; from elsewhere it is queued and runs
// later. Callers must cope with both orders.
void CaptureModeBase::runOnMain(std::function<void()> block)
{
    if (MainQueue::isMainThread())
        block();
    else
        Queue::main()->async(std::move(block));
}

void CaptureModeBase::answerOnMain(ModeCompletion completion, std::optional<ConfigurationError> error)
{
    if (!completion)
        return;
    if (MainQueue::isMainThread())
        completion(std::move(error));
    else
        Queue::main()->async([completion, error] { completion(error); });
}

void CaptureModeBase::changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion)
{
    const auto current = cameraModel_->camera()->currentVideoFormatDescription().value_or(
        camera::VideoFormatDescription(camera::Resolution(1920, 1080), 30, std::nullopt, std::nullopt));
    // The callback holds the settings, not the mode, so the device is remembered and the caller
    // answered even if the mode is released meanwhile.
    cameraModel_->applyCaptureDevice(
        type, position, current, VideoStabilizationMode::off, std::nullopt, std::nullopt,
        [settings = settings_, type, position, completion](std::optional<ConfigurationError> error) {
            // A device that could not be reached is not remembered.
            if (!error)
                settings->shared().setCameraDevice(CameraDevice(type, position));
            answerOnMain(completion, error);
        });
}

void CaptureModeBase::storeShotTimerState(const TimedShotState &state)
{
    sharedSettings().setShotTimerState(state);
    if (auto d = delegate())
        d->updateTimerButton(state);
}

void CaptureModeBase::stopCapture(std::function<void()> completion)
{
    setCapturingState(CapturingState::idle);
    if (completion)
        completion();
}

// A long press counts as a press when it begins; its release does nothing, so one hold does not
// trigger twice.
void CaptureModeBase::shutterLongPressed(bool began)
{
    if (began)
        shutterPressed();
}

// The shutter acts on touch down here, which is why the touch-up and cancel handlers below only
// animate.
void CaptureModeBase::captureButtonTouchDown()
{
    shutterPressed();
    if (auto d = delegate())
        d->animateCaptureButtonDown();
}

void CaptureModeBase::captureButtonTouchCancelled()
{
    if (auto d = delegate())
        d->animateCaptureButtonCancel();
}

void CaptureModeBase::captureButtonTouchUp(int)
{
    if (auto d = delegate())
        d->animateCaptureButtonUp();
}

void CaptureModeBase::capture(std::function<void(bool)> completion)
{
    shutterPressed();
    if (completion)
        completion(false);
}

// A permission the user has not been asked for yet does not count as denied. When one of the two
// is denied and the other is still open, the open one is requested here, and the call still
// answers true without waiting for the user.
bool CaptureModeBase::permissionsDenied() const
{
    using Status = platform::photos::AuthorizationStatus;
    const bool cameraDenied = !camera::Camera::isCaptureAuthorized() && !camera::Camera::needsCaptureAuthorization();
    const auto library = platform::photos::Library::shared();
    const auto libraryStatus = library ? library->authorizationStatus() : Status::denied;
    const bool libraryDenied = libraryStatus == Status::denied || libraryStatus == Status::restricted;
    if (!cameraDenied && !libraryDenied)
        return false;
    if (camera::Camera::needsCaptureAuthorization())
        cameraModel()->camera()->authorizeCapture([](bool) {});
    if (library && libraryStatus == Status::notDetermined)
        library->requestAuthorization([](Status) {});
    return true;
}

}  // namespace app
