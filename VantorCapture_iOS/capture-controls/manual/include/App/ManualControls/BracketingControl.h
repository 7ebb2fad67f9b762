#pragma once
// The bracketing control: an EV scale from -maxStops to +maxStops in quarter stops
// with a marker for the lowest and one for the highest exposure of a bracket.
// Dragging a marker moves it along the scale (the side is the one of the half
// where the drag began); releasing it settles it on the nearest quarter stop (half
// way: the higher one), never on 0 or across it, and tells the delegate the range.
//
// Geometry: the scale runs between the minus and plus icons; value v sits at
// tickSpacing × its index, tickSpacing = scale width / (values - 1).
//
// Thread rules: the main thread.

#include <App/Theme/ThemeManager.h>

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

namespace app {

class BracketingControlDelegate {
public:
    virtual ~BracketingControlDelegate() = default;
    virtual void bracketingRangeChanged(float minEV, float maxEV) = 0;
};

class BracketingControlView final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    // Absent ends give -3 and +3.
    BracketingControlView(int maxStops, std::optional<float> minEV, std::optional<float> maxEV, QRect frame,
                          QWidget *parent = nullptr);

    void setDelegate(BracketingControlDelegate *delegate) { delegate_ = delegate; }
    int maxStops() const { return maxStops_; }
    const std::vector<float> &tickArray() const { return ticks_; }
    float currentMinEV() const { return currentMin_; }
    float currentMaxEV() const { return currentMax_; }
    // The scale's rectangle in the view.
    QRectF scaleRect() const;
    double tickSpacing() const;
    // x of a value on the scale (from its left edge); a value not on it: 1.
    double position(float value) const;
    // The value under x: with `nearest` the nearest (halves away from zero), else
    // the next one toward 0 for the marker's side.
    float valueAtPosition(double x, bool left, bool nearest) const;
    // The marker's x kept on its side: left in [0, position(-0.25)], right in [position(0.25), width].
    double clampedMarkerPosition(bool left, double x) const;
    // Where each marker is drawn now (scale coordinates).
    double markerPosition(bool left) const { return left ? leftX_ : rightX_; }
    // Whether the tick of a value is lit (between its side's marker and 0).
    bool isHighlighted(float value) const;
    QColor accentColor() const { return accent_; }
    // Medium impact haptics played by drags so far.
    int hapticCount() const { return haptics_; }

    void applyColorTheme(const ColorTheme &theme) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeMarkers();
    void settleMarker(bool left, double x);

    BracketingControlDelegate *delegate_ = nullptr;
    int maxStops_;
    std::vector<float> ticks_;
    float currentMin_, currentMax_;
    double leftX_ = 0, rightX_ = 0;
    float leftLit_, rightLit_;  // marker values whose ticks are lit
    QColor accent_;
    bool dragging_ = false;
    QPointF beginningPoint_;
    float curTick_ = 0;
    int haptics_ = 0;
};

}  // namespace app
