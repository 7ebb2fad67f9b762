#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/Descriptions.h>
#include <Camera/Discovery.h>
#include <Camera/FormatSelection.h>

#include <Platform/Log/Log.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;
using platform::media::fourCC;

namespace {

using Result = std::expected<void, Error>;

void finish(const Completion &completion, std::optional<Error> error)
{
    if (completion)
        completion(std::move(error));
}

std::unexpected<Error> failure(CameraSettingsError error) { return std::unexpected<Error>(std::in_place, std::move(error)); }

template<typename T>
bool contains(const std::vector<T> &values, const T &value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

bool isConfigurationWarning(const Error &error)
{
    const auto *settings = std::get_if<CameraSettingsError>(&error);
    if (!settings)
        return false;
    using Kind = CameraSettingsError::Kind;
    switch (settings->kind()) {
    case Kind::unsupportedVideoCodec:
    case Kind::videoStabilizationNotSupportedWithActiveFormat:
    case Kind::videoStabilizationNotSupportedWithFormat:
    case Kind::videoStabilizationNotSupportedWithConnection:
    case Kind::videoStabilizationNotSupportedWithiPhone8Plus: return true;
    default: return false;
    }
}

// --- Start -------------------------------------------------------------------------------

void Camera::beginStart(DeviceType deviceType, DevicePosition position,
                        std::optional<AudioConfiguration> audioConfiguration, bool warningsRun, Completion completion,
                        std::function<void(std::shared_ptr<Device>, Completion)> reshape)
{
    if (!isCaptureAuthorized())
        return finish(completion, Error(CameraError::authorization()));
    if (captureSession())
        return finish(completion, Error(CameraError::alreadyStarted()));
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, deviceType, position, audioConfiguration, warningsRun,
                                 completion = std::move(completion), reshape = std::move(reshape)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Two starts queued back to back both passed the check above: the second
        // finds the first one's session here and leaves it alone.
        if (self->captureSession())
            return finish(completion, Error(CameraError::alreadyStarted()));
        auto session = Session::make();
        self->d->with([&] { self->d->captureSession = session; });
        session->beginConfiguration();
        // A start that fails leaves no half-built session behind: the camera reads
        // as stopped and the next start builds afresh.
        auto fail = [weak, session, completion](Error error) {
            if (auto self = weak.lock())
                self->discardFailedStart(session);
            finish(completion, std::move(error));
        };
        auto device = captureDevice(deviceType, position);
        if (!device)
            return fail(Error(CameraSettingsError::unsupportedCaptureDevice()));
        if (auto devices = self->configureSessionDevices(device, audioConfiguration); !devices)
            return fail(devices.error());
        reshape(device, [session, completion, fail, warningsRun](std::optional<Error> error) {
            if (error && !(warningsRun && isConfigurationWarning(*error)))
                return fail(std::move(*error));
            session->commitConfiguration();
            session->startRunning();
            finish(completion, std::move(error));
        });
    });
}

void Camera::discardFailedStart(const std::shared_ptr<Session> &session)
{
    if (hasCaptureDeviceObserver())
        removeCaptureDeviceObservers(videoInput().get());
    for (const auto &input : session->inputs())
        session->removeInput(input);
    for (const auto &output : session->outputs())
        session->removeOutput(output);
    session->commitConfiguration();
    d->with([&] {
        if (d->captureSession == session)
            d->captureSession.reset();
        d->currentDevice.reset();
        d->videoInput.reset();
        d->audioInput.reset();
    });
}

void Camera::start(DeviceType deviceType, DevicePosition position, const VideoFormatDescription &videoFormat,
                   std::vector<VideoFormatFallback> fallbacks, VideoStabilizationMode videoStabilization,
                   std::optional<AudioConfiguration> audioConfiguration, std::optional<PhotoCodec> photoCodec,
                   std::function<void()> additionalSessionConfiguration, Completion completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    beginStart(deviceType, position, audioConfiguration, true, std::move(completion),
               [weak, videoFormat, fallbacks = std::move(fallbacks), videoStabilization, audioConfiguration,
                photoCodec, additional = std::move(additionalSessionConfiguration)](std::shared_ptr<Device> device,
                                                                                     Completion ended) {
                   if (auto self = weak.lock())
                       self->set(device, videoFormat, fallbacks, videoStabilization, audioConfiguration, photoCodec,
                                 additional, std::move(ended));
               });
}

