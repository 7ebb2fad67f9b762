#pragma once
// What a time-lapse is on disk: a group folder "timelapse-<yyyyMMddHHmmssSSS>" directly
// in a base directory, holding one still file per frame (and per exposure of a
// bracket, and a DNG beside the processed file of a RAW time-lapse), named
// "VNTR_LAPSE_<id>_<index>[_EV-<position>].<EXT>".
//
// Thread rules: plain functions and values; any thread.

#include <Camera/PhotoCodec.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The frame kinds of a group and the export choices, in the order of the export
// screen's buttons. Only raw, jpg, heif and tiff key frame lists.
enum class TimelapseExportFormat : std::uint8_t { h264, hevc, raw, heif, jpg, rawJpg, tiff };

inline constexpr TimelapseExportFormat kAllTimelapseExportFormats[] = {
    TimelapseExportFormat::h264, TimelapseExportFormat::hevc, TimelapseExportFormat::raw,
    TimelapseExportFormat::heif, TimelapseExportFormat::jpg,  TimelapseExportFormat::rawJpg,
    TimelapseExportFormat::tiff};

// "H264", "HEVC", "RAW", "HEIF", "JPG", "RAW+JPG", "TIFF".
const char *label(TimelapseExportFormat format);
bool isMovieFormat(TimelapseExportFormat format);

inline constexpr std::string_view kTimelapseFolderPrefix = "timelapse-";
inline constexpr std::string_view kTimelapseFramePrefix = "VNTR_LAPSE_";

// "timelapse-" and the time as yyyyMMddHHmmssSSS in the local time zone.
std::string timelapseFolderName(std::chrono::system_clock::time_point start);
// True for a name the capture mode gives: "timelapse-" and 17 digits, nothing else.
bool isTimelapseFolderName(std::string_view name);
// Listing's rule: the name contains "timelapse-" in any letter case.
bool looksLikeTimelapseFolder(std::string_view name);
// The name without the characters before its first and after its last ASCII digit
// (empty when it has none).
std::string timelapseId(std::string_view folderName);

// "VNTR_LAPSE_<id>_<index>.<EXT>", with "_EV-<bracketNumber>" before the dot for an
// exposure of a bracket. The extension is the codec's ("JPG", "HEIC", "TIF", "DNG").
std::string frameFileName(std::string_view id, camera::PhotoCodecType format, std::int64_t index,
                          std::optional<std::int64_t> bracketNumber = std::nullopt);

// The parts of a frame file name, or nothing for a name outside that grammar.
struct FrameName {
    std::string id;
    std::int64_t index = 0;
    std::optional<std::int64_t> bracketNumber;
    std::string extension;  // as written
};
std::optional<FrameName> parseFrameFileName(std::string_view fileName);

// The frame list an extension (any case) belongs to: "dng" raw, "jpg" jpg, "heic"
// heif, "tif"/"tiff" tiff; nothing for any other.
std::optional<TimelapseExportFormat> frameKindOfExtension(std::string_view extension);

// Cache files of a group, in the caches folder: "<name>-thumbnail.png" (JPEG data,
// whatever its name says) and "<name>-preview.mov".
std::filesystem::path thumbnailCacheURL(const std::filesystem::path &caches, std::string_view groupName);
std::filesystem::path previewMovieURL(const std::filesystem::path &caches, std::string_view groupName);

// Sum of the files' sizes; a file whose size cannot be read adds nothing.
std::uint64_t totalFileSize(const std::vector<std::filesystem::path> &files);

}  // namespace app
