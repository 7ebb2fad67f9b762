#pragma once
// Interpolation, clamping and geometry helpers for interface code: lerp (the
// value at a parameter between two bounds), ilerp (the parameter of a value),
// clamp (bounds in either order; a value that is no number stays so), range
// mapping, and what an affine transform says about scale, translation and the
// device orientation. ilerp and mapRange do not guard against equal bounds:
// the result is then infinite or not a number, as floating point gives it.
//
// Thread rules: plain functions.

#include <cstdint>
#include <optional>

#include <QPointF>
#include <QRectF>

#include <VantorAppKit/Geometry.h>

namespace appkit {

template<typename T>
T lerp(T t, T min, T max)
{
    return (max - min) * t + min;
}
template<typename T>
T ilerp(T v, T min, T max)
{
    return (v - min) / (max - min);
}
template<typename T>
T clamp(T v, T min, T max)
{
    const T lo = max < min ? max : min;
    const T hi = min <= max ? max : min;
    const T raised = lo >= v ? lo : v;
    return hi < raised ? hi : raised;
}

// Points, axis by axis (for lerp the point carries one parameter per axis).
inline QPointF lerp(QPointF t, QPointF min, QPointF max)
{
    return {lerp(t.x(), min.x(), max.x()), lerp(t.y(), min.y(), max.y())};
}
inline QPointF ilerp(QPointF v, QPointF min, QPointF max)
{
    return {ilerp(v.x(), min.x(), max.x()), ilerp(v.y(), min.y(), max.y())};
}
inline QPointF clamp(QPointF v, QPointF min, QPointF max)
{
    return {clamp(v.x(), min.x(), max.x()), clamp(v.y(), min.y(), max.y())};
}

// A point in unit coordinates of the rectangle, and back (normalised corners).
QPointF lerp(QPointF unit, const QRectF &rect);
QPointF ilerp(QPointF point, const QRectF &rect);
QPointF clamp(QPointF point, const QRectF &rect);
// A rectangle in unit coordinates of another, and back (corner by corner).
QRectF lerp(const QRectF &unit, const QRectF &rect);
QRectF ilerp(const QRectF &rect, const QRectF &in);

// `v` from the half-open range [fromLower, fromUpper) to [toLower, toUpper).
float mapRange(float v, float fromLower, float fromUpper, float toLower, float toUpper);

inline double scaleX(const AffineTransform &t) { return t.a; }
inline double scaleY(const AffineTransform &t) { return t.d; }
inline Point translation(const AffineTransform &t) { return Point{t.tx, t.ty}; }

// The device orientations' raw values.
enum class DeviceOrientation : std::uint8_t {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
};
// From the transform's angle atan2(b, a) in degrees, compared exactly: 0 landscape
// left, 90 portrait, -90 portrait upside down, a half turn (either sign)
// landscape right; any other angle none.
std::optional<DeviceOrientation> deviceOrientation(const AffineTransform &t);

}  // namespace appkit
