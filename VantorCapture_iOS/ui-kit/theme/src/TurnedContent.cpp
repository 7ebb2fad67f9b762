/*
 * Shows a content widget turned by any angle inside its owner. Upright, the content fills the
 * owner and draws itself; turned, it is parked far away, and paint() draws a picture of it rotated
 * about the owner's centre. Mouse events on the owner are then mapped back through the opposite
 * turn and sent to the child under the point. A frame clock repaints the owner while it is turned
 * and visible, so that changes in the content show up.
 */
#include <App/Theme/TurnedContent.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <cmath>

namespace app {

namespace {
// Far outside any window: the content is laid out but never drawn in place nor hit.
constexpr int kAway = -100000;
}  // namespace

void turnAboutCentre(QPainter &painter, QSizeF size, double radians)
{
    // The painter rotates about its origin, so the centre is moved there and back again. QPainter
    // takes degrees, hence the conversion.
    const QPointF centre(size.width() / 2, size.height() / 2);
    painter.translate(centre);
    painter.rotate(radians * 180.0 / M_PI);
    painter.translate(-centre);
}

TurnedContent::TurnedContent(QWidget *owner, QWidget *content) : QObject(owner), owner_(owner), content_(content)
{
    owner_->installEventFilter(this);
    // The size the content keeps while turned, until setContentSize gives another; upright, it
    // takes the owner's size.
    size_ = content_->size();
}

TurnedContent::~TurnedContent()
{
    if (clock_ && token_)
        clock_->removeObserver(token_);
}

QRectF TurnedContent::turnedFrame(const QRectF &frame, double radians)
{
    if (isUpright(radians))
        return frame;
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // Quarter and half turns give whole numbers (no 1e-16 rounding).
    const auto tidy = [](double v) { return std::abs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
    // The box that encloses the turned frame: 100 by 40 at a quarter turn becomes 40 by 100 about
    // the same centre.
    const double w = tidy(frame.width() * c + frame.height() * s), h = tidy(frame.width() * s + frame.height() * c);
    const QPointF centre = frame.center();
    return {centre.x() - w / 2, centre.y() - h / 2, w, h};
}

QRect TurnedContent::turnedRect(const QRectF &frame, double radians)
{
    const QRectF turned = turnedFrame(frame, radians);
    // The size is rounded first and the corner derived from it, so the size does not depend on
    // where the frame lies. A width of 40.4 centred on 50 gives 40 wide from x = 30.
    const int w = int(std::lround(turned.width())), h = int(std::lround(turned.height()));
    return {int(std::lround(turned.center().x() - w / 2.0)), int(std::lround(turned.center().y() - h / 2.0)), w, h};
}

// remainder() brings the angle to between -pi and pi, so whole turns such as 2 pi or -4 pi count
// as upright too, with a little room for rounding.
bool TurnedContent::isUpright(double radians) { return std::abs(std::remainder(radians, 2 * M_PI)) < 1e-9; }

void TurnedContent::setAngle(double radians)
{
    angle_ = radians;
    place();
    // Going from one turned angle to another leaves the content's geometry as it was, so the
    // repaint has to be asked for.
    owner_->update();
}

bool TurnedContent::turnOwner(const QRectF &frame, double radians)
{
    // The angle comes first, because a resize raised by setGeometry lays the content out only when
    // it is upright, and must see the new angle.
    setAngle(radians);
    const QRect turned = turnedRect(frame, radians);
    const bool resized = turned.size() != owner_->size();
    if (turned != owner_->geometry())
        owner_->setGeometry(turned);
    // True only for a change of size; a mere move gives false.
    return resized;
}

void TurnedContent::setContentSize(QSize size)
{
    // While upright this is only remembered, as place() then uses the owner's size.
    size_ = size;
    place();
}

void TurnedContent::place()
{
    if (isTurned())
        content_->setGeometry(kAway, kAway, size_.width(), size_.height());
    else
        content_->setGeometry(0, 0, owner_->width(), owner_->height());
    followClock();
}

void TurnedContent::followClock()
{
    const bool wanted = isTurned() && owner_->isVisible();
    if (wanted && !token_) {
        clock_ = platform::ui::frameClock();
        // Without a clock token_ stays 0, so the next placement, show or hide tries again.
        if (!clock_)
            return;
        // Held weakly, so that a tick after the owner has gone does nothing.
        QPointer<QWidget> owner = owner_;
        token_ = clock_->addObserver([owner](double) {
            if (owner)
                owner->update();
        });
    } else if (!wanted && token_) {
        clock_->removeObserver(token_);
        token_ = 0;
        clock_.reset();
    }
}

bool TurnedContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Resize:
            // Turned content keeps its own size, whatever the owner's becomes.
            if (!isTurned())
                place();
            break;
        case QEvent::Show:
        case QEvent::Hide: followClock(); break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (forwardsInput_ && isTurned())
                return forwardMouse(static_cast<QMouseEvent *>(event));
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TurnedContent::forwardMouse(QMouseEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const QPointF at = toContent(event->position());
    // The target is chosen at the press and kept, so a drag that leaves the child still reaches
    // it.
    if (press) {
        QWidget *under = content_->childAt(at.toPoint());
        touched_ = under ? under : content_;
    }
    // A copy, because touched_ is cleared below before the last release is sent.
    QPointer<QWidget> target = touched_;
    if (!target)
        return false;  // a move without a touch, or a touch the content did not take
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
        touched_ = nullptr;
    // Only the local position is turned back; scene and global positions stay those of the real
    // pointer.
    QMouseEvent handed(event->type(), target->mapFrom(content_, at), event->scenePosition(), event->globalPosition(),
                       event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    handed.setTimestamp(event->timestamp());
    // Up to the content and no further: a press no view takes goes on from the owner,
    // at the owner's own place.
    const bool stopped = content_->testAttribute(Qt::WA_NoMousePropagation);
    content_->setAttribute(Qt::WA_NoMousePropagation, true);
    QCoreApplication::sendEvent(target, &handed);
    content_->setAttribute(Qt::WA_NoMousePropagation, stopped);
    if (!press)
        return true;  // the rest of a touch the content took
    // A declined press forgets its target, and false lets the owner handle it; the moves that
    // follow then find no target either.
    if (!handed.isAccepted())
        touched_ = nullptr;
    return handed.isAccepted();
}

QPointF TurnedContent::toContent(QPointF ownerPoint) const
{
    if (!isTurned())
        return ownerPoint;
    // The inverse of the transform in paint(); the last call applies to the point first. With an
    // owner of 40 by 100, content of 100 by 40 and a quarter turn, the owner's top right (40, 0)
    // becomes (20, -50), then (-50, -20), then (0, 0), the content's top left.
    QTransform t;
    t.translate(size_.width() / 2.0, size_.height() / 2.0);
    t.rotateRadians(-angle_);
    t.translate(-owner_->width() / 2.0, -owner_->height() / 2.0);
    return t.map(ownerPoint);
}

void TurnedContent::paint(QPainter &painter, const std::function<void(QPainter &)> &under) const
{
    // Upright, the content widget draws itself, so only what lies under it is painted here.
    if (!isTurned()) {
        if (under)
            under(painter);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(owner_->width() / 2.0, owner_->height() / 2.0);
    painter.rotate(angle_ * 180.0 / M_PI);
    // The origin is now the content's top left, so both the callback and the picture are drawn in
    // content coordinates.
    painter.translate(-size_.width() / 2.0, -size_.height() / 2.0);
    if (under)
        under(painter);
    const double dpr = owner_->devicePixelRatioF();
    // Sized in device pixels to stay sharp: 100 by 40 at a ratio of 2 makes 200 by 80. An empty
    // size gives a null image, which is skipped.
    QImage picture((QSizeF(size_) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (!picture.isNull()) {
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the content's window background, so what was painted under
        // it shows through.
        content_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.drawImage(QPointF(0, 0), picture);
    }
    painter.restore();
}

}  // namespace app