void Camera::start(DeviceType deviceType, DevicePosition position, PhotoCodec photoCodec,
                   VideoStabilizationMode videoStabilization, std::function<void()> additionalSessionConfiguration,
                   Completion completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    beginStart(deviceType, position, std::nullopt, false, std::move(completion),
               [weak, photoCodec, videoStabilization,
                additional = std::move(additionalSessionConfiguration)](std::shared_ptr<Device>, Completion ended) {
                   if (auto self = weak.lock())
                       self->set(photoCodec, videoStabilization, additional, std::move(ended));
               });
}

// --- Reshaping -----------------------------------------------------------------------------

std::shared_ptr<Session> Camera::beginSessionConfiguration()
{
    auto session = captureSession();
    if (session)
        session->beginConfiguration();
    return session;
}

void Camera::reshapeSession(std::function<ReshapeOutcome(Camera &, const std::shared_ptr<Session> &)> steps,
                            Completion completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, steps = std::move(steps), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto session = self->beginSessionConfiguration();
        auto outcome = steps(*self, session);
        if (outcome)
            return finish(completion, std::move(*outcome));
        // The request is forgotten before the block closes: the commit is where the
        // session's new shape takes effect and calls out (device formats, observers,
        // delegates), and nothing it calls may find the refused codec or stabilisation.
        self->d->with([&] {
            self->d->photoConfiguration.codec = PhotoCodec::jpeg();
            self->d->requestedVideoStabilizationMode.reset();
        });
        if (session)
            session->commitConfiguration();
        finish(completion, std::move(outcome.error()));
    });
}

void Camera::set(std::shared_ptr<Device> device, const VideoFormatDescription &videoFormat,
                 std::vector<VideoFormatFallback> fallbacks, VideoStabilizationMode videoStabilization,
                 std::optional<AudioConfiguration> audioConfiguration, std::optional<PhotoCodec> photoCodec,
                 std::function<void()> additionalSessionConfiguration, Completion completion)
{
    if (photoCodec && photoCodec->isRaw())
        return finish(completion, Error(CameraSettingsError::photoCodecNotSupported(photoCodec->type())));
    if (!device)
        device = currentDevice();
    if (!device)
        return finish(completion, Error(CameraSettingsError::captureDeviceIsNil()));
    reshapeSession(
        [device, videoFormat, fallbacks = std::move(fallbacks), videoStabilization, audioConfiguration, photoCodec,
         additional = std::move(additionalSessionConfiguration)](Camera &self,
                                                                 const std::shared_ptr<Session> &session)
            -> ReshapeOutcome {
            self.d->with([&] { self.d->requestedVideoStabilizationMode = videoStabilization; });
            if (auto shape = self.configureSessionForVideo(); !shape)
                return std::unexpected(shape.error());
            if (auto devices = self.configureSessionDevices(device, audioConfiguration); !devices)
                return std::unexpected(devices.error());
            if (auto format = self.updateDeviceFormat(videoFormat, fallbacks); !format)
                return std::unexpected(format.error());
            self.configurePhotoOutput();
            if (photoCodec && !self.photoCodecTypeSupported(photoCodec->type()))
                return std::unexpected(Error(CameraSettingsError::photoCodecNotSupported(photoCodec->type())));
            const auto codec = photoCodec.value_or(PhotoCodec::jpeg());
            self.d->with([&] { self.d->photoConfiguration.codec = codec; });
            if (auto delegate = self.qcameraDeviceDelegate())
                delegate->photoCodecChanged(codec.type());
            if (auto ended = self.endReshaping(session, additional); !ended)
                return std::unexpected(ended.error());

            const auto recordingCodec = self.videoConfiguration().videoCodecFormat;
            if (!self.isVideoCodecSupportedByCurrentFormat(recordingCodec))
                return Error(CameraSettingsError::unsupportedVideoCodec(recordingCodec));
            // The format the camera reached (the wanted one or a fallback) decides.
            auto current = self.currentDevice();
            auto reached = current ? current->activeFormat() : nullptr;
            if (reached && reached->isVideoStabilizationModeSupported(videoStabilization))
                return std::nullopt;
            return Error(CameraSettingsError::videoStabilizationNotSupportedWithFormat(
                videoStabilization, current ? camera::currentVideoFormatDescription(*current) : videoFormat));
        },
        std::move(completion));
}

