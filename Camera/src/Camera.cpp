/*
 * Builds and tears down a camera and keeps its delegates, settings and capture objects. The shared
 * state sits in d and is reached through d->with; device and session pointers are handed out as
 * shared_ptr copies. make() creates the object first and registers observers second, and the
 * destructor unregisters them before it empties the session. The photo and video capture objects
 * are created on first use. Most setters only change the stored configuration, while orientation
 * and mirroring are also pushed on to the connections.
 */
#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/Discovery.h>

#include <algorithm>
#include <set>

#include <Platform/Log/Log.h>
#include <Platform/Media/StillImage.h>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;
using platform::dispatch::Queue;

// The camera and its delegate are looked up when the block runs on the main queue, not when it is
// posted. A delegate replaced in between is therefore the one called, and the call is dropped if
// either object has gone. The weak pointer keeps a waiting notice from prolonging the camera's
// life.
void sendToDeviceDelegate(const std::weak_ptr<Camera> &camera, std::function<void(QCameraDeviceDelegate &)> call)
{
    dispatchMain(true, [camera, call = std::move(call)] {
        if (auto strong = camera.lock())
            if (auto delegate = strong->qcameraDeviceDelegate())
                call(*delegate);
    });
}

// Construction and teardown.

Camera::Camera()
    : photoOutput_(PhotoOutput::make()), audioController_(AudioController::shared()), d(std::make_unique<Impl>())
{
}

std::shared_ptr<Camera> Camera::make()
{
    // Registration can't move into the constructor: shared_from_this() works only once a
    // shared_ptr owns the object, and throws std::bad_weak_ptr before that.
    std::shared_ptr<Camera> camera(new Camera);
    camera->registerObservers();
    return camera;
}

void Camera::registerObservers()
{
    std::weak_ptr<Camera> weak = shared_from_this();
    // The block may run after the last owner has let go, so it holds the camera weakly and
    // registers nothing if the lock fails.
    dispatchOnSerialCameraQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->audioController_->addObserver(std::weak_ptr<AudioControllerDelegate>(self));
        self->addSessionObservers(self->captureSession().get());
    });
}

// The order matters: delegates are cleared first so that they hear nothing from the teardown, then
// observers are removed, then the session is emptied and stopped, and the members are released
// last.
Camera::~Camera()
{
    {
        // This lock ends with the inner block, before the sync on the camera queue. Holding it
        // across the sync could deadlock with a queued block that needs the same mutex.
        std::lock_guard lock(d->mutex);
        d->cameraDelegate.reset();
        d->videoDelegate.reset();
        d->deviceDelegate.reset();
    }
    auto unregister = [this] {
        audioController_->removeObserver(this);
        removeSessionObservers(nullptr);
        // Device observers are removed only if they were added; the device input whose observers
        // go is still held at this point.
        if (hasCaptureDeviceObserver())
            removeCaptureDeviceObservers(videoInput().get());
    };
    // The last reference may go inside a block that another queue runs for the
    // camera queue (camera queue -> sync other queue): that thread is on the camera
    // queue further up its stack, where a sync would be refused.
    const auto queue = queues::camera();
    // On the camera queue the work runs directly, since a sync there would wait for itself. From
    // elsewhere the sync also lets blocks already running on the queue finish before members are
    // released.
    if (queues::isOnCameraQueue() || queue->isCurrent()) {
        unregister();
    } else if (auto refused = queue->sync(unregister); !refused) {
        // A cycle of waiting queues: unregister here all the same (each registry has
        // its own lock) rather than leave handlers of a dead camera behind.
        OSLogging::qcamera().error("Camera teardown could not reach the camera queue: {}",
                                   platform::dispatch::text(refused.error()));
        unregister();
    }

    std::shared_ptr<Session> session = captureSession();
    if (session) {
        // The removals sit between begin and commit so that they count as one configuration
        // change. The session is stopped after the commit, outside that bracket.
        session->beginConfiguration();
        for (const auto &input : session->inputs())
            session->removeInput(input);
        for (const auto &output : session->outputs())
            session->removeOutput(output);
        session->commitConfiguration();
        session->stopRunning();
    }
    // The local session pointer was declared before this lock and so is destroyed after it. If it
    // is the last owner, the session goes away with the mutex already released.
    std::lock_guard lock(d->mutex);
    d->audioInput.reset();
    d->currentDevice.reset();
    d->captureSession.reset();
}

