// Feeds arbitrary bytes to the overlay and constraint record readers; a record they
// accept must write again and read back to the same record.
#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/EffectGraph/AttributeValue.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json = patinor::parseJsonText(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!json)
        return 0;
    if (auto constraint = patinor::constraintFromJson(*json)) {
        auto again = patinor::constraintFromJson(patinor::toJson(*constraint));
        if (!again || !(*again == *constraint))
            std::abort();
    }
    auto overlay = patinor::Overlay::fromJson(*json);
    if (!overlay)
        return 0;
    auto written = (*overlay)->toJson();
    if (!written)
        return 0;
    auto again = patinor::Overlay::fromJson(*written);
    if (!again)
        std::abort();
    auto rewritten = (*again)->toJson();
    if (!rewritten || *rewritten != *written)
        std::abort();
    return 0;
}