void Camera::set(PhotoCodec photoCodec, VideoStabilizationMode videoStabilization,
                 std::function<void()> additionalSessionConfiguration, Completion completion)
{
    if (videoConfiguration().livePhotoEnabled)
        return finish(completion, Error(CameraSettingsError::sessionPresetPhotoIsNotSupportedWithLivePhotos()));
    reshapeSession(
        [photoCodec, videoStabilization, additional = std::move(additionalSessionConfiguration)](
            Camera &self, const std::shared_ptr<Session> &session) -> ReshapeOutcome {
            self.d->with([&] {
                self.d->photoConfiguration.codec = photoCodec;
                self.d->requestedVideoStabilizationMode = videoStabilization;
            });
            if (auto shape = self.configureSessionForPhoto(); !shape)
                return std::unexpected(shape.error());
            if (!self.photoCodecTypeSupported(photoCodec.type()))
                return std::unexpected(Error(CameraSettingsError::photoCodecNotSupported(photoCodec.type())));
            if (auto ended = self.endReshaping(session, additional); !ended)
                return std::unexpected(ended.error());
            // A RAW codec the camera cannot take falls back as after a device step (a
            // start or switch installs the codec after its device step, while the photo
            // output still answers for the previous camera). Either way the photo preset
            // may have moved the camera to another format: its limits are the ones the
            // controls offer from now on.
            if (photoCodec.isRaw())
                self.updatePhotoCodecIfNeeded();  // ends with the limits
            else
                self.setCameraCaptureLimits();
            return std::nullopt;
        },
        std::move(completion));
}

std::expected<void, Error> Camera::endReshaping(const std::shared_ptr<Session> &session,
                                              const std::function<void()> &additional)
{
    if (auto stabilization = updateVideoStabilization(); !stabilization)
        return std::unexpected(Error(stabilization.error()));
    updateVideoOrientation();
    updateMirroring();
    if (additional)
        additional();
    if (session)
        session->commitConfiguration();
    return {};
}

// --- Device changes ------------------------------------------------------------------------

void Camera::changeCaptureDevice(DeviceType deviceType, DevicePosition position,
                                 const VideoFormatDescription &videoFormat, std::vector<VideoFormatFallback> fallbacks,
                                 VideoStabilizationMode videoStabilization,
                                 std::optional<AudioConfiguration> audioConfiguration,
                                 std::optional<PhotoCodec> photoCodec, Completion completion)
{
    auto device = captureDevice(deviceType, position);
    if (!device)
        return finish(completion, Error(CameraSettingsError::unsupportedCaptureDevice()));
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, device, videoFormat, fallbacks = std::move(fallbacks), videoStabilization,
                                 audioConfiguration, photoCodec, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock())
            self->set(device, videoFormat, std::move(fallbacks), videoStabilization, audioConfiguration, photoCodec,
                      {}, std::move(completion));
    });
}

void Camera::changeCaptureDevice(DeviceType deviceType, DevicePosition position, PhotoCodec photoCodec,
                                 VideoStabilizationMode videoStabilization,
                                 std::function<void()> additionalSessionConfiguration, Completion completion)
{
    auto device = captureDevice(deviceType, position);
    if (!device)
        return finish(completion, Error(CameraSettingsError::unsupportedCaptureDevice()));
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, device, photoCodec, videoStabilization,
                                 additional = std::move(additionalSessionConfiguration),
                                 completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto session = self->beginSessionConfiguration();
        if (auto devices = self->configureSessionDevices(device, std::nullopt); !devices) {
            if (session)
                session->commitConfiguration();
            return finish(completion, devices.error());
        }
        self->set(photoCodec, videoStabilization, {}, [&](std::optional<Error> error) {
            if (additional)
                additional();
            if (session)
                session->commitConfiguration();
            finish(completion, std::move(error));
        });
    });
}

