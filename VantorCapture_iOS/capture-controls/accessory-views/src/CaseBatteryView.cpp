/*
 * Shows a charge band as a battery icon made of child widgets and a little painting. The
 * constructor, a resize and a caller's new band all go through `setLevel`, which places the
 * outline and rebuilds the segments from the current width. The segments are children of the
 * outline, which is a child of the view, so Qt's parent ownership frees them. The frame and the
 * tip are painted by the view itself from the outline's geometry.
 */
#include <App/AccessoryViews/CaseBatteryView.h>

#include <QPainter>

namespace app {

namespace {
// Segments and their colour by band.
std::pair<int, QColor> segmentsOf(voltshell::BatteryLevel level)
{
    using L = voltshell::BatteryLevel;
    const QColor red = QColor::fromRgbF(0.8f, 0, 0), yellow = QColor::fromRgbF(0.97f, 0.91f, 0.11f),
                 green = QColor::fromRgbF(0.3f, 0.85f, 0.39f);
    switch (level) {
    case L::EMPTY: return {0, red};
    case L::LOW: return {1, red};
    case L::MID_LOW: return {2, yellow};
    case L::MID: return {3, yellow};
    case L::MID_HIGH: return {4, yellow};
    case L::HIGH:
    case L::FULL: return {5, green};
    }
    // Reached only by a value outside the listed bands, which is drawn as empty.
    return {0, red};
}
}  // namespace

CaseBatteryView::CaseBatteryView(QWidget *parent) : QWidget(parent), outline_(new QWidget(this))
{
    outline_->setObjectName("outline");
    resize(33, 12);
    setLevel(level_);
}

void CaseBatteryView::resizeEvent(QResizeEvent *) { setLevel(level_); }

void CaseBatteryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1));
    const QRect o = outline_->geometry();
    // Moving the edges in by half a point centres the 1-point pen on whole pixels, so the frame
    // stays inside the outline's rectangle.
    painter.drawRect(QRectF(o).adjusted(0.5, 0.5, -0.5, -0.5));
    // `QRect::right()` is left + width − 1, hence the + 1: an outline 30 wide at x 0 puts the tip
    // at x 30.
    painter.fillRect(QRectF(o.right() + 1, o.top() + 3, 2, 4), Qt::white);
}

void CaseBatteryView::setLevel(voltshell::BatteryLevel level)
{
    level_ = level;
    // The outline leaves 3 points at the right for the tip (also before the first
    // resize event, which a hidden widget gets only when shown).
    outline_->setGeometry(0, 1, std::max(0, width() - 3), 10);
    // `segments()` returns a separate list, so deleting children does not upset the loop.
    for (QWidget *segment : segments())
        delete segment;
    const auto [count, colour] = segmentsOf(level);
    // At the default width of 33 the outline is 30 and w = 26 / 5 = 5.2. Segment 3 runs from 16.6
    // to 20.8 and segment 4 from 21.8 to 27, before rounding; the last one needs no gap after it.
    const double w = (outline_->width() - 4) / 5.0;
    for (int i = 0; i < count; ++i) {
        auto *segment = new QWidget(outline_);
        segment->setObjectName("segment");
        segment->setAutoFillBackground(true);
        QPalette palette = segment->palette();
        palette.setColor(QPalette::Window, colour);
        segment->setPalette(palette);
        const double width = i == 4 ? w : w - 1;
        segment->setGeometry(QRectF(w * i + 1, 1, width, 8).toRect());
        // A child added to a parent that is already visible stays hidden until shown.
        segment->show();
    }
}

std::vector<QWidget *> CaseBatteryView::segments() const
{
    std::vector<QWidget *> found;
    for (QObject *child : outline_->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->objectName() == "segment")
            found.push_back(w);
    return found;
}

}  // namespace app
