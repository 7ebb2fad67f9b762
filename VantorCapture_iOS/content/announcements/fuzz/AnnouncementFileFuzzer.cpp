// The announcement file reader on arbitrary bytes, and the rules over what it read.
#include <App/Announcements/AnnouncementFeed.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto record = app::decodeAnnouncementFile({reinterpret_cast<const char *>(data), size});
    if (record) {
        const auto f = app::fields(*record);
        (void)app::isWithinDateWindow(*record, 7.6e8);
        (void)app::hasEnded(*record, 7.6e8);
        (void)app::fitsDevice(*record, "iPhone 15 Pro");
        (void)app::isPlainImageName(f.bannerImageFileName3x);
    }
    return 0;
}
