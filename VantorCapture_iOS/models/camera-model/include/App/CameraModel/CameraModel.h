#pragma once
// The app's one adapter over the capture framework's camera: it owns the Camera,
// takes everything the camera reports and hands it to its delegate (the
// presenter), and carries the device, configuration and video-format operations
// the capture modes use.
//
// Loading: a configuration marks the model as loading for its whole duration
// (cameraLoadingStarted once, cameraLoadingFinished once). A configuration asked
// for while one is loading waits and runs when the running one has finished; only
// the latest waiting request runs, an earlier waiting one is answered with
// CameraModelError::busy. Loading ends once, after the last of them.
//
// Threads: any thread may call the operations. Frames are handed to the delegate
// on the caller's (video render) queue with one weak load and one call; device
// reports reach the delegate on the main thread; every configuration answers its
// continuation on the main thread.

#include <App/CameraModel/CameraModelDelegate.h>
#include <App/CameraModel/CameraSessionOperations.h>
#include <App/Settings/VideoSettingValues.h>

#include <Camera/Camera.h>
#include <Camera/CaptureConfiguration.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace app {

class KeyValueVideoSettingsProvider;

enum class CameraModelError : std::uint8_t {
    failedToFindCompatibleResolution,
    failedToFindCompatibleFrameRate,
    failedToFindTheDevice,
    // A configuration that waited while the camera was loading and was overtaken
    // by a later request; nothing of it was applied.
    busy,
};
// The case name ("failedToFindTheDevice", …).
std::string_view text(CameraModelError error);

// What a configuration answers when it fails: the camera's error passed on
// unchanged, or the model's own.
using ConfigurationError = std::variant<camera::Error, CameraModelError>;
std::string description(const ConfigurationError &error);
bool isCameraModelError(const std::optional<ConfigurationError> &error, CameraModelError which);

// The continuation of a configuration: the mode's own settings step.
using ConfigurationContinuation = std::function<void(std::optional<ConfigurationError>)>;

// The device a configuration wants, with its stabilisation and an optional closure
// run inside the session configuration.
struct DeviceRequest {
    DeviceType type = DeviceType::builtInWideAngleCamera;
    DevicePosition position = DevicePosition::back;
    VideoStabilizationMode stabilization = VideoStabilizationMode::off;
    std::function<void()> additionalSessionConfiguration;
};

struct VideoFormatRequest {
    camera::VideoFormatDescription format;
    std::vector<camera::VideoFormatFallback> fallbacks;
    std::optional<camera::AudioConfiguration> audioConfiguration;
    std::optional<camera::PhotoCodec> photoCodec;
    // The movie codec the mode wants; refused HEVC falls back to H.264 (and the
    // reverse), and the codec actually applied is reported.
    std::optional<platform::capture::VideoCodecType> videoCodec;
};

