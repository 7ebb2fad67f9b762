// Feeds any bytes to the project-record reader. A record it accepts must write
// (or be refused with a typed error), and what it writes must read back and
// write again to the same text. The timeline of every accepted project is
// asked for its lengths and clips, and its export build is made: none of it may
// fail, and no clip may start before zero or last less than nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include <VantorAppKit/EditedVideo.h>

namespace {

using appkit::MediaTime;

// The timeline questions the player and the exporter ask.
void askTheTimeline(appkit::EditedVideo &video)
{
    const auto count = std::ptrdiff_t(video.assets().size());
    for (std::ptrdiff_t i = -1; i <= count; ++i) {
        const MediaTime trimmed = video.trimmedDuration(i);
        const MediaTime edited = video.editedDuration(i);
        (void)video.originalDuration(i);
        if (i < 0 || i == count)
            continue;
        // Trims are held to their clips when read: no clip lasts less than nothing.
        if (trimmed.isNumeric() && trimmed < MediaTime::zero())
            std::abort();
        if (edited.isNumeric() && edited < MediaTime::zero())
            std::abort();
        const MediaTime at = video.time(i);
        if (at.isNumeric() && at < MediaTime::zero())
            std::abort();
        (void)video.index(at);
        (void)video.edit(at);
        (void)video.nominalFrameRate(at);
    }
    const MediaTime total = video.trimmedDuration();
    for (const MediaTime &t : {MediaTime::zero(), MediaTime::make(-1, 600), total, total - MediaTime::make(1, 600),
                               MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), MediaTime::invalid()}) {
        (void)video.index(t);
        (void)video.edit(t);
        (void)video.nominalFrameRate(t);
    }
    (void)video.originalDuration();
    (void)video.editedDuration();
    (void)video.includesSlowMo();
    (void)video.filter();
    (void)video.composition()->duration();
    video.prepareForExport();
    (void)video.composition()->duration();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    const std::filesystem::path folder = "/nonexistent/vantor-fuzz/EditedVideos";
    const auto video = appkit::editedVideoFromJson(json, folder);
    if (!video)
        return 0;
    const auto first = appkit::toJsonText(**video);
    askTheTimeline(**video);
    if (!first)
        return 0;
    const auto again = appkit::editedVideoFromJson(nlohmann::json::parse(*first), folder);
    if (!again)
        std::abort();  // what the writer wrote must read
    const auto second = appkit::toJsonText(**again);
    if (!second || *second != *first)
        std::abort();  // and write again unchanged
    return 0;
}
