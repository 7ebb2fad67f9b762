#pragma once
// Touch reports of the preview player: a touch in the view's points and in the
// video's own coordinates (origin bottom-left, units of the video's size).
//
// The displayed video rectangle holds a point inside it or on its left or top
// edge (the right and bottom edges are outside). The video point is the
// location's normalised place in that rectangle (x to the right, y upwards)
// times the video's width and height (absolute values); none outside it or
// without a video. A pan's normalised translation is (dx / width, -dy / height)
// of the rectangle (upward movement positive) when the pan's location lies in
// it; its video translation that times the video's size (signs kept). A pinch's
// axis is the unit vector from touch 1 to touch 0 with y up, none with fewer
// than two touches or a touch outside; two touches at one place give (0, 1).
//
// Thread rules: plain values and functions.

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

#include <VantorAppKit/Geometry.h>

namespace appkit {

enum class GestureState : std::uint8_t { possible, began, changed, ended, cancelled, failed };

struct VideoPlayerTouchPoint {
    GestureState state = GestureState::possible;
    std::optional<Point> videoPoint;
    Point viewPoint;
    int numInteractionPoints = 0;
    std::optional<Point> translation;
    std::optional<Point> videoTranslation;
    std::optional<Point> normalizedTranslation;
    Point velocity;
    double scaleMagnitude = 0;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    double rotation = 0;
    std::optional<double> rotationalVelocity;
};

bool videoRectContains(const QRectF &videoRect, QPointF point);
// The touch in video coordinates (none outside the displayed video or without a video size).
std::optional<Point> videoLocation(QPointF location, const QRectF &videoRect, std::optional<Size> videoSize);
std::optional<Point> normalizedTranslation(QPointF translation, QPointF location, const QRectF &videoRect);
std::optional<Point> videoTranslation(const std::optional<Point> &normalized, std::optional<Size> videoSize);
// The pinch axis from the touches' locations (touch 0 first).
std::optional<Point> pinchAxis(const std::vector<QPointF> &touches, const QRectF &videoRect);

}  // namespace appkit