class CameraModel final : public camera::QCameraDelegate,
                          public camera::QCameraVideoDelegate,
                          public camera::QCameraDeviceDelegate,
                          public std::enable_shared_from_this<CameraModel> {
public:
    // A camera over the capture framework, with the session operations filled over
    // it unless `operations` is given (tests). The model registers as the camera's
    // three delegates and switches multi-camera capture off.
    static std::shared_ptr<CameraModel> make(
        std::function<std::shared_ptr<CameraSessionOperations>(const std::shared_ptr<camera::Camera> &)>
            makeOperations = {});
    ~CameraModel() override;
    CameraModel(const CameraModel &) = delete;
    CameraModel &operator=(const CameraModel &) = delete;

    const std::shared_ptr<camera::Camera> &camera() const { return camera_; }
    CameraSessionOperations &sessionOperations() const { return *operations_; }

    std::shared_ptr<CameraModelDelegate> delegate() const { return delegate_.load().lock(); }
    void setDelegate(std::weak_ptr<CameraModelDelegate> delegate) { delegate_.store(std::move(delegate)); }

    bool isLoading() const;

    // The device orientation the capture orientation follows after a configuration
    // (raw device orientation: 1 portrait … 4 landscape right, others none known).
    void setDeviceOrientationSource(std::function<int()> source);

    // Flash, torch, Live Photo and the exposure report.
    void setFlashMode(platform::capture::FlashMode mode);
    void setTorchMode(platform::capture::TorchMode mode);
    // The bracket of the next photos (none: single exposures). A bracket the camera
    // refuses is reported to the delegate as a capture error; false then.
    bool setBracketedExposureSettings(const std::optional<camera::BracketedCaptureConfiguration> &settings);
    // The capture error of a refused bracket (also for a bracket put into a single
    // capture's configuration).
    void reportBracketingError(const std::optional<camera::BracketedCaptureConfiguration> &settings,
                               camera::BracketingError error);
    static std::string bracketingErrorDetail(const std::optional<camera::BracketedCaptureConfiguration> &settings,
                                             const std::string &description);
    void reportExposureValues();
    void setLivePhotoCapture(platform::media::Time frameTime);

    // Loading state, on the main thread.
    void beginLoading();
    void endLoading();

    // Configurations for a mode: photo-codec flavour …
    void applyPhotoModeDevice(DeviceRequest device, camera::PhotoCodec codec, ConfigurationContinuation then);
    void applyTimelapseModeDevice(DeviceRequest device, camera::PhotoCodec codec, ConfigurationContinuation then);
    // … and video-format flavour.
    void configureForPhotoMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then);
    void configureForSlowShutterMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then);
    void configureForVideoMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then);
    void configureForTimelapseMode(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then);

    // The device change of a sensor switch: the format with the fallbacks [30 fps]
    // and [1920x1080]. A device the phone lacks answers failedToFindTheDevice and
    // changes nothing. The completion runs on the main thread.
    void applyCaptureDevice(DeviceType type, DevicePosition position, camera::VideoFormatDescription format,
                            VideoStabilizationMode stabilization,
                            std::optional<camera::AudioConfiguration> audioConfiguration,
                            std::optional<camera::PhotoCodec> photoCodec, ConfigurationContinuation completion);
    // The RAW sensor switch: the photo-codec device change, retried once in JPEG
    // when the codec is refused.
    void applyPhotoCodecCaptureDevice(DeviceType type, DevicePosition position, camera::PhotoCodec codec,
                                      VideoStabilizationMode stabilization, ConfigurationContinuation completion);

    // Video formats.
    void setCustomVideoOutputDimensions(std::optional<platform::capture::Size> size);
    std::vector<VideoFrameRate> supportedFrameRates(bool pal) const;
    std::vector<ColorSpace> supportedColorSpaces() const;
    std::optional<ColorSpace> activeColorSpace() const;
    void saveVideoFormat(KeyValueVideoSettingsProvider &settings) const;
    std::optional<std::pair<camera::VideoFormatDescription, bool>>
    videoFormatDescription(ColorSpace colorSpace, const platform::capture::VideoCodecType &codec,
                           const camera::VideoFormatDescription &from) const;
    // Asynchronous: the answer (true when the device now has the value) runs on
    // the camera queue or at once.
    void applyResolution(camera::Resolution resolution, std::function<void(bool)> done);
    void applyFrameRate(std::int32_t frameRate, std::function<void(bool)> done);
    void applyColorSpace(ColorSpace colorSpace, std::function<void(bool)> done);
    void applyVideoCodec(const platform::capture::VideoCodecType &codec, camera::ChromaSubsamplingType chroma,
                         std::function<void()> done = {});
    void ensureChromaSubsampling(camera::ChromaSubsamplingType chroma, std::function<void(bool)> done);

    // The aspect layout refresh after new output dimensions (the presenter reads
    // the current mode's aspect ratio there).
    void setAspectLayoutRefresh(std::function<void()> refresh);

    // QCameraDelegate.
    void cameraSessionWasInterrupted() override;
    void cameraSessionInterruptionEnded() override;
    void cameraSessionStarted() override {}
    void cameraSessionEnded() override {}
    // QCameraVideoDelegate.
    void audioLevelsUpdated(const std::vector<camera::AudioChannelLevels> &levels) override;
    void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                            const platform::media::FormatDescription &formatDescription,
                            platform::media::Time presentationTime, bool isRecording) override;
    void handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                          const platform::media::FormatDescription &formatDescription,
                          platform::media::Time presentationTime, bool isRecording,
                          const FrameHandOn &handOn) override;
    void videoRecordingStarted(const std::filesystem::path &) override {}
    void videoRecordingBeganSaving() override {}
    void videoRecordingFinished(const std::optional<std::filesystem::path> &url,
                                const std::optional<std::string> &error) override;
    void videoRecordingFailed(const camera::CameraError &) override {}
    void sampleBufferDropped(camera::DroppedBufferType type, camera::DroppedBufferReason reason) override;
    void mediaAppendFailed(const camera::MediaAppendFailureReason &reason) override;
    // QCameraDeviceDelegate.
    void photoCodecChanged(camera::PhotoCodecType codec) override;
    void videoOrientationChanged(platform::capture::VideoOrientation) override {}
    void activeFormatChanged(const Format &format) override;
    void frameRateChanged(std::int32_t frameRate) override;
    void colorSpaceChanged(platform::capture::ColorSpace colorSpace) override;
    void devicePositionWillChange(platform::capture::DevicePosition) override {}
    void devicePositionChanged(platform::capture::DevicePosition position) override;
    void deviceTypeWillChange(platform::capture::DeviceType) override {}
    void deviceTypeChanged(platform::capture::DeviceType type) override;
    void exposureAdjustmentStarted() override {}
    void exposureAdjustmentEnded() override {}
    void exposurePointChanged(Point) override {}
    void exposureModeChanged(platform::capture::ExposureMode) override {}
    void exposureBiasChanged(float bias) override;
    void isoChanged(float iso) override;
    void isoLimitsChanged(float min, float max) override;
    void shutterSpeedChanged(platform::media::Time shutterSpeed) override;
    void shutterSpeedLimitsChanged(const camera::ShutterSpeedLimit &limit) override;
    void focusAdjustmentStarted() override {}
    void focusAdjustmentEnded() override {}
    void lensPositionChanged(float lensPosition) override;
    void focusModeChanged(platform::capture::FocusMode) override {}
    void focusPointChanged(Point) override {}
    void whiteBalanceAdjustmentStarted() override {}
    void whiteBalanceAdjustmentEnded() override {}
    void temperatureAndTintChanged(const platform::capture::WhiteBalanceTemperatureAndTintValues &values) override;
    void torchModeChanged(platform::capture::TorchMode mode) override;
    void zoomFactorChanged(double zoomFactor) override;

