/*
 * Paints one cell per mode and turns a mouse release into a write through the binding; the widget
 * keeps no selection of its own. Painting and hit testing share buttonRect(), so what is drawn and
 * what is tapped agree. The binding is read again at each repaint, so a change made by the host
 * shows after its update().
 */
#include <App/StorageScreen/HorizontalCaptureModeSelectorView.h>

#include <App/Theme/Buttons.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {

std::string_view HorizontalCaptureModeSelectorView::iconName(CaptureModeType mode) { return captureModeIconName(mode); }

HorizontalCaptureModeSelectorView::HorizontalCaptureModeSelectorView(std::vector<CaptureModeType> modes,
                                                                     Binding selected, QWidget *parent)
    : QWidget(parent), modes_(std::move(modes)), selected_(std::move(selected))
{
    setMinimumHeight(44);
}

// Three modes in a width of 300 give cells of 100, so index 1 covers 100 to 200. The index is not
// checked here.
QRectF HorizontalCaptureModeSelectorView::buttonRect(std::size_t index) const
{
    if (modes_.empty())
        return {};
    const double w = double(width()) / double(modes_.size());
    return QRectF(w * double(index), 0, w, height());
}

bool HorizontalCaptureModeSelectorView::isSelected(std::size_t index) const
{
    // The range test must come first, as it guards modes_[index]. Without a getter no button is
    // selected.
    return index < modes_.size() && selected_.get && selected_.get() == modes_[index];
}

void HorizontalCaptureModeSelectorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < modes_.size(); ++i) {
        const QRectF cell = buttonRect(i);
        const double side = std::min(cell.width(), cell.height());
        // A cell of 100 by 44 gives a centred disc of 44 and an icon box of 24.
        const QRectF disc(cell.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        const bool selected = isSelected(i);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0.45f, 0.45f, 0.45f));
            p.drawEllipse(disc);
        }
        // The icon fitted inside the disc less 10 points all round.
        const QRectF inner = disc.adjusted(10, 10, -10, -10);
        const QColor tint = selected ? QColor(Qt::white) : QColor(255, 255, 255, 178);
        const QPixmap icon = assetImage(iconName(modes_[i]), inner.size().toSize(), tint, devicePixelRatioF());
        p.drawPixmap(inner.topLeft(), icon);
    }
}

void HorizontalCaptureModeSelectorView::mouseReleaseEvent(QMouseEvent *event)
{
    // QRectF::contains counts the edges as inside, so a point on a shared border goes to the left
    // button.
    for (std::size_t i = 0; i < modes_.size(); ++i)
        if (buttonRect(i).contains(event->position())) {
            if (selected_.set)
                selected_.set(modes_[i]);
            update();
            return;
        }
}

}  // namespace app
