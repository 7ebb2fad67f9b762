/*
 * Maps points and rectangles between unit coordinates and a rectangle, remaps scalars, and reads a
 * device orientation from a transform. Rectangles are normalised first, so a negative width or
 * height gives the same result as its positive form.
 */
#include <VantorAppKit/Interpolation.h>

#include <cmath>

namespace appkit {

// Not clamped: with x from 10 to 30, 0.25 gives 15 and 1.5 gives 40.
QPointF lerp(QPointF unit, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return {r.left() + (r.right() - r.left()) * unit.x(), r.top() + (r.bottom() - r.top()) * unit.y()};
}

// The inverse of lerp: 15 between 10 and 30 gives 0.25. The rectangle needs a width and a height,
// since both are divisors.
QPointF ilerp(QPointF point, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return {(point.x() - r.left()) / (r.right() - r.left()), (point.y() - r.top()) / (r.bottom() - r.top())};
}

QPointF clamp(QPointF point, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return {clamp(point.x(), r.left(), r.right()), clamp(point.y(), r.top(), r.bottom())};
}

QRectF lerp(const QRectF &unit, const QRectF &rect)
{
    const QRectF u = unit.normalized();
    return QRectF(lerp(u.topLeft(), rect), lerp(u.bottomRight(), rect));
}

QRectF ilerp(const QRectF &rect, const QRectF &in)
{
    const QRectF r = rect.normalized();
    return QRectF(ilerp(r.topLeft(), in), ilerp(r.bottomRight(), in));
}

// Limits may run backwards: 2 from 0..10 onto 1..0 gives 0.8. fromLower and fromUpper must differ.
float mapRange(float v, float fromLower, float fromUpper, float toLower, float toUpper)
{
    return (toUpper - toLower) * ((v - fromLower) / (fromUpper - fromLower)) + toLower;
}

std::optional<DeviceOrientation> deviceOrientation(const AffineTransform &t)
{
    // Only the direction of the x axis counts, not its length or the translation. The comparisons
    // are exact: 89.9 degrees gives no orientation.
    const double degrees = std::atan2(t.b, t.a) * 180.0 / 3.141592653589793;
    if (degrees == 0)
        return DeviceOrientation::landscapeLeft;
    if (degrees == 90)
        return DeviceOrientation::portrait;
    if (degrees == -90)
        return DeviceOrientation::portraitUpsideDown;
    // A half turn reads as -180 or +180 by the sign of b's zero: both are landscape right.
    if (degrees == 180 || degrees == -180)
        return DeviceOrientation::landscapeRight;
    return std::nullopt;
}

}  // namespace appkit