private:
    CameraModel();
    struct Pending;
    void enterConfiguration(std::function<void()> start, ConfigurationContinuation then);
    void runPhotoCodecFlavour(DeviceRequest device, camera::PhotoCodec codec, ConfigurationContinuation then);
    void runVideoFormatFlavour(DeviceRequest device, VideoFormatRequest format, ConfigurationContinuation then);
    void retryCodecThenFinish(std::optional<camera::Error> error, std::optional<platform::capture::VideoCodecType> wanted,
                              ConfigurationContinuation then);
    void changeDeviceRetryingInJPEG(const DeviceRequest &device, const camera::PhotoCodec &codec,
                                    camera::Completion done);
    // A sensor switch: checks that the device exists, settles the stabilisation the
    // target supports, then lets `change` ask the camera; the answer reports the
    // device change and ends loading on the main thread.
    using SensorChange = std::function<void(CameraModel &, const DeviceRequest &, camera::Completion)>;
    void switchSensor(DeviceType type, DevicePosition position, VideoStabilizationMode stabilization,
                      ConfigurationContinuation completion, SensorChange change);
    void finishConfiguration(std::optional<ConfigurationError> error, ConfigurationContinuation then);
    void reportDeviceChange(const std::optional<ConfigurationError> &error);
    void leaveLoading();
    template<typename F>
    void onMain(F &&f);

    std::shared_ptr<camera::Camera> camera_;
    std::shared_ptr<CameraSessionOperations> operations_;
    std::atomic<std::weak_ptr<CameraModelDelegate>> delegate_;

    mutable std::mutex loadingMutex_;
    bool loading_ = false;               // guarded by loadingMutex_
    std::unique_ptr<Pending> pending_;   // guarded by loadingMutex_
    std::function<int()> orientationSource_;  // guarded by loadingMutex_
    std::function<void()> aspectLayoutRefresh_;  // guarded by loadingMutex_
};

}  // namespace app
