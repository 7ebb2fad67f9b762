// The announcement list reader on arbitrary bytes.
#include <App/Announcements/AnnouncementFeed.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto names = app::decodeAnnouncementsList({reinterpret_cast<const char *>(data), size});
    if (names)
        for (const auto &n : *names)
            (void)app::isPlainImageName(n);
    return 0;
}
