/*
 * Drives one capture camera for the app: requests to configure the session, switch the sensor or
 * change a single setting go in, and the framework's reports go out to a weakly held delegate.
 * Configurations and sensor switches pass through enterConfiguration, where one runs, at most one
 * waits, and a later arrival replaces the waiting one. A run ends in leaveLoading, which starts
 * the waiting request or clears the loading flag. loadingMutex_ guards that state and is released
 * before any callback is called. Single-setting calls such as applyResolution skip this gate.
 * Create the model through make(), because queued work finds it again through weak_from_this().
 */
#include <App/CameraModel/CameraModel.h>

#include <App/Logging/OSLogging.h>
#include <App/Settings/SettingsProviders.h>

#include <Camera/CameraQueues.h>
#include <Camera/Discovery.h>
#include <Camera/FormatSelection.h>
#include <Platform/Device/DeviceState.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <mutex>

namespace app {

using camera::CameraSettingsError;
using platform::capture::VideoCodecType;
using platform::dispatch::Queue;

// There is no default case, so a compiler that checks enum switches can point at an enumerator
// without a name. A value outside the enumeration gives an empty string.
std::string_view text(CameraModelError error)
{
    switch (error) {
    case CameraModelError::failedToFindCompatibleResolution:
        return "failedToFindCompatibleResolution";
    case CameraModelError::failedToFindCompatibleFrameRate:
        return "failedToFindCompatibleFrameRate";
    case CameraModelError::failedToFindTheDevice:
        return "failedToFindTheDevice";
    case CameraModelError::busy:
        return "busy";
    }
    return "";
}

std::string description(const ConfigurationError &error)
{
    if (const auto *own = std::get_if<CameraModelError>(&error))
        return std::string(text(*own));
    // std::get relies on camera::Error being the only other alternative of the variant; with a
    // third one this line could throw std::bad_variant_access.
    return camera::description(std::get<camera::Error>(error));
}

// Both a missing error and an error that came from the framework answer false; only the model's
// own error with exactly this value answers true.
bool isCameraModelError(const std::optional<ConfigurationError> &error, CameraModelError which)
{
    if (!error)
        return false;
    const auto *own = std::get_if<CameraModelError>(&*error);
    return own && *own == which;
}

namespace {

// Which manual controls the camera in use allows (custom exposure, white-balance and
// lens-position locks).
void reportManualControls(CameraModelDelegate &delegate, camera::Camera &camera)
{
    // The camera's answers are optional. An empty one counts as "not supported", so the delegate
    // is told about all three controls on each report and none keeps the state of the previous
    // camera.
    delegate.updateExposureButtonsManualState(camera.customExposureModeSupported().value_or(false));
    delegate.updateWhiteBalanceButtonManualState(camera.lockingWhiteBalanceSupported().value_or(false));
    delegate.updateFocusButtonManualState(camera.lockingFocusSupported().value_or(false));
}

// Lifts a framework result into the model's error type and keeps "no error" as no error. The index
// below requires camera::Error to stay the first alternative of ConfigurationError.
std::optional<ConfigurationError> wrap(std::optional<camera::Error> error)
{
    if (!error)
        return std::nullopt;
    // Built in place: a temporary ConfigurationError moved into the optional is one
    // more variant move, through which GCC 12 sees the error's members as maybe unset.
    return std::optional<ConfigurationError>(std::in_place, std::in_place_index<0>, std::move(*error));
}

// Looks through two nested variants for a settings error. The result is null for success, for the
// model's own errors and for other framework errors. The pointer refers into the argument, so it
// must not outlive it.
const CameraSettingsError *settingsError(const std::optional<ConfigurationError> &error)
{
    if (!error)
        return nullptr;
    const auto *cameraError = std::get_if<camera::Error>(&*error);
    return cameraError ? std::get_if<CameraSettingsError>(cameraError) : nullptr;
}

platform::capture::VideoOrientation captureOrientation(int deviceOrientation)
{
    // Portrait, upside down, landscape left, landscape right keep their numbers;
    // face up, face down and unknown record as portrait.
    if (deviceOrientation >= 1 && deviceOrientation <= 4)
        return static_cast<platform::capture::VideoOrientation>(deviceOrientation);
    return platform::capture::VideoOrientation::portrait;
}

std::optional<ColorSpace> appColorSpace(platform::capture::ColorSpace space)
{
    // Switching on the number instead of the enumerators gives a colour space the app does not
    // know a defined result: nullopt, which callers treat as "nothing to show or save".
    switch (static_cast<int>(space)) {
    case 0:
        return ColorSpace::standard;
    case 1:
        return ColorSpace::wide;
    case 2:
        return ColorSpace::hdr;
    case 3:
        return ColorSpace::appleLog;
    default:
        return std::nullopt;
    }
}

// The reverse of appColorSpace for the four spaces the app offers: wide becomes P3_D65 and hdr
// becomes HLG_BT2020. Keep the two mappings in step, or applyColorSpace will not recognise a space
// that is already active.
platform::capture::ColorSpace deviceColorSpace(ColorSpace space)
{
    switch (space) {
    case ColorSpace::standard:
        return platform::capture::ColorSpace::sRGB;
    case ColorSpace::wide:
        return platform::capture::ColorSpace::P3_D65;
    case ColorSpace::hdr:
        return platform::capture::ColorSpace::HLG_BT2020;
    case ColorSpace::appleLog:
        return platform::capture::ColorSpace::appleLog;
    }
    return platform::capture::ColorSpace::sRGB;
}

// The fixed fallbacks of a device change: [30 fps], then [1920x1080].
std::vector<camera::VideoFormatFallback> deviceChangeFallbacks()
{
    using M = camera::VideoFormatDescription::Modification;
    // Each inner list is one fallback, so these are two separate attempts with one change each.
    // They are not one attempt with both changes, unlike the last fallback in
    // ensureChromaSubsampling.
    return {{M::frameRate(30)}, {M::resolution(camera::Resolution(1920, 1080))}};
}

// Groups the four refusals that reportDeviceChange only logs. A kind left out of this list would
// be recorded there as a failed sensor change.
bool isStabilizationError(CameraSettingsError::Kind kind)
{
    using K = CameraSettingsError::Kind;
    return kind == K::videoStabilizationNotSupportedWithActiveFormat ||
           kind == K::videoStabilizationNotSupportedWithFormat ||
           kind == K::videoStabilizationNotSupportedWithConnection ||
           kind == K::videoStabilizationNotSupportedWithiPhone8Plus;
}

}  // namespace

// A configuration that arrived while another was running. The two parts are kept apart so that an
// overtaken request can have its continuation answered with busy without its start ever running.
struct CameraModel::Pending {
    std::function<void()> start;
    ConfigurationContinuation then;
};

namespace {
// Camera models alive: the screen never dims while there is one.
std::mutex idleTimerMutex;
// Counted and not kept as a flag, because a new model may be made before the old one is gone: 1,
// 2, then back to 1 leaves the idle timer disabled throughout.
int liveCameraModels = 0;
}  // namespace

CameraModel::CameraModel() : camera_(camera::Camera::make())
{
    // The lock also covers the device call. Otherwise one model's construction and another's
    // destruction could change the count in one order and set the timer in the other.
    std::lock_guard lock(idleTimerMutex);
    if (liveCameraModels++ == 0)
        platform::device::current()->setIdleTimerDisabled(true);
}

CameraModel::~CameraModel()
{
    std::lock_guard lock(idleTimerMutex);
    // Only the last model to go gives the idle timer back; with two alive the count drops to 1 and
    // nothing is switched.
    if (--liveCameraModels == 0)
        platform::device::current()->setIdleTimerDisabled(false);
}

// Finishes what the constructor cannot do: registering the model as a delegate needs a shared_ptr
// to it, which exists only after construction. An empty makeOperations selects the real session
// operations; a given one receives the same camera the model uses.
std::shared_ptr<CameraModel> CameraModel::make(
    std::function<std::shared_ptr<CameraSessionOperations>(const std::shared_ptr<camera::Camera> &)> makeOperations)
{
    std::shared_ptr<CameraModel> model(new CameraModel());
    // The operations are set before the delegates are registered, so a report from the camera
    // never meets a model without them.
    model->operations_ =
        makeOperations ? makeOperations(model->camera_) : makeCameraSessionOperations(model->camera_);
    model->camera_->setCameraDelegate(model);
    model->camera_->setQcameraVideoDelegate(model);
    model->camera_->setQcameraDeviceDelegate(model);
    model->camera_->setUseMultipleCameraCaptureDevices(false);
    return model;
}

// Queues work on the main thread even when called from it, so f never runs before the caller goes
// on. Calls made one after another keep their order on the main queue, and several methods here
// rely on that. Only a weak reference is held: if the model is gone by then, the work is dropped.
template<typename F>
void CameraModel::onMain(F &&f)
{
    Queue::main()->async(
        [weak = weak_from_this(), f = std::forward<F>(f)]() mutable {
            if (auto self = weak.lock())
                f(*self);
        });
}

bool CameraModel::isLoading() const
{
    std::lock_guard lock(loadingMutex_);
    return loading_;
}

void CameraModel::setDeviceOrientationSource(std::function<int()> source)
{
    // The source is stored under the lock because finishConfiguration copies it out from whichever
    // thread the configuration ended on.
    std::lock_guard lock(loadingMutex_);
    orientationSource_ = std::move(source);
}

void CameraModel::setAspectLayoutRefresh(std::function<void()> refresh)
{
    std::lock_guard lock(loadingMutex_);
    aspectLayoutRefresh_ = std::move(refresh);
}

// MARK: flash, torch, Live Photo, exposure report

void CameraModel::setFlashMode(platform::capture::FlashMode mode)
{
    // Read before the change so that the delegate gets both the new and the previous mode.
    const auto previous = camera_->flashMode();
    if (camera_->deviceHasFlash() && mode != previous)
        camera_->setFlashMode(mode);
    // Reported even when nothing was set, with the mode read back from the camera. Without a
    // flash, or with the same mode, the delegate therefore hears the mode that is really in force.
    if (auto d = delegate())
        d->flashModeChanged(camera_->flashMode(), previous);
}

namespace {
// A Float in its shortest decimal form, always with a fractional part ("-2.0", "0.7").
std::string evText(float value)
{
    std::string text = fmt::format("{}", value);
    // fmt writes a whole number without a point, so -2 becomes "-2.0". Text that already has a
    // point or an exponent is left alone, and the "n" keeps "inf" and "nan" from getting a
    // fraction.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}
}  // namespace

// Builds the text for the delegate. For a bracket from -2 to 2 it reads "With minEV: -2.0 and
// maxEV: 2.0. Error: ..."; without settings, as when bracketing is being turned off, only the
// error part remains.
std::string CameraModel::bracketingErrorDetail(const std::optional<camera::BracketedCaptureConfiguration> &settings,
                                               const std::string &description)
{
    if (!settings)
        return "Error: " + description;
    return "With minEV: " + evText(settings->evBracket.min) + " and maxEV: " + evText(settings->evBracket.max) +
           ". Error: " + description;
}

void CameraModel::reportBracketingError(const std::optional<camera::BracketedCaptureConfiguration> &settings,
                                        camera::BracketingError error)
{
    OSLogging::camera().error("Bracketed capture settings refused: {}", camera::text(error));
    if (auto d = delegate())
        d->captureErrorOccurred(
            CaptureError{CaptureError::Kind::settingBracketedMode, bracketingErrorDetail(settings, camera::text(error))});
}

bool CameraModel::setBracketedExposureSettings(const std::optional<camera::BracketedCaptureConfiguration> &settings)
{
    // The camera returns either the stored settings or a refusal. A refusal is both reported to
    // the delegate and returned as false, so callers need not report it again.
    if (auto stored = camera_->setBracketedExposureSettings(settings); !stored) {
        reportBracketingError(settings, stored.error());
        return false;
    }
    return true;
}

void CameraModel::setTorchMode(platform::capture::TorchMode mode)
{
    using platform::capture::TorchMode;
    auto device = camera_->device();
    // The torch is only driven on a back camera with a flash. A request that fails this check, or
    // that matches the current mode, ends silently: the delegate hears nothing.
    if (!device || device->position() != DevicePosition::back || !camera_->deviceHasFlash() ||
        mode == camera_->torchMode())
        return;
    // Automatic is applied as off, while the callback below keeps the mode that was asked for, so
    // an automatic request does not announce the torch as on.
    const auto applied = mode == TorchMode::automatic ? TorchMode::off : mode;
    camera_->setTorchMode(applied, [weak = weak_from_this(), mode](std::optional<camera::Error> error) {
        // The camera's completion may come on another thread, so the outcome moves to main before
        // the delegate hears of it. An error is logged even if the model has gone in the meantime.
        Queue::main()->async([weak, mode, error] {
            auto self = weak.lock();
            if (error) {
                const auto text = camera::description(*error);
                if (self)
                    if (auto d = self->delegate())
                        d->captureErrorOccurred(CaptureError{CaptureError::Kind::settingFlashMode, text});
                OSLogging::camera().error("Error setting torch mode: {}", text);
                return;
            }
            // Only a successful "on" is announced from here. Other changes reach the delegate when
            // the framework calls torchModeChanged.
            if (self && mode == TorchMode::on)
                if (auto d = self->delegate())
                    d->torchModeChanged(TorchMode::on);
        });
    });
}

void CameraModel::setLivePhotoCapture(platform::media::Time frameTime)
{
    camera_->setLivePhotoCapture(true, [weak = weak_from_this(), frameTime](std::optional<camera::Error> error) {
        if (error)
            OSLogging::camera().error("Error setting live photo capture: {}", camera::description(*error));
        // The frame rate is set from the completion, after the attempt to enable Live Photo has
        // ended, and also when that attempt failed; the error is only logged.
        if (auto self = weak.lock())
            self->camera_->setLivePhotoFrameRate(frameTime);
    });
}

// Sends the current values on request, where the handlers further down forward them as they
// change. Shutter speed, ISO and bias are skipped when the camera has no value; the temperature is
// sent each time.
void CameraModel::reportExposureValues()
{
    auto d = delegate();
    if (!d)
        return;
    // The delegate gets the timescale, which is the denominator of the exposure time: 1/60 s is
    // reported as 60.
    if (auto speed = camera_->shutterSpeed())
        d->shutterSpeedChanged(static_cast<float>(speed->timescale));
    if (auto iso = camera_->iso())
        d->isoChanged(*iso);
    if (auto bias = camera_->exposureBias())
        d->exposureBiasChanged(*bias);
    d->temperatureChanged(camera_->temperature());
}

// MARK: loading

void CameraModel::beginLoading()
{
    {
        // The scope releases the mutex before the delegate is called, so a delegate that asks
        // isLoading() in response does not deadlock. Calling this while already loading changes
        // nothing and sends no second start report.
        std::lock_guard lock(loadingMutex_);
        if (loading_)
            return;
        loading_ = true;
    }
    if (auto d = delegate())
        d->cameraLoadingStarted();
}

// Ends a loading state opened by beginLoading. It takes the same exit as a finished configuration,
// so a request that queued up meanwhile starts now.
void CameraModel::endLoading() { leaveLoading(); }

// The single way out of the loading state. Calling it when nothing is loading does nothing.
// Otherwise it hands the state to the waiting request or clears it, and reports the end only when
// it is cleared: for two requests in a row the delegate sees one start and one finish.
void CameraModel::leaveLoading()
{
    std::unique_ptr<Pending> next;
    {
        std::lock_guard lock(loadingMutex_);
        if (!loading_)
            return;
        // loading_ stays true when a request is waiting. A third request that arrives between this
        // block and next->start() therefore queues up and cannot run beside it.
        if (pending_)
            next = std::move(pending_);
        else
            loading_ = false;
    }
    // Run outside the lock, because start can fail at once and the paths behind it take
    // loadingMutex_ again.
    if (next) {
        // The camera stays loading for the request that waited.
        next->start();
        return;
    }
    if (auto d = delegate())
        d->cameraLoadingFinished();
}

// The gate for configurations and sensor switches. A free gate runs start on the caller's thread
// before returning; a busy one stores it. Example: A runs, B waits, C arrives. B's continuation
// gets busy, C takes its place, and C starts when A leaves. Whatever start does must end in
// leaveLoading, or later requests wait for good.
void CameraModel::enterConfiguration(std::function<void()> start, ConfigurationContinuation then)
{
    std::unique_ptr<Pending> overtaken;
    bool queued = false;
    {
        std::lock_guard lock(loadingMutex_);
        if (loading_) {
            // The previous waiter is only moved out here and is answered after the lock is
            // released. pending_ holds one request, so only the newest wish survives.
            overtaken = std::move(pending_);
            pending_ = std::make_unique<Pending>(Pending{std::move(start), std::move(then)});
            queued = true;
        } else {
            loading_ = true;
        }
    }
    if (overtaken) {
        OSLogging::camera().notice("A waiting camera configuration was overtaken by a later one");
        onMain([then = std::move(overtaken->then)](CameraModel &) {
            if (then)
                then(ConfigurationError(CameraModelError::busy));
        });
    }
    if (queued)
        return;
    // Queued before start() runs, so even a configuration that fails immediately reports its start
    // on main before its end.
    onMain([](CameraModel &self) {
        if (auto d = self.delegate())
            d->cameraLoadingStarted();
    });
    start();
}

// MARK: configurations

void CameraModel::applyPhotoModeDevice(DeviceRequest device, camera::PhotoCodec codec, ConfigurationContinuation then)
{
    runPhotoCodecFlavour(std::move(device), std::move(codec), std::move(then));
}

void CameraModel::applyTimelapseModeDevice(DeviceRequest device, camera::PhotoCodec codec,
                                           ConfigurationContinuation then)
{
    runPhotoCodecFlavour(std::move(device), std::move(codec), std::move(then));
}

void CameraModel::configureForPhotoMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then)
{
    runVideoFormatFlavour(std::move(device), std::move(format), std::move(then));
}

void CameraModel::configureForSlowShutterMode(DeviceRequest device, VideoFormatRequest format,
                                              ConfigurationContinuation then)
{
    runVideoFormatFlavour(std::move(device), std::move(format), std::move(then));
}

void CameraModel::configureForVideoMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then)
{
    runVideoFormatFlavour(std::move(device), std::move(format), std::move(then));
}

