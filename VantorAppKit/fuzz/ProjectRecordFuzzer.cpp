// Feeds any bytes to the project-record reader. A record it accepts must write
// (or be refused with a typed error), and what it writes must read back and
// write again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include <VantorAppKit/EditedVideo.h>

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
