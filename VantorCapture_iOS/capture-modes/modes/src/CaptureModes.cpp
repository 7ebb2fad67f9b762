#include <App/CaptureModes/CaptureModes.h>

#include <App/Logging/OSLogging.h>

namespace app {

namespace {

camera::PhotoCodec storedPhotoCodec(camera::PhotoCodecType type)
{
    return camera::asPhotoCodec(type, camera::PhotoCodecType::jpeg, camera::PhotoCodecType::jpeg);
}

}  // namespace

camera::PhotoCodec CaptureModeBase::supportedPhotoCodec(camera::PhotoCodecType stored) const
{
    const auto &camera = *cameraModel()->camera();
    if (camera.photoCodecTypeSupported(stored))
        return storedPhotoCodec(stored);
    // A codec this camera cannot deliver (HEIF without its writer, RAW on a camera
    // without RAW) is not asked for: the session would refuse it.
    OSLogging::camera().notice("Photo codec {} is not available here; using JPEG", camera::description(stored));
    return camera::PhotoCodec::jpeg();
}

SlowShutterCaptureMode::SlowShutterCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                               std::shared_ptr<ImageProcessingModel> imageProcessing,
                                               std::shared_ptr<AppSettingsProvider> settings)
    : CaptureModeBase(CaptureModeType::slowShutter, "CaptureMode.slowShutter", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings))
{
}

void SlowShutterCaptureMode::prepare(ModeCompletion completion)
{
    VideoFormatRequest format{camera::VideoFormatDescription(camera::Resolution(1920, 1080), 30,
                                                             platform::capture::ColorSpace::sRGB, std::nullopt),
                              {},
                              std::nullopt,
                              std::nullopt,
                              std::nullopt};
    cameraModel()->configureForSlowShutterMode(storedDevice(), format,
                                               [completion](std::optional<ConfigurationError> error) {
                                                   answerOnMain(completion, error);
                                               });
}

TimedShotState SlowShutterCaptureMode::shotTimerState() const { return sharedSettings().shotTimerState(); }

void SlowShutterCaptureMode::setShotTimerState(const TimedShotState &state) { storeShotTimerState(state); }


}  // namespace app