void CameraModel::configureForTimelapseMode(DeviceRequest device, VideoFormatRequest format,
                                            ConfigurationContinuation then)
{
    runVideoFormatFlavour(std::move(device), std::move(format), std::move(then));
}

// Chooses one of three routes when its turn comes: re-apply to the running session on the same
// device, change the device of the running session, or ask for permission and start a stopped one.
// The choice is made inside start, so it sees the state the previous configuration left behind.
void CameraModel::runPhotoCodecFlavour(DeviceRequest device, camera::PhotoCodec codec, ConfigurationContinuation then)
{
    auto weak = weak_from_this();
    // The closure may sit in the model's own pending_, so it holds the model weakly; a strong
    // reference there would keep the model alive through itself.
    auto start = [weak, device, codec, then]() {
        auto self = weak.lock();
        if (!self)
            return;
        auto &cam = *self->camera_;
        // Checked against the camera before the session is touched: a mode it does not support
        // becomes off, so the request goes ahead without stabilisation.
        const auto stabilization = cam.isVideoStabilizationModeSupported(device.stabilization)
                                       ? device.stabilization
                                       : VideoStabilizationMode::off;
        auto finish = [weak, then](std::optional<camera::Error> error) {
            if (auto self = weak.lock())
                self->finishConfiguration(wrap(std::move(error)), then);
        };
        if (cam.status() == camera::Camera::Status::running) {
            auto active = cam.device();
            // Position and type must both match. The same type at the other position, or another
            // lens on the same side, counts as a device change.
            if (active && active->position() == device.position && active->deviceType() == device.type) {
                self->operations_->set(codec, stabilization, device.additionalSessionConfiguration, finish);
                return;
            }
            // Checked before the change is attempted, so a phone without this camera keeps its
            // running session as it was and the caller gets failedToFindTheDevice.
            if (!self->operations_->captureDeviceExists(device.type, device.position)) {
                self->finishConfiguration(ConfigurationError(CameraModelError::failedToFindTheDevice), then);
                return;
            }
            auto changing = device;
            changing.stabilization = stabilization;
            self->changeDeviceRetryingInJPEG(changing, codec, [weak, then](std::optional<camera::Error> error) {
                auto self = weak.lock();
                if (!self)
                    return;
                auto wrapped = wrap(std::move(error));
                // Queued before finishConfiguration queues its own main-thread work, so the device
                // report reaches the delegate before loading ends and the continuation runs.
                self->onMain([wrapped](CameraModel &model) { model.reportDeviceChange(wrapped); });
                self->finishConfiguration(wrapped, then);
            });
            return;
        }
        cam.authorizeCapture([weak, device, codec, stabilization, finish, then](bool granted) {
            auto self = weak.lock();
            if (!self)
                return;
            // A denied permission ends the configuration with an authorization error through the
            // usual exit, which also releases the gate for the next request.
            if (!granted) {
                self->finishConfiguration(ConfigurationError(camera::Error(camera::CameraError::authorization())),
                                          then);
                return;
            }
            self->operations_->start(device.type, device.position, codec, stabilization,
                                     device.additionalSessionConfiguration, finish);
        });
    };
    enterConfiguration(std::move(start), then);
}

