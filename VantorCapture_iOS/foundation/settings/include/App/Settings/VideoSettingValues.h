#pragma once
// Values of the video settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <variant>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>
#include <Platform/Capture/Types.h>

namespace app {

// The recording frame rate. Built from zero or less it is 30.
struct VideoFrameRate {
    std::int32_t fps = 30;

    VideoFrameRate() = default;
    explicit VideoFrameRate(std::int64_t framesPerSecond);

    // "24 FPS".
    std::string displayText() const;
    // 6, 12, 24 (25 for PAL), 30, 48 (50 for PAL), 60, 120, 240.
    static std::array<VideoFrameRate, 8> supportedRates(bool pal);

    friend bool operator==(const VideoFrameRate &, const VideoFrameRate &) = default;
};
// The form inside larger records (presets): {"fps": <integer>}.
nlohmann::json toJson(const VideoFrameRate &rate);
Decoded<VideoFrameRate> videoFrameRateFromJson(const nlohmann::json &json, const std::string &path = {});

enum class FPSMode : std::int32_t { NTSC = 0, PAL = 1 };
inline constexpr std::array<FPSMode, 2> kFPSModeAllCases = {FPSMode::NTSC, FPSMode::PAL};
std::string_view displayText(FPSMode mode);  // "NTSC", "PAL"

// Raw values 0, 2 and 3 (stored).
enum class VideoBitrate : std::int32_t { suggested = 0, high = 2, extreme = 3 };
inline constexpr std::array<VideoBitrate, 3> kVideoBitrateAllCases = {VideoBitrate::suggested, VideoBitrate::high,
                                                                      VideoBitrate::extreme};
std::string_view displayText(VideoBitrate bitrate);  // "Standard", "Medium", "High"
// Bits per second given to the capture framework; none lets it choose.
std::optional<std::int64_t> averageBitrate(VideoBitrate bitrate);
// 3 and 2 give their cases, anything else suggested.
VideoBitrate videoBitrateFromStored(std::int64_t raw);

enum class VideoCodecMode : std::int32_t { standard = 0, proRes = 1 };
inline constexpr std::array<VideoCodecMode, 2> kVideoCodecModeAllCases = {VideoCodecMode::standard,
                                                                          VideoCodecMode::proRes};

enum class StandardVideoFormat : std::int32_t { hevc = 0, h264 = 1 };
inline constexpr std::array<StandardVideoFormat, 2> kStandardVideoFormatAllCases = {StandardVideoFormat::hevc,
                                                                                    StandardVideoFormat::h264};
enum class ProResVideoFormat : std::int32_t { proRes422HQ = 0, proRes422 = 1, proRes422LT = 2, proRes422Proxy = 3 };
// The codec the video settings name: a standard format or a ProRes format.
using VideoCodecSetting = std::variant<StandardVideoFormat, ProResVideoFormat>;
inline constexpr std::array<ProResVideoFormat, 4> kProResVideoFormatAllCases = {
    ProResVideoFormat::proRes422HQ, ProResVideoFormat::proRes422, ProResVideoFormat::proRes422LT,
    ProResVideoFormat::proRes422Proxy};

// A codec choice (VideoCodecSetting): its capture codec and its name.
platform::capture::VideoCodecType codecType(StandardVideoFormat format);
platform::capture::VideoCodecType codecType(ProResVideoFormat format);
std::string_view displayName(StandardVideoFormat format);  // "HEVC", "H.264"
std::string_view displayName(ProResVideoFormat format);    // "ProRes 422 HQ", …

// The capture colour space choice.
enum class ColorSpace : std::int32_t { standard = 0, hdr = 1, wide = 2, appleLog = 3 };
inline constexpr std::array<ColorSpace, 4> kColorSpaceAllCases = {ColorSpace::standard, ColorSpace::hdr,
                                                                  ColorSpace::wide, ColorSpace::appleLog};
std::string_view displayText(ColorSpace space);  // "Standard (Rec.709)", …
// The capture layer's colour space of a choice (by case, not by number).
platform::capture::ColorSpace captureColorSpace(ColorSpace space);

// The video stabilisation mode, stored as the capture layer's integer.
using VideoStabilizationMode = platform::capture::VideoStabilizationMode;
// "Auto", "Off", "Standard", "Cinematic", "Cinematic Extended", "Preview Optimized",
// "Cinematic Extended Enhanced"; any other value "unknown".
std::string_view displayText(VideoStabilizationMode mode);

}  // namespace app
