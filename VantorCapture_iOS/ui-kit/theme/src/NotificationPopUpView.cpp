/*
 * Shows a short message in a coloured bubble with a pointer at its bottom edge. setUp builds the
 * label on its first call, replaces the text on later ones and leaves the view transparent, so the
 * caller must raise the opacity through setAlpha to make it visible.
 */
#include <App/Theme/NotificationPopUpView.h>

#include <Platform/UI/FontSize.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace app {

namespace {

constexpr double kPointer = 4;  // the pointer's height and half width

}  // namespace

NotificationPopUpView::NotificationPopUpView(std::string text, const QRect &frame, QWidget *parent)
    : QWidget(parent), text_(std::move(text))
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

void NotificationPopUpView::setUp(const std::string &text)
{
    text_ = text;
    // The label and layout are created once; a repeated call reuses them and skips to the text.
    if (!label_) {
        label_ = new QLabel(this);
        // The bubble keeps its frame: a longer text is cut, it does not widen the view.
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label_->setMinimumWidth(0);
        auto *layout = new QHBoxLayout(this);
        // The strip under the label holds the pointer.
        layout->setContentsMargins(8, 0, 8, int(kPointer));
        layout->addWidget(label_);
        QFont font;
        platform::ui::setLayoutPointSize(font, 13);
        label_->setFont(font);
        QPalette palette = label_->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label_->setPalette(palette);
    }
    label_->setText(QString::fromStdString(text_));
    setAlpha(0);
}

void NotificationPopUpView::setAlpha(double alpha)
{
    alpha_ = alpha;
    // The effect is made on first use and then reused. An effect of another kind would be
    // replaced, and Qt deletes the old one.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void NotificationPopUpView::paintEvent(QPaintEvent *)
{
    const double w = width();
    const double h = height();
    path_ = QPainterPath();
    // The bubble stops kPointer above the bottom and the triangle fills that strip: at height 40
    // the bubble is 36 high and the tip touches y = 40.
    path_.addRoundedRect(QRectF(0, 0, w, h - kPointer), 3, 3);
    pathTwo_ = QPainterPath();
    pathTwo_.moveTo(w / 2 - kPointer, h - kPointer);
    pathTwo_.lineTo(w / 2, h);
    pathTwo_.lineTo(w / 2 + kPointer, h - kPointer);
    pathTwo_.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill(0x2F, 0x98, 0xAA);
    painter.fillPath(path_, fill);
    painter.fillPath(pathTwo_, fill);
}

}  // namespace app
