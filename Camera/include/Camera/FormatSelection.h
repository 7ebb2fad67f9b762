#pragma once
// Facts read off device formats and devices, and the search for the format that
// best matches a wanted VideoFormatDescription, with fallbacks.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include <Camera/CameraError.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Capture/Device.h>

namespace camera {

using platform::capture::FormatPtr;

// Of a format.
std::optional<ChromaSubsamplingType> chromaSubsamplingType(const platform::capture::Format &format);
// The fastest / slowest rate of its ranges, truncated; 0 without a range.
std::int32_t maxFrameRate(const platform::capture::Format &format);
std::int32_t minFrameRate(const platform::capture::Format &format);
inline std::int32_t resolutionWidth(const platform::capture::Format &f) { return f.dimensions.width; }
inline std::int32_t resolutionHeight(const platform::capture::Format &f) { return f.dimensions.height; }

// Of a device.
Resolution currentResolution(const platform::capture::Device &device);
// The timescale of the active minimum frame duration.
std::int32_t currentFrameRate(const platform::capture::Device &device);
VideoFormatDescription currentVideoFormatDescription(const platform::capture::Device &device);
// The first format with the greatest height; null without formats.
FormatPtr formatWithMaxDimensions(const platform::capture::Device &device);

// The format for a wanted description (null when none), narrowed by the
// preferences '420f', video HDR, not binned, automatic stabilisation,
// phase-detection autofocus, then the lowest fastest rate.
FormatPtr getFormat(const platform::capture::Device &device, const VideoFormatDescription &wanted);
// The same, trying each fallback (applied to `wanted` itself) in turn.
std::optional<std::pair<FormatPtr, VideoFormatDescription>> getFormat(const platform::capture::Device &device,
                                                                      const VideoFormatDescription &wanted,
                                                                      const std::vector<VideoFormatFallback> &fallbacks);
// Searches with fallbacks and applies the result under the configuration lock.
// Fails with noDeviceFormatsForDescription (carrying `wanted`) when nothing
// matches, or with the error of setFormat.
std::expected<std::pair<FormatPtr, VideoFormatDescription>, Error>
updateFormat(platform::capture::Device &device, const VideoFormatDescription &wanted,
             const std::vector<VideoFormatFallback> &fallbacks);
// Makes the format active with the frame rate (and the colour space when given).
std::expected<void, Error> setFormat(platform::capture::Device &device, const FormatPtr &format,
                                     std::int32_t frameRate, std::optional<platform::capture::ColorSpace> colorSpace);

// The preferences above applied to a list, each only when some format has it.
std::vector<FormatPtr> narrowByPreferences(std::vector<FormatPtr> formats);

}  // namespace camera