// Takes the same three routes as runPhotoCodecFlavour, but with a full video shape, and its
// results pass through groupDone so that a refused movie codec can be replaced before the
// configuration finishes.
void CameraModel::runVideoFormatFlavour(DeviceRequest device, VideoFormatRequest format,
                                        ConfigurationContinuation then)
{
    auto weak = weak_from_this();
    auto start = [weak, device, format, then]() {
        auto self = weak.lock();
        if (!self)
            return;
        auto &cam = *self->camera_;
        const auto stabilization = cam.isVideoStabilizationModeSupported(device.stabilization)
                                       ? device.stabilization
                                       : VideoStabilizationMode::off;
        CameraSessionOperations::VideoShape shape{format.format,       format.fallbacks,  stabilization,
                                                  format.audioConfiguration, format.photoCodec, format.videoCodec};
        // The group's end: on a global queue, the codec retry, then finishing.
        auto groupDone = [weak, wanted = format.videoCodec, then](std::optional<ConfigurationError> error) {
            Queue::global()->async([weak, error, wanted, then] {
                if (auto self = weak.lock()) {
                    std::optional<camera::Error> cameraError;
                    if (error) {
                        // Only framework errors go on to the codec retry. An error of the model's
                        // own, such as a missing device, finishes directly, since another codec
                        // would not help.
                        if (const auto *e = std::get_if<camera::Error>(&*error))
                            cameraError = *e;
                        else
                            return self->finishConfiguration(error, then);
                    }
                    self->retryCodecThenFinish(cameraError, wanted, then);
                }
            });
        };
        auto fromCamera = [groupDone](std::optional<camera::Error> error) { groupDone(wrap(std::move(error))); };
        if (cam.status() == camera::Camera::Status::running) {
            auto active = cam.device();
            if (active && active->position() == device.position && active->deviceType() == device.type) {
                // Re-applying to the current device keeps the fallbacks the caller asked for, as a
                // fresh start does; only the device change below swaps them for the fixed list.
                self->operations_->set(shape, device.additionalSessionConfiguration, fromCamera);
                return;
            }
            if (!self->operations_->captureDeviceExists(device.type, device.position)) {
                groupDone(ConfigurationError(CameraModelError::failedToFindTheDevice));
                return;
            }
            // The caller's fallbacks are replaced for a device change: the new sensor is tried
            // with the wanted format, then with the 30 fps fallback, then with the 1920x1080 one.
            shape.fallbacks = deviceChangeFallbacks();
            self->operations_->changeCaptureDevice(
                device.type, device.position, shape, [weak, groupDone](std::optional<camera::Error> error) {
                    auto wrapped = wrap(std::move(error));
                    if (auto self = weak.lock())
                        self->onMain([wrapped](CameraModel &model) { model.reportDeviceChange(wrapped); });
                    groupDone(wrapped);
                });
            return;
        }
        cam.authorizeCapture([weak, device, shape, groupDone, fromCamera](bool granted) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!granted) {
                groupDone(ConfigurationError(camera::Error(camera::CameraError::authorization())));
                return;
            }
            if (!self->operations_->captureDeviceExists(device.type, device.position)) {
                groupDone(ConfigurationError(CameraModelError::failedToFindTheDevice));
                return;
            }
            self->operations_->start(device.type, device.position, shape, device.additionalSessionConfiguration,
                                     fromCamera);
        });
    };
    enterConfiguration(std::move(start), then);
}

