// Feeds arbitrary bytes to the effect node reader: a node it builds writes again,
// reads back as the same type with the same attributes, and its copy writes the same.
#include <Patinor/EffectGraph/EffectNode.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto node = patinor::EffectNode::fromJsonText(text);
    if (!node)
        return 0;
    const auto json = (*node)->toJson();
    if (!json)
        return 0;
    const auto again = patinor::EffectNode::fromJson(*json);
    if (!again || (*again)->type() != (*node)->type() || (*again)->toJson() != json)
        std::abort();
    if ((*node)->copy()->toJson() != json)
        std::abort();
    return 0;
}