void Camera::switchDevice(std::shared_ptr<Device> device, bool preserveVideoFormat,
                          VideoStabilizationMode stabilization)
{
    if (!device || !captureSession())
        return;
    if (currentDevice() == device)
        return;
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, device, preserveVideoFormat, stabilization] {
        auto self = weak.lock();
        if (!self)
            return;
        auto session = self->captureSession();
        if (!session)
            return;
        session->beginConfiguration();
        auto current = self->currentDevice();
        const bool positionChanges = !current || current->position() != device->position();
        const bool typeChanges = !current || text(current->deviceType()) != text(device->deviceType());
        const auto newPosition = device->position();
        const auto newType = device->deviceType();
        if (positionChanges)
            sendToDeviceDelegate(weak, [newPosition](QCameraDeviceDelegate &d) { d.devicePositionWillChange(newPosition); });
        if (typeChanges)
            sendToDeviceDelegate(weak, [newType](QCameraDeviceDelegate &d) { d.deviceTypeWillChange(newType); });
        if (auto replaced = self->configureVideoDevice(device, *session); !replaced) {
            // The old camera stays; the block is closed and nothing more is said.
            session->commitConfiguration();
            return;
        }
        FormatPtr previousFormat;
        std::optional<VideoFormatDescription> previousDescription;
        if (current) {
            previousFormat = current->activeFormat();
            previousDescription = camera::currentVideoFormatDescription(*current);
        }
        if (preserveVideoFormat && previousDescription) {
            const std::vector<VideoFormatFallback> fallbacks = {{VideoFormatDescription::Modification::frameRate(30)},
                                                                {VideoFormatDescription::Modification::resolution(
                                                                    Resolution(1920, 1080))}};
            (void)updateFormat(*device, *previousDescription, fallbacks);
        }
        self->d->with([&] {
            self->d->currentDevice = device;
            self->d->requestedVideoStabilizationMode = stabilization;
        });
        (void)self->updateVideoStabilization();
        self->updateVideoOrientation();
        self->updateMirroring();
        self->d->with([&] { self->d->requestedVideoStabilizationMode.reset(); });
        session->commitConfiguration();
        self->videoFormatUpdated(previousFormat, previousDescription);
        if (positionChanges)
            sendToDeviceDelegate(weak, [newPosition](QCameraDeviceDelegate &d) { d.devicePositionChanged(newPosition); });
        if (typeChanges)
            sendToDeviceDelegate(weak, [newType](QCameraDeviceDelegate &d) { d.deviceTypeChanged(newType); });
    });
}

// --- Audio output and stop -----------------------------------------------------------------

std::expected<void, Error> Camera::reconfigureAudioOutputData()
{
    auto session = beginSessionConfiguration();
    auto added = addAudioOutput();
    if (session)
        session->commitConfiguration();
    return added;
}

bool Camera::hasAudioOutput() { return videoCapture()->audioOutput() != nullptr; }

void Camera::stop(std::function<void()> completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        auto session = self ? self->captureSession() : nullptr;
        if (session) {
            if (session->isRunning())
                session->stopRunning();
            session->beginConfiguration();
            self->removeInputs(*session);
            for (const auto &output : session->outputs())
                session->removeOutput(output);
            self->d->with([&] { self->d->audioInput.reset(); });
            session->commitConfiguration();
            self->d->with([&] {
                self->d->captureSession.reset();
                self->d->currentDevice.reset();
            });
        }
        if (completion)
            completion();
    });
}

// --- Building blocks -----------------------------------------------------------------------

