// The stored active LUT and the favourites file as read back from arbitrary bytes:
// decoding never crashes, and whatever decodes writes back to JSON that decodes to
// the same value.
#include <App/Coding/DecodingError.h>
#include <App/LutLibrary/LUTFavoritesManager.h>
#include <App/LutValues/LutValues.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto json = app::parseJson(text)) {
        if (auto settings = app::storableLUTSettingsFromJson(*json)) {
            const auto again = app::storableLUTSettingsFromJson(app::toJson(*settings));
            if (!again || !(*again == *settings))
                std::abort();
            // The settings store keeps the compact text: it must read back too.
            const auto reparsed = app::parseJson(app::toJson(*settings).dump());
            if (!reparsed || !app::storableLUTSettingsFromJson(*reparsed))
                std::abort();
        }
    }
    if (auto favorites = app::decodeFavorites(text)) {
        const auto again = app::decodeFavorites(app::encodeFavorites(*favorites));
        if (!again || *again != *favorites)
            std::abort();
    }
    return 0;
}
