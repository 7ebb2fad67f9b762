/*
 * Picks the device format that fits a wanted description and applies it to the device.
 * updateFormat drives the path: the search tries the description as given, then each fallback in
 * turn, and setFormat writes the result under the device's configuration lock. The search filters
 * on hard requirements, narrows the rest by soft preferences and takes the slowest format that is
 * still fast enough. The frame rates used here are whole numbers.
 */
#include <Camera/FormatSelection.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <Camera/CameraQueues.h>
#include <Platform/Log/Log.h>

namespace camera {

using namespace platform::capture;

std::optional<ChromaSubsamplingType> chromaSubsamplingType(const Format &format)
{
    return chromaSubsampling(format.pixelFormat);
}

namespace {
// The fastest (or slowest) rate of a format's ranges, truncated; 0 without a range.
std::int32_t extremeRate(const Format &format, bool fastest)
{
    // Ranges of 1 to 30 and 1 to 60 give 60 as the fastest rate and 1 as the slowest. Truncation
    // turns 29.97 into 29, so such a format does not meet a wanted rate of 30.
    const auto &ranges = format.videoSupportedFrameRateRanges;
    if (ranges.empty())
        return 0;
    double rate = fastest ? ranges.front().maxFrameRate : ranges.front().minFrameRate;
    for (const auto &range : ranges)
        rate = fastest ? std::max(rate, range.maxFrameRate) : std::min(rate, range.minFrameRate);
    return std::int32_t(std::trunc(rate));
}
// The error built in place in the result: a variant first made on its own and then
// moved into std::unexpected trips GCC's -Wmaybe-uninitialized at -O2.
template<typename E>
std::unexpected<Error> failure(E error)
{
    return std::unexpected<Error>(std::in_place, std::move(error));
}

}  // namespace

std::int32_t maxFrameRate(const Format &format)
{
    return extremeRate(format, true);
}

std::int32_t minFrameRate(const Format &format)
{
    return extremeRate(format, false);
}

Resolution currentResolution(const Device &device)
{
    const auto format = device.activeFormat();
    return format ? Resolution(format->dimensions) : Resolution(0, 0);
}

std::int32_t currentFrameRate(const Device &device)
{
    // The timescale equals the frame rate only for a duration of the form 1/n, which is the form
    // setFormat writes: 1/30 s reads back as 30.
    return device.activeVideoMinFrameDuration().timescale;
}

VideoFormatDescription currentVideoFormatDescription(const Device &device)
{
    // Describes the live state of the device, so that updateFormat can compare it with the
    // description it is about to apply.
    const auto format = device.activeFormat();
    return VideoFormatDescription(currentResolution(device), currentFrameRate(device), device.activeColorSpace(),
                                  format ? chromaSubsamplingType(*format) : std::nullopt);
}

FormatPtr formatWithMaxDimensions(const Device &device)
{
    FormatPtr best;
    // Only heights are compared. At equal height the earlier format stays, and a device without
    // formats gives null.
    for (const auto &format : device.formats())
        if (!best || format->dimensions.height > best->dimensions.height)
            best = format;
    return best;
}

std::vector<FormatPtr> narrowByPreferences(std::vector<FormatPtr> formats)
{
    // Order matters: an earlier preference is settled before a later one is looked at, so it
    // weighs more.
    const std::function<bool(const Format &)> preferences[] = {
        [](const Format &f) { return f.pixelFormat == platform::media::fourCC("420f"); },
        [](const Format &f) { return f.isVideoHDRSupported; },
        [](const Format &f) { return !f.isVideoBinned; },
        [](const Format &f) { return f.isVideoStabilizationModeSupported(VideoStabilizationMode::automatic); },
        [](const Format &f) { return f.autoFocusSystem == AutoFocusSystem::phaseDetection; },
    };
    for (const auto &has : preferences) {
        std::vector<FormatPtr> kept;
        std::copy_if(formats.begin(), formats.end(), std::back_inserter(kept), [&](const FormatPtr &f) { return has(*f); });
        // A preference that no remaining format meets is skipped instead of emptying the list.
        // With four formats of which two are 420f and neither of those has HDR, the first step
        // leaves two and the second changes nothing. The result is empty only for empty input.
        if (!kept.empty())
            formats = std::move(kept);
    }
    return formats;
}

FormatPtr getFormat(const Device &device, const VideoFormatDescription &wanted)
{
    const auto tallest = formatWithMaxDimensions(device);
    const bool max = wanted.resolution.preset() == ResolutionPreset::max;
    std::vector<FormatPtr> candidates;
    for (const auto &format : device.formats()) {
        // The max preset stands for the dimensions of the tallest format, and a candidate must
        // match both width and height.
        if (max) {
            if (!tallest || !(format->dimensions == tallest->dimensions))
                continue;
        } else if (!(format->dimensions == wanted.resolution.dimensions)) {
            continue;
        }
        if (maxFrameRate(*format) < wanted.frameRate)
            continue;
        // Color space and chroma subsampling restrict the search only when the caller gave them.
        if (wanted.colorSpace &&
            std::find(format->supportedColorSpaces.begin(), format->supportedColorSpaces.end(), *wanted.colorSpace) ==
                format->supportedColorSpaces.end())
            continue;
        if (wanted.chromaSubsampling && chromaSubsamplingType(*format) != wanted.chromaSubsampling)
            continue;
        candidates.push_back(format);
    }
    candidates = narrowByPreferences(std::move(candidates));
    FormatPtr chosen;
    // The lowest sufficient top rate wins: for a wanted 30, formats reaching 60 and 120 give the
    // one with 60. On a tie the earlier one stays.
    for (const auto &format : candidates)
        if (!chosen || maxFrameRate(*format) < maxFrameRate(*chosen))
            chosen = format;
    return chosen;
}

std::optional<std::pair<FormatPtr, VideoFormatDescription>>
getFormat(const Device &device, const VideoFormatDescription &wanted, const std::vector<VideoFormatFallback> &fallbacks)
{
    if (auto format = getFormat(device, wanted))
        return std::pair{format, wanted};
    for (const auto &fallback : fallbacks) {
        // Each fallback is applied to the original wish, so fallbacks do not add up. The modified
        // description is returned with the format, which tells the caller what was really matched.
        const auto modified = wanted.applyingModifications(fallback);
        if (auto format = getFormat(device, modified))
            return std::pair{format, modified};
    }
    return std::nullopt;
}

std::expected<std::pair<FormatPtr, VideoFormatDescription>, Error>
updateFormat(Device &device, const VideoFormatDescription &wanted, const std::vector<VideoFormatFallback> &fallbacks)
{
    auto found = getFormat(device, wanted, fallbacks);
    if (!found)
        return failure(CameraSettingsError::noDeviceFormatsForDescription(wanted));
    const auto &[format, matched] = *found;
    // Both tests are needed, because the same format can be active with another frame rate or
    // color space.
    if (device.activeFormat() == format && currentVideoFormatDescription(device) == matched) {
        OSLogging::qcamera().debug("No device format update needed");
        return *found;
    }
    if (auto applied = setFormat(device, format, matched.frameRate, matched.colorSpace); !applied)
        return std::unexpected(applied.error());
    return *found;
}

std::expected<void, Error> setFormat(Device &device, const FormatPtr &format, std::int32_t frameRate,
                                     std::optional<ColorSpace> colorSpace)
{
    // The duration is checked before the lock is taken, so this failure leaves the device
    // untouched.
    const auto duration = platform::media::Time::make(1, frameRate);
    if (!duration.isValid())
        return failure(CameraSettingsError::unsupportedFrameDuration());
    if (auto locked = device.lockForConfiguration(); !locked)
        return failure(CameraSettingsError::unableToLockDeviceForConfiguration(locked.error()));
    // From here to the unlock there must be no early return, or the device would stay locked.
    // Failures are gathered in result instead.
    std::expected<void, Error> result;
    auto check = [&](Device::Result r) {
        // Keeps the first error. The later steps test result and are skipped after a failure, but
        // changes already made stay in place.
        if (!r && result)
            result = failure(r.error());
        return bool(r);
    };
    // The format goes first, because activating another one resets the frame durations to that
    // format's defaults.
    if (device.activeFormat() != format && check(device.setActiveFormat(format)))
        OSLogging::qcamera().notice("Active format updated to {}", format->description());
    // Equal minimum and maximum durations pin the rate: 30 sets both to 1/30 s.
    if (result && (!(device.activeVideoMinFrameDuration() == duration) ||
                   !(device.activeVideoMaxFrameDuration() == duration))) {
        if (check(device.setActiveVideoMinFrameDuration(duration)))
            check(device.setActiveVideoMaxFrameDuration(duration));
    }
    if (result && device.isSmoothAutoFocusSupported())
        check(device.setSmoothAutoFocusEnabled(true));
    if (result && colorSpace && *colorSpace != device.activeColorSpace())
        check(device.setActiveColorSpace(*colorSpace));
    device.unlockForConfiguration();
    return result;
}

}  // namespace camera
