/*
 * Draws an exposure range as a scale of quarter-stop ticks around zero and lets a finger drag a
 * left (minimum) and a right (maximum) marker along it. currentMin_ and currentMax_ hold the
 * settled range, while leftX_, rightX_, leftLit_ and rightLit_ hold what is drawn; during a drag
 * only the drawn values change. A press picks the marker by the half it lands in, moves slide it,
 * and the release rounds it to a tick, stores it and tells the delegate. Geometry comes from
 * scaleRect(), so pointer positions are first made relative to its left edge.
 */
#include <App/ManualControls/BracketingControl.h>

#include <App/Theme/Fonts.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double kIconInset = 8, kIconSide = 20, kScaleGap = 8, kLabelGap = 10, kLabelHeight = 14, kTop = 4;
const QColor kTickGrey(119, 119, 119);
}  // namespace

BracketingControlView::BracketingControlView(int maxStops, std::optional<float> minEV, std::optional<float> maxEV,
                                             QRect frame, QWidget *parent)
    : QWidget(parent), maxStops_(std::max(1, maxStops)), currentMin_(minEV.value_or(-3)),
      currentMax_(maxEV.value_or(3)), leftLit_(currentMin_), rightLit_(currentMax_),
      accent_(qColor(AppThemeManager::shared().colorTheme().accentColor))
{
    setObjectName("BracketingControlView");
    // Four quarter steps per stop on both sides plus zero: 3 stops give 25 ticks from -3 to 3,
    // with zero at index 12. maxStops_ is at least 1, so -0.25 and 0.25, which limit the markers,
    // are on the scale.
    const int count = maxStops_ * 8 + 1;
    for (int i = 0; i < count; ++i)
        ticks_.push_back(float(-maxStops_) + float(i) * 0.25f);
    setGeometry(frame);
    placeMarkers();
}

QRectF BracketingControlView::scaleRect() const
{
    // Each side gives up 8 + 20 + 8 = 36 points, so a view 300 points wide has a 228 point scale,
    // and three stops (24 gaps) space the ticks 9.5 points apart.
    const double left = kIconInset + kIconSide + kScaleGap;
    const double right = width() - kIconInset - kIconSide - kScaleGap;
    return QRectF(left, kTop, std::max(0.0, right - left), std::max(0.0, height() - kLabelHeight - kTop));
}

double BracketingControlView::tickSpacing() const { return scaleRect().width() / double(ticks_.size() - 1); }

double BracketingControlView::position(float value) const
{
    // Exact float comparison works here because quarters have an exact binary form.
    const auto it = std::find(ticks_.begin(), ticks_.end(), value);
    if (it == ticks_.end())
        return 1;
    return tickSpacing() * double(it - ticks_.begin());
}

float BracketingControlView::valueAtPosition(double x, bool left, bool nearest) const
{
    const double w = scaleRect().width();
    // A view too narrow for a scale would divide by zero below.
    if (w <= 0)
        return ticks_.front();
    // On a 240 point scale with 25 ticks, x = 34 gives 3.4: nearest picks index 3 (-2.25), while
    // the left marker under a finger takes index 4 (-2).
    const double exact = double(ticks_.size() - 1) * x / w;
    // Toward 0: the left marker's next index up, the right marker's next one down.
    const double i = nearest ? std::round(exact) : left ? std::ceil(exact) : std::floor(exact);
    if (i < 0)
        return ticks_.front();
    if (i > double(ticks_.size() - 1))
        return ticks_.back();
    return ticks_[std::size_t(i)];
}

double BracketingControlView::clampedMarkerPosition(bool left, double x) const
{
    // Each marker stops a quarter stop short of zero on its own side, so the two can't cross.
    if (left)
        return std::clamp(x, 0.0, position(-0.25f));
    return std::clamp(x, position(0.25f), std::max(position(0.25f), scaleRect().width()));
}

bool BracketingControlView::isHighlighted(float value) const
{
    if (value < 0)
        return value >= leftLit_;
    if (value > 0)
        return value <= rightLit_;
    return false;
}

void BracketingControlView::placeMarkers()
{
    leftX_ = position(currentMin_);
    rightX_ = position(currentMax_);
    leftLit_ = currentMin_;
    rightLit_ = currentMax_;
    update();
}