// Turns a refused movie codec into a second try with the other one. Success and other errors pass
// straight to finishConfiguration. The session operations leave the reached format applied when
// only the codec is refused, so setting a codec is all that remains to do.
void CameraModel::retryCodecThenFinish(std::optional<camera::Error> error, std::optional<VideoCodecType> wanted,
                                       ConfigurationContinuation then)
{
    const auto *refused = error ? std::get_if<CameraSettingsError>(&*error) : nullptr;
    if (!refused || refused->kind() != CameraSettingsError::Kind::unsupportedVideoCodec) {
        finishConfiguration(wrap(std::move(error)), then);
        return;
    }
    // The refused codec is taken from the error, else from the request, else assumed to be HEVC. A
    // refused HEVC is then replaced by H.264, and anything else by HEVC.
    const auto codec = refused->videoCodec().value_or(wanted.value_or(VideoCodecType::hevc()));
    const auto other = codec == VideoCodecType::hevc() ? VideoCodecType::h264() : VideoCodecType::hevc();
    std::optional<CameraSettingsError> retry;
    // The completion writes into a local variable that is read on the next line, so this depends
    // on setVideoCodec calling it before returning. If the completion came later, a refusal would
    // be taken for success.
    camera_->setVideoCodec(other, [&retry](std::optional<CameraSettingsError> e) { retry = std::move(e); });
    if (retry) {
        OSLogging::camera().error("Video codec {} refused, and {} too: {}", camera::description(codec),
                                  camera::description(other), retry->description());
        // When both codecs fail, the caller gets the error of the second attempt; the first
        // refusal appears only in the log.
        finishConfiguration(ConfigurationError(camera::Error(*retry)), then);
        return;
    }
    OSLogging::camera().notice("Video codec {} refused, recording with {}", camera::description(codec),
                               camera::description(other));
    // Queued ahead of finishConfiguration's work, so the delegate knows the codec really in use
    // before the caller's continuation runs.
    onMain([other](CameraModel &self) {
        if (auto d = self.delegate())
            d->videoCodecChanged(other);
    });
    // A codec that was replaced counts as a success for the caller, and the videoCodecChanged
    // report is the only sign of the swap.
    finishConfiguration(std::nullopt, then);
}

