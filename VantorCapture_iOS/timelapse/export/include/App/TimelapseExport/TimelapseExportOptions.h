#pragma once
// The choices of the time-lapse export screen: the formats a group offers, the
// resolutions, qualities and frame rates, their button labels, the defaults, and
// the size and length estimates shown before an export.
//
// Thread rules: pure values; any thread.

#include <App/Settings/VideoSettingValues.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <Camera/Resolution.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct TimelapsePhotoGroup;

enum class TimelapseExportFPS : std::uint8_t { twentyFour, twentyFive, thirty, sixty };
inline constexpr std::array<TimelapseExportFPS, 4> kTimelapseExportFPSAllCases = {
    TimelapseExportFPS::twentyFour, TimelapseExportFPS::twentyFive, TimelapseExportFPS::thirty,
    TimelapseExportFPS::sixty};
// "24", "25", "30", "60".
const char *label(TimelapseExportFPS fps);
double framesPerSecond(TimelapseExportFPS fps);

// 1280 x 720 ("720P"), 1920 x 1080 ("1080P"), 3840 x 2160 ("4K"), 0 x 0 ("MAX": the
// frames' own size), in the order of the RES buttons.
std::array<camera::Resolution, 4> timelapseExportResolutions();
std::string label(const camera::Resolution &resolution);

// "Standard", "Medium", "High" and their bits a second: 40, 60 and 100 Mb/s.
std::string label(VideoBitrate quality);
double exportBitRate(VideoBitrate quality);

// Whether the encoder of HEVC movies is there.
bool timelapseExportSupportsHEVC();

// The formats of the group in button order; HEVC only when `supportsHEVC`.
std::vector<TimelapseExportFormat> offeredExportFormats(const TimelapsePhotoGroup &group, bool supportsHEVC);

struct TimelapseExportChoice {
    TimelapseExportFormat format = TimelapseExportFormat::h264;
    camera::Resolution resolution{0, 0};
    VideoBitrate quality = VideoBitrate::suggested;
    TimelapseExportFPS fps = TimelapseExportFPS::thirty;

    // HEVC when the encoder is there (else H264), MAX, Standard, 30.
    static TimelapseExportChoice defaults(bool supportsHEVC);
};

struct TimelapseExportEstimate {
    // Megabytes (1,000,000 bytes): a movie's estimate, or an image format's total
    // size in whole megabytes (truncated).
    double sizeMB = 0;
    // Movies only: seconds of the movie and its bit rate in Mb/s.
    std::optional<double> durationSeconds;
    std::optional<double> bitRateMbps;
};
// A movie counts the group's preview frames only; an image format the sizes of
// every file of that format (a file that cannot be read counts 0).
TimelapseExportEstimate estimateExport(const TimelapsePhotoGroup &group, const TimelapseExportChoice &choice);

// The summary line under EXPORT: "ESTIMATED SIZE: 50.0 MB", "BITRATE: 40.0 Mbps",
// "VIDEO DURATION: 10.0 sec"; for an image format "TOTAL SIZE: 12 MB" and two
// empty texts.
std::array<std::string, 3> exportSummary(const TimelapseExportEstimate &estimate);

// Free bytes an export needs: the estimate in whole megabytes x 1.25, at least 2 GiB.
std::int64_t exportSpaceNeeded(const TimelapseExportEstimate &estimate);

}  // namespace app
