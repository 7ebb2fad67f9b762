#pragma once
// The capture framework's camera object: its configurations, delegates,
// authorisation, session and device accessors, format selection, video output
// settings, manual controls (exposure, ISO, shutter, white balance, focus, flash,
// torch, frame rate, zoom, stabilisation, orientation, mirroring), and the
// observers of its session and device.
//
// Threads:
// - Session and device work runs on the camera queue (queues::camera()); each
//   operation moves there itself and runs inline when already there. Completions
//   of the device setters run there. A refusal made before the work reaches the
//   queue (NaN or infinite values) completes synchronously on the caller's thread.
// - Session events and device-property changes reach the delegates on the main
//   thread (inline when the change happens there). setFrameRate and the
//   orientation update call the device delegate on the caller's thread.
// - Accessors read the current state on the caller's thread without waiting.
// - Every member may be called from any thread; the stored state is guarded.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <Camera/CameraDelegates.h>
#include <Camera/CameraError.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/FormatSelection.h>
#include <Camera/Pipelines.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Capture/Session.h>

namespace camera {

using platform::capture::ColorSpace;
using platform::capture::DevicePosition;
using platform::capture::DeviceType;
using platform::capture::ExposureMode;
using platform::capture::FlashMode;
using platform::capture::FocusMode;
using platform::capture::Point;
using platform::capture::QualityPrioritization;
using platform::capture::TorchMode;
using platform::capture::VideoOrientation;
using platform::capture::VideoStabilizationMode;
using platform::capture::WhiteBalanceMode;
using platform::capture::WhiteBalanceTemperatureAndTintValues;

// A completion that carries the error of a failed operation, or none.
using Completion = std::function<void(std::optional<Error>)>;

// Whether the error of a start or reshaping is a warning: the session was configured
// (a start still runs it), but the movie codec or the stabilisation cannot be had
// with the reached format.
bool isConfigurationWarning(const Error &error);

class Camera final : public AudioControllerDelegate, public std::enable_shared_from_this<Camera> {
public:
    enum class Status : std::uint8_t { notAuthorized, stopped, running };

    template<typename T>
    struct Range {
        T min;
        T max;
        bool operator==(const Range &) const = default;
    };

    // Registers with the audio controller and for the session notifications (on the
    // camera queue; from another thread this happens after make returns).
    static std::shared_ptr<Camera> make();
    ~Camera() override;
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // Delegates, held weakly.
    std::shared_ptr<QCameraDelegate> cameraDelegate() const;
    void setCameraDelegate(std::weak_ptr<QCameraDelegate> delegate);
    std::shared_ptr<QCameraVideoDelegate> qcameraVideoDelegate() const;
    // Also hands the delegate to the recording pipeline (creating it if needed).
    void setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate);
    std::shared_ptr<QCameraDeviceDelegate> qcameraDeviceDelegate() const;
    void setQcameraDeviceDelegate(std::weak_ptr<QCameraDeviceDelegate> delegate);

    // Stored state.
    VideoConfiguration videoConfiguration() const;
    PhotoConfiguration photoConfiguration() const;
    bool isRecording() const;
    int numSessionRestarts() const;
    bool useMultipleCameraCaptureDevices() const;
    void setUseMultipleCameraCaptureDevices(bool use);
    std::optional<VideoStabilizationMode> requestedVideoStabilizationMode() const;
    std::shared_ptr<platform::capture::Device> currentDevice() const;
    std::shared_ptr<platform::capture::Device> device() const { return currentDevice(); }
    std::shared_ptr<platform::capture::Session> captureSession() const;
    std::shared_ptr<platform::capture::DeviceInput> videoInput() const;
    std::shared_ptr<platform::capture::DeviceInput> audioInput() const;
    std::shared_ptr<platform::capture::AudioDataOutput> audioDataOutput() const;
    const std::shared_ptr<platform::capture::PhotoOutput> &photoOutput() const { return photoOutput_; }
    std::shared_ptr<PhotoCapture> photoCapture();
    std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput();
    std::shared_ptr<VideoCapture> videoCapture();
    const std::shared_ptr<AudioController> &audioController() const { return audioController_; }
    std::optional<platform::media::Time> currentCustomExposureDuration() const;
    bool isCapturingBurst();