// Common end of the photo and video configurations, callable from any thread. The outcome is
// delivered on main, where loading is left first, so the continuation already finds the gate free
// or the next request started.
void CameraModel::finishConfiguration(std::optional<ConfigurationError> error, ConfigurationContinuation then)
{
    if (error) {
        onMain([error, then](CameraModel &self) {
            self.leaveLoading();
            if (then)
                then(error);
        });
        return;
    }
    std::function<int()> source;
    {
        // The source is copied under the lock and called after it, so it may itself call into the
        // model.
        std::lock_guard lock(loadingMutex_);
        source = orientationSource_;
    }
    // Set only after success, once the session has its final shape. Without a source the value 1,
    // portrait, is used.
    camera_->setVideoOrientation(captureOrientation(source ? source() : 1));
    onMain([then](CameraModel &self) {
        self.leaveLoading();
        auto &cam = *self.camera_;
        // The delegate gets a full set of values read from the camera at this moment, not those
        // requested, because stabilisation or the device may differ from the request.
        if (auto d = self.delegate()) {
            if (auto device = cam.device())
                d->captureDeviceChanged(device->deviceType(), device->position());
            d->videoStabilizationChanged(cam.videoStabilization());
            d->temperatureChanged(cam.temperature());
            d->updateExposureButtonsManualState(cam.customExposureModeSupported().value_or(false));
            d->updateWhiteBalanceButtonManualState(cam.lockingWhiteBalanceSupported().value_or(false));
            d->updateFocusButtonManualState(cam.lockingFocusSupported().value_or(false));
        }
        if (then)
            then(std::nullopt);
    });
}

// MARK: device change

void CameraModel::changeDeviceRetryingInJPEG(const DeviceRequest &device, const camera::PhotoCodec &codec,
                                             camera::Completion done)
{
    // Shared because the completion is copied each time it is passed on: a flag stored by value
    // would be separate in each copy, and the limit of one retry could not be kept.
    auto retryOnce = std::make_shared<bool>(true);
    // The completion has to pass itself to the second attempt, so it is reached through a pointer
    // that it also captures. That makes a reference cycle, which the final call must break.
    auto changed = std::make_shared<camera::Completion>();
    *changed = [weak = weak_from_this(), device, retryOnce, changed, done](std::optional<camera::Error> error) {
        auto self = weak.lock();
        const auto *refused = error ? std::get_if<CameraSettingsError>(&*error) : nullptr;
        // Only a refused photo codec leads to the JPEG attempt, and only once. If JPEG is refused
        // too, the flag is already false and the error goes to done.
        if (self && refused && refused->kind() == CameraSettingsError::Kind::photoCodecNotSupported && *retryOnce) {
            *retryOnce = false;
            self->operations_->changeCaptureDevice(device.type, device.position, camera::PhotoCodec::jpeg(),
                                                   device.stabilization, {}, *changed);
            return;
        }
        *changed = nullptr;  // breaks the cycle through the captured pointer
        // done is called even if the model has gone, since it does not depend on self; callers
        // check for themselves.
        done(std::move(error));
    };
    operations_->changeCaptureDevice(device.type, device.position, codec, device.stabilization,
                                     device.additionalSessionConfiguration, *changed);
}


// Must run on the main thread, where its callers queue it. Stabilisation and codec refusals are
// only logged; another settings error is also recorded as a failed sensor change. Errors that are
// not settings errors are not handled here and reach the caller through the continuation.
void CameraModel::reportDeviceChange(const std::optional<ConfigurationError> &error)
{
    const auto &log = OSLogging::camera();
    auto d = delegate();
    if (const auto *e = settingsError(error)) {
        if (isStabilizationError(e->kind())) {
            log.error("Video stabilization not supported in current connection, format, or device: {}",
                      e->description());
        } else if (e->kind() == CameraSettingsError::Kind::unsupportedVideoCodec) {
            log.error("Video codec not supported: {}", e->description());
        } else {
            if (d)
                recordCaptureError(CaptureError{CaptureError::Kind::settingCameraSensor, {}});
            log.error("Error setting camera device: {}", e->description());
        }
    }
    // Done after failures too: the camera in use, old or new, decides which manual controls are
    // available.
    if (d)
        reportManualControls(*d, *camera_);
}