// Delegates.

std::shared_ptr<QCameraDelegate> Camera::cameraDelegate() const
{
    // Only a weak reference is stored, so the result is null once the delegate's owner has
    // released it.
    return d->with([&] { return d->cameraDelegate.lock(); });
}

void Camera::setCameraDelegate(std::weak_ptr<QCameraDelegate> delegate)
{
    d->with([&] { d->cameraDelegate = std::move(delegate); });
}

std::shared_ptr<QCameraVideoDelegate> Camera::qcameraVideoDelegate() const
{
    return d->with([&] { return d->videoDelegate.lock(); });
}

void Camera::setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate)
{
    // The delegate is copied, not moved, because it is needed twice more below. It is stored first
    // so that a VideoCapture created by videoCapture() already picks it up; the two calls after
    // that cover one that existed before.
    d->with([&] { d->videoDelegate = delegate; });
    auto capture = videoCapture();
    capture->setQcameraVideoDelegate(delegate);
    capture->captureDelegate()->setQcameraVideoDelegate(delegate);
}

std::shared_ptr<QCameraDeviceDelegate> Camera::qcameraDeviceDelegate() const
{
    return d->with([&] { return d->deviceDelegate.lock(); });
}

void Camera::setQcameraDeviceDelegate(std::weak_ptr<QCameraDeviceDelegate> delegate)
{
    d->with([&] { d->deviceDelegate = std::move(delegate); });
}

// Stored state.

VideoConfiguration Camera::videoConfiguration() const { return d->with([&] { return d->videoConfiguration; }); }
PhotoConfiguration Camera::photoConfiguration() const { return d->with([&] { return d->photoConfiguration; }); }
bool Camera::isRecording() const { return d->with([&] { return d->isRecording; }); }
int Camera::numSessionRestarts() const { return d->with([&] { return d->numSessionRestarts; }); }
bool Camera::useMultipleCameraCaptureDevices() const
{
    return d->with([&] { return d->useMultipleCameraCaptureDevices; });
}
void Camera::setUseMultipleCameraCaptureDevices(bool use)
{
    d->with([&] { d->useMultipleCameraCaptureDevices = use; });
}
std::optional<VideoStabilizationMode> Camera::requestedVideoStabilizationMode() const
{
    return d->with([&] { return d->requestedVideoStabilizationMode; });
}
// The caller gets its own shared_ptr, so the device it is working on stays alive even if the
// current device is changed meanwhile.
std::shared_ptr<Device> Camera::currentDevice() const { return d->with([&] { return d->currentDevice; }); }
std::shared_ptr<Session> Camera::captureSession() const { return d->with([&] { return d->captureSession; }); }
std::shared_ptr<DeviceInput> Camera::videoInput() const { return d->with([&] { return d->videoInput; }); }
std::shared_ptr<DeviceInput> Camera::audioInput() const { return d->with([&] { return d->audioInput; }); }
std::shared_ptr<AudioDataOutput> Camera::audioDataOutput() const
{
    return d->with([&] { return d->audioDataOutput; });
}
std::optional<platform::media::Time> Camera::currentCustomExposureDuration() const
{
    return d->with([&] { return d->currentCustomExposureDuration; });
}

// Creates the PhotoCapture around photoOutput_ on the first call and returns the same object
// afterwards. The check and the assignment share one d->with call.
std::shared_ptr<PhotoCapture> Camera::photoCapture()
{
    return d->with([&] {
        if (!d->photoCapture)
            d->photoCapture = std::make_shared<PhotoCapture>(photoOutput_);
        return d->photoCapture;
    });
}

