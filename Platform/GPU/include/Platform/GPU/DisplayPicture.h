#pragma once
// A drawable's picture laid into a display area of whole pixels, as the platform's
// compositor shows a layer's contents: the picture scaled bilinearly (texel centres,
// edges clamped) to fit or fill the area, optionally turned a quarter turn to the
// area's orientation. A backend draws each presented drawable once at its window's
// pixel size, off the thread that paints, and then only copies the result to screen.
//
// The area's pixels are premultiplied 32-bit B G R A bytes (the layout of Qt's
// ARGB32_Premultiplied and RGB32 on a little-endian host).
// - An opaque view: a bgra8Unorm picture's alpha is not read (the drawable is shown
//   as it is); other formats are laid over black. Every pixel gets alpha 1, and what
//   the picture does not cover is black.
// - A view that is not opaque: the picture's colours are straight (not premultiplied)
//   and are premultiplied before filtering; what it does not cover is transparent.
// Float pictures are clamped to [0, 1]; values are rounded to the nearest code.
//
// Thread rules: any thread; the texture must not be written meanwhile. The rows are
// drawn in bands on the layer's thread pool (Parallel.h).

#include <Platform/GPU/Resources.h>

#include <cstddef>

namespace platform::gpu {

struct DisplayPlacement {
    enum class Scaling {
        aspectFit,  // as large as fits, keeping the picture's aspect ratio, centred
        fill,       // stretched over the whole area
    };
    Scaling scaling = Scaling::aspectFit;
    // A picture whose orientation (landscape or portrait) is not the area's turns a
    // quarter turn clockwise (its top edge to the area's right) before it is scaled.
    bool turnToArea = false;
    friend bool operator==(const DisplayPlacement &, const DisplayPlacement &) = default;
};

struct DisplayArea {
    std::byte *pixels = nullptr;
    std::size_t width = 0, height = 0, bytesPerRow = 0;
};

// Draws `texture` over the whole of `area`. False (nothing written) for an empty area
// or texture, or a format other than bgra8Unorm, rgba8Unorm, rgba16Float and
// rgba32Float.
bool drawForDisplay(const Texture &texture, bool opaque, DisplayPlacement placement, const DisplayArea &area);

}  // namespace platform::gpu
