/*
 * Holds a zoom label that fades in and out and a battery symbol painted from a charge fraction.
 * Both zoom setters write the text and pass the wanted state to setShown, which animates the
 * opacity under a key belonging to the view; hideAtOnce cancels that animation and hides directly.
 * The battery setters store their state and ask for a repaint, and paintEvent draws the outline,
 * the fill and, while charging, a bolt through drawChargingBolt.
 */
#include <App/ViewfinderAids/SmallViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>
#include <numbers>

namespace app {

namespace {
using std::numbers::pi;
}  // namespace

// ---- ZoomView ------------------------------------------------------------------------

ZoomView::ZoomView(QWidget *parent) : QWidget(parent), label_(new QLabel(this))
{
    setObjectName("ZoomView");
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet("color: white; background: rgba(34, 34, 34, 128); border-radius: 17px;");
    QFont font = label_->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
}

ZoomView::~ZoomView() { platform::ui::AnimationRunner::shared().cancel(key()); }

std::string ZoomView::key() const { return animationKey("ZoomView", this); }

void ZoomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    label_->setGeometry(rect());
}

// The label hides at a factor of 1 or below. The test uses the unrounded factor, so 1.04 is shown
// and reads "1.0x".
void ZoomView::setZoomFactor(double factor)
{
    label_->setText(QString::number(factor, 'f', 1) + "x");
    setShown(factor > 1);
}

void ZoomView::setZoomLabel(const QString &text, bool shown)
{
    label_->setText(text);
    setShown(shown);
}

void ZoomView::hideAtOnce()
{
    // The fade is cancelled first, or its next step would raise the opacity again. Clearing shown_
    // lets a later setShown(true) start a new fade.
    platform::ui::AnimationRunner::shared().cancel(key());
    shown_ = false;
    setViewOpacity(this, 0);
    QWidget::setVisible(false);
}

void ZoomView::setShown(bool shown)
{
    // Repeated calls with the same state, as while zooming, leave a running fade alone.
    if (shown == shown_)
        return;
    shown_ = shown;
    QPointer<ZoomView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = 0.2;
    // Starting from the present opacity avoids a jump when the direction changes during a fade:
    // from 0.4 towards 1, the halfway value is 0.7.
    const double from = viewOpacity(this);
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, shown](double v) {
            if (self)
                setViewOpacity(self, from + ((shown ? 1.0 : 0.0) - from) * v);
        },
        [self, shown](platform::ui::AnimationEnd end) {
            // Out of sight when the fade-out ends; in sight only once the fade-in has run.
            if (self && end == platform::ui::AnimationEnd::finished)
                self->QWidget::setVisible(shown);
        },
        key());
}

// ---- PhoneBatteryView ----------------------------------------------------------------

PhoneBatteryView::PhoneBatteryView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    resize(33, 10);
}

void PhoneBatteryView::setBatteryChargePercent(double value)
{
    charge_ = value;
    // The value is a fraction, so 0.5 fills half of the inner width. It isn't clamped here:
    // callers must keep it between 0 and 1 for the fill to stay inside the outline.
    fill_ = QRectF(1, 1, (kOutlineWidth - 4) * value, 8);
    update();
}

void PhoneBatteryView::setCharging(bool charging)
{
    charging_ = charging;
    update();
}

QColor PhoneBatteryView::fillColor() const
{
    if (charging_)
        return currentAccent();
    // Exactly 0.2 still counts as low and gives red; charging takes precedence over the level.
    return charge_ > 0.2 ? QColor(Qt::white) : QColor(233, 41, 40);
}

void PhoneBatteryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the symbol, which is 10 high: a widget 20 high starts it at 5. The fill is stored
    // without this shift, so it is moved by it when drawn.
    const double top = (height() - 10) / 2.0;
    // The outline with its nub, then the fill inside it.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, top + 0.5, kOutlineWidth - 3, 9), 2, 2);
    p.fillRect(QRectF(kOutlineWidth - 2, top + 3, 1.5, 4), Qt::white);
    p.fillRect(fill_.translated(0.5, top), fillColor());
    if (charging_)
        drawChargingBolt(p, kOutlineWidth + 3, top);
}

void drawChargingBolt(QPainter &painter, double x, double top)
{
    QPainterPath bolt;
    bolt.moveTo(x + 3, top);
    bolt.lineTo(x, top + 5.5);
    bolt.lineTo(x + 2.5, top + 5.5);
    bolt.lineTo(x + 2, top + 10);
    bolt.lineTo(x + 5, top + 4.5);
    bolt.lineTo(x + 2.5, top + 4.5);
    bolt.closeSubpath();
    // Saving and restoring leaves the caller's pen and brush as they were. The bolt covers 5 by 10
    // units from (x, top).
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(bolt);
    painter.restore();
}

}  // namespace app
