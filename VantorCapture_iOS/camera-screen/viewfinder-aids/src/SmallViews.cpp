#include <App/ViewfinderAids/SmallViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QChildEvent>
#include <QConicalGradient>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <limits>
#include <numbers>

namespace app {

namespace {
using std::numbers::pi;

std::string keyOf(const char *kind, const void *view)
{
    return std::string(kind) + "." + std::to_string(reinterpret_cast<std::uintptr_t>(view));
}

QColor accent() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// A ring segment: the arc from `start` over `span` (radians, y down) stroked `width` wide.
QPainterPath ring(QPointF centre, double radius, double start, double span, double width)
{
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(box, -start * 180 / pi);
    arc.arcTo(box, -start * 180 / pi, -span * 180 / pi);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(arc);
}

}  // namespace

// ---- LoadingSpinner ------------------------------------------------------------------

LoadingSpinner::LoadingSpinner(QWidget *parent) : QWidget(parent), spinnerForegroundColor(accent())
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void LoadingSpinner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    startPoint = QRectF(rect()).center();
    radius = width() / 3.0 - 3;
    lineWidth = 1.5;
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    if (!startPoint || !radius || !lineWidth)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath track = ring(*startPoint, *radius, 0, 2 * pi, *lineWidth);
    p.setPen(spinnerBackgroundColor);
    p.setBrush(spinnerBackgroundColor);
    p.drawPath(track);
    // The track again under a soft shadow.
    QColor shadow = spinnerShadowColor;
    shadow.setAlphaF(0.5f);
    p.setPen(QPen(shadow, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(track);
    if (progress > 0) {
        const QPainterPath arc = ring(*startPoint, *radius, -pi, 2 * pi * progress, *lineWidth);
        p.setPen(spinnerForegroundColor);
        p.setBrush(spinnerForegroundColor);
        p.drawPath(arc);
    }
}

// ---- LoadingSpinnerView --------------------------------------------------------------

LoadingSpinnerView::LoadingSpinnerView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setViewOpacity(this, 0);
    hide();
}

LoadingSpinnerView::~LoadingSpinnerView()
{
    platform::ui::AnimationRunner::shared().cancel(key());
    platform::ui::AnimationRunner::shared().cancel(key() + ".fade");
}

std::string LoadingSpinnerView::key() const { return keyOf("LoadingSpinnerView", this); }

bool LoadingSpinnerView::isRotating() const { return platform::ui::AnimationRunner::shared().isRunning(key()); }

void LoadingSpinnerView::setSpinnerVisible(bool visible, bool animated)
{
    visible_ = visible;
    if (visible) {
        // A fresh arc and the turn from the start.
        rotation_ = 0;
        platform::ui::AnimationOptions turn;
        turn.duration = kAnimationSpeed;
        turn.easing = platform::ui::Curve::linear;
        turn.repeatCount = std::numeric_limits<double>::infinity();
        QPointer<LoadingSpinnerView> self = this;
        platform::ui::AnimationRunner::shared().start(
            turn,
            [self](double v) {
                if (!self)
                    return;
                self->rotation_ = 2 * pi * v;
                self->update();
            },
            {}, key());
    }
    QPointer<LoadingSpinnerView> self = this;
    app::setVisible(this, visible, animated, 0, [self, visible] {
        // Hidden: the turn stops.
        if (self && !visible && !self->visible_)
            platform::ui::AnimationRunner::shared().cancel(self->key());
    });
}

void LoadingSpinnerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 102));
    p.drawEllipse(QRectF(rect()));
    const QPointF centre = QRectF(rect()).center();
    const double r = (width() - kLineWidth) / 2;
    p.translate(centre);
    p.rotate(rotation_ * 180 / pi);
    p.translate(-centre);
    // White fading to clear along the arc.
    QConicalGradient fade(centre, 0);
    fade.setColorAt(0, QColor(255, 255, 255, 255));
    fade.setColorAt(0.95, QColor(255, 255, 255, 0));
    QPen pen(QBrush(fade), kLineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -int(1.9 * 180 * 16));
}

// ---- NotificationBadgeView -----------------------------------------------------------

NotificationBadgeView::NotificationBadgeView(QWidget *parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void NotificationBadgeView::setCount(int count)
{
    count_ = count;
    setText(QString::number(count));
    update();
}

double NotificationBadgeView::fittedFontSize() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(10);
    const double available = std::max(0, width() - 4);
    const double needed = QFontMetricsF(font).horizontalAdvance(text());
    if (needed <= available || needed <= 0)
        return 10;
    return std::max(6.0, 10 * available / needed);
}

void NotificationBadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded at all four corners, in the owner's background colour.
    const QColor background = palette().color(QPalette::Window);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(std::max(1, int(std::lround(fittedFontSize()))));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(rect()).adjusted(2, 0, -2, 0), Qt::AlignCenter, text());
}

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

std::string ZoomView::key() const { return keyOf("ZoomView", this); }

void ZoomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    label_->setGeometry(rect());
}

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
    platform::ui::AnimationRunner::shared().cancel(key());
    shown_ = false;
    setViewOpacity(this, 0);
    QWidget::setVisible(false);
}

void ZoomView::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    QPointer<ZoomView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = 0.2;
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
        return accent();
    return charge_ > 0.2 ? QColor(Qt::white) : QColor(233, 41, 40);
}

void PhoneBatteryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(bolt);
    painter.restore();
}

// ---- GridOverlayView -----------------------------------------------------------------

GridOverlayView::GridOverlayView(int gridWidth, int gridHeight, QWidget *parent)
    : QWidget(parent), gridWidth_(std::max(1, gridWidth)), gridHeight_(std::max(1, gridHeight))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

std::vector<QLineF> GridOverlayView::gridLines() const
{
    const double W = width(), H = height();
    std::vector<QLineF> lines;
    for (int i = 0; i <= gridWidth_; ++i)
        lines.emplace_back(W / gridWidth_ * i, 0, W / gridWidth_ * i, H);
    for (int j = 0; j <= gridHeight_; ++j)
        lines.emplace_back(0, H / gridHeight_ * j, W, H / gridHeight_ * j);
    return lines;
}

void GridOverlayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(QColor(255, 255, 255, 128), 0));
    for (const QLineF &line : gridLines())
        p.drawLine(line);
    p.setPen(QPen(Qt::white, 0));
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

// ---- GradientMaskView ----------------------------------------------------------------

GradientMaskView::GradientMaskView(QWidget *parent) : QWidget(parent)
{
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
}

double GradientMaskView::maskOpacity(double x) const
{
    const double t = width() > 0 ? x / width() : 0;
    if (t < 0.2)
        return std::max(0.0, t / 0.2);
    if (t > 0.8)
        return std::max(0.0, (1 - t) / 0.2);
    return 1;
}

void GradientMaskView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QLinearGradient mask(0, 0, width(), 0);
    mask.setColorAt(0, QColor(0, 0, 0, 0));
    mask.setColorAt(0.2, QColor(0, 0, 0, 255));
    mask.setColorAt(0.8, QColor(0, 0, 0, 255));
    mask.setColorAt(1, QColor(0, 0, 0, 0));
    static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->setOpacityMask(QBrush(mask));
}

// ---- AnimatingContentImageView -------------------------------------------------------

AnimatingContentImageView::AnimatingContentImageView(const QRect &frame, QWidget *parent)
    : QWidget(parent), imageFrame_(0, 0, frame.width(), frame.height())
{
    setGeometry(frame);
}

void AnimatingContentImageView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

QRectF AnimatingContentImageView::coveringRect(const QSizeF &size, double ratio)
{
    const double w = size.width(), h = size.height();
    if (h > 0 && w / h < ratio)
        return {(w - ratio * h) / 2, 0, ratio * h, h};
    return {0, (h - w / ratio) / 2, w, w / ratio};
}

void AnimatingContentImageView::setDestinationFrame(const QRectF &destination, bool aspectFill)
{
    if (image_.isNull())
        return;
    thisDestFrame = destination;
    const double ratio = double(image_.width()) / double(image_.height());
    if (aspectFill) {
        imageDestFrame = coveringRect(destination.size(), ratio);
        return;
    }
    imageFrame_ = coveringRect(QSizeF(size()), ratio);
    imageDestFrame = QRectF(0, 0, destination.width(), destination.height());
    update();
}

void AnimatingContentImageView::layoutTransitionImage()
{
    imageFrame_ = imageDestFrame.value_or(QRectF(geometry()));
    setGeometry((thisDestFrame ? *thisDestFrame : QRectF(geometry())).toAlignedRect());
    update();
}

void AnimatingContentImageView::paintEvent(QPaintEvent *)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted inside the image view's frame.
    const QSizeF fitted = QSizeF(image_.size()).scaled(imageFrame_.size(), Qt::KeepAspectRatio);
    const QRectF target(imageFrame_.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    p.drawImage(target, image_);
}

// ---- PassthroughWindow ---------------------------------------------------------------

PassthroughWindow::PassthroughWindow(const QRect &frame, QWidget *parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::FramelessWindowHint | Qt::Tool)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
    updateInputRegion();
}

QWidget *PassthroughWindow::hitTest(const QPoint &point) const
{
    QWidget *child = childAt(point);
    return child && child != this ? child : nullptr;
}

void PassthroughWindow::updateInputRegion()
{
    QRegion region;
    for (QObject *object : children())
        if (auto *child = qobject_cast<QWidget *>(object); child && !child->isHidden())
            region += child->geometry();
    // An empty mask would mean "no mask" to Qt: keep one point outside the window.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void PassthroughWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateInputRegion();
}

bool PassthroughWindow::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
        event->type() == QEvent::LayoutRequest)
        updateInputRegion();
    return QWidget::event(event);
}

}  // namespace app
