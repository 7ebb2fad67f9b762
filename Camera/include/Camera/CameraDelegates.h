#pragma once
// The three delegate interfaces through which the camera reports, and the values
// they carry. The camera holds each delegate weakly. Which thread each call
// arrives on is said where the camera sends it (Camera.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Camera/CameraError.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCodec.h>
#include <Platform/Capture/Device.h>
#include <Platform/Media/FormatDescription.h>

namespace platform::media {
class PixelBuffer;
}

namespace camera {

struct AudioChannelLevels {
    float averagePowerLevel = 0;  // decibels
    float peakHoldLevel = 0;      // decibels
};

enum class DroppedBufferType : std::uint8_t { video, audio };
enum class DroppedBufferReason : std::uint8_t {
    outOfBuffers,
    discontinuity,
    frameWasLate,
    writerNotReady,
    writerFailed,
    unknown,
};

// Why the movie recorder refused a buffer: the writer refused it (with the
// writer's error text when it has one), the recorder was not recording, or the
// input was not ready (or, for sound, the movie had not started yet).
struct MediaAppendFailureReason {
    enum class Kind : std::uint8_t { writerError, recordingNotStarted, inputNotReady };
    Kind kind = Kind::recordingNotStarted;
    std::optional<std::string> error;  // writerError only
    bool outOfStorage = false;         // writerError only: the writer found the disk full

    static MediaAppendFailureReason writerError(std::optional<std::string> error)
    {
        return {Kind::writerError, std::move(error)};
    }
    static MediaAppendFailureReason recordingNotStarted() { return {Kind::recordingNotStarted, {}}; }
    static MediaAppendFailureReason inputNotReady() { return {Kind::inputNotReady, {}}; }
    bool operator==(const MediaAppendFailureReason &) const = default;
};

class QCameraDelegate {
public:
    virtual ~QCameraDelegate() = default;
    virtual void cameraSessionWasInterrupted() = 0;
    virtual void cameraSessionInterruptionEnded() = 0;
    virtual void cameraSessionStarted() = 0;
    virtual void cameraSessionEnded() = 0;
};

class QCameraVideoDelegate {
public:
    virtual ~QCameraVideoDelegate() = default;
    virtual void audioLevelsUpdated(const std::vector<AudioChannelLevels> &levels) = 0;
    virtual void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                    const platform::media::FormatDescription &formatDescription,
                                    platform::media::Time presentationTime, bool isRecording) = 0;
    // How the camera reports each frame: as above, with the road on to a running
    // recording. The delegate calls `handOn` exactly once with the buffer, from any
    // thread, once nothing writes into the buffer any more (at once when it writes
    // nothing); the camera then appends the buffer to the movie, so a delegate that
    // processes frames on its own threads need not block the capture queue. The
    // default reports the frame through videoFrameCaptured and hands it on at once.
    // A null buffer drops the frame from the movie (a frame engine behind the
    // camera): it is reported as a dropped video buffer, out of buffers.
    using FrameHandOn = std::function<void(const std::shared_ptr<platform::media::PixelBuffer> &)>;
    virtual void handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                  const platform::media::FormatDescription &formatDescription,
                                  platform::media::Time presentationTime, bool isRecording,
                                  const FrameHandOn &handOn)
    {
        videoFrameCaptured(pixelBuffer, formatDescription, presentationTime, isRecording);
        handOn(pixelBuffer);
    }
    virtual void videoRecordingStarted(const std::filesystem::path &url) = 0;
    virtual void videoRecordingBeganSaving() = 0;
    virtual void videoRecordingFinished(const std::optional<std::filesystem::path> &url,
                                        const std::optional<std::string> &error) = 0;
    virtual void videoRecordingFailed(const CameraError &error) = 0;
    // A frame or sound sample that did not reach the movie; on the main thread.
    virtual void sampleBufferDropped(DroppedBufferType type, DroppedBufferReason reason) = 0;
    virtual void mediaAppendFailed(const MediaAppendFailureReason &reason) = 0;
};

class QCameraDeviceDelegate {
public:
    using Format = platform::capture::FormatPtr;
    using Point = platform::capture::Point;

    virtual ~QCameraDeviceDelegate() = default;
    virtual void photoCodecChanged(PhotoCodecType codec) = 0;
    virtual void videoOrientationChanged(platform::capture::VideoOrientation orientation) = 0;
    virtual void activeFormatChanged(const Format &format) = 0;
    virtual void frameRateChanged(std::int32_t frameRate) = 0;
    virtual void colorSpaceChanged(platform::capture::ColorSpace colorSpace) = 0;
    virtual void devicePositionWillChange(platform::capture::DevicePosition position) = 0;
    virtual void devicePositionChanged(platform::capture::DevicePosition position) = 0;
    virtual void deviceTypeWillChange(platform::capture::DeviceType type) = 0;
    virtual void deviceTypeChanged(platform::capture::DeviceType type) = 0;
    virtual void exposureAdjustmentStarted() = 0;
    virtual void exposureAdjustmentEnded() = 0;
    virtual void exposurePointChanged(Point point) = 0;
    virtual void exposureModeChanged(platform::capture::ExposureMode mode) = 0;
    virtual void exposureBiasChanged(float bias) = 0;
    virtual void isoChanged(float iso) = 0;
    virtual void isoLimitsChanged(float min, float max) = 0;
    virtual void shutterSpeedChanged(platform::media::Time shutterSpeed) = 0;
    virtual void shutterSpeedLimitsChanged(const ShutterSpeedLimit &limit) = 0;
    virtual void focusAdjustmentStarted() = 0;
    virtual void focusAdjustmentEnded() = 0;
    virtual void lensPositionChanged(float lensPosition) = 0;
    virtual void focusModeChanged(platform::capture::FocusMode mode) = 0;
    virtual void focusPointChanged(Point point) = 0;
    virtual void whiteBalanceAdjustmentStarted() = 0;
    virtual void whiteBalanceAdjustmentEnded() = 0;
    virtual void temperatureAndTintChanged(const platform::capture::WhiteBalanceTemperatureAndTintValues &values) = 0;
    virtual void torchModeChanged(platform::capture::TorchMode mode) = 0;
    virtual void zoomFactorChanged(double zoomFactor) = 0;
};

}  // namespace camera