std::expected<void, Error> Camera::configureSessionForVideo()
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    session->beginConfiguration();
    session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
    session->setSessionPreset(SessionPreset::inputPriority());
    Result result = addVideoDataOutputIfNeeded();
    if (result)
        result = addPhotoOutputIfNeeded();
    if (result)
        result = addAudioOutput();
    session->commitConfiguration();
    return result;
}

std::expected<void, Error> Camera::configureSessionForPhoto()
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    session->beginConfiguration();
    auto result = [&]() -> Result {
        session->setAutomaticallyConfiguresCaptureDeviceForWideColor(true);
        if (!contains(videoDataOutput()->availableVideoPixelFormatTypes(), fourCC("BGRA"))) {
            const VideoFormatDescription hd(Resolution(1920, 1080), 30, std::nullopt, std::nullopt);
            if (auto format = updateDeviceFormat(hd, {}); !format)
                return std::unexpected(format.error());
        }
        if (session->sessionPreset() != SessionPreset::photo()) {
            if (!session->canSetSessionPreset(SessionPreset::photo()))
                return failure(CameraSettingsError::unableToSetSessionPreset(SessionPreset::photo()));
            session->setSessionPreset(SessionPreset::photo());
        }
        if (auto added = addVideoDataOutputIfNeeded(); !added)
            return added;
        if (auto added = addPhotoOutputIfNeeded(); !added)
            return added;
        configurePhotoOutput();
        if (auto delegate = qcameraDeviceDelegate())
            delegate->photoCodecChanged(photoCodec().type());
        auto audio = audioDataOutput();
        if (audio && contains(session->outputs(), std::shared_ptr<Output>(audio))) {
            session->removeOutput(audio);
            d->with([&] { d->audioDataOutput.reset(); });
        }
        return {};
    }();
    session->commitConfiguration();
    return result;
}

std::expected<void, Error> Camera::configureSessionDevices(std::shared_ptr<Device> requestedDevice,
                                                           const std::optional<AudioConfiguration> &audioConfiguration)
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    session->beginConfiguration();
    auto result = [&]() -> Result {
        auto current = currentDevice();
        auto device = requestedDevice ? requestedDevice : current;
        if (!device)
            device = useMultipleCameraCaptureDevices() ? primaryVideoDevice(DevicePosition::back)
                                                       : wideVideoDevice(DevicePosition::back);
        if (device && device != current) {
            const bool positionKept = current && current->position() == device->position();
            const bool typeKept = current && text(current->deviceType()) == text(device->deviceType());
            const auto position = device->position();
            const auto type = device->deviceType();
            std::weak_ptr<Camera> weak = weak_from_this();
            if (!positionKept)
                sendToDeviceDelegate(weak, [position](QCameraDeviceDelegate &d) { d.devicePositionWillChange(position); });
            if (!typeKept)
                sendToDeviceDelegate(weak, [type](QCameraDeviceDelegate &d) { d.deviceTypeWillChange(type); });
            if (auto replaced = configureVideoDevice(device, *session); !replaced)
                return replaced;
            if (!positionKept)
                sendToDeviceDelegate(weak, [position](QCameraDeviceDelegate &d) { d.devicePositionChanged(position); });
            if (!typeKept)
                sendToDeviceDelegate(weak, [type](QCameraDeviceDelegate &d) { d.deviceTypeChanged(type); });
            d->with([&] { d->currentDevice = device; });
        }
        if (!audioConfiguration && !audioController()->audioConfiguration()) {
            if (auto microphone = deviceInput(MediaType::audio, *session)) {
                session->removeInput(microphone);
                if (microphone->device()->hasMediaType(MediaType::video))
                    removeCaptureDeviceObservers(microphone.get());
                d->with([&] {
                    if (d->audioInput == microphone)
                        d->audioInput.reset();
                });
            }
        } else if (auto microphone = defaultDevice(MediaType::audio)) {
            if (auto attached = configureAudioDevice(microphone, *session, audioConfiguration); !attached)
                return attached;
        }
        return {};
    }();
    session->commitConfiguration();
    if (result)
        updatePhotoCodecIfNeeded();
    return result;
}

