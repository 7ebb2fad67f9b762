/*
 * Maps touches from view coordinates, where y runs down, to the video shown in a rectangle, where
 * y runs up. Touches outside the rectangle give no result.
 */
#include <VantorAppKit/TouchPoints.h>

#include <cmath>

namespace appkit {

bool videoRectContains(const QRectF &r, QPointF p)
{
    // Right and bottom edges are outside. Requiring a positive size also keeps the divisions below
    // from dividing by zero.
    return r.width() > 0 && r.height() > 0 && p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() &&
           p.y() < r.bottom();
}

std::optional<Point> videoLocation(QPointF p, const QRectF &r, std::optional<Size> videoSize)
{
    if (!videoSize || !videoRectContains(r, p))
        return std::nullopt;
    // In a 200 x 100 rectangle at the origin, (50, 25) gives 0.25 and 0.75.
    const double nx = (p.x() - r.left()) / r.width(), ny = 1 - (p.y() - r.top()) / r.height();
    return Point{nx * std::fabs(videoSize->width), ny * std::fabs(videoSize->height)};
}

std::optional<Point> normalizedTranslation(QPointF t, QPointF location, const QRectF &r)
{
    if (!videoRectContains(r, location))
        return std::nullopt;
    return Point{t.x() / r.width(), -t.y() / r.height()};
}

std::optional<Point> videoTranslation(const std::optional<Point> &normalized, std::optional<Size> videoSize)
{
    if (!normalized || !videoSize)
        return std::nullopt;
    return Point{normalized->x * videoSize->width, normalized->y * videoSize->height};
}

std::optional<Point> pinchAxis(const std::vector<QPointF> &touches, const QRectF &r)
{
    if (touches.size() < 2 || !videoRectContains(r, touches[0]) || !videoRectContains(r, touches[1]))
        return std::nullopt;
    // Yields the unit vector from the second touch to the first, y up; coinciding touches give (0,
    // 1).
    const double theta = std::atan2(touches[0].x() - touches[1].x(), touches[1].y() - touches[0].y());
    return Point{std::sin(theta), std::cos(theta)};
}

}  // namespace appkit