    // Status and authorisation.
    Status status() const;
    static bool isCaptureAuthorized();
    static bool needsCaptureAuthorization();
    bool hasCaptureAuthorization() const { return isCaptureAuthorized(); }
    bool hasMicrophoneAuthorization() const;
    bool hasAuthorization() const { return hasCaptureAuthorization() && hasMicrophoneAuthorization(); }
    // Answers on the main thread (inline when called there and already decided).
    // While the question is open the camera queue is suspended.
    void authorizeCapture(std::function<void(bool)> completion);
    void authorizeMicrophone(std::function<void(bool)> completion);

    // Device and session accessors.
    std::optional<DevicePosition> devicePosition() const;
    std::optional<std::vector<FormatPtr>> formatsSupportedByCurrentDevice() const;
    bool isCaptureDeviceAvailable(DeviceType type, DevicePosition position) const;
    std::optional<platform::capture::SessionPreset> sessionPreset() const;
    bool canSetCaptureSessionPreset(const platform::capture::SessionPreset &preset) const;
    // The pixel formats and colour spaces of the back wide-angle camera's formats.
    std::vector<platform::media::FourCharCode> availablePixelFormats() const;
    std::vector<ColorSpace> allAvailableColorSpaces() const;

    // Photo codecs.
    PhotoCodec photoCodec() const;
    std::vector<PhotoCodecType> supportedPhotoCodecTypes() const;
    bool photoCodecTypeSupported(PhotoCodecType type) const;
    bool isHEIFCaptureAvailable() const;
    bool rawPhotoCaptureAvailable() const;
    bool proRawCaptureAvailable() const;
    PhotoCodec preferredProcessedFormat() const;
    bool proRawProcessedCounterpartEnabled() const;
    void setProRawProcessedCounterpartEnabled(bool enabled);
    bool rawProcessedCounterpartEnabled() const;
    void setRawProcessedCounterpartEnabled(bool enabled);

    // Photo options (take effect with the next photo).
    QualityPrioritization photoQuality() const;
    void setPhotoQuality(QualityPrioritization quality);
    std::optional<double> photoCompressionQuality() const;
    void setPhotoCompressionQuality(std::optional<double> quality);
    bool isHighResolutionPhotoEnabled() const;
    void setHighResolutionPhotoEnabled(bool enabled);
    std::optional<platform::media::VideoDimensions> preferredPhotoDimensions() const;
    void setPreferredPhotoDimensions(std::optional<platform::media::VideoDimensions> dimensions);
    bool isAutoDeferredPhotoDeliveryEnabled();
    void setAutoDeferredPhotoDeliveryEnabled(bool enabled);
    bool isResponsiveCaptureEnabled();
    void setResponsiveCaptureEnabled(bool enabled);
    bool isFastCapturePrioritizationEnabled();
    void setFastCapturePrioritizationEnabled(bool enabled);

    // Bracketed exposure of the next photos: refused (nothing stored) for a count that
    // is not positive and odd, then for an EV pair not strictly below and above 0.
    std::expected<void, BracketingError> setBracketedExposureSettings(
        std::optional<BracketedCaptureConfiguration> bracket);
    void disableBracketedExposure();
    std::optional<BracketedCaptureConfiguration::EVBracket> evBracket() const;
    std::optional<int> bracketedExposureCount() const;

    // Video options.
    VideoOrientation videoOrientation() const;
    void setVideoOrientation(VideoOrientation orientation);  // then updateVideoOrientation()
    bool mirrorFrontCamera() const;
    void setMirrorFrontCamera(bool mirror);  // then updateMirroring()
    bool livePhotoEnabled() const;
    // Synchronous: refused with sessionPresetPhotoIsNotSupportedWithLivePhotos while
    // a photo-preset session exists (the flag is then false).
    void setLivePhotoCapture(bool enable, const Completion &completion);
    platform::media::Time livePhotoFrameRate() const;
    void setLivePhotoFrameRate(platform::media::Time rate);
    std::optional<double> minimumVideoFrameCaptureThreshold() const;
    void setMinimumVideoFrameCaptureThreshold(std::optional<double> seconds);

    // Queue rule: inline on the camera queue, else queued to it.
    void dispatchOnSerialCameraQueue(std::function<void()> block);