std::expected<void, Error> Camera::configureVideoDevice(const std::shared_ptr<Device> &captureDevice,
                                                        Session &captureSession)
{
    auto existing = deviceInput(MediaType::video, captureSession);
    if (existing && existing->device() == captureDevice)
        return {};
    if (existing) {
        captureSession.removeInput(existing);
        removeCaptureDeviceObservers(existing.get());
    }
    return addInput(captureDevice, captureSession);
}

std::expected<void, Error> Camera::configureAudioDevice(const std::shared_ptr<Device> &captureDevice,
                                                        Session &captureSession,
                                                        const std::optional<AudioConfiguration> &audioConfiguration)
{
    auto existing = deviceInput(MediaType::audio, captureSession);
    if (existing && existing->device() == captureDevice)
        return {};
    if (!audioConfiguration) {
        audioController()->setAudioConfiguration(std::nullopt);
    } else {
        (void)audioController()->setUpAudioController(*audioConfiguration);
        captureSession.setUsesApplicationAudioSession(true);
        captureSession.setAutomaticallyConfiguresApplicationAudioSession(false);
        (void)audioController()->enableTopPriorityMic();
    }
    if (existing)
        captureSession.removeInput(existing);
    return addInput(captureDevice, captureSession);
}

std::expected<void, Error> Camera::addInput(const std::shared_ptr<Device> &device, Session &session)
{
    auto input = DeviceInput::make(device);
    if (!input)
        return failure(CameraSettingsError::addDeviceInputFailed(input.error()));
    // The session refusing the camera is a failure: a session without its camera
    // must not read as configured.
    if (!session.canAddInput(*input) || !session.addInput(*input))
        return failure(CameraSettingsError::addDeviceInputFailed(
            CaptureError(CaptureError::Code::deviceNotAvailable, "The session cannot add the input")));
    if (device->hasMediaType(MediaType::video)) {
        addCaptureDeviceObservers(**input);
        d->with([&] { d->videoInput = *input; });
    } else {
        d->with([&] { d->audioInput = *input; });
    }
    return {};
}

void Camera::removeInputs(Session &session)
{
    const auto inputs = session.inputs();
    std::vector<std::shared_ptr<DeviceInput>> deviceInputs;
    for (const auto &input : inputs) {
        auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input);
        if (!deviceInput)
            return;
        deviceInputs.push_back(std::move(deviceInput));
    }
    for (const auto &input : deviceInputs) {
        session.removeInput(input);
        if (input->device()->hasMediaType(MediaType::video))
            removeCaptureDeviceObservers(input.get());
    }
    d->with([&] {
        d->videoInput.reset();
        d->audioInput.reset();
    });
}

std::expected<void, Error> Camera::addVideoDataOutputIfNeeded()
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    auto output = videoDataOutput();
    if (contains(session->outputs(), std::shared_ptr<Output>(output)))
        return {};
    if (!session->canAddOutput(output) || !session->addOutput(output))
        return failure(CameraSettingsError::addDeviceOutputFailed("video data output"));
    output->setSampleBufferDelegate(videoCapture()->captureDelegate(), queues::renderVideo());
    output->setAlwaysDiscardsLateVideoFrames(false);
    if (auto connection = output->connection(MediaType::video))
        connection->setAutomaticallyAdjustsVideoMirroring(false);
    if (auto stabilization = updateVideoStabilization(); !stabilization)
        return std::unexpected(Error(stabilization.error()));
    return {};
}

std::expected<void, Error> Camera::addPhotoOutputIfNeeded()
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    if (contains(session->outputs(), std::shared_ptr<Output>(photoOutput_)))
        return {};
    if (!session->canAddOutput(photoOutput_) || !session->addOutput(photoOutput_))
        return failure(CameraSettingsError::addDeviceOutputFailed("photo capture output"));
    photoOutput_->setHighResolutionCaptureEnabled(true);
    return {};
}

