/*
 * Decides which statistics passes a device runs and when a colour profile deserves a warning, and
 * turns frame rates into text and JSON and back. The functions share no state: each answer follows
 * from its arguments, except that metalOptions without a name asks the platform for the model.
 */
#include <Patinor/DevicePerformance.h>

#include <Platform/Device/Device.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace patinor {

bool DevicePerformance::MetalOptions::has(MetalPass pass) const
{
    return std::find(passes.begin(), passes.end(), pass) != passes.end();
}

DevicePerformance::MetalOptions DevicePerformance::metalOptions(std::string_view name)
{
    using Pass = MetalOptions::MetalPass;
    constexpr std::string_view profileOnly[] = {"iPhone 5s", "iPad Mini 2", "iPad Mini 3", "iPad Air"};
    constexpr std::string_view noHistogram[] = {"iPhone 6", "iPhone 6 Plus"};
    // Names must match exactly, so a longer name that begins with a listed one is not caught.
    // Unlisted and unknown names get all three passes.
    if (std::ranges::find(profileOnly, name) != std::end(profileOnly))
        return {{Pass::colorProfile}, false};
    if (std::ranges::find(noHistogram, name) != std::end(noHistogram))
        return {{Pass::colorProfile, Pass::waveform}, true};
    return {{Pass::colorProfile, Pass::rgbHistogram, Pass::waveform}, true};
}

DevicePerformance::MetalOptions DevicePerformance::metalOptions()
{
    return metalOptions(platform::device::modelName());
}

// The first field is true on every path; only the text varies. At p1080, 119 fps gives no text and
// 120 does.
DevicePerformance::Advice DevicePerformance::colorProfileAllowed(ResolutionPreset preset, std::int32_t fps)
{
    switch (preset) {
    case ResolutionPreset::p720:
        if (fps >= 240)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 240FPS @ 720P"};
        break;
    case ResolutionPreset::p1080:
        if (fps >= 120)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 120FPS @ 1080P"};
        break;
    case ResolutionPreset::p2160:
        if (fps > 30)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 30FPS @ 4K"};
        break;
    case ResolutionPreset::max:
    case ResolutionPreset::custom:
        break;
    }
    return {true, std::nullopt};
}

std::string VideoFrameRate::string() const { return std::to_string(fps) + " FPS"; }

std::string toJson(const VideoFrameRate &value) { return nlohmann::json{{"fps", value.fps}}.dump(); }

std::expected<VideoFrameRate, FrameRateDecodingError> videoFrameRateFromJson(std::string_view text)
{
    // With exceptions off, malformed text yields a discarded value, which is no object, so it
    // reports notAnObject just as a JSON array does.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::unexpected(FrameRateDecodingError::notAnObject);
    const auto it = json.find("fps");
    if (it == json.end())
        return std::unexpected(FrameRateDecodingError::missingFps);
    // 24.0 is refused as a float, and 2147483648 as one above the 32-bit range.
    if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX)
        return std::unexpected(FrameRateDecodingError::wrongType);
    return VideoFrameRate{static_cast<std::int32_t>(it->get<std::int64_t>())};
}

}  // namespace patinor
