#pragma once
// The records that travel between the app and the camera: audio, video and photo
// configurations, the exposure bracket, and the shutter-speed range of a format.

#include <cstdint>
#include <optional>

#include <Camera/AudioValues.h>
#include <Camera/PhotoCodec.h>
#include <Platform/Capture/Types.h>

namespace camera {

using platform::media::Time;

struct AudioConfiguration {
    BitDepth bitDepth;
    SampleRate sampleRate;
    bool stereo;
    bool allowBluetooth;
    MicrophoneLocation preferMicLocation;

    bool operator==(const AudioConfiguration &) const = default;
};

// An automatic-exposure bracket: `count` shots spread over [evBracket.min, evBracket.max].
struct BracketedCaptureConfiguration {
    struct EVBracket {
        float min = -2;
        float max = 2;
        bool operator==(const EVBracket &) const = default;
    };
    EVBracket evBracket;
    int count = 3;

    bool operator==(const BracketedCaptureConfiguration &) const = default;
};

struct VideoConfiguration {
    std::optional<platform::capture::Size> customOutputDimensions;
    platform::capture::VideoCodecType videoCodecFormat = platform::capture::VideoCodecType::h264();
    std::optional<std::int64_t> customBitrate;
    bool livePhotoEnabled = false;
    Time livePhotoFrameRate = Time::make(30, 30);
    std::optional<double> minimumVideoFrameCaptureThreshold;  // seconds

    VideoConfiguration() = default;
    // The codec always starts as H.264.
    VideoConfiguration(std::optional<platform::capture::Size> customOutputDimensions,
                       std::optional<std::int64_t> customBitrate, bool livePhotoEnabled, Time livePhotoFrameRate,
                       std::optional<double> minimumVideoFrameCaptureThreshold)
        : customOutputDimensions(customOutputDimensions), customBitrate(customBitrate),
          livePhotoEnabled(livePhotoEnabled), livePhotoFrameRate(livePhotoFrameRate),
          minimumVideoFrameCaptureThreshold(minimumVideoFrameCaptureThreshold)
    {
    }
};

struct PhotoConfiguration {
    PhotoCodec codec = PhotoCodec::jpeg();
    std::optional<BracketedCaptureConfiguration> bracketedCaptureConfiguration;
    bool isHighResolutionPhotoEnabled = false;
    std::optional<platform::media::VideoDimensions> preferredDimensions;
    platform::capture::FlashMode flashMode = platform::capture::FlashMode::off;
    std::optional<platform::capture::QualityPrioritization> overridePhotoQualityPrioritization;
    platform::capture::QualityPrioritization photoQualityPrioritization =
        platform::capture::QualityPrioritization::quality;
    std::optional<double> compressionQuality;

    PhotoConfiguration() = default;
    PhotoConfiguration(PhotoCodec codec, bool isHighResolutionPhotoEnabled, platform::capture::FlashMode flashMode)
        : codec(codec), isHighResolutionPhotoEnabled(isHighResolutionPhotoEnabled), flashMode(flashMode)
    {
    }
};

// The shutter-speed range of a format as 1/N fractions (value 1, timescale N).
// `min` is the fastest speed (largest N), `max` the slowest (smallest N).
struct ShutterSpeedLimit {
    Time min;
    Time max;

    // From the format's shortest and longest exposure durations. A duration whose
    // value is above 1 becomes 1/N: the shortest with N its reciprocal truncated,
    // computed exactly (so that 1/N is never shorter than the duration, and 1/8000 s
    // given in nanoseconds reads 1/8000), the longest with N one more than its
    // reciprocal truncated (so that 1/N never exceeds it). Both limits lie inside
    // the format. Durations of value 1 or less are kept. N is kept within 1 and the
    // largest 32-bit timescale.
    ShutterSpeedLimit(Time minDuration, Time maxDuration);

    bool operator==(const ShutterSpeedLimit &) const = default;
};

// The shutter speed shown for an exposure duration: 1/N with N the nearest whole
// number to the reciprocal (1/60 s given as 16666667 ns shows as 1/60). Absent
// when the value or the timescale is below 1, or N does not fit a 32-bit timescale.
std::optional<Time> shutterSpeed(Time exposureDuration);

}  // namespace camera
