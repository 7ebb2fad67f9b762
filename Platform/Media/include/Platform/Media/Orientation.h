#pragma once
// Turning a stored picture upright by its TIFF orientation (EXIF "Orientation").

namespace platform::media {

struct PixelPosition {
    int x = 0;
    int y = 0;
};

// The pixel of a stored `width` x `height` picture that shows at (x, y) once the
// picture is turned upright by `orientation` (2-8; 5-8 swap width and height, so
// (x, y) lies in a height x width picture). Orientation 1 and unknown values show
// the picture as stored.
constexpr PixelPosition storedPixelShownAt(int orientation, int x, int y, int width, int height)
{
    switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {y, height - 1 - x};
    case 7: return {width - 1 - y, height - 1 - x};
    case 8: return {width - 1 - y, x};
    default: return {x, y};
    }
}

}  // namespace platform::media
