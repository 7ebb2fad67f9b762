#pragma once
// The gallery's album filter.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

enum class GalleryFilterMode : std::uint8_t { cameraRoll, favorites, videos, timelapses };
inline constexpr std::array<GalleryFilterMode, 4> kGalleryFilterModeAllCases = {
    GalleryFilterMode::cameraRoll, GalleryFilterMode::favorites, GalleryFilterMode::videos,
    GalleryFilterMode::timelapses};

// The stored raw value: "Camera Roll", "Favorites", "Videos", "Timelapses".
constexpr std::string_view rawValue(GalleryFilterMode mode)
{
    switch (mode) {
    case GalleryFilterMode::cameraRoll: return "Camera Roll";
    case GalleryFilterMode::favorites: return "Favorites";
    case GalleryFilterMode::videos: return "Videos";
    case GalleryFilterMode::timelapses: return "Timelapses";
    }
    return "Camera Roll";
}

// The filter of a raw value; none for any other text.
constexpr std::optional<GalleryFilterMode> galleryFilterModeFromRawValue(std::string_view raw)
{
    for (GalleryFilterMode mode : kGalleryFilterModeAllCases)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

}  // namespace app
