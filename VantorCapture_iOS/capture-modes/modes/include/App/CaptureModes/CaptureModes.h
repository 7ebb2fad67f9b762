#pragma once
// The four capture modes. Each prepares the camera in its shape: the photo and
// time-lapse modes in the photo-codec shape, the video and slow-shutter modes in the
// video-format shape. The photo mode (PhotoCaptureMode.h) takes photos, the video
// mode (VideoCaptureMode.h) records movies, the time-lapse mode (TimelapseCaptureMode.h)
// takes a frame every interval; the slow-shutter mode's exposures are not here yet.

#include <App/CaptureModes/CaptureMode.h>
#include <App/CaptureModes/PhotoCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/CaptureModes/VideoCaptureMode.h>

namespace app {

class SlowShutterCaptureMode : public CaptureModeBase, public TorchLighting, public TimedShotCapturable {
public:
    SlowShutterCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                           std::shared_ptr<ImageProcessingModel> imageProcessing,
                           std::shared_ptr<AppSettingsProvider> settings);
    void prepare(ModeCompletion completion) override;
    TimedShotState shotTimerState() const override;
    void setShotTimerState(const TimedShotState &state) override;
};

}  // namespace app