    // AudioControllerDelegate.
    void audioControllerConfigurationChanged() override;

    // Device format selection.
    std::optional<VideoFormatDescription> currentVideoFormatDescription() const;
    bool isVideoDescriptionSupported(const VideoFormatDescription &description) const;
    // On the camera queue: applies the best format and reports what changed. Absent
    // without a device.
    std::expected<std::optional<VideoFormatDescription>, Error>
    updateDeviceFormat(const VideoFormatDescription &description, const std::vector<VideoFormatFallback> &fallbacks);
    // From any thread: the same on the camera queue; the completion (on the camera
    // queue) receives the applied description, or none on failure.
    void updateDeviceFormat(const VideoFormatDescription &description, std::vector<VideoFormatFallback> fallbacks,
                            std::function<void(std::optional<VideoFormatDescription>)> completion);
    void videoFormatUpdated(const FormatPtr &previousFormat,
                            const std::optional<VideoFormatDescription> &previousDescription);

    // Video output settings.
    std::optional<Resolution> videoResolution() const;
    std::vector<FormatPtr> formatsThatSupportResolution(const Resolution &resolution,
                                                        const platform::capture::Device &device) const;
    bool isVideoResolutionSupported(const Resolution &resolution) const;
    bool isVideoResolutionAndFrameRateSupported(const Resolution &resolution, std::int32_t frameRate) const;
    std::optional<platform::capture::Size> customVideoOutputDimensions() const;
    // Stores highestCompatibleVideoDimensions of the size.
    void setCustomVideoOutputDimensions(std::optional<platform::capture::Size> size);
    platform::capture::Size highestCompatibleVideoDimensions(platform::capture::Size size) const;
    std::vector<platform::capture::VideoCodecType> availableVideoCodecs();
    bool isVideoCodecSupportedByCurrentFormat(const platform::capture::VideoCodecType &codec);
    platform::capture::VideoCodecType videoCodec() const;
    // Completes at once on the caller's thread.
    void setVideoCodec(const platform::capture::VideoCodecType &codec,
                       const std::function<void(std::optional<CameraSettingsError>)> &completion);
    std::optional<std::int64_t> customVideoBitrate() const;
    void setCustomVideoBitrate(std::optional<std::int64_t> bitrate);
    bool setColorSpace(ColorSpace colorSpace);
    std::vector<ColorSpace> currentlyAvailableColorSpaces() const;

    // The device-update routine: on the camera queue, under the configuration lock.
    void update(std::function<std::expected<void, Error>(platform::capture::Device &)> body, Completion onComplete);
    // A user's control change (a dial's tick): the device updates that this thread asks
    // for inside `change` (update() and the setters below) run at once on it when the
    // camera queue is idle, as the queue's block, instead of waking the queue's thread;
    // behind other work of the queue they wait their turn as always. For the short
    // updates only: their completions must not sync onto the main queue (refused from
    // the main thread). The session's configuration never goes this way.
    void applyControlChange(const std::function<void()> &change);

    // Exposure, ISO and shutter speed.
    bool isAdjustingExposure() const;
    std::optional<bool> customExposureModeSupported() const;
    std::optional<ExposureMode> exposureMode() const;
    std::optional<Range<float>> exposureBiasLimits() const;
    std::optional<Point> exposurePoint() const;
    std::optional<float> exposureBias() const;
    std::optional<float> iso() const;
    std::optional<Range<float>> isoLimits() const;
    // 1/N with N the nearest whole number.
    std::optional<platform::media::Time> shutterSpeed() const;
    std::optional<ShutterSpeedLimit> shutterSpeedLimits() const;
    void setCameraCaptureLimits();
    void setExposure(float bias, Completion onComplete = {});
    void resetExposureBias();
    void setExposure(Point point, ExposureMode mode, Completion onComplete = {});
    void setExposureMode(ExposureMode mode, Completion onComplete = {});
    void setISO(float iso, Completion onComplete = {});
    void setShutterSpeed(platform::media::Time shutterSpeed, Completion onComplete = {});
    void setISOAndShutterSpeed(float iso, platform::media::Time shutterSpeed, Completion onComplete = {});
    void setCustomExposureMode(bool enabled);
    std::optional<platform::media::Time> clampedShutterSpeed(platform::media::Time shutterSpeed) const;

