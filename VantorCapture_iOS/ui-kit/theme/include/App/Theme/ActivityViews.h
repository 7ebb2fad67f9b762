#pragma once
// Activity and count views the screens lay over their content: a progress ring, the
// turning activity arc (the gallery button while a capture is saved) and the counter
// badge of a burst.
//
// Thread rules: the main thread.

#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

namespace app {

// A progress ring: the track, then the arc from −π over 2π × progress.
class LoadingSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit LoadingSpinner(QWidget *parent = nullptr);
    double progress = 0;  // 0 … 1
    QColor spinnerBackgroundColor = Qt::transparent;
    QColor spinnerShadowColor = QColor(211, 211, 211);
    QColor spinnerForegroundColor;  // the accent colour when made
    // Set by the first layout; drawing waits for them.
    std::optional<QPointF> startPoint;
    std::optional<double> radius, lineWidth;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The rotating activity arc: white, 4.5 wide, 1.9 π of a circle, a turn every 0.9 s
// on a dark round backdrop; showing rebuilds the arc and starts the turn, hiding fades
// the view and then stops it.
class LoadingSpinnerView final : public QWidget {
    Q_OBJECT
public:
    explicit LoadingSpinnerView(QWidget *parent = nullptr);
    ~LoadingSpinnerView() override;
    static constexpr double kAnimationSpeed = 0.9, kLineWidth = 4.5;
    void setSpinnerVisible(bool visible, bool animated);
    bool spinnerVisible() const { return visible_; }
    bool isRotating() const;
    double rotation() const { return rotation_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string key() const;
    bool visible_ = false;
    double rotation_ = 0;
};

// The burst counter: the count centred in white 10-pixel semibold digits, shrunk to
// fit down to 0.6 of that size, on the owner's background with corners rounded by a
// sixth of the sides.
class NotificationBadgeView final : public QLabel {
    Q_OBJECT
public:
    explicit NotificationBadgeView(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    // The font size the text is drawn at for the view's width.
    double fittedFontSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int count_ = 0;
};

}  // namespace app
