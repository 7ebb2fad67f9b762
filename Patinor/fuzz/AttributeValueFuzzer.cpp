// Feeds arbitrary bytes to the attribute-value JSON decoder; every value it accepts
// must encode again (unless it holds what JSON cannot) and read back the same.
#include <Patinor/EffectGraph/AttributeValue.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto value = patinor::attributeValueFromJsonText(text);
    if (!value)
        return 0;
    const auto json = patinor::toJson(*value);
    if (!json)
        return 0;
    const auto again = patinor::attributeValueFromJson(*json);
    if (!again || again->kind() != value->kind() || patinor::toJson(*again) != json)
        std::abort();
    (void)value->checkedAgainst(patinor::AttributeValue::makeInt(3, 1, 8));
    return 0;
}
