#pragma once
// Small self-drawing views the screens place in their layouts (with the progress ring,
// activity arc and counter badge of <App/Theme/ActivityViews.h>): the zoom readout,
// the battery gauges; a grid
// over an image, a view whose content fades out at its ends, an image view that moves
// between a thumbnail and a full-screen layout, and a window that lets touches
// through wherever it shows nothing of its own.
//
// Thread rules: the main thread.

#include <App/Theme/ActivityViews.h>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace app {

// The zoom readout ("2.0x"): fades out over 0.2 s when hidden; when shown it
// appears after 0.2 s without a visible fade.
class ZoomView final : public QWidget {
    Q_OBJECT
public:
    explicit ZoomView(QWidget *parent = nullptr);
    ~ZoomView() override;
    QLabel *zoomLabel() const { return label_; }
    // The presenter's text: the factor to one decimal and "x"; shown above 1 only.
    void setZoomFactor(double factor);
    // The presenter's readout as it gives it, shown or hidden as it says.
    void setZoomLabel(const QString &text, bool shown);
    bool isShown() const { return shown_; }
    // Out of sight at once (the screen's start: nothing zoomed yet).
    void hideAtOnce();
    void setShown(bool shown);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::string key() const;
    QLabel *label_;
    bool shown_ = true;
};

// The charging mark of the battery gauges: a white bolt 5 wide and 10 high with its
// top left corner at (x, top).
void drawChargingBolt(QPainter &painter, double x, double top);

// The phone's battery gauge: an outline 25 wide, a fill of (outline − 4) × the charge,
// white above 20 %, red at or below, the accent colour while charging (with the
// charging mark beside the outline).
class PhoneBatteryView final : public QWidget {
    Q_OBJECT
public:
    explicit PhoneBatteryView(QWidget *parent = nullptr);
    void setBatteryChargePercent(double value);
    double batteryChargePercent() const { return charge_; }
    void setCharging(bool charging);
    bool charging() const { return charging_; }
    QRectF fillFrame() const { return fill_; }
    QColor fillColor() const;
    bool chargingIndicatorShown() const { return charging_; }
    static constexpr double kOutlineWidth = 25;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double charge_ = 0;
    bool charging_ = false;
    QRectF fill_;
};

// A grid of columns × rows over an image: white lines at 50 % on the edges and
// between, a white border. Each paint draws the grid once (it replaces what the last
// paint drew).
class GridOverlayView final : public QWidget {
    Q_OBJECT
public:
    GridOverlayView(int gridWidth, int gridHeight, QWidget *parent = nullptr);
    int gridWidth() const { return gridWidth_; }
    int gridHeight() const { return gridHeight_; }
    std::vector<QLineF> gridLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int gridWidth_, gridHeight_;
};

// Content fully visible over the middle 60 % of the width, fading out over the first
// and last 20 %; the mask follows the view's size.
class GradientMaskView final : public QWidget {
    Q_OBJECT
public:
    explicit GradientMaskView(QWidget *parent = nullptr);
    // The mask's opacity at x.
    double maskOpacity(double x) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// An image view that moves between a cropped thumbnail and the fitted whole image.
class AnimatingContentImageView final : public QWidget {
    Q_OBJECT
public:
    explicit AnimatingContentImageView(const QRect &frame, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }
    // The rectangle of the image's ratio that covers a size, centred.
    static QRectF coveringRect(const QSizeF &size, double ratio);
    void setDestinationFrame(const QRectF &destination, bool aspectFill);
    // Inside the caller's animation: the image and the view to their destinations.
    void layoutTransitionImage();
    std::optional<QRectF> thisDestFrame, imageDestFrame;
    QRectF transitionImageFrame() const { return imageFrame_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    QRectF imageFrame_;
};

// A window that lets presses through wherever none of its children is: its input
// region is its visible children's frames.
class PassthroughWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PassthroughWindow(const QRect &frame, QWidget *parent = nullptr);
    // The child at a point, or none (the press goes to the windows below).
    QWidget *hitTest(const QPoint &point) const;
    // Sets the input region from the children (call after adding or moving them).
    void updateInputRegion();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
};

}  // namespace app
