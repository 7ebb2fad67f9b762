#include <App/CameraScreen/ScreenViews.h>

#include <App/Theme/Fonts.h>

#include <QPainter>

namespace app {

namespace {
const char *buttonTitle(TopToolbarButtonType type)
{
    switch (type) {
    case TopToolbarButtonType::timer: return "TIMER";
    case TopToolbarButtonType::photoFormat: return "JPG";
    case TopToolbarButtonType::color: return "COLOR";
    case TopToolbarButtonType::resolution: return "RES";
    case TopToolbarButtonType::fps: return "FPS";
    case TopToolbarButtonType::flash: return "FLASH";
    case TopToolbarButtonType::gimbal: return "GIMBAL";
    case TopToolbarButtonType::shureMOTIV: return "MIC";
    case TopToolbarButtonType::none: return "";
    }
    return "";
}
}  // namespace

TopToolbarView::TopToolbarView(QWidget *parent) : QWidget(parent) { setObjectName("TopToolbar"); }

void TopToolbarView::setToolbarButtonTypes(std::vector<TopToolbarButtonType> types)
{
    types_ = std::move(types);
    update();
}

void TopToolbarView::setButtonsEnabled(bool enabled)
{
    enabled_ = enabled;
    update();
}

void TopToolbarView::paintEvent(QPaintEvent *)
{
    if (types_.empty())
        return;
    QPainter p(this);
    p.setFont(appFont(11, FontWeight::semibold));
    p.setPen(enabled_ ? QColor(Qt::white) : QColor(255, 255, 255, 90));
    const double w = double(width()) / double(types_.size());
    for (std::size_t i = 0; i < types_.size(); ++i)
        p.drawText(QRectF(w * double(i), 0, w, height()), Qt::AlignCenter, buttonTitle(types_[i]));
}

BottomToolbarView::BottomToolbarView(QWidget *parent) : QWidget(parent) { setObjectName("BottomToolbar"); }

void BottomToolbarView::setAdjustmentButtons(std::vector<AdjustmentButtonSpec> buttons)
{
    buttons_ = std::move(buttons);
    update();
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

void BottomToolbarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // #222222 at 0.5 or 1.
    p.fillRect(rect(), QColor(34, 34, 34, opaque_ ? 255 : 128));
    std::vector<QString> titles;
    if (options_ && !options_->empty())
        titles.push_back(QString::fromUtf8(title(options_->front()).data()));
    for (const auto &b : buttons_)
        titles.push_back(QString::fromStdString(b.title));
    if (titles.empty())
        return;
    p.setFont(appFont(12, FontWeight::semibold));
    p.setPen(Qt::white);
    const double w = double(width()) / double(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i)
        p.drawText(QRectF(w * double(i), 0, w, height()), Qt::AlignCenter, titles[i]);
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
