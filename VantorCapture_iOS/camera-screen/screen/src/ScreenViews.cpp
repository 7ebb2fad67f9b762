#include <App/CameraScreen/ScreenViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Fonts.h>

#include <Platform/UI/Animation.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cstdint>
#include <string>

namespace app {


TitleRow layOutTitles(const std::vector<QString> &titles, const QFont &font, double width, double height)
{
    TitleRow row;
    if (titles.empty())
        return row;
    const QFontMetricsF metrics(font);
    const double share = width / double(titles.size());
    const double room = std::max(0.0, share - 4);  // two points either side
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const QString text = metrics.elidedText(titles[i], Qt::ElideRight, room);
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        row.texts.push_back(text);
        row.rects.emplace_back(share * double(i) + (share - w) / 2, (height - h) / 2, w, h);
    }
    return row;
}

namespace {
// A layout point is a pixel of the window: the phone's point sizes as pixels.
QFont pixelFont(double size, FontWeight weight)
{
    QFont font = appFont(size, weight);
    font.setPixelSize(int(size));
    return font;
}
QFont bottomToolbarFont() { return pixelFont(12, FontWeight::semibold); }
}  // namespace

BottomToolbarView::BottomToolbarView(QWidget *parent) : QWidget(parent) { setObjectName("BottomToolbar"); }

void BottomToolbarView::setAdjustmentButtons(std::vector<AdjustmentButtonSpec> buttons)
{
    buttons_ = std::move(buttons);
    update();
}

void BottomToolbarView::setButtonTitle(AdjustmentControlType::Kind kind, std::string title)
{
    for (auto &button : buttons_)
        if (button.controlType.kind == kind) {
            if (button.title != title) {
                button.title = std::move(title);
                update();
            }
            return;
        }
}

std::optional<std::string> BottomToolbarView::buttonTitle(AdjustmentControlType::Kind kind) const
{
    for (const auto &button : buttons_)
        if (button.controlType.kind == kind)
            return button.title;
    return std::nullopt;
}

void BottomToolbarView::setEffectOptions(std::optional<std::vector<BottomToolbarOption>> options)
{
    options_ = std::move(options);
    update();
}

void BottomToolbarView::setOpaque(bool opaque)
{
    opaque_ = opaque;
    update();
}

std::vector<QString> BottomToolbarView::titles() const
{
    std::vector<QString> titles;
    if (options_ && !options_->empty())
        titles.push_back(QString::fromUtf8(title(options_->front()).data()));
    for (const auto &b : buttons_)
        titles.push_back(QString::fromStdString(b.title));
    return titles;
}

std::vector<QRectF> BottomToolbarView::titleRects() const
{
    return layOutTitles(titles(), bottomToolbarFont(), width(), height()).rects;
}

void BottomToolbarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // #222222 at 0.5 or 1.
    p.fillRect(rect(), QColor(34, 34, 34, opaque_ ? 255 : 128));
    const TitleRow row = layOutTitles(titles(), bottomToolbarFont(), width(), height());
    if (row.texts.empty())
        return;
    p.setFont(bottomToolbarFont());
    p.setPen(Qt::white);
    for (std::size_t i = 0; i < row.texts.size(); ++i)
        p.drawText(row.rects[i], Qt::AlignCenter | Qt::TextDontClip, row.texts[i]);
}

HardwareControlsStackView::HardwareControlsStackView(QWidget *parent) : QWidget(parent), selfie_(new CircularButton(this))
{
    setObjectName("HardwareControlsStack");
    selfie_->setObjectName("SelfieButton");
    selfie_->setText("⟲");
    connect(selfie_, &QPushButton::clicked, this, [this] {
        if (onFlip)
            onFlip();
    });
}

void HardwareControlsStackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = std::min(width(), height());
    selfie_->setGeometry(width() - side, height() - side, side, side);
}

CrosshairsView::CrosshairsView(int type, QWidget *parent) : QWidget(parent), type_(type)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(70, 70);
    hide();
}

void CrosshairsView::setCentre(QPointF centre)
{
    centre_ = centre;
    move(int(centre.x() - width() / 2.0), int(centre.y() - height() / 2.0));
}

void CrosshairsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
}

PlaceholderView::PlaceholderView(const char *name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace app
