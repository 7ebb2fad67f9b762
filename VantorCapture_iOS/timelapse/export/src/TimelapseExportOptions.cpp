/*
 * Turns the choices of an export into button labels, encoder figures and the numbers shown before
 * it starts. The estimate flows one way: estimateExport fills a TimelapseExportEstimate, which
 * exportSummary and exportSpaceNeeded then read. Whether durationSeconds is set is what tells a
 * movie from an image format in the summary. Nothing is cached, so an image estimate reads the
 * file sizes from disk on each call.
 */
#include <App/TimelapseExport/TimelapseExportOptions.h>

#include <App/StillMovie/StillImageVideoCreator.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

const char *label(TimelapseExportFPS fps)
{
    switch (fps) {
    case TimelapseExportFPS::twentyFour: return "24";
    case TimelapseExportFPS::twentyFive: return "25";
    case TimelapseExportFPS::thirty: return "30";
    case TimelapseExportFPS::sixty: return "60";
    }
    return "30";
}

double framesPerSecond(TimelapseExportFPS fps)
{
    // Indexed by the enumerator's value, so the order must match the declaration of
    // TimelapseExportFPS, and a new rate needs an entry here.
    static constexpr double kRates[] = {24, 25, 30, 60};
    return kRates[std::size_t(fps)];
}

std::array<camera::Resolution, 4> timelapseExportResolutions()
{
    return {camera::Resolution{1280, 720}, camera::Resolution{1920, 1080}, camera::Resolution{3840, 2160},
            camera::Resolution{0, 0}};
}

std::string label(const camera::Resolution &resolution) { return camera::presetText(resolution.preset()); }

std::string label(VideoBitrate quality) { return std::string(displayText(quality)); }

double exportBitRate(VideoBitrate quality)
{
    switch (quality) {
    case VideoBitrate::suggested: return 40'000'000;
    case VideoBitrate::high: return 60'000'000;
    case VideoBitrate::extreme: return 100'000'000;
    }
    return 40'000'000;
}

bool timelapseExportSupportsHEVC() { return StillImageVideoCreator::isHEVCAvailable(); }

std::vector<TimelapseExportFormat> offeredExportFormats(const TimelapsePhotoGroup &group, bool supportsHEVC)
{
    const auto available = group.availableExportFormats();
    std::vector<TimelapseExportFormat> out;
    // Walking the fixed list, not the group's own result, keeps the button order the same for each
    // group.
    for (TimelapseExportFormat format : kAllTimelapseExportFormats)
        if (available.contains(format) && (supportsHEVC || format != TimelapseExportFormat::hevc))
            out.push_back(format);
    return out;
}

TimelapseExportChoice TimelapseExportChoice::defaults(bool supportsHEVC)
{
    // Resolution, quality and frame rate keep the member initializers; only the format depends on
    // the encoder.
    TimelapseExportChoice choice;
    choice.format = supportsHEVC ? TimelapseExportFormat::hevc : TimelapseExportFormat::h264;
    return choice;
}

TimelapseExportEstimate estimateExport(const TimelapsePhotoGroup &group, const TimelapseExportChoice &choice)
{
    TimelapseExportEstimate estimate;
    if (isMovieFormat(choice.format)) {
        const auto preview = group.previewPhotoUrls();
        // A group without preview frames counts 0, yet the duration is still set, so the summary
        // keeps its movie form.
        const double frames = preview ? double(preview->size()) : 0.0;
        const double fps = framesPerSecond(choice.fps);
        const double bitRate = exportBitRate(choice.quality);
        estimate.durationSeconds = frames / fps;
        estimate.bitRateMbps = bitRate / 1'000'000;
        // 8,000,000 is 8 bits a byte times 1,000,000 bytes: 300 frames at 30 a second and
        // 40,000,000 bits a second give 10 s and 50.0 MB.
        estimate.sizeMB = frames / fps * bitRate / 8'000'000;
        return estimate;
    }
    std::uintmax_t total = 0;
    for (const fs::path &file : group.photoUrls(choice.format)) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // On failure file_size returns the largest uintmax_t, which would wrap the total if it
        // were added.
        if (!ec)
            total += size;
    }
    // The integer division drops the rest: 12,999,999 bytes become 12 MB.
    estimate.sizeMB = double(total / 1'000'000);
    return estimate;
}

std::array<std::string, 3> exportSummary(const TimelapseExportEstimate &estimate)
{
    if (!estimate.durationSeconds)
        return {fmt::format("TOTAL SIZE: {} MB", std::int64_t(estimate.sizeMB)), "", ""};
    return {fmt::format("ESTIMATED SIZE: {:.1f} MB", estimate.sizeMB),
            fmt::format("BITRATE: {:.1f} Mbps", estimate.bitRateMbps.value_or(0)),
            fmt::format("VIDEO DURATION: {:.1f} sec", *estimate.durationSeconds)};
}

std::int64_t exportSpaceNeeded(const TimelapseExportEstimate &estimate)
{
    constexpr std::int64_t kAtLeast = 2'147'483'648;
    // The fraction is cut before the margin is added. The minimum decides up to 1717 MB
    // (2,146,250,000 bytes); from 1718 MB (2,147,500,000) the estimate does.
    const double needed = double(std::int64_t(estimate.sizeMB)) * 1'000'000 * 1.25;
    return std::max(kAtLeast, std::int64_t(needed));
}

}  // namespace app