void CameraModel::applyCaptureDevice(DeviceType type, DevicePosition position, camera::VideoFormatDescription format,
                                     VideoStabilizationMode stabilization,
                                     std::optional<camera::AudioConfiguration> audioConfiguration,
                                     std::optional<camera::PhotoCodec> photoCodec,
                                     ConfigurationContinuation completion)
{
    switchSensor(type, position, stabilization, std::move(completion),
                 [format = std::move(format), audioConfiguration = std::move(audioConfiguration),
                  photoCodec = std::move(photoCodec)](CameraModel &self, const DeviceRequest &device,
                                                      camera::Completion changed) {
                     // The codec field stays empty because a plain sensor switch does not choose a
                     // movie codec. The stabilisation comes from device, where switchSensor has
                     // already checked it, and not from the original argument.
                     CameraSessionOperations::VideoShape shape{
                         format, deviceChangeFallbacks(), device.stabilization, audioConfiguration, photoCodec,
                         std::nullopt};
                     self.operations_->changeCaptureDevice(device.type, device.position, shape, std::move(changed));
                 });
}

void CameraModel::applyPhotoCodecCaptureDevice(DeviceType type, DevicePosition position, camera::PhotoCodec codec,
                                               VideoStabilizationMode stabilization,
                                               ConfigurationContinuation completion)
{
    switchSensor(type, position, stabilization, std::move(completion),
                 [codec = std::move(codec)](CameraModel &self, const DeviceRequest &device,
                                            camera::Completion changed) {
                     self.changeDeviceRetryingInJPEG(device, codec, std::move(changed));
                 });
}

// The shared frame of both sensor switches: it passes the gate, checks the device and
// stabilisation, and leaves the actual change to the function handed in. That function must call
// its completion once, because loading ends only there.
void CameraModel::switchSensor(DeviceType type, DevicePosition position, VideoStabilizationMode stabilization,
                               ConfigurationContinuation completion, SensorChange change)
{
    auto weak = weak_from_this();
    auto start = [weak, type, position, stabilization, completion, change = std::move(change)]() {
        auto self = weak.lock();
        if (!self)
            return;
        // On the main thread: the device report (once the camera was asked), the
        // end of loading, then the completion.
        auto done = [weak, completion](std::optional<ConfigurationError> error, bool changed) {
            if (auto self = weak.lock())
                self->onMain([error, completion, changed](CameraModel &model) {
                    if (changed)
                        model.reportDeviceChange(error);
                    model.leaveLoading();
                    if (completion)
                        completion(error);
                });
        };
        if (!self->operations_->captureDeviceExists(type, position)) {
            // The false says that the camera was never asked, so no device report is sent; the
            // caller still gets the error and loading still ends.
            done(ConfigurationError(CameraModelError::failedToFindTheDevice), false);
            return;
        }
        const auto applied = self->camera_->isVideoStabilizationModeSupported(stabilization)
                                 ? stabilization
                                 : VideoStabilizationMode::off;
        change(*self, DeviceRequest{type, position, applied, {}},
               [done](std::optional<camera::Error> error) { done(wrap(std::move(error)), true); });
    };
    enterConfiguration(std::move(start), completion);
}

// MARK: video formats

void CameraModel::setCustomVideoOutputDimensions(std::optional<platform::capture::Size> size)
{
    camera_->setCustomVideoOutputDimensions(size);
    onMain([](CameraModel &self) {
        std::function<void()> refresh;
        {
            std::lock_guard lock(self.loadingMutex_);
            // Copied out so that the refresh runs without the lock; a refresh that called
            // setAspectLayoutRefresh would otherwise block on the same mutex.
            refresh = self.aspectLayoutRefresh_;
        }
        // The refresh is skipped when there is no delegate.
        if (refresh && self.delegate())
            refresh();
    });
}

// Tries each rate of the PAL or non-PAL list with the rest of the current format unchanged. The
// answer therefore depends on the resolution and colour space in use and must be asked for again
// after they change. Without a current format the list is empty.
std::vector<VideoFrameRate> CameraModel::supportedFrameRates(bool pal) const
{
    std::vector<VideoFrameRate> rates;
    const auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return rates;
    for (const auto &candidate : VideoFrameRate::supportedRates(pal)) {
        auto wanted = *current;
        wanted.frameRate = candidate.fps;
        if (camera_->isVideoDescriptionSupported(wanted))
            rates.push_back(candidate);
    }
    return rates;
}

// Works out the format needed for a colour space with a given codec. The flag in the pair says
// whether the chroma subsampling had to change too, in which case setting the colour space alone
// is not enough.
std::optional<std::pair<camera::VideoFormatDescription, bool>>
CameraModel::videoFormatDescription(ColorSpace colorSpace, const VideoCodecType &codec,
                                    const camera::VideoFormatDescription &from) const
{
    using M = camera::VideoFormatDescription::Modification;
    std::vector<M> modifications{M::colorSpace(deviceColorSpace(colorSpace))};
    bool chromaChanged = false;
    // Only HEVC ties chroma to colour here. With Apple Log it needs 4:2:2, so a 4:2:0 format is
    // changed; with other spaces a 4:2:2 or unknown subsampling becomes 4:2:0. Going from Apple
    // Log to hdr thus gives {hdr, 4:2:0} and true, while standard to hdr at 4:2:0 gives false.
    if (codec == VideoCodecType::hevc()) {
        if (colorSpace == ColorSpace::appleLog) {
            if (from.chromaSubsampling != camera::ChromaSubsamplingType::s422) {
                modifications.push_back(M::chromaSubsampling(camera::ChromaSubsamplingType::s422));
                chromaChanged = true;
            }
        } else if (!from.chromaSubsampling || *from.chromaSubsampling == camera::ChromaSubsamplingType::s422) {
            modifications.push_back(M::chromaSubsampling(camera::ChromaSubsamplingType::s420));
            chromaChanged = true;
        }
    }
    return std::pair{from.applyingModifications(modifications), chromaChanged};
}

