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
#include <App/Theme/OverlayViews.h>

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

}  // namespace app
