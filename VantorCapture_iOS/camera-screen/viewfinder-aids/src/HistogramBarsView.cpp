/*
 * Turns a series of float values into a row of bars and hands those values over to the main
 * thread. HistogramFeed::update stores them under a mutex and keeps at most one delivery posted;
 * that delivery empties the store and calls drawValues. drawValues remembers the values and
 * computes rectangles in a space whose width is the longer side, and paintEvent rotates that space
 * onto the widget. Values that come before the view has a size stay in values_ until place or
 * resizeEvent sees uprightSize differ from drawnSize_ and redraws.
 */
#include <App/ViewfinderAids/HistogramBarsView.h>

#include <App/Theme/TurnedContent.h>

#include <Platform/UI/MainThread.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace app {

HistogramBarsView::HistogramBarsView(bool tallScreen, QWidget *parent) : QWidget(parent), tallScreen_(tallScreen)
{
    setObjectName("HistogramView");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// While turned, the widget's own size is that of the box around the rotated picture, so the
// unrotated size has to come from frame_.
QSize HistogramBarsView::uprightSize() const { return TurnedContent::isUpright(turn_) ? size() : frame_.size(); }

QSizeF HistogramBarsView::viewSize() const
{
    const QSize upright = uprightSize();
    return QSizeF(std::max(upright.width(), upright.height()), std::min(upright.width(), upright.height()));
}

void HistogramBarsView::place(const QRect &frame, double radians)
{
    // Both fields are set before setGeometry, because the resize event it can trigger reads them
    // through uprightSize.
    frame_ = frame;
    turn_ = radians;
    const QRect box = TurnedContent::turnedRect(QRectF(frame), radians);
    const bool moved = box != geometry();
    setGeometry(box);
    // The same box at another angle (a half turn) gets no resize event.
    if (uprightSize() != drawnSize_)
        redraw();
    // Unchanged geometry brings no repaint from Qt, yet the angle may differ, so the repaint is
    // asked for here.
    if (!moved)
        update();
}

void HistogramBarsView::setTurn(double radians)
{
    if (radians == turn_)
        return;
    // While upright, a layout may have moved the widget without going through place, so geometry()
    // is the current frame. While turned, geometry() is the surrounding box, and using it as the
    // frame would make the view grow with each turn.
    place(TurnedContent::isUpright(turn_) ? geometry() : frame_, radians);
}

// Zero or negative when the view is too narrow for the padding and gaps; drawValues checks for
// that before making rectangles.
double HistogramBarsView::barWidth() const
{
    return (viewSize().width() - 2 * kPadding - (kMaxBars - 1) * kBarSpacing) / kMaxBars;
}

double HistogramBarsView::maxBarHeight() const { return viewSize().height() - 2 * kPadding; }

void HistogramBarsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (uprightSize() != drawnSize_)
        redraw();
}

void HistogramBarsView::redraw()
{
    // The bars drawn so far take the new size.
    std::vector<float> kept;
    for (const auto &v : values_) {
        // Values fill the array from the front, so the first empty slot marks the end.
        if (!v)
            break;
        kept.push_back(*v);
    }
    if (!kept.empty())
        drawValues(kept);
}

// Fewer values than kMaxBars replace just the leading slots; later bars keep their earlier values.
// Extra values are dropped, and an empty list changes nothing.
void HistogramBarsView::drawValues(const std::vector<float> &values)
{
    if (values.empty())
        return;
    const std::size_t n = std::min<std::size_t>(values.size(), kMaxBars);
    for (std::size_t i = 0; i < n; ++i)
        values_[i] = values[i];
    // No size yet: the values wait for the first layout.
    const double barW = barWidth(), maxH = maxBarHeight();
    const QSize upright = uprightSize();
    if (upright.width() <= 0 || upright.height() <= 0 || barW <= 0 || maxH <= 0)
        return;
    ++drawCount_;
    // A new size redraws every bar that has a value.
    const std::size_t redraw = upright == drawnSize_ ? n : std::size_t(kMaxBars);
    // Recorded only after the size check, so a view that had no usable size still counts as
    // undrawn and the next resize draws the waiting values.
    drawnSize_ = upright;
    for (std::size_t i = 0; i < redraw; ++i) {
        if (!values_[i])
            continue;
        // A value of 0.1 already reaches full height: with maxH 40, 0.05 gives 20, 0.1 gives 40,
        // and anything larger is capped at 40. Tiny values still show as a bar 2 high.
        double h = double(*values_[i]) * 10 * maxH;
        h = h < 2 ? 2 : std::min(h, maxH);
        bars_[i] = QRectF(kPadding + (barW + kBarSpacing) * double(i), maxH - h + kPadding, barW, h);
    }
    update();
}

void HistogramBarsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The upright picture, turned about the view's centre.
    const QSize upright = uprightSize();
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(turn_ * 180.0 / M_PI);
    p.translate(-upright.width() / 2.0, -upright.height() / 2.0);
    if (!tallScreen_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(34, 34, 34, 128));
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(upright)), 3, 3);
    }
    if (upright.height() > upright.width()) {
        // The bars run along the longer side.
        p.translate(upright.width(), 0);
        // After the shift and quarter turn, a point (x, y) lands at (width - y, x), so the first
        // bar is at the top and the bars grow towards the right edge.
        p.rotate(90);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const auto &bar : bars_) {
        if (!bar)
            continue;
        // Rounded at the top only.
        const double r = std::min({2.0, bar->width() / 2, bar->height()});
        QPainterPath path;
        path.moveTo(bar->left(), bar->bottom());
        path.lineTo(bar->left(), bar->top() + r);
        path.quadTo(bar->left(), bar->top(), bar->left() + r, bar->top());
        path.lineTo(bar->right() - r, bar->top());
        path.quadTo(bar->right(), bar->top(), bar->right(), bar->top() + r);
        path.lineTo(bar->right(), bar->bottom());
        path.closeSubpath();
        p.drawPath(path);
    }
}

std::shared_ptr<HistogramFeed> HistogramFeed::make(HistogramBarsView *view)
{
    return std::shared_ptr<HistogramFeed>(new HistogramFeed(view));
}

// A newer set overwrites the pending slots in place, so a slow main thread draws the latest values
// instead of working through a queue.
void HistogramFeed::update(const std::vector<float> &values)
{
    if (values.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min<std::size_t>(values.size(), HistogramBarsView::kMaxBars);
        for (std::size_t i = 0; i < n; ++i)
            pending_[i] = values[i];
        if (posted_) {
            ++coalesced_;
            return;
        }
        // Set under the same lock that stores the values, so two callers can't both post; deliver
        // then runs after the lock is released.
        posted_ = true;
    }
    deliver();
}

void HistogramFeed::deliver()
{
    // Posted as a call of our own (not Qt's queued call): the values stored before it
    // are known to the thread sanitizer to come before the drawing, as Qt's posting
    // makes them.
    platform::ui::laterOnMainThread([weak = weak_from_this()] {
        // The weak pointer lets the feed be destroyed while a call is still posted; the call then
        // does nothing.
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<float> values;
        {
            std::lock_guard lock(self->mutex_);
            for (auto &v : self->pending_) {
                if (!v)
                    break;
                values.push_back(*v);
                v.reset();
            }
            // Cleared in the same locked block that empties the slots, so an update arriving from
            // here on posts a new delivery and its values aren't stranded. Drawing happens outside
            // the lock and doesn't hold up update.
            self->posted_ = false;
        }
        if (self->view_)
            self->view_->drawValues(values);
    });
}

std::size_t HistogramFeed::backlog() const
{
    std::lock_guard lock(mutex_);
    return posted_ ? 1 : 0;
}

std::size_t HistogramFeed::coalescedCount() const
{
    std::lock_guard lock(mutex_);
    return coalesced_;
}

}  // namespace app