std::expected<void, Error> Camera::addAudioOutput()
{
    auto session = captureSession();
    if (!session)
        return failure(CameraSettingsError::captureSessionIsNil());
    auto output = audioDataOutput();
    if (output && contains(session->outputs(), std::shared_ptr<Output>(output)))
        return {};
    if (!output) {
        output = AudioDataOutput::make();
        d->with([&] { d->audioDataOutput = output; });
    }
    if (!session->canAddOutput(output) || !session->addOutput(output))
        return failure(CameraSettingsError::addDeviceOutputFailed("audio data output"));
    auto capture = videoCapture();
    output->setSampleBufferDelegate(capture->captureDelegate(), queues::renderAudio());
    capture->setAudioOutput(output);
    return {};
}

void Camera::configurePhotoOutput()
{
    if (auto connection = photoOutput_->connection(MediaType::video))
        connection->setAutomaticallyAdjustsVideoMirroring(false);
    photoOutput_->setMaxPhotoQualityPrioritization(QualityPrioritization::quality);
    if (auto device = currentDevice()) {
        auto format = device->activeFormat();
        if (format && !format->supportedMaxPhotoDimensions.empty()) {
            auto pick = format->supportedMaxPhotoDimensions.front();
            for (const auto &dims : format->supportedMaxPhotoDimensions)
                if (dims.width > pick.width && dims.height > pick.height)
                    pick = dims;
            photoOutput_->setMaxPhotoDimensions(pick);
        }
    }
    const auto codec = photoCodec();
    if (codec.type() == PhotoCodecType::proRaw) {
        if (!photoOutput_->isAppleProRAWEnabled() && photoOutput_->isAppleProRAWSupported())
            photoOutput_->setAppleProRAWEnabled(true);
    } else if (codec.type() == PhotoCodecType::raw && photoOutput_->isAppleProRAWEnabled()) {
        photoOutput_->setAppleProRAWEnabled(false);
    }
}

void Camera::updatePhotoCodecIfNeeded()
{
    auto device = currentDevice();
    const auto codec = photoCodec();
    if (!device || !codec.isRaw())
        return;
    if (codec.type() == PhotoCodecType::raw) {
        std::optional<PhotoCodec> replacement;
        if (rawPhotoCaptureAvailable()) {
            if (device->position() != DevicePosition::back || !isCompatibleWithRAW(device->deviceType()))
                replacement = preferredProcessedFormat();
        } else {
            replacement = platform::media::isHEIFEncoderAvailable() ? PhotoCodec::heif() : PhotoCodec::jpeg();
        }
        if (replacement) {
            d->with([&] { d->photoConfiguration.codec = *replacement; });
            if (auto delegate = qcameraDeviceDelegate())
                delegate->photoCodecChanged(replacement->type());
        }
    }
    setCameraCaptureLimits();
}

// --- System capture controls -----------------------------------------------------------------

bool Camera::supportsControls() const
{
    auto session = captureSession();
    return session && session->supportsControls();
}

std::optional<int> Camera::maxControlsCount() const
{
    auto session = captureSession();
    if (!session || !session->supportsControls())
        return std::nullopt;
    return session->maxControlsCount();
}

void Camera::setupCaptureControls(
    const std::function<void(const std::function<bool(std::shared_ptr<CaptureControl>)> &)> &build)
{
    auto session = captureSession();
    if (!session || !session->supportsControls() || !build)
        return;
    auto install = [&] {
        session->beginConfiguration();
        for (const auto &control : session->controls())
            session->removeControl(control);
        build([&](std::shared_ptr<CaptureControl> control) {
            if (!session->canAddControl(control))
                return false;
            session->addControl(control);
            return true;
        });
        session->commitConfiguration();
    };
    if (queues::camera()->isCurrent())
        install();
    else
        (void)queues::camera()->sync(install);
}

void Camera::setControlsDelegate(std::weak_ptr<SessionControlsDelegate> delegate,
                                 std::shared_ptr<platform::dispatch::Queue> queue)
{
    if (!captureSession())
        return;
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, delegate = std::move(delegate), queue = std::move(queue)] {
        auto self = weak.lock();
        if (auto session = self ? self->captureSession() : nullptr)
            session->setControlsDelegate(delegate, queue);
    });
}

}  // namespace camera