std::shared_ptr<VideoDataOutput> Camera::videoDataOutput()
{
    return d->with([&] {
        if (!d->videoDataOutput)
            d->videoDataOutput = VideoDataOutput::make();
        return d->videoDataOutput;
    });
}

std::shared_ptr<VideoCapture> Camera::videoCapture()
{
    // Fetched before entering d->with, because videoDataOutput() uses d->with itself and the two
    // calls would otherwise nest.
    auto output = videoDataOutput();
    return d->with([&] {
        if (!d->videoCapture) {
            // The capture and its delegate share one output, and both receive the stored video
            // delegate before anyone can see them. A delegate set before the first use of video is
            // therefore not lost.
            auto delegate = std::make_shared<VideoCaptureDelegate>(output);
            d->videoCapture = std::make_shared<VideoCapture>(output, delegate);
            d->videoCapture->setQcameraVideoDelegate(d->videoDelegate);
            delegate->setQcameraVideoDelegate(d->videoDelegate);
        }
        return d->videoCapture;
    });
}

bool Camera::isCapturingBurst()
{
    // Asking creates the PhotoCapture if there is none yet, which is why this method is not const.
    return photoCapture()->isCapturingBurst();
}

// Status and authorisation.

Camera::Status Camera::status() const
{
    // Missing permission wins over the session state, so a camera that has a session but no access
    // reports notAuthorized.
    if (!isCaptureAuthorized())
        return Status::notAuthorized;
    // Running here means that a session object exists; whether that session has been started is
    // not asked.
    return captureSession() ? Status::running : Status::stopped;
}

bool Camera::isCaptureAuthorized()
{
    return Authorization::status(MediaType::video) == AuthorizationStatus::authorized;
}

bool Camera::needsCaptureAuthorization()
{
    // True only while the user has not been asked. After a refusal both this and
    // isCaptureAuthorized() are false.
    return Authorization::status(MediaType::video) == AuthorizationStatus::notDetermined;
}

bool Camera::hasMicrophoneAuthorization() const
{
    return audioController_->hasRecordPermission();
}

// Reports the answer through the main queue in all three cases, so callers need only one way of
// handling it. An empty completion is allowed.
void Camera::authorizeCapture(std::function<void(bool)> completion)
{
    auto done = [completion = std::move(completion)](bool granted) {
        if (completion)
            completion(granted);
    };
    switch (Authorization::status(MediaType::video)) {
    case AuthorizationStatus::notDetermined: {
        auto queue = queues::camera();
        // The camera queue is held while the user decides, so set-up work posted meanwhile waits
        // for the answer. Each suspend needs exactly one resume, which the access callback
        // supplies for a grant and a refusal alike.
        queue->suspend();
        // The queue is captured by value so that it is still there to be resumed even if this
        // camera has gone by the time the user answers.
        Authorization::requestAccess(MediaType::video, [queue, done](bool granted) {
            dispatchMain(true, [done, granted] { done(granted); });
            queue->resume();
        });
        return;
    }
    case AuthorizationStatus::authorized: dispatchMain(true, [done] { done(true); }); return;
    // A denied or restricted status answers false straight away, without asking for access again.
    default: dispatchMain(true, [done] { done(false); }); return;
    }
}

void Camera::authorizeMicrophone(std::function<void(bool)> completion)
{
    audioController_->authorizeMicrophone(std::move(completion));
}

// Device and session accessors.

std::optional<DevicePosition> Camera::devicePosition() const
{
    auto device = currentDevice();
    return device ? std::optional(device->position()) : std::nullopt;
}

std::optional<std::vector<FormatPtr>> Camera::formatsSupportedByCurrentDevice() const
{
    auto device = currentDevice();
    return device ? std::optional(device->formats()) : std::nullopt;
}

