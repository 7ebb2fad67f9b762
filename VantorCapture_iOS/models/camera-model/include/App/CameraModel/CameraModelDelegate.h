#pragma once
// What the camera model reports to the presenter. Every requirement has an empty
// default, so that a conformer (or a test fake) implements what it reacts to.
//
// Threads: frames arrive on the capture framework's video render queue, audio
// levels, dropped buffers and append failures on its audio and writer queues; the
// device reports, loading and configuration reports on the main thread (the camera
// model moves them there).

#include <App/CrashReporting/ErrorRecords.h>
#include <Camera/CameraDelegates.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/Time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace platform::media {
class PixelBuffer;
}

namespace app {

class CameraModelDelegate {
public:
    using DeviceType = platform::capture::DeviceType;
    using DevicePosition = platform::capture::DevicePosition;

    virtual ~CameraModelDelegate() = default;

    virtual void cameraSessionWasInterrupted() {}
    virtual void cameraSessionInterruptionEnded() {}
    virtual void audioLevelsUpdated(const std::vector<camera::AudioChannelLevels> &) {}
    // The hottest call of the app: no queue hop, copy, lock or allocation here.
    virtual void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &,
                                    const platform::media::FormatDescription &, platform::media::Time, bool)
    {
    }
    // The same frame with its road on to a running recording: `handOn` gets the
    // buffer exactly once, when nothing writes into it any more (see the camera's
    // QCameraVideoDelegate::handOnVideoFrame). The default reports the frame above
    // and hands it on at once.
    virtual void handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                  const platform::media::FormatDescription &formatDescription,
                                  platform::media::Time presentationTime, bool isRecording,
                                  const camera::QCameraVideoDelegate::FrameHandOn &handOn)
    {
        videoFrameCaptured(pixelBuffer, formatDescription, presentationTime, isRecording);
        handOn(pixelBuffer);
    }
    virtual void sampleBufferDropped(camera::DroppedBufferType, camera::DroppedBufferReason) {}
    virtual void mediaAppendFailed(const camera::MediaAppendFailureReason &) {}
    // The camera finished a movie (after a stop, or on its own when its writer
    // failed), with the movie's file when there is one; on the main thread.
    virtual void movieRecordingFinished(const std::optional<std::filesystem::path> &,
                                        const std::optional<std::string> & /*error*/)
    {
    }
    virtual void photoCodecChanged(camera::PhotoCodecType) {}
    virtual void videoResolutionChanged(const camera::Resolution &) {}
    virtual void chromaSubsamplingChanged(camera::ChromaSubsamplingType) {}
    virtual void updateViewfinderAspectRatio() {}
    virtual void frameRateChanged(std::int32_t) {}
    virtual void colorSpaceChanged(platform::capture::ColorSpace) {}
    virtual void captureDeviceChanged(DeviceType, DevicePosition) {}
    virtual void exposureBiasChanged(float) {}
    virtual void isoChanged(float) {}
    virtual void isoLimitsChanged() {}
    virtual void shutterSpeedChanged(float) {}
    virtual void shutterSpeedLimitsChanged() {}
    virtual void lensPositionChanged(float) {}
    virtual void temperatureChanged(float) {}
    virtual void torchModeChanged(platform::capture::TorchMode) {}
    virtual void zoomFactorChanged(double) {}
    virtual void flashModeChanged(platform::capture::FlashMode, platform::capture::FlashMode /*previous*/) {}
    virtual void captureErrorOccurred(const CaptureError &) {}
    virtual void cameraLoadingStarted() {}
    virtual void cameraLoadingFinished() {}
    virtual void videoStabilizationChanged(platform::capture::VideoStabilizationMode) {}
    virtual void updateExposureButtonsManualState(bool /*customExposureSupported*/) {}
    virtual void updateWhiteBalanceButtonManualState(bool /*lockingWhiteBalanceSupported*/) {}
    // After a device change: false dims the focus button and puts focus back to
    // automatic.
    virtual void updateFocusButtonManualState(bool /*lockingFocusSupported*/) {}
    // The movie codec the camera records with after a configuration had to fall
    // back from the requested one (the codec actually applied).
    virtual void videoCodecChanged(const platform::capture::VideoCodecType &) {}
};

}  // namespace app
