/*
 * Draws a ring that empties as a timed delay runs out, then reports the result through a callback:
 * true when the delay completes, false when it is cancelled. Once the widget has a parent it
 * observes the shared frame clock, and each tick adds to the elapsed time and the swept angle that
 * painting reads. Both endings set the same flag, so the callback is issued at most once, and the
 * widget then detaches and schedules its own deletion.
 */
#include <App/CaptureBar/TimedShotTimer.h>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <numbers>

namespace app {

TimedShotTimer::TimedShotTimer(QColor color, std::function<void(bool)> callback, QRect frame, double radius,
                               double duration, QWidget *parent)
    : QWidget(parent), color_(std::move(color)), callback_(std::move(callback)), radius_(radius), drawDuration_(duration)
{
    setObjectName("TimedShotTimer");
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent)
        start();
}

TimedShotTimer::~TimedShotTimer() { stopFrames(); }

bool TimedShotTimer::event(QEvent *event)
{
    // Covers a timer built without a parent: it starts when first given one. The flags stop a
    // second start on reparenting.
    if (event->type() == QEvent::ParentChange && parentWidget() && !animationRunning_ && !ended_)
        start();
    return QWidget::event(event);
}

void TimedShotTimer::start()
{
    animationRunning_ = true;
    clock_ = platform::ui::frameClock();
    QPointer<TimedShotTimer> self = this;
    token_ = clock_->addObserver([self](double t) {
        if (self)
            self->frame(t);
    });
}

void TimedShotTimer::stopFrames()
{
    if (clock_ && token_)
        clock_->removeObserver(token_);
    token_ = 0;
    clock_.reset();
}

void TimedShotTimer::frame(double t)
{
    if (!animationRunning_ || !drawDuration_)
        return;
    // Zero marks no frame yet, so the first tick adds no time and the delay counts from there.
    if (lastDrawTime_ == 0)
        lastDrawTime_ = t;
    totalDrawTime_ += t - lastDrawTime_;
    if (*drawDuration_ <= totalDrawTime_) {
        finish();
        return;
    }
    drawProgress_ += 2 * std::numbers::pi * (t - lastDrawTime_) / *drawDuration_;
    lastDrawTime_ = t;
    update();
}

double TimedShotTimer::remainingSweep() const
{
    if (!animationRunning_ || drawProgress_ <= 0)
        return 0;
    return 2 * std::numbers::pi - drawProgress_;
}

void TimedShotTimer::finish()
{
    if (ended_)
        return;
    ended_ = true;
    stopFrames();
    animationRunning_ = false;
    // The callback comes on a later pass of the main queue; the ring leaves now.
    QTimer::singleShot(0, [callback = callback_] {
        if (callback)
            callback(true);
    });
    hide();
    setParent(nullptr);
    deleteLater();
}

void TimedShotTimer::cancel()
{
    if (ended_)
        return;
    // Set before detaching, so a repeated call returns early.
    ended_ = true;
    stopFrames();
    animationRunning_ = false;
    hide();
    setParent(nullptr);
    if (callback_)
        callback_(false);
    deleteLater();
}

void TimedShotTimer::paintEvent(QPaintEvent *)
{
    const double sweep = remainingSweep();
    if (sweep <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const QRectF circle(c.x() - radius_, c.y() - radius_, 2 * radius_, 2 * radius_);
    // From the top of the circle, the part still left; its free end moves back to
    // the top as the delay runs out.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // Qt angles grow counter-clockwise, so the negative sweep runs clockwise; half the delay left
    // gives -180 degrees.
    arc.arcTo(circle, 90, -sweep * 180 / std::numbers::pi);
    QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(arc, pen);
}

}  // namespace app