std::vector<ColorSpace> CameraModel::supportedColorSpaces() const
{
    std::vector<ColorSpace> spaces;
    const auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return spaces;
    const auto codec = camera_->videoCodec();
    for (auto space : {ColorSpace::standard, ColorSpace::hdr, ColorSpace::wide, ColorSpace::appleLog}) {
        // Tested with the same adjusted format that applyColorSpace would ask for. Apple Log can
        // therefore be listed under HEVC while the current format is still 4:2:0.
        auto described = videoFormatDescription(space, codec, *current);
        if (described && camera_->isVideoDescriptionSupported(described->first))
            spaces.push_back(space);
    }
    return spaces;
}

std::optional<ColorSpace> CameraModel::activeColorSpace() const
{
    auto device = camera_->device();
    if (!device)
        return std::nullopt;
    return appColorSpace(device->activeColorSpace());
}

void CameraModel::saveVideoFormat(KeyValueVideoSettingsProvider &settings) const
{
    const auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return;
    OSLogging::camera().notice("Saving video format: {}", current->description());
    settings.setResolution(current->resolution);
    // A rate below 1 is stored as 30, the same replacement frameRateChanged makes for the
    // delegate.
    settings.setFrameRate(VideoFrameRate(current->frameRate < 1 ? 30 : current->frameRate));
    // A missing colour space, or one the app does not know, leaves the saved setting as it was.
    if (current->colorSpace)
        if (auto space = appColorSpace(*current->colorSpace))
            settings.setColorSpace(*space);
}

void CameraModel::applyResolution(camera::Resolution resolution, std::function<void(bool)> done)
{
    // The camera's resolution is optional; an empty one never equals the wanted value, so the
    // change is then attempted.
    if (camera_->videoResolution() == resolution)
        return done(true);
    auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return done(false);
    auto wanted = *current;
    wanted.resolution = resolution;
    using M = camera::VideoFormatDescription::Modification;
    // If the new resolution is not available at the current rate, 30 fps is tried as well. done
    // hears only whether a format was reached, not which one; the rate itself arrives through the
    // frame rate report.
    camera_->updateDeviceFormat(wanted, {{M::frameRate(30)}},
                                [done](std::optional<camera::VideoFormatDescription> reached) {
                                    done(reached.has_value());
                                });
}

// Prefers to change only the rate and switches the device format just when it must. The cheap way
// is tried when the format that fits the new rate is already active, or when there is no format to
// compare; if it fails, the full change follows.
void CameraModel::applyFrameRate(std::int32_t frameRate, std::function<void(bool)> done)
{
    if (camera_->frameRate() == frameRate)
        return done(true);
    auto current = camera_->currentVideoFormatDescription();
    auto device = camera_->device();
    camera::FormatPtr matching;
    std::optional<camera::VideoFormatDescription> wanted;
    if (current) {
        wanted = *current;
        wanted->frameRate = frameRate;
        if (device)
            matching = camera::getFormat(*device, *wanted);
    }
    const auto active = device ? device->activeFormat() : nullptr;
    // Pointer comparison: the selected format has to be the very one now active. If another format
    // fits, as when the current one stops at 60 and 120 is wanted, the rate is not set directly.
    if (!wanted || (matching && matching == active) || (!matching && !active)) {
        if (camera_->setFrameRate(frameRate))
            return done(true);
    }
    if (!wanted)
        return done(false);
    // No fallbacks are given: the caller asked for this rate, so another one would not count as
    // success.
    camera_->updateDeviceFormat(*wanted, {}, [done](std::optional<camera::VideoFormatDescription> reached) {
        done(reached.has_value());
    });
}

void CameraModel::applyColorSpace(ColorSpace colorSpace, std::function<void(bool)> done)
{
    if (activeColorSpace() == colorSpace)
        return done(true);
    auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return done(false);
    auto described = videoFormatDescription(colorSpace, camera_->videoCodec(), *current);
    if (!described)
        return done(false);
    // Setting the colour space directly keeps the active format, which is enough only while the
    // chroma stays the same. If the camera refuses, the full format change below is tried.
    if (!described->second && camera_->setColorSpace(deviceColorSpace(colorSpace)))
        return done(true);
    camera_->updateDeviceFormat(described->first, {}, [done](std::optional<camera::VideoFormatDescription> reached) {
        done(reached.has_value());
    });
}

void CameraModel::ensureChromaSubsampling(camera::ChromaSubsamplingType chroma, std::function<void(bool)> done)
{
    auto device = camera_->device();
    auto active = device ? device->activeFormat() : nullptr;
    // Compares with the active device format, not with the description, so an already matching
    // format ends here without reshaping the session.
    if (active && camera::chromaSubsamplingType(*active) == chroma)
        return done(true);
    auto current = camera_->currentVideoFormatDescription();
    if (!current)
        return done(false);
    using M = camera::VideoFormatDescription::Modification;
    auto wanted = *current;
    wanted.chromaSubsampling = chroma;
    // The fallbacks give way step by step: 30 fps, then 1920x1080, then both with the colour space
    // left open. The wanted chroma is in none of these lists, so it is not given up by a fallback.
    camera_->updateDeviceFormat(wanted,
                                {{M::frameRate(30)},
                                 {M::resolution(camera::Resolution(1920, 1080))},
                                 {M::frameRate(30), M::resolution(camera::Resolution(1920, 1080)),
                                  M::colorSpace(std::nullopt)}},
                                [done](std::optional<camera::VideoFormatDescription> reached) {
                                    done(reached.has_value());
                                });
}

// Brings the chroma into line before setting the codec. done takes no result and runs whether or
// not either step worked; an unreachable chroma leaves the codec unchanged.
void CameraModel::applyVideoCodec(const VideoCodecType &codec, camera::ChromaSubsamplingType chroma,
                                  std::function<void()> done)
{
    auto setCodec = [weak = weak_from_this(), codec, done] {
        if (auto self = weak.lock())
            self->camera_->setVideoCodec(codec, [](std::optional<CameraSettingsError>) {});
        if (done)
            done();
    };
    auto device = camera_->device();
    auto active = device ? device->activeFormat() : nullptr;
    // An unknown subsampling is treated as a mismatch, so the format change is attempted.
    const auto activeChroma = active ? camera::chromaSubsamplingType(*active) : std::nullopt;
    if (activeChroma && *activeChroma == chroma)
        return setCodec();
    ensureChromaSubsampling(chroma, [setCodec, done](bool reached) {
        if (reached)
            setCodec();
        else if (done)
            done();
    });
}

