/*
 * Converts filter settings between the forms other code uses: raw numbers, shader name suffixes
 * and anamorphic states.
 */
#include <Patinor/FilterTypes.h>

namespace patinor {

std::optional<MetalFilterType> metalFilterTypeFromRawValue(int rawValue)
{
    // Relies on vintageEffect being the last enumerator and on values that run from 0 without
    // gaps; -1 gives nullopt.
    if (rawValue < 0 || rawValue > static_cast<int>(MetalFilterType::vintageEffect))
        return std::nullopt;
    return static_cast<MetalFilterType>(rawValue);
}

std::string_view suffix(PointFilterRenderPrecision precision)
{
    return precision == PointFilterRenderPrecision::half ? "_half" : "_float";
}

AnamorphicState anamorphicState(const MetalRenderFilterType &type)
{
    switch (type.kind) {
    case MetalRenderFilterType::Kind::AnamorphicPhoto:
        return AnamorphicState::photo(type.scale);
    case MetalRenderFilterType::Kind::AnamorphicVideo:
        return AnamorphicState::video(type.scale);
    case MetalRenderFilterType::Kind::Default:
        break;
    }
    return AnamorphicState::none();
}

}  // namespace patinor
