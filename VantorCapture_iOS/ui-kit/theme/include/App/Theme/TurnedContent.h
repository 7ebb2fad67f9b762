#pragma once
// A subtree that turns with the device, as a view with a rotation transform would.
// Qt widgets cannot turn, so the content (a child of the owner) keeps its unturned
// size and layout but lies far outside the owner's area while turned: it is neither
// drawn in place nor hit. The owner's frame is the turned content's bounding box
// (`turnedFrame`), and the owner's paintEvent draws the content's picture turned
// about the owner's centre (`paint`). Unturned (angle 0) the content covers the
// owner and draws as usual. While turned and shown, the owner is drawn again at
// every frame of the display's clock, so live content (a timer, a render view)
// stays current. With `setForwardsInput`, a turned owner hands each press to the
// content's view drawn under it, in that view's coordinates, and the moves and the
// release of the same touch to the same view (dials, buttons); a press no view
// takes stays the owner's.
//
// Angles are radians; positive turns clockwise on screen (π/2 landscape left,
// −π/2 landscape right, π upside down).
//
// Thread rules: the main thread.

#include <Platform/UI/FrameClock.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>

class QMouseEvent;
class QPainter;
class QWidget;

namespace app {

// Turns `painter` by `radians` about the centre of an area of `size` (a view that
// draws its own picture turned in place).
void turnAboutCentre(QPainter &painter, QSizeF size, double radians);

class TurnedContent final : public QObject {
public:
    TurnedContent(QWidget *owner, QWidget *content);
    ~TurnedContent() override;

    // The bounding box of `frame` turned about its centre (what the user sees).
    static QRectF turnedFrame(const QRectF &frame, double radians);
    // The same in whole points, its size that of the turned box rounded (a frame with a
    // centre on a half point keeps its size rather than growing by one).
    static QRect turnedRect(const QRectF &frame, double radians);
    // Whether an angle leaves a view as it is (a whole turn).
    static bool isUpright(double radians);

    void setAngle(double radians);
    double angle() const { return angle_; }
    bool isTurned() const { return !isUpright(angle_); }
    // The content's unturned size; the owner is given its turned frame by its placer.
    void setContentSize(QSize size);
    QSize contentSize() const { return size_; }
    QWidget *content() const { return content_; }
    // Turns the content to `radians` and gives the owner the turned box of `frame`, its
    // unturned place in its parent. Returns whether the owner's size changed: when it
    // did not, no resize event follows and an owner that lays out on resize must lay
    // itself out.
    bool turnOwner(const QRectF &frame, double radians);
    // Off by default: the owner handles its own presses.
    void setForwardsInput(bool forwards) { forwardsInput_ = forwards; }

    // A point of the owner in the content's unturned coordinates.
    QPointF toContent(QPointF ownerPoint) const;
    // Draws the content turned about the owner's centre; `under` draws first, in the
    // content's coordinates (a background). Unturned it only runs `under`.
    void paint(QPainter &painter, const std::function<void(QPainter &)> &under = {}) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void followClock();
    bool forwardMouse(QMouseEvent *event);

    QWidget *owner_;
    QWidget *content_;
    double angle_ = 0;
    QSize size_;
    std::shared_ptr<platform::ui::FrameClock> clock_;
    platform::ui::FrameClock::Token token_ = 0;
    bool forwardsInput_ = false;
    QPointer<QWidget> touched_;  // the view the current touch was handed to
};

}  // namespace app
