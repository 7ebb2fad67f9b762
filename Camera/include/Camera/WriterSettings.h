#pragma once
// The movie writer's output settings for a recording, and the items that pair a
// Live Photo movie with its photo.
//
// Thread rules: plain functions; every member may be called from any thread.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <Camera/CaptureConfiguration.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Capture/Session.h>
#include <Platform/Media/AssetWriter.h>

namespace camera {

using platform::media::OutputSettings;

// What the writer recommends for frames of a video data output in a file type:
// the codec's settings at the output's format (size and frame rate of `format`,
// 1920x1080 at 30 fps without one), or none when the output has no video
// connection or the codec is not one the output offers.
std::optional<OutputSettings> recommendedVideoSettings(const platform::capture::VideoDataOutput &output,
                                                       const platform::capture::VideoCodecType &codec,
                                                       const std::optional<VideoFormatDescription> &format);
// The same for the output's default codec (HEVC).
std::optional<OutputSettings> recommendedVideoSettingsForAssetWriter(
    const platform::capture::VideoDataOutput &output, const std::optional<VideoFormatDescription> &format);

struct VideoSettingsFactory {
    static std::optional<OutputSettings> getVideoOutputSettings(const VideoConfiguration &configuration,
                                                                const std::optional<VideoFormatDescription> &format,
                                                                const platform::capture::VideoDataOutput &videoOutput);
    static std::optional<OutputSettings> makeAppleLogHEVCSettings(const VideoConfiguration &configuration,
                                                                  const std::optional<VideoFormatDescription> &format,
                                                                  const platform::capture::VideoDataOutput &videoOutput);
};

// The audio settings of a recording: AAC, mono, 44100 Hz, 64000 bit/s (the
// output recommends nothing of its own).
OutputSettings audioOutputSettings(const platform::capture::AudioDataOutput &output);
// The audio settings of a recording with an audio configuration: the sample rate
// (44100 or 48000 Hz) and the channels (stereo: 2) it asks for, AAC at 64000 bit/s
// a channel. The microphone's stream opens in the same rate and channels; the
// bit depth is that of the stream's samples (16 bits) before AAC.
OutputSettings audioOutputSettings(const platform::capture::AudioDataOutput &output,
                                   const AudioConfiguration &configuration);

struct LivePhotoSettings {
    // A movie item "com.apple.quicktime.content.identifier" ("mdta", UTF-8) with
    // a new upper-case UUID, and that UUID.
    static std::pair<platform::media::MetadataItem, std::string> metadataAndAssetIdentifier();
    // The timed item "com.apple.quicktime.still-image-time" ("mdta", int8 0).
    static platform::media::MetadataItem metadataItemForStillImageTime();
    // The process-wide still-image-time adaptor (the same object every time).
    static std::shared_ptr<platform::media::MetadataAdaptor> stillImageTimeMetadataAdapter();
    // A new adaptor of the same kind: a writer input belongs to one writer, so
    // each Live Photo recording takes its own.
    static std::shared_ptr<platform::media::MetadataAdaptor> makeStillImageTimeMetadataAdapter();
};

}  // namespace camera