    // White balance, focus, flash and torch.
    std::optional<WhiteBalanceMode> whiteBalanceMode() const;
    std::optional<bool> lockingWhiteBalanceSupported() const;
    float temperature() const;
    WhiteBalanceTemperatureAndTintValues temperatureTintProperty() const;
    std::optional<FocusMode> focusMode() const;
    bool isAdjustingFocus() const;
    std::optional<Point> focusPoint() const;
    std::optional<float> lensPosition() const;
    Range<float> lensPositionLimits() const { return {0, 1}; }
    std::optional<bool> lockingFocusSupported() const;
    bool deviceHasFlash() const;
    bool deviceHasTorch() const;
    TorchMode torchMode() const;
    void setTorchMode(TorchMode mode) { setTorchMode(mode, {}); }
    FlashMode flashMode() const;
    void setFlashMode(FlashMode mode);
    void setWhiteBalanceMode(WhiteBalanceMode mode, Completion onComplete = {});
    void setTemperature(float kelvin, Completion onComplete = {});
    void resetTemperature(Completion completed = {});
    void setFocusMode(FocusMode mode, Completion onComplete = {});
    void setFocus(Point point, FocusMode mode, Completion onComplete = {});
    void setFocus(float lensPosition, Completion onComplete = {});
    void setTorchMode(TorchMode mode, Completion onComplete);

    // Frame rate and zoom.
    std::optional<std::int32_t> frameRate() const;
    bool setFrameRate(std::int32_t rate);
    bool isVideoFrameRateSupportedWithCurrentDeviceFormat(std::int32_t rate) const;
    static bool isVideoFrameRateSupported(std::int32_t rate, const platform::capture::Device &device);
    static bool isVideoFrameRateSupported(std::int32_t rate, const platform::capture::Format &format);
    std::optional<Range<std::int32_t>> supportedVideoFrameRateRangeWithCurrentDeviceFormat() const;
    static Range<std::int32_t> supportedVideoFrameRateRange(const platform::capture::Device &device);
    double maxAvailableZoom() const;
    double zoomFactor() const;
    void setZoomFactor(double factor) { setZoomFactor(factor, {}); }
    double setZoomFactor(double factor, Completion onComplete);
    double setZoomRamp(double factor, Completion onComplete = {});
    void cancelZoomRamp(Completion onComplete = {});

    // Stabilisation, orientation and mirroring.
    bool isVideoStabilizationModeSupported(VideoStabilizationMode mode, const VideoFormatDescription &description) const;
    std::expected<void, CameraSettingsError> updateVideoStabilization();
    // On the camera queue; the completion runs there.
    void setVideoStabilization(VideoStabilizationMode mode, std::function<void(std::optional<CameraSettingsError>)> completion);
    bool isVideoStabilizationModeSupported(VideoStabilizationMode mode);
    VideoStabilizationMode videoStabilization();
    bool videoStabilizationWorks(const platform::capture::Device &device) const;
    void updateVideoOrientation();
    void updateMirroring();

    // Session and device observers.
    void addSessionObservers(const platform::capture::Session *session);
    void removeSessionObservers(const platform::capture::Session *session);
    // One restart attempt after a loss of capture priority (bounded; never two at once).
    void tryRestartSession(double delaySeconds, int maxTries);
    bool isRestartingSession() const;
    void addCaptureDeviceObservers(const platform::capture::DeviceInput &input);
    void removeCaptureDeviceObservers(const platform::capture::DeviceInput *input);
    bool hasCaptureDeviceObserver() const;

