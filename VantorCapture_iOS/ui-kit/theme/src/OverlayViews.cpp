/*
 * Holds views laid over other content: a grid, a fade at both sides, an image that moves between
 * two frames, and a window that takes input only where its children are. The image view is driven
 * in order: setImage, setDestinationFrame to fix both ends, then layoutTransitionImage with a
 * rising progress.
 */
#include <App/Theme/OverlayViews.h>

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace app {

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
    // Both edges are included, so three columns on a width of 300 give four lines, at 0, 100, 200
    // and 300.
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
    // The border is drawn last, over the fainter edge lines, and one pixel short so that the right
    // and bottom sides stay inside the widget.
    p.setPen(QPen(Qt::white, 0));
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

// ---- GradientMaskView ----------------------------------------------------------------

GradientMaskView::GradientMaskView(QWidget *parent) : QWidget(parent)
{
    // Installed here and not replaced in this class, which is what the static_cast in resizeEvent
    // depends on.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
}

// Gives the same fade as the gradient in resizeEvent, so the 0.2 and 0.8 stops must change
// together. At width 200, x = 20 gives 0.1 / 0.2 = 0.5 and x = 190 gives 0.05 / 0.2 = 0.25.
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

AnimatingContentImageView::AnimatingContentImageView(const QRectF &frame, QWidget *parent)
    : QWidget(parent), imageFrame_(0, 0, frame.width(), frame.height()), frame_(frame), startFrame_(frame),
      startImageFrame_(imageFrame_)
{
    setGeometry(frame.toAlignedRect());
}

void AnimatingContentImageView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

// The smallest centred rectangle of the given width to height ratio that covers size. For 100 by
// 100 and ratio 2 it is 200 by 100 at x = -50; for 300 by 100 it is 300 by 150 at y = -25.
QRectF AnimatingContentImageView::coveringRect(const QSizeF &size, double ratio)
{
    const double w = size.width(), h = size.height();
    if (h > 0 && w / h < ratio)
        return {(w - ratio * h) / 2, 0, ratio * h, h};
    return {0, (h - w / ratio) / 2, w, w / ratio};
}

void AnimatingContentImageView::setDestinationFrame(const QRectF &destination, bool aspectFill)
{
    // The ratio below divides by the image's height, so an image must be set first; without one
    // the call changes nothing.
    if (image_.isNull())
        return;
    thisDestFrame = destination;
    const double ratio = double(image_.width()) / double(image_.height());
    // With aspectFill the image ends up covering the destination. Otherwise it starts out covering
    // the present frame and ends fitted whole inside the destination.
    if (aspectFill) {
        imageDestFrame = coveringRect(destination.size(), ratio);
    } else {
        imageFrame_ = coveringRect(frame_.size(), ratio);
        imageDestFrame = QRectF(0, 0, destination.width(), destination.height());
        update();
    }
    // Saved last, because the branch above may have changed imageFrame_; the animation runs from
    // these values.
    startFrame_ = frame_;
    startImageFrame_ = imageFrame_;
}

namespace {

QRectF mixRects(const QRectF &a, const QRectF &b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

}  // namespace

void AnimatingContentImageView::layoutTransitionImage(double progress)
{
    // A progress that is not finite counts as finished, since clamp would let NaN through into the
    // geometry.
    const double t = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 1.0;
    if (t >= 1.0) {
        imageFrame_ = imageDestFrame.value_or(frame_);
        frame_ = thisDestFrame.value_or(frame_);
    } else {
        // Mixing starts from the saved frames and not the current ones, so steps do not add up:
        // going from x = 0 to x = 50, t = 0.5 gives 25 however often it is called.
        imageFrame_ = mixRects(startImageFrame_, imageDestFrame.value_or(startFrame_), t);
        frame_ = mixRects(startFrame_, thisDestFrame.value_or(startFrame_), t);
    }
    setGeometry(frame_.toAlignedRect());
    update();
}

QRectF AnimatingContentImageView::shownImageRect() const
{
    if (image_.isNull())
        return imageFrame_;
    // Fits the image into imageFrame_ without distortion, so a frame of another shape leaves empty
    // margins on two sides.
    const QSizeF fitted = QSizeF(image_.size()).scaled(imageFrame_.size(), Qt::KeepAspectRatio);
    return {imageFrame_.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

void AnimatingContentImageView::paintEvent(QPaintEvent *)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame's fraction of a point that the widget's whole-point geometry drops.
    p.translate(frame_.topLeft() - QPointF(geometry().topLeft()));
    p.drawImage(shownImageRect(), image_);
}

// ---- PassthroughWindow ---------------------------------------------------------------

PassthroughWindow::PassthroughWindow(const QRect &frame, QWidget *parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::FramelessWindowHint | Qt::Tool)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
    // Without children yet, this leaves the window letting all input through until the region is
    // worked out again.
    updateInputRegion();
}

QWidget *PassthroughWindow::hitTest(const QPoint &point) const
{
    // Null means the point belongs to no child and should pass through.
    QWidget *child = childAt(point);
    return child && child != this ? child : nullptr;
}

void PassthroughWindow::updateInputRegion()
{
    QRegion region;
    // isHidden() looks at the child's own state, so children still count while the window itself
    // is not on screen.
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
