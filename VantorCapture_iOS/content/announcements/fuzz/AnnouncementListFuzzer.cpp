// The announcement list reader on arbitrary bytes. Checked, for every list it accepts:
// the names written back as a list file read back as the same names, in order.
#include <App/Announcements/AnnouncementFeed.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto names = app::decodeAnnouncementsList({reinterpret_cast<const char *>(data), size});
    if (!names)
        return 0;
    for (const auto &n : *names)
        (void)app::isPlainImageName(n);
    const auto again = app::decodeAnnouncementsList(nlohmann::json{{"list", *names}}.dump());
    if (!again || *again != *names)
        std::abort();
    return 0;
}