    // Capture entry points.
    // Photos, bursts and pausing run on the caller's thread; the camera hands them to
    // the photo pipeline without checking a recording, a burst or a running session,
    // and reports no error itself (the pipeline's results and errors reach the
    // callbacks on the main queue). The configuration is copied at each call.
    void capturePhoto(const std::optional<Metadata> &metadata, std::function<void()> willCapture,
                      PhotoCapture::DidCapture didCapture);
    void startBurstPhotoCapture(const std::filesystem::path &directory, const std::optional<Metadata> &metadata,
                                std::function<void(int)> capturedIndex, PhotoCapture::BurstSaved photoCaptured);
    // `ended` runs once, synchronously, before this returns.
    void stopBurstPhotoCapture(std::function<void()> ended);
    // On the camera queue. Refused with false on the camera queue while a recording
    // is in progress, or when a session exists and cannot be made to run; otherwise
    // the recording pipeline answers on the main thread and `isRecording` takes its
    // answer. The metadata's movie items (createVideoMetadata) go into the movie.
    void startVideoRecording(const std::filesystem::path &url, const std::optional<Metadata> &metadata,
                             std::function<void(bool)> didBeginRecording);
    // On the camera queue. Without a recording in progress nothing is called back.
    void stopVideoRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording);
    // True pauses the video data output's frames, false resumes them.
    void pauseVideoConnection(bool pause);
    // The thumbnail size of photos: the active format's first supported maximum photo
    // size, else the main screen's native size.
    platform::capture::Size maxSupportedThumbDimensions() const;
    // The main screen's native size in pixels (the program sets it from its screen;
    // 1920 x 1080 until then).
    static void setMainScreenNativeSize(platform::capture::Size size);
    static platform::capture::Size mainScreenNativeSize();

    // --- Session configuration ---------------------------------------------------
    //
    // Every operation runs on the camera queue (inline when already there) and calls
    // its completion there, except the refusals found before the hop, which complete
    // at once on the caller's thread: authorization, alreadyStarted (start),
    // captureDeviceIsNil and a RAW codec (video reshaping), live photos on (photo
    // reshaping), and no device of the type at the position (device change).
    //
    // A start whose device step or reshaping fails leaves no session, device or input
    // behind (the camera reads as stopped; the next start builds afresh). A video start or
    // reshaping whose movie codec the reached format cannot record, or whose
    // stabilisation the format lacks, configures (and starts) the session and reports
    // that error as a warning.

    // A video session: input-priority preset, video data, photo and audio data
    // outputs, the microphone, and the camera in the format closest to `videoFormat`.
    void start(DeviceType deviceType, DevicePosition position, const VideoFormatDescription &videoFormat,
               std::vector<VideoFormatFallback> fallbacks, VideoStabilizationMode videoStabilization,
               std::optional<AudioConfiguration> audioConfiguration, std::optional<PhotoCodec> photoCodec,
               std::function<void()> additionalSessionConfiguration, Completion completion);
    // A photo session: photo preset, video data and photo outputs, no audio output.
    void start(DeviceType deviceType, DevicePosition position, PhotoCodec photoCodec,
               VideoStabilizationMode videoStabilization, std::function<void()> additionalSessionConfiguration,
               Completion completion);
    // Reshapes the session as a video session (no device: keep the current one).
    void set(std::shared_ptr<platform::capture::Device> device, const VideoFormatDescription &videoFormat,
             std::vector<VideoFormatFallback> fallbacks, VideoStabilizationMode videoStabilization,
             std::optional<AudioConfiguration> audioConfiguration, std::optional<PhotoCodec> photoCodec,
             std::function<void()> additionalSessionConfiguration, Completion completion);
    // Reshapes the session as a photo session.
    void set(PhotoCodec photoCodec, VideoStabilizationMode videoStabilization,
             std::function<void()> additionalSessionConfiguration, Completion completion);
    // Moves a video session to the camera of that type and position (the video
    // reshaping with that device).
    void changeCaptureDevice(DeviceType deviceType, DevicePosition position, const VideoFormatDescription &videoFormat,
                             std::vector<VideoFormatFallback> fallbacks, VideoStabilizationMode videoStabilization,
                             std::optional<AudioConfiguration> audioConfiguration,
                             std::optional<PhotoCodec> photoCodec, Completion completion);
    // Moves a photo session to the camera of that type and position; the caller's
    // closure runs after the photo reshaping, even when it failed.
    void changeCaptureDevice(DeviceType deviceType, DevicePosition position, PhotoCodec photoCodec,
                             VideoStabilizationMode videoStabilization,
                             std::function<void()> additionalSessionConfiguration, Completion completion);
    // Replaces the camera of a running session by `device` keeping the session's
    // shape; with preserveVideoFormat the old format is carried over (else 30 fps,
    // else 1920 x 1080). Reports nothing; returns at once.
    void switchDevice(std::shared_ptr<platform::capture::Device> device, bool preserveVideoFormat,
                      VideoStabilizationMode stabilization);
    // On the camera queue: puts the audio data output back into the session.
    std::expected<void, Error> reconfigureAudioOutputData();
    // Whether the recording pipeline holds an audio data output.
    bool hasAudioOutput();
    // On the camera queue: stops and empties the session (outputs and configurations
    // stay with the camera for the next start). Without a session it does nothing.
    void stop(std::function<void()> completion = {});

    // Building blocks (on the camera queue).
    std::expected<void, Error> configureSessionForVideo();
    std::expected<void, Error> configureSessionForPhoto();
    std::expected<void, Error> configureSessionDevices(std::shared_ptr<platform::capture::Device> requestedDevice,
                                                       const std::optional<AudioConfiguration> &audioConfiguration);
    std::expected<void, Error> configureVideoDevice(const std::shared_ptr<platform::capture::Device> &captureDevice,
                                                    platform::capture::Session &captureSession);
    std::expected<void, Error> configureAudioDevice(const std::shared_ptr<platform::capture::Device> &captureDevice,
                                                    platform::capture::Session &captureSession,
                                                    const std::optional<AudioConfiguration> &audioConfiguration);
    std::expected<void, Error> addInput(const std::shared_ptr<platform::capture::Device> &device,
                                        platform::capture::Session &session);
    void removeInputs(platform::capture::Session &session);
    std::expected<void, Error> addVideoDataOutputIfNeeded();
    std::expected<void, Error> addPhotoOutputIfNeeded();
    std::expected<void, Error> addAudioOutput();
    void configurePhotoOutput();
    void updatePhotoCodecIfNeeded();

    // --- System capture controls ------------------------------------------------
    bool supportsControls() const;
    // None without a session or without support.
    std::optional<int> maxControlsCount() const;
    // On the camera queue, waiting for it: replaces the session's controls by those
    // `build` adds (the add function answers whether the control fit). Without a
    // session or without support `build` is not called.
    void setupCaptureControls(
        const std::function<void(const std::function<bool(std::shared_ptr<platform::capture::CaptureControl>)> &)>
            &build);
    void setControlsDelegate(std::weak_ptr<platform::capture::SessionControlsDelegate> delegate,
                             std::shared_ptr<platform::dispatch::Queue> queue);

    struct Impl;  // internal

