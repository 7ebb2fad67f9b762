#pragma once
// Sizes, points and affine transforms of pictures in the editing kit.
//
// Thread rules: plain values.

#include <optional>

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

// `first` applied before `second`.
inline AffineTransform concatenating(const AffineTransform &first, const AffineTransform &second)
{
    return AffineTransform{first.a * second.a + first.b * second.c,
                           first.a * second.b + first.b * second.d,
                           first.c * second.a + first.d * second.c,
                           first.c * second.b + first.d * second.d,
                           first.tx * second.a + first.ty * second.c + second.tx,
                           first.tx * second.b + first.ty * second.d + second.ty};
}

// The transform that undoes `t`; none when it flattens the plane.
inline std::optional<AffineTransform> inverted(const AffineTransform &t)
{
    const double det = t.a * t.d - t.b * t.c;
    if (!(det > 1e-12 || det < -1e-12))
        return std::nullopt;
    return AffineTransform{t.d / det,  -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
                           (t.b * t.tx - t.a * t.ty) / det};
}

}  // namespace appkit
