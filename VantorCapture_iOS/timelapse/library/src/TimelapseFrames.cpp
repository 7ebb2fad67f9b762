/*
 * Builds and reads back the names that tie a time-lapse together: folder name, id, frame file
 * names and cache files. A folder name is made from the start time, the id is cut out of that
 * name, and each frame name carries the id, so the formatting and the parsing have to change
 * together. Nothing here keeps state, and only totalFileSize touches the disk.
 */
#include <App/TimelapseLibrary/TimelapseFrames.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

const char *label(TimelapseExportFormat format)
{
    switch (format) {
    case TimelapseExportFormat::h264: return "H264";
    case TimelapseExportFormat::hevc: return "HEVC";
    case TimelapseExportFormat::raw: return "RAW";
    case TimelapseExportFormat::heif: return "HEIF";
    case TimelapseExportFormat::jpg: return "JPG";
    case TimelapseExportFormat::rawJpg: return "RAW+JPG";
    case TimelapseExportFormat::tiff: return "TIFF";
    }
    return "";
}

bool isMovieFormat(TimelapseExportFormat format)
{
    return format == TimelapseExportFormat::h264 || format == TimelapseExportFormat::hevc;
}

std::string timelapseFolderName(std::chrono::system_clock::time_point start)
{
    using namespace std::chrono;
    const auto sinceEpoch = start.time_since_epoch();
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
    // duration_cast truncates toward zero, so a time before the epoch leaves a negative rest. At
    // -0.25 s, secs is 0 and millis -250; the correction gives secs -1 and millis 750, which keeps
    // the last field at three digits without a sign.
    if (millis < 0) {
        millis += 1000;
        secs -= seconds(1);
    }
    const std::time_t t = std::time_t(secs.count());
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{}{:04}{:02}{:02}{:02}{:02}{:02}{:03}", kTimelapseFolderPrefix, local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative char values,
    // which bytes of a UTF-8 name can be.
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}
}  // namespace

bool isTimelapseFolderName(std::string_view name)
{
    // The 17 digits are 4 for the year, 2 each for month, day, hour, minute and second, and 3 for
    // milliseconds. The exact size also rules out any suffix, and deleteGroup relies on this
    // strict form.
    if (name.size() != kTimelapseFolderPrefix.size() + 17 || !name.starts_with(kTimelapseFolderPrefix))
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(kTimelapseFolderPrefix.size()), name.end(), isDigit);
}

bool looksLikeTimelapseFolder(std::string_view name)
{
    return lower(name).find(kTimelapseFolderPrefix) != std::string::npos;
}

std::string timelapseId(std::string_view folderName)
{
    const auto first = std::find_if(folderName.begin(), folderName.end(), isDigit);
    if (first == folderName.end())
        return {};
    // base() of the reverse iterator points just past the last digit, so the range includes it.
    // Characters between the two digits stay: "a1-b2c" gives "1-b2".
    const auto last = std::find_if(folderName.rbegin(), folderName.rend(), isDigit).base();
    return std::string(first, last);
}

std::string frameFileName(std::string_view id, camera::PhotoCodecType format, std::int64_t index,
                          std::optional<std::int64_t> bracketNumber)
{
    std::string name = fmt::format("{}{}_{}", kTimelapseFramePrefix, id, index);
    if (bracketNumber)
        name += fmt::format("_EV-{}", *bracketNumber);
    return name + "." + camera::fileExtension(format);
}

// Works from the right, since the id may itself hold underscores. "VNTR_LAPSE_7_12_EV-2.JPG"
// leaves the stem "7_12_EV-2"; "_EV-" gives bracket 2, the last underscore of "7_12" gives index
// 12, and the id is "7". An empty id is accepted, as a folder name without digits produces one.
std::optional<FrameName> parseFrameFileName(std::string_view fileName)
{
    if (!fileName.starts_with(kTimelapseFramePrefix))
        return std::nullopt;
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size())
        return std::nullopt;
    FrameName out;
    out.extension = std::string(fileName.substr(dot + 1));
    std::string_view stem = fileName.substr(kTimelapseFramePrefix.size(), dot - kTimelapseFramePrefix.size());
    auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        // Only the spelling fmt prints for a non-negative number passes: "07" and "-1" are
        // refused, so two different names cannot parse to the same parts. A value too large for 64
        // bits fails in from_chars.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit) ||
            (digits.size() > 1 && digits.front() == '0'))
            return std::nullopt;
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return v;
    };
    if (const auto ev = stem.rfind("_EV-"); ev != std::string_view::npos) {
        const auto position = number(stem.substr(ev + 4));
        if (!position)
            return std::nullopt;
        out.bracketNumber = position;
        stem = stem.substr(0, ev);
    }
    const auto underscore = stem.rfind('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    const auto index = number(stem.substr(underscore + 1));
    if (!index)
        return std::nullopt;
    out.index = *index;
    out.id = std::string(stem.substr(0, underscore));
    return out;
}

std::optional<TimelapseExportFormat> frameKindOfExtension(std::string_view extension)
{
    // Expects the extension without its dot. "jpeg" is not among the accepted spellings, so such a
    // file joins no list.
    const std::string e = lower(extension);
    if (e == "dng")
        return TimelapseExportFormat::raw;
    if (e == "jpg")
        return TimelapseExportFormat::jpg;
    if (e == "heic")
        return TimelapseExportFormat::heif;
    if (e == "tif" || e == "tiff")
        return TimelapseExportFormat::tiff;
    return std::nullopt;
}

fs::path thumbnailCacheURL(const fs::path &caches, std::string_view groupName)
{
    return caches / (std::string(groupName) + "-thumbnail.png");
}

fs::path previewMovieURL(const fs::path &caches, std::string_view groupName)
{
    return caches / (std::string(groupName) + "-preview.mov");
}

std::uint64_t totalFileSize(const std::vector<fs::path> &files)
{
    std::uint64_t total = 0;
    for (const auto &file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // On an error file_size returns the largest unsigned value, and adding that would wrap the
        // total down by one.
        if (!ec)
            total += size;
    }
    return total;
}

}  // namespace app