// MARK: framework reports

void CameraModel::cameraSessionWasInterrupted()
{
    if (auto d = delegate())
        d->cameraSessionWasInterrupted();
}

void CameraModel::cameraSessionInterruptionEnded()
{
    if (auto d = delegate())
        d->cameraSessionInterruptionEnded();
}

void CameraModel::audioLevelsUpdated(const std::vector<camera::AudioChannelLevels> &levels)
{
    if (auto d = delegate())
        d->audioLevelsUpdated(levels);
}

// Passed on directly on the calling thread, with no hop to main, so a slow delegate holds up the
// caller.
void CameraModel::videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                     const platform::media::FormatDescription &formatDescription,
                                     platform::media::Time presentationTime, bool isRecording)
{
    if (auto d = delegate_.load().lock())
        d->videoFrameCaptured(pixelBuffer, formatDescription, presentationTime, isRecording);
}

// handOn is how the frame gets back to the recording. With a delegate present, that duty passes to
// it together with the frame.
void CameraModel::handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                   const platform::media::FormatDescription &formatDescription,
                                   platform::media::Time presentationTime, bool isRecording,
                                   const FrameHandOn &handOn)
{
    if (auto d = delegate_.load().lock())
        d->handOnVideoFrame(pixelBuffer, formatDescription, presentationTime, isRecording, handOn);
    else
        handOn(pixelBuffer);  // nobody processes it: the recording takes it as it came
}

void CameraModel::sampleBufferDropped(camera::DroppedBufferType type, camera::DroppedBufferReason reason)
{
    if (auto d = delegate())
        d->sampleBufferDropped(type, reason);
}

void CameraModel::mediaAppendFailed(const camera::MediaAppendFailureReason &reason)
{
    if (auto d = delegate())
        d->mediaAppendFailed(reason);
}

void CameraModel::videoRecordingFinished(const std::optional<std::filesystem::path> &url,
                                         const std::optional<std::string> &error)
{
    // The path and error are captured by value because the references may no longer be valid when
    // the main queue gets to this.
    onMain([url, error](CameraModel &self) {
        if (auto d = self.delegate())
            d->movieRecordingFinished(url, error);
    });
}

void CameraModel::photoCodecChanged(camera::PhotoCodecType codec)
{
    onMain([codec](CameraModel &self) {
        if (auto d = self.delegate())
            d->photoCodecChanged(codec);
    });
}

void CameraModel::activeFormatChanged(const Format &format)
{
    onMain([format](CameraModel &self) {
        auto d = self.delegate();
        if (!d)
            return;
        // The resolution is read from the camera when this runs, while the chroma comes from the
        // reported format. The aspect ratio is updated last, after the delegate knows the new
        // resolution.
        if (auto resolution = self.camera_->videoResolution())
            d->videoResolutionChanged(*resolution);
        if (format)
            if (auto chroma = camera::chromaSubsamplingType(*format))
                d->chromaSubsamplingChanged(*chroma);
        d->updateViewfinderAspectRatio();
    });
}

// The reported value is ignored and the rate is read again on main, so several quick changes all
// lead to the latest one. A rate below 1 is passed on as 30.
void CameraModel::frameRateChanged(std::int32_t)
{
    onMain([](CameraModel &self) {
        auto d = self.delegate();
        auto rate = self.camera_->frameRate();
        if (!d || !rate)
            return;
        d->frameRateChanged(*rate < 1 ? 30 : *rate);
    });
}

void CameraModel::colorSpaceChanged(platform::capture::ColorSpace colorSpace)
{
    onMain([colorSpace](CameraModel &self) {
        if (auto d = self.delegate())
            d->colorSpaceChanged(colorSpace);
    });
}

void CameraModel::devicePositionChanged(platform::capture::DevicePosition position)
{
    // The position is the reported one and the type is read from the camera; deviceTypeChanged
    // does it the other way round. A switch that changes both can thus call captureDeviceChanged
    // twice.
    onMain([position](CameraModel &self) {
        auto d = self.delegate();
        auto device = self.camera_->device();
        if (d && device) {
            d->captureDeviceChanged(device->deviceType(), position);
            // Also after a switch that keeps the session's shape (no reshaping reports it).
            reportManualControls(*d, *self.camera_);
        }
    });
}

void CameraModel::deviceTypeChanged(platform::capture::DeviceType type)
{
    onMain([type](CameraModel &self) {
        auto d = self.delegate();
        auto position = self.camera_->devicePosition();
        if (d && position) {
            d->captureDeviceChanged(type, *position);
            reportManualControls(*d, *self.camera_);
        }
    });
}

void CameraModel::exposureBiasChanged(float bias)
{
    if (auto d = delegate())
        d->exposureBiasChanged(bias);
}

void CameraModel::isoChanged(float iso)
{
    if (auto d = delegate())
        d->isoChanged(iso);
}

// The new limits are not passed on; the delegate only learns that they changed. The shutter speed
// limits are handled in the same way.
void CameraModel::isoLimitsChanged(float, float)
{
    if (auto d = delegate())
        d->isoLimitsChanged();
}

void CameraModel::shutterSpeedChanged(platform::media::Time shutterSpeed)
{
    // The same conversion as in reportExposureValues: the delegate gets the denominator, so 1/125
    // s arrives as 125.
    if (auto d = delegate())
        d->shutterSpeedChanged(static_cast<float>(shutterSpeed.timescale));
}

void CameraModel::shutterSpeedLimitsChanged(const camera::ShutterSpeedLimit &)
{
    if (auto d = delegate())
        d->shutterSpeedLimitsChanged();
}

void CameraModel::lensPositionChanged(float lensPosition)
{
    if (auto d = delegate())
        d->lensPositionChanged(lensPosition);
}

// Only the temperature is passed on; the tint is dropped here.
void CameraModel::temperatureAndTintChanged(const platform::capture::WhiteBalanceTemperatureAndTintValues &values)
{
    if (auto d = delegate())
        d->temperatureChanged(values.temperature);
}

void CameraModel::torchModeChanged(platform::capture::TorchMode mode)
{
    if (auto d = delegate())
        d->torchModeChanged(mode);
}

void CameraModel::zoomFactorChanged(double zoomFactor)
{
    if (auto d = delegate())
        d->zoomFactorChanged(zoomFactor);
}

}  // namespace app
