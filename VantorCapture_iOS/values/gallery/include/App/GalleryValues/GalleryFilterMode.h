#pragma once
// The gallery's album filter.

#include <cstdint>

namespace app {

enum class GalleryFilterMode : std::uint8_t { cameraRoll, favorites, videos, timelapses };

}  // namespace app
