#pragma once
// Small values shared by the filters and the engines: what a render filter is
// (MetalFilterType), the precision of a point filter's shaders, the context handed
// to render filters, and the anamorphic viewing states.
//
// Thread rules: plain values.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace patinor {

// Raw values are the case's position.
enum class MetalFilterType : std::uint8_t {
    undefined = 0,
    viewfinder = 1,
    externalDisplay = 2,
    histogram = 3,
    waveform = 4,
    colorProfile = 5,
    transferFunction = 6,
    luminance = 7,
    threshold = 8,
    rgbHistogram = 9,
    focusPeaking = 10,
    zebraStripe = 11,
    depthBlur = 12,
    lensCorrection = 13,
    rotation = 14,
    lut = 15,
    vintageEffect = 16,
};
// The case of a raw value 0 to 16; none otherwise.
std::optional<MetalFilterType> metalFilterTypeFromRawValue(int rawValue);

enum class PointFilterRenderPrecision : std::uint8_t { half, float_ };
// "_half" or "_float": the suffix of a point filter's fragment function names.
std::string_view suffix(PointFilterRenderPrecision precision);

// What every render filter is given.
struct MetalRenderContext {
    std::vector<MetalFilterType> enabledFilters;
};

// How the image of an anamorphic lens is shown: `scale` is the horizontal factor
// applied to the width on display.
struct MetalRenderFilterType {
    enum class Kind : std::uint8_t { AnamorphicPhoto, AnamorphicVideo, Default };
    Kind kind = Kind::Default;
    float scale = 1.0f;

    static MetalRenderFilterType AnamorphicPhoto(float scale) { return {Kind::AnamorphicPhoto, scale}; }
    static MetalRenderFilterType AnamorphicVideo(float scale) { return {Kind::AnamorphicVideo, scale}; }
    static MetalRenderFilterType Default() { return {Kind::Default, 1.0f}; }

    // Same case, and for the two anamorphic cases the same scale.
    friend bool operator==(const MetalRenderFilterType &a, const MetalRenderFilterType &b)
    {
        return a.kind == b.kind && (a.kind == Kind::Default || a.scale == b.scale);
    }
};

struct AnamorphicState {
    enum class Kind : std::uint8_t { photo, video, none };
    Kind kind = Kind::none;
    float scale = 1.0f;

    static AnamorphicState photo(float scale) { return {Kind::photo, scale}; }
    static AnamorphicState video(float scale) { return {Kind::video, scale}; }
    static AnamorphicState none() { return {Kind::none, 1.0f}; }

    friend bool operator==(const AnamorphicState &a, const AnamorphicState &b)
    {
        return a.kind == b.kind && (a.kind == Kind::none || a.scale == b.scale);
    }
};

// The case-by-case mapping the frame engine hands to the viewfinder.
AnamorphicState anamorphicState(const MetalRenderFilterType &type);

}  // namespace patinor
