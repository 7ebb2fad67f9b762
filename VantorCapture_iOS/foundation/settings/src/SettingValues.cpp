#include <App/Settings/GimbalSettingValues.h>
#include <App/Settings/PhotoSettingValues.h>
#include <App/Settings/VideoSettingValues.h>
#include <App/Settings/ViewfinderSettingValues.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>

namespace app {

// Photo ----------------------------------------------------------------------

std::string_view displayText(StandardPhotoCodec codec)
{
    return codec == StandardPhotoCodec::heif ? "HEIF" : "JPEG";
}

std::string PhotoCompressionQuality::percentageText() const
{
    return fmt::format("{}%", static_cast<long long>(compressionQuality * 100.0));
}

const std::array<std::optional<PhotoCompressionQuality>, 8> &PhotoCompressionQuality::options()
{
    static const std::array<std::optional<PhotoCompressionQuality>, 8> list = {
        std::nullopt,
        PhotoCompressionQuality{1.0},
        PhotoCompressionQuality{0.9},
        PhotoCompressionQuality{0.8},
        PhotoCompressionQuality{0.7},
        PhotoCompressionQuality{0.6},
        PhotoCompressionQuality{0.5},
        PhotoCompressionQuality{0.4},
    };
    return list;
}

std::string_view title(QualityPrioritization q)
{
    switch (q) {
    case QualityPrioritization::speed: return "Speed";
    case QualityPrioritization::balanced: return "Balanced";
    case QualityPrioritization::quality: return "Quality";
    }
    return "Unknown";
}

std::array<std::string_view, 3> qualityPrioritizationTitles()
{
    return {title(kQualityPrioritizationOptions[0]), title(kQualityPrioritizationOptions[1]),
            title(kQualityPrioritizationOptions[2])};
}

QualityPrioritization qualityPrioritizationFromTitle(std::string_view text)
{
    if (text == "Quality")
        return QualityPrioritization::quality;
    if (text == "Speed")
        return QualityPrioritization::speed;
    return QualityPrioritization::balanced;
}

// Video ----------------------------------------------------------------------

VideoFrameRate::VideoFrameRate(std::int64_t framesPerSecond)
    : fps(framesPerSecond <= 0 ? 30 : static_cast<std::int32_t>(framesPerSecond))
{
}

std::string VideoFrameRate::displayText() const
{
    return fmt::format("{} FPS", fps);
}

std::array<VideoFrameRate, 8> VideoFrameRate::supportedRates(bool pal)
{
    return {VideoFrameRate(6),   VideoFrameRate(12),  VideoFrameRate(pal ? 25 : 24), VideoFrameRate(30),
            VideoFrameRate(pal ? 50 : 48), VideoFrameRate(60), VideoFrameRate(120), VideoFrameRate(240)};
}

nlohmann::json toJson(const VideoFrameRate &rate)
{
    return nlohmann::json{{"fps", rate.fps}};
}

Decoded<VideoFrameRate> videoFrameRateFromJson(const nlohmann::json &json, const std::string &path)
{
    auto reader = JsonObjectReader::of(json, path);
    if (!reader)
        return std::unexpected(reader.error());
    auto fps = reader->integer("fps");
    if (!fps)
        return std::unexpected(fps.error());
    if (*fps < std::numeric_limits<std::int32_t>::min() || *fps > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(reader->error(DecodingError::Kind::typeMismatch, "fps", "integer out of range"));
    return VideoFrameRate(*fps);
}

std::string_view displayText(FPSMode mode)
{
    return mode == FPSMode::NTSC ? "NTSC" : "PAL";
}

std::string_view displayText(VideoBitrate bitrate)
{
    switch (bitrate) {
    case VideoBitrate::suggested: return "Standard";
    case VideoBitrate::high: return "Medium";
    case VideoBitrate::extreme: return "High";
    }
    return "Standard";
}

std::optional<std::int64_t> averageBitrate(VideoBitrate bitrate)
{
    switch (bitrate) {
    case VideoBitrate::suggested: return std::nullopt;
    case VideoBitrate::high: return 60'000'000;
    case VideoBitrate::extreme: return 100'000'000;
    }
    return std::nullopt;
}

VideoBitrate videoBitrateFromStored(std::int64_t raw)
{
    if (raw == 3)
        return VideoBitrate::extreme;
    if (raw == 2)
        return VideoBitrate::high;
    return VideoBitrate::suggested;
}

platform::capture::VideoCodecType codecType(StandardVideoFormat format)
{
    using platform::capture::VideoCodecType;
    return format == StandardVideoFormat::hevc ? VideoCodecType::hevc() : VideoCodecType::h264();
}

platform::capture::VideoCodecType codecType(ProResVideoFormat format)
{
    using platform::capture::VideoCodecType;
    switch (format) {
    case ProResVideoFormat::proRes422HQ: return VideoCodecType::proRes422HQ();
    case ProResVideoFormat::proRes422: return VideoCodecType::proRes422();
    case ProResVideoFormat::proRes422LT: return VideoCodecType::proRes422LT();
    case ProResVideoFormat::proRes422Proxy: return VideoCodecType::proRes422Proxy();
    }
    return VideoCodecType::proRes422();
}

std::string_view displayName(StandardVideoFormat format)
{
    return format == StandardVideoFormat::hevc ? "HEVC" : "H.264";
}

std::string_view displayName(ProResVideoFormat format)
{
    switch (format) {
    case ProResVideoFormat::proRes422HQ: return "ProRes 422 HQ";
    case ProResVideoFormat::proRes422: return "ProRes 422";
    case ProResVideoFormat::proRes422LT: return "ProRes 422 LT";
    case ProResVideoFormat::proRes422Proxy: return "ProRes 422 Proxy";
    }
    return "";
}

std::string_view displayText(ColorSpace space)
{
    switch (space) {
    case ColorSpace::standard: return "Standard (Rec.709)";
    case ColorSpace::hdr: return "HDR (Rec.2020)";
    case ColorSpace::wide: return "Wide (P3)";
    case ColorSpace::appleLog: return "Apple Log";
    }
    return "";
}

platform::capture::ColorSpace captureColorSpace(ColorSpace space)
{
    using C = platform::capture::ColorSpace;
    switch (space) {
    case ColorSpace::standard: return C::sRGB;
    case ColorSpace::hdr: return C::HLG_BT2020;
    case ColorSpace::wide: return C::P3_D65;
    case ColorSpace::appleLog: return C::appleLog;
    }
    return C::sRGB;
}

std::string_view displayText(VideoStabilizationMode mode)
{
    switch (static_cast<std::int32_t>(mode)) {
    case -1: return "Auto";
    case 0: return "Off";
    case 1: return "Standard";
    case 2: return "Cinematic";
    case 3: return "Cinematic Extended";
    case 4: return "Preview Optimized";
    case 5: return "Cinematic Extended Enhanced";
    default: return "unknown";
    }
}

// Viewfinder -----------------------------------------------------------------

std::string_view name(CameraFeedGuides guides)
{
    switch (guides) {
    case CameraFeedGuides::none: return "None";
    case CameraFeedGuides::square: return "Square";
    case CameraFeedGuides::thirds: return "Thirds";
    case CameraFeedGuides::golden: return "Golden ratio";
    case CameraFeedGuides::tenByTen: return "10x10";
    }
    return "";
}

std::string_view icon(CameraFeedGuides guides)
{
    switch (guides) {
    case CameraFeedGuides::none: return "ico_grid_off";
    case CameraFeedGuides::square: return "ico_grid_square";
    case CameraFeedGuides::thirds: return "ico_grid_3rds";
    case CameraFeedGuides::golden: return "ico_grid_golden";
    case CameraFeedGuides::tenByTen: return "ico_grid_off";
    }
    return "ico_grid_off";
}

std::string_view displayText(FocusPeakingColor color)
{
    switch (color) {
    case FocusPeakingColor::green: return "Green";
    case FocusPeakingColor::blue: return "Blue";
    case FocusPeakingColor::red: return "Red";
    case FocusPeakingColor::yellow: return "Yellow";
    case FocusPeakingColor::white: return "White";
    case FocusPeakingColor::matchTheme: return "Match Theme";
    }
    return "";
}

Color uiColor(FocusPeakingColor color, Color theme)
{
    switch (color) {
    case FocusPeakingColor::green: return {0, 1, 0, 1};
    case FocusPeakingColor::blue: return {0, 0, 1, 1};
    case FocusPeakingColor::red: return {1, 0, 0, 1};
    case FocusPeakingColor::yellow: return {1, 1, 0, 1};
    case FocusPeakingColor::white: return {1, 1, 1, 1};
    case FocusPeakingColor::matchTheme: return theme;
    }
    return theme;
}

std::string_view displayText(VolumeButtonHoldMode mode)
{
    switch (mode) {
    case VolumeButtonHoldMode::off: return "Off";
    case VolumeButtonHoldMode::up: return "Up";
    case VolumeButtonHoldMode::down: return "Down";
    }
    return "Off";
}

// Gimbal ---------------------------------------------------------------------

nlohmann::json toJson(const HasPairedWithOsmo &record)
{
    return nlohmann::json{{"osmoUUID", record.osmoUUID}};
}

}  // namespace app
