/*
 * Makes a white label as wide as a reference widget and as high as its text measures in the
 * label's font, placed at the origin for the caller to move.
 */
#include <App/Theme/FittedLabel.h>

#include <QFontMetrics>

#include <limits>

namespace app {

QLabel *makeFittedLabel(const QString &text, const QWidget &reference, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    const int width = reference.width();
    // Empty text gets height 0. Half the largest int serves as unlimited height while leaving
    // headroom for rectangle arithmetic.
    const int height =
        text.isEmpty() ? 0
                       : QFontMetrics(label->font())
                             .boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2),
                                           int(Qt::TextWordWrap | alignment), text)
                             .height();
    label->setGeometry(0, 0, width, height);
    return label;
}

}  // namespace app