void BracketingControlView::applyColorTheme(const ColorTheme &theme)
{
    accent_ = qColor(theme.accentColor);
    placeMarkers();
}

void BracketingControlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // While a finger drags, the markers follow it and not the stored range, so a resize leaves
    // them alone.
    if (!dragging_)
        placeMarkers();
}

void BracketingControlView::settleMarker(bool left, double x)
{
    float value = valueAtPosition(clampedMarkerPosition(left, x), left, true);
    // Keeps each end on its own side of zero. On a scale of zero width valueAtPosition() returns
    // the lowest tick for either marker, and the right end then becomes 0.25.
    if (left && value >= 0)
        value = -0.25f;
    if (!left && value <= 0)
        value = 0.25f;
    (left ? currentMin_ : currentMax_) = value;
    placeMarkers();
    if (delegate_)
        delegate_->bracketingRangeChanged(currentMin_, currentMax_);
}

void BracketingControlView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    beginningPoint_ = event->position() - scaleRect().topLeft();
    curTick_ = 0;
    event->accept();
}

void BracketingControlView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return;
    const double x = event->position().x() - scaleRect().left();
    // The press point, not the current one, chooses the marker, so a drag past the middle keeps
    // the marker it began with.
    const bool left = beginningPoint_.x() < scaleRect().width() / 2;
    const double placed = clampedMarkerPosition(left, x);
    (left ? leftX_ : rightX_) = placed;
    const float value = valueAtPosition(placed, left, false);
    (left ? leftLit_ : rightLit_) = value;
    // Counts one haptic step per change of tick value, not one per mouse move.
    if (value != curTick_)
        ++haptics_;
    curTick_ = value;
    update();
}

void BracketingControlView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    const double x = event->position().x() - scaleRect().left();
    // No move is needed first: a plain tap sends that half's marker to the tapped tick.
    settleMarker(beginningPoint_.x() < scaleRect().width() / 2, x);
    beginningPoint_ = {};
}

void BracketingControlView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF scale = scaleRect();
    const double h = scale.height();
    // The minus and plus icons.
    p.setPen(QPen(Qt::white, 2));
    const double cy = scale.center().y();
    p.drawLine(QPointF(kIconInset + 5, cy), QPointF(kIconInset + kIconSide - 5, cy));
    const double px = width() - kIconInset - kIconSide / 2;
    p.drawLine(QPointF(px - 5, cy), QPointF(px + 5, cy));
    p.drawLine(QPointF(px, cy - 5), QPointF(px, cy + 5));
    p.setPen(Qt::NoPen);
    p.setFont(appFont(7, FontWeight::bold));
    for (float v : ticks_) {
        const double x = scale.left() + position(v);
        QRectF tick;
        // Whole stops get the tallest tick (0.9 of the height), halves 0.75 and quarters 0.5. For
        // -2.75 the fraction is 0.75, so it is drawn as a quarter.
        const float fraction = std::fabs(v - std::trunc(v));
        if (v == 0) {
            p.fillRect(QRectF(x - 3, scale.top() + h * 0.5, 6, 2), Qt::white);
            continue;
        }
        if (fraction == 0)
            tick = QRectF(x, scale.top() + 0.05 * h, 2, 0.9 * h);
        else if (fraction == 0.5f)
            tick = QRectF(x, scale.top() + h / 8, 2, 0.75 * h);
        else
            tick = QRectF(x, scale.top() + h / 4, 2, 0.5 * h);
        QPainterPath path;
        path.addRoundedRect(tick, 1, 1);
        p.fillPath(path, isHighlighted(v) ? accent_ : kTickGrey);
        if (fraction == 0) {
            p.setPen(Qt::white);
            const double labelLeft = kIconInset + kIconSide + kLabelGap;
            // labelLeft + offset comes back to scale.left(), so the 8 point box is centred on the
            // tick's x.
            const double offset = scale.left() - labelLeft;
            p.drawText(QRectF(labelLeft + offset + position(v) - 4, height() - kLabelHeight + 3, 8, 8),
                       Qt::AlignCenter, QString::asprintf("%.f", double(v)));
            p.setPen(Qt::NoPen);
        }
    }
    for (double x : {leftX_, rightX_}) {
        QPainterPath marker;
        marker.addRoundedRect(QRectF(scale.left() + x, scale.top(), 2, h), 1, 1);
        p.fillPath(marker, accent_);
    }
}

}  // namespace app
