#include <App/CameraScreen/ScreenViews.h>

#include <App/Theme/Fonts.h>

#include <QPainter>

namespace app {

namespace {
const char *kindTitle(TopToolbarButtonType type)
{
    switch (type) {
    case TopToolbarButtonType::timer: return "TIMER";
    case TopToolbarButtonType::photoFormat: return "FORMAT";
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

// The picture of a photo-format image, as text.
const char *formatTitle(std::string_view image)
{
    if (image == "ico_format_jpg")
        return "JPG";
    if (image == "ico_format_heif")
        return "HEIF";
    if (image == "ico_format_tiff")
        return "TIFF";
    if (image == "ico_format_raw")
        return "RAW";
    if (image == "ico_format_proraw")
        return "ProRAW";
    return nullptr;
}
}  // namespace

std::string photoCodecIconName(camera::PhotoCodecType codec)
{
    switch (codec) {
    case camera::PhotoCodecType::jpeg: return "ico_format_jpg";
    case camera::PhotoCodecType::heif: return "ico_format_heif";
    case camera::PhotoCodecType::tiff: return "ico_format_tiff";
    case camera::PhotoCodecType::raw: return "ico_format_raw";
    case camera::PhotoCodecType::proRaw: return "ico_format_proraw";
    }
    return {};
}

TopToolbarView::TopToolbarView(QWidget *parent)
    : QWidget(parent),
      images_{{TopToolbarButtonType::fps, "ico_fps_24"},
              {TopToolbarButtonType::resolution, "ico_res_4k"},
              {TopToolbarButtonType::photoFormat, "ico_format_heif"},
              {TopToolbarButtonType::timer, "ico_timer_off"},
              {TopToolbarButtonType::color, "ico_color_standard"},
              {TopToolbarButtonType::flash, "ico_flash_auto"}}
{
    setObjectName("TopToolbar");
}

void TopToolbarView::setButtonImage(TopToolbarButtonType type, std::string imageName)
{
    images_[type] = std::move(imageName);
    update();
}

std::string TopToolbarView::buttonImage(TopToolbarButtonType type) const
{
    const auto it = images_.find(type);
    return it == images_.end() ? std::string() : it->second;
}

QString TopToolbarView::buttonTitle(TopToolbarButtonType type) const
{
    if (const char *format = formatTitle(buttonImage(type)))
        return QString::fromLatin1(format);
    return QString::fromLatin1(kindTitle(type));
}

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
