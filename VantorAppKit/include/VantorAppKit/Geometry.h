#pragma once
// Sizes, points and affine transforms of pictures in the editing kit.
//
// Thread rules: plain values.

#include <Platform/Media/AssetWriter.h>

namespace appkit {

// [a b 0; c d 0; tx ty 1], applied to row vectors (x' = a x + c y + tx).
using AffineTransform = platform::media::AffineTransform;

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size &) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

// The size transformed as a vector (the translation plays no part).
inline Size applyToSize(const AffineTransform &t, const Size &s)
{
    return Size{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

}  // namespace appkit