bool Camera::isCaptureDeviceAvailable(DeviceType type, DevicePosition position) const
{
    DiscoverySession discovery({allDeviceTypesForDiscovery.begin(), allDeviceTypesForDiscovery.end()}, MediaType::video,
                               position);
    // The discovery session has already filtered by position, so only the type is left to compare.
    return std::any_of(discovery.devices().begin(), discovery.devices().end(),
                       [&](const auto &device) { return rawValue(device->deviceType()) == rawValue(type); });
}

std::optional<SessionPreset> Camera::sessionPreset() const
{
    auto session = captureSession();
    return session ? std::optional(session->sessionPreset()) : std::nullopt;
}

bool Camera::canSetCaptureSessionPreset(const SessionPreset &preset) const
{
    auto session = captureSession();
    // Without a session the answer is false, not unknown.
    return session && session->canSetSessionPreset(preset);
}

std::vector<platform::media::FourCharCode> Camera::availablePixelFormats() const
{
    // The list comes from the back wide camera, whichever device is in use, and is empty if there
    // is none. The search before each insertion drops repeats and keeps the device's order:
    // formats A, B, A give A, B.
    std::vector<platform::media::FourCharCode> codes;
    if (auto wide = wideVideoDevice(DevicePosition::back))
        for (const auto &format : wide->formats())
            if (std::find(codes.begin(), codes.end(), format->pixelFormat) == codes.end())
                codes.push_back(format->pixelFormat);
    return codes;
}

std::vector<ColorSpace> Camera::allAvailableColorSpaces() const
{
    // Several formats share colour spaces, so each one is added only at its first appearance,
    // again from the back wide camera.
    std::vector<ColorSpace> spaces;
    if (auto wide = wideVideoDevice(DevicePosition::back))
        for (const auto &format : wide->formats())
            for (auto space : format->supportedColorSpaces)
                if (std::find(spaces.begin(), spaces.end(), space) == spaces.end())
                    spaces.push_back(space);
    return spaces;
}

// Photo codecs.

PhotoCodec Camera::photoCodec() const
{
    return d->with([&] { return d->photoConfiguration.codec; });
}

std::vector<PhotoCodecType> Camera::supportedPhotoCodecTypes() const
{
    // JPEG and TIFF are offered without a check; the other types are added only if the encoder or
    // the photo output supports them.
    std::vector<PhotoCodecType> types = {PhotoCodecType::jpeg, PhotoCodecType::tiff};
    if (isHEIFCaptureAvailable())
        types.push_back(PhotoCodecType::heif);
    if (rawPhotoCaptureAvailable())
        types.push_back(PhotoCodecType::raw);
    if (photoOutput_->isAppleProRAWSupported())
        types.push_back(PhotoCodecType::proRaw);
    return types;
}

