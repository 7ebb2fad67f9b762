#include <App/CaptureModes/CaptureModes.h>

#include <App/Logging/OSLogging.h>

namespace app {

using platform::capture::VideoCodecType;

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

VideoCaptureMode::VideoCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                   std::shared_ptr<ImageProcessingModel> imageProcessing,
                                   std::shared_ptr<AppSettingsProvider> settings)
    : CaptureModeBase(CaptureModeType::video, "CaptureMode.video", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings))
{
}

bool VideoCaptureMode::audioMeteringEnabled() const { return settingsProvider()->video().audioMeteringEnabled(); }

VideoCodecType VideoCaptureMode::wantedVideoCodec() const
{
    const auto &video = settingsProvider()->video();
    return video.videoCodecMode() == VideoCodecMode::proRes ? codecType(video.proResVideoFormat())
                                                            : codecType(video.standardVideoFormat());
}

void VideoCaptureMode::prepare(ModeCompletion completion)
{
    auto settings = settingsProvider();
    const auto &video = settings->video();
    auto device = storedDevice();
    device.stabilization = video.stabilization();
    VideoFormatRequest format{camera::VideoFormatDescription(video.resolution(), video.frameRate().fps,
                                                             captureColorSpace(video.colorSpace()), std::nullopt),
                              {},
                              video.audioConfiguration(),
                              std::nullopt,
                              wantedVideoCodec()};
    cameraModel()->configureForVideoMode(
        device, format,
        [settings, camera = cameraModel()->camera(), completion](std::optional<ConfigurationError> error) {
            if (!error && settings->video().videoCodecMode() == VideoCodecMode::standard) {
                const auto applied = camera->videoCodec();
                for (auto choice : kStandardVideoFormatAllCases)
                    if (codecType(choice) == applied && settings->video().standardVideoFormat() != choice) {
                        OSLogging::camera().notice("Storing the video codec in use: {}", displayName(choice));
                        settings->video().setStandardVideoFormat(choice);
                    }
            }
            answerOnMain(completion, error);
        });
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

TimelapseCaptureMode::TimelapseCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                           std::shared_ptr<ImageProcessingModel> imageProcessing,
                                           std::shared_ptr<AppSettingsProvider> settings)
    : CaptureModeBase(CaptureModeType::timelapse, "CaptureMode.timelapse", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings))
{
}

void TimelapseCaptureMode::prepare(ModeCompletion completion)
{
    cameraModel()->applyTimelapseModeDevice(storedDevice(),
                                            supportedPhotoCodec(settingsProvider()->timelapse().codec()),
                                            [completion](std::optional<ConfigurationError> error) {
                                                answerOnMain(completion, error);
                                            });
}

double TimelapseCaptureMode::interval() const { return settingsProvider()->timelapse().interval(); }

std::optional<std::int64_t> TimelapseCaptureMode::frameCount() const
{
    return settingsProvider()->timelapse().frameCount();
}

}  // namespace app