private:
    Camera();
    void registerObservers();
    void setShutter(std::optional<float> iso, platform::media::Time speed, Completion onComplete);
    // The session with a configuration block opened on it (null without a session).
    std::shared_ptr<platform::capture::Session> beginSessionConfiguration();
    // What a reshaping's steps give: an answer for the caller (no error or a
    // configuration warning), or a failure that undoes the request.
    using ReshapeOutcome = std::expected<std::optional<Error>, Error>;
    // Both reshapings (video and photo shape): on the camera queue, `steps` run inside
    // one configuration block of the session (when there is one); the steps close it
    // on success (endReshaping). A failure forgets the requested codec and
    // stabilisation, then closes the block, then answers.
    void reshapeSession(
        std::function<ReshapeOutcome(Camera &, const std::shared_ptr<platform::capture::Session> &)> steps,
        Completion completion);
    // The end both reshapings share: stabilisation (its failure is the reshaping's,
    // before the commit), orientation, mirroring, the caller's closure, the commit.
    std::expected<void, Error> endReshaping(const std::shared_ptr<platform::capture::Session> &session,
                                            const std::function<void()> &additional);
    // The part both starts share: the refusals, a new session with its start block
    // open and the device step; then `reshape` (on the camera queue) shapes it and
    // answers. No error (or, with warningsRun, a configuration warning) commits and
    // runs the session; any other failure discards it.
    void beginStart(DeviceType deviceType, DevicePosition position,
                    std::optional<AudioConfiguration> audioConfiguration, bool warningsRun, Completion completion,
                    std::function<void(std::shared_ptr<platform::capture::Device>, Completion)> reshape);
    void discardFailedStart(const std::shared_ptr<platform::capture::Session> &session);

    const std::shared_ptr<platform::capture::PhotoOutput> photoOutput_;
    const std::shared_ptr<AudioController> audioController_;
    std::unique_ptr<Impl> d;
};

}  // namespace camera