bool Camera::photoCodecTypeSupported(PhotoCodecType type) const
{
    const auto types = supportedPhotoCodecTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool Camera::isHEIFCaptureAvailable() const
{
    // HEIC files can be written when the HEIF encoder is there.
    return platform::media::isHEIFEncoderAvailable();
}

bool Camera::rawPhotoCaptureAvailable() const
{
    const auto formats = photoOutput_->availableRawPhotoPixelFormatTypes();
    // ProRAW formats also appear among the raw formats and are left out here, so an output that
    // offers nothing but ProRAW reports false and is covered by proRawCaptureAvailable() instead.
    return std::any_of(formats.begin(), formats.end(),
                       [](auto format) { return !PhotoOutput::isAppleProRAWPixelFormat(format); });
}

bool Camera::proRawCaptureAvailable() const
{
    return photoOutput_->isAppleProRAWSupported();
}

PhotoCodec Camera::preferredProcessedFormat() const
{
    return isHEIFCaptureAvailable() ? PhotoCodec::heif() : PhotoCodec::jpeg();
}

bool Camera::proRawProcessedCounterpartEnabled() const
{
    // Both tests use one copy of the codec, so a change from another thread can't make them judge
    // two different codecs.
    const auto codec = photoCodec();
    return codec.type() == PhotoCodecType::proRaw && codec.includesProcessedPhotoCounterpart();
}

void Camera::setProRawProcessedCounterpartEnabled(bool enabled)
{
    // Has an effect only while ProRAW is the chosen codec; with another codec the request is
    // dropped and not remembered. Enabling replaces the codec by one with a JPEG counterpart,
    // disabling by one with none.
    d->with([&] {
        if (d->photoConfiguration.codec.type() == PhotoCodecType::proRaw)
            d->photoConfiguration.codec =
                PhotoCodec::proRaw(enabled ? std::optional(PhotoCodecType::jpeg) : std::nullopt);
    });
}

bool Camera::rawProcessedCounterpartEnabled() const
{
    const auto codec = photoCodec();
    return codec.type() == PhotoCodecType::raw && codec.includesProcessedPhotoCounterpart();
}

void Camera::setRawProcessedCounterpartEnabled(bool enabled)
{
    // The same rule for plain raw: a ProRAW codec does not match this test and stays as it is.
    d->with([&] {
        if (d->photoConfiguration.codec.type() == PhotoCodecType::raw)
            d->photoConfiguration.codec = PhotoCodec::raw(enabled ? std::optional(PhotoCodecType::jpeg) : std::nullopt);
    });
}

// Photo options.

QualityPrioritization Camera::photoQuality() const
{
    return d->with([&] { return d->photoConfiguration.photoQualityPrioritization; });
}
// This setter and those after it change only the stored configuration. capturePhoto takes a copy
// when it starts, so a photo already under way keeps the values it began with.
void Camera::setPhotoQuality(QualityPrioritization quality)
{
    d->with([&] { d->photoConfiguration.photoQualityPrioritization = quality; });
}
std::optional<double> Camera::photoCompressionQuality() const
{
    return d->with([&] { return d->photoConfiguration.compressionQuality; });
}
void Camera::setPhotoCompressionQuality(std::optional<double> quality)
{
    d->with([&] { d->photoConfiguration.compressionQuality = quality; });
}
bool Camera::isHighResolutionPhotoEnabled() const
{
    return d->with([&] { return d->photoConfiguration.isHighResolutionPhotoEnabled; });
}
void Camera::setHighResolutionPhotoEnabled(bool enabled)
{
    d->with([&] { d->photoConfiguration.isHighResolutionPhotoEnabled = enabled; });
}
std::optional<platform::media::VideoDimensions> Camera::preferredPhotoDimensions() const
{
    return d->with([&] { return d->photoConfiguration.preferredDimensions; });
}
void Camera::setPreferredPhotoDimensions(std::optional<platform::media::VideoDimensions> dimensions)
{
    d->with([&] { d->photoConfiguration.preferredDimensions = dimensions; });
}

// A flag of the photo output: a new value is written together with the output's
// support for it, so asking for an unsupported feature writes false.
bool Camera::isAutoDeferredPhotoDeliveryEnabled()
{
    return photoCapture()->captureOutput()->isAutoDeferredPhotoDeliveryEnabled();
}
void Camera::setAutoDeferredPhotoDeliveryEnabled(bool enabled)
{
    const auto &output = photoCapture()->captureOutput();
    // Support is looked up only when the value differs. With the flag off and no support, a
    // request for true ends up writing false again.
    if (enabled != output->isAutoDeferredPhotoDeliveryEnabled())
        output->setAutoDeferredPhotoDeliveryEnabled(enabled && output->isAutoDeferredPhotoDeliverySupported());
}
bool Camera::isResponsiveCaptureEnabled()
{
    return photoCapture()->captureOutput()->isResponsiveCaptureEnabled();
}
void Camera::setResponsiveCaptureEnabled(bool enabled)
{
    const auto &output = photoCapture()->captureOutput();
    if (enabled != output->isResponsiveCaptureEnabled())
        output->setResponsiveCaptureEnabled(enabled && output->isResponsiveCaptureSupported());
}
bool Camera::isFastCapturePrioritizationEnabled()
{
    return photoCapture()->captureOutput()->isFastCapturePrioritizationEnabled();
}
void Camera::setFastCapturePrioritizationEnabled(bool enabled)
{
    const auto &output = photoCapture()->captureOutput();
    if (enabled != output->isFastCapturePrioritizationEnabled())
        output->setFastCapturePrioritizationEnabled(enabled && output->isFastCapturePrioritizationSupported());
}

// Video options.

VideoOrientation Camera::videoOrientation() const
{
    return d->with([&] { return d->videoOrientation; });
}

void Camera::setVideoOrientation(VideoOrientation orientation)
{
    // Stored before the update call, because updateVideoOrientation() reads the value back through
    // videoOrientation().
    d->with([&] { d->videoOrientation = orientation; });
    updateVideoOrientation();
}

bool Camera::mirrorFrontCamera() const
{
    return d->with([&] { return d->mirrorFrontCamera; });
}

void Camera::setMirrorFrontCamera(bool mirror)
{
    // The same order as for the orientation: updateMirroring() reads the stored flag.
    d->with([&] { d->mirrorFrontCamera = mirror; });
    updateMirroring();
}

bool Camera::livePhotoEnabled() const
{
    return d->with([&] { return d->videoConfiguration.livePhotoEnabled; });
}

void Camera::setLivePhotoCapture(bool enable, const Completion &completion)
{
    auto session = captureSession();
    // Live photos clash with the photo preset, so only switching them on under that preset is
    // refused. Switching off is accepted under any preset, and so is switching on when no session
    // exists yet.
    const bool refused = enable && session && session->sessionPreset() == SessionPreset::photo();
    // A refusal stores false, so an earlier true does not survive it. The completion then runs
    // directly on the calling thread.
    d->with([&] { d->videoConfiguration.livePhotoEnabled = refused ? false : enable; });
    if (completion)
        completion(refused ? std::optional<Error>(CameraSettingsError::sessionPresetPhotoIsNotSupportedWithLivePhotos())
                           : std::nullopt);
}

platform::media::Time Camera::livePhotoFrameRate() const
{
    return d->with([&] { return d->videoConfiguration.livePhotoFrameRate; });
}

void Camera::setLivePhotoFrameRate(platform::media::Time rate)
{
    d->with([&] { d->videoConfiguration.livePhotoFrameRate = rate; });
}

std::optional<double> Camera::minimumVideoFrameCaptureThreshold() const
{
    return d->with([&] { return d->videoConfiguration.minimumVideoFrameCaptureThreshold; });
}

void Camera::setMinimumVideoFrameCaptureThreshold(std::optional<double> seconds)
{
    d->with([&] { d->videoConfiguration.minimumVideoFrameCaptureThreshold = seconds; });
}

// Queues and the audio controller.

void Camera::dispatchOnSerialCameraQueue(std::function<void()> block)
{
    // Runs the block in place when already on the camera queue, so such a caller can rely on it
    // being finished on return. From other threads it is only queued, and the caller must not
    // expect its effects yet.
    if (queues::isOnCameraQueue())
        block();
    else
        queues::camera()->async(std::move(block));
}

void Camera::audioControllerConfigurationChanged()
{
    // weak_from_this() gives an empty pointer if the camera is already being destroyed, where
    // shared_from_this() would throw.
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak] {
        // The route changed: the audio data output goes (back) into the session,
        // whatever its shape.
        auto self = weak.lock();
        // The session is checked on the queue, since it may have been removed after the route
        // change was reported.
        if (!self || !self->captureSession())
            return;
        if (auto added = self->reconfigureAudioOutputData(); !added)
            OSLogging::qcamera().error("{}", description(added.error()));
    });
}

}  // namespace camera
