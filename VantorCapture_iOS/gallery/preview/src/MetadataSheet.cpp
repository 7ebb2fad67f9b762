#include <App/Preview/MetadataSheet.h>

#include <App/PhotoCapture/BuiltInCameraNames.h>

#include <Platform/UI/FontSize.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

int megapixels(const MetadataViewModel &model)
{
    return int(double(model.pixelWidth) * double(model.pixelHeight) / 1'000'000.0);
}

bool isAppleDevice(const MetadataViewModel &model)
{
    if (!model.device)
        return false;
    const auto lower = QString::fromStdString(*model.device).toLower();
    return lower.contains("iphone") || lower.contains("ipad");
}

std::optional<std::string> lensDescription(const MetadataViewModel &model)
{
    if (!model.lens || !model.lens->model)
        return std::nullopt;
    // The phone's own camera by name ("Wide Camera – 26mm ƒ/1.5"), else the raw text.
    const auto &lens = *model.lens;
    const LensInfo info{lens.make,           lens.model,        lens.sku,           lens.focalLength,
                        lens.focalLength35mm, lens.lensSpecification, lens.digitalZoomFactor};
    if (auto builtIn = info.builtInCameraDescription())
        return builtIn;
    return lens.model;
}

std::string dateText(const std::optional<MetadataDate> &date)
{
    if (!date)
        return "No Date";
    using namespace std::chrono;
    const auto at = QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(date->time_since_epoch()).count());
    const QLocale locale;
    return (locale.dayName(at.date().dayOfWeek(), QLocale::LongFormat) + " " +
            locale.toString(at.date(), QLocale::ShortFormat) + " at " + locale.toString(at.time(), QLocale::ShortFormat))
        .toStdString();
}

std::string sizeText(const MetadataViewModel &model)
{
    std::string text = std::to_string(model.pixelWidth) + " x " + std::to_string(model.pixelHeight);
    if (model.type == platform::photos::MediaType::image)
        text += " (" + std::to_string(megapixels(model)) + " MP)";
    if (model.fileSizeBytes)
        text += " \u2022 " + QLocale(QLocale::English).formattedDataSize(*model.fileSizeBytes, 1, QLocale::DataSizeSIFormat).toStdString();
    return text;
}

std::string deviceText(const MetadataViewModel &model) { return model.device ? *model.device : "No device information"; }

std::string lensText(const MetadataViewModel &model)
{
    auto lens = lensDescription(model);
    return lens ? *lens : "No lens information";
}

std::string coordinateText(const Coordinate &c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.4f\u00b0 %s, %.4f\u00b0 %s", std::fabs(c.latitude), c.latitude >= 0 ? "N" : "S",
                  std::fabs(c.longitude), c.longitude >= 0 ? "E" : "W");
    return text;
}

MapRegionView::MapRegionView(QWidget *parent) : QWidget(parent)
{
    setObjectName("MetadataMap");
    setMinimumHeight(150);
}

void MapRegionView::setRegion(const MapRegion &region)
{
    region_ = region;
    update();
}

QPointF MapRegionView::pointOf(const Coordinate &c) const
{
    const double lat = region_.latitudeDelta > 0 ? region_.latitudeDelta : 1;
    const double lon = region_.longitudeDelta > 0 ? region_.longitudeDelta : 1;
    return {width() / 2.0 + (c.longitude - region_.center.longitude) / lon * width(),
            height() / 2.0 - (c.latitude - region_.center.latitude) / lat * height()};
}

void MapRegionView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(222, 228, 214));
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    for (int i = 1; i < 4; ++i) {
        p.drawLine(QPointF(width() * i / 4.0, 0), QPointF(width() * i / 4.0, height()));
        p.drawLine(QPointF(0, height() * i / 4.0), QPointF(width(), height() * i / 4.0));
    }
    const QPointF pin = pointOf(region_.center);
    QPainterPath marker;
    marker.addEllipse(pin + QPointF(0, -18), 9, 9);
    marker.moveTo(pin);
    marker.lineTo(pin + QPointF(-7, -13));
    marker.lineTo(pin + QPointF(7, -13));
    marker.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(234, 67, 53));
    p.drawPath(marker.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(pin + QPointF(0, -18), 3.5, 3.5);
}

MetadataSheetView::MetadataSheetView(QWidget *parent) : QWidget(parent)
{
    setObjectName("MetadataSheet");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(28, 28, 30));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto label = [&](const char *name, int points, bool bold) {
        auto *l = new QLabel(this);
        l->setObjectName(name);
        QFont f = l->font();
        platform::ui::setLayoutPointSize(f, points);
        f.setBold(bold);
        l->setFont(f);
        l->setWordWrap(true);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(l);
        return l;
    };
    date_ = label("MetadataDate", 13, true);
    name_ = label("MetadataFileName", 11, false);
    size_ = label("MetadataSize", 11, false);
    chips_ = label("MetadataFormats", 11, true);
    extra_ = label("MetadataCaptureValues", 11, false);
    device_ = label("MetadataDevice", 11, false);
    lens_ = label("MetadataLens", 11, false);
    place_ = label("MetadataPlace", 11, false);
    map_ = new MapRegionView(this);
    map_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(map_);
    column->addStretch();
    setModel(model_);
}

void MetadataSheetView::setModel(const MetadataViewModel &model)
{
    model_ = model;
    const auto q = [](const std::string &s) { return QString::fromStdString(s); };
    date_->setText(q(dateText(model.timestamp)));
    name_->setText(q(model.filename));
    size_->setText(q(sizeText(model)));
    std::string chips, extra;
    for (const auto &codec : model.codecs.value_or(std::vector<std::string>{}))
        chips += (chips.empty() ? "" : "  ") + std::string("[") + codec + "]";
    for (const auto &value : model.extraInfo.value_or(std::vector<std::string>{}))
        extra += (extra.empty() ? "" : "   ") + value;
    chips_->setText(q(chips));
    chips_->setVisible(!chips.empty());
    extra_->setText(q(extra));
    extra_->setVisible(model.extraInfo.has_value());
    device_->setText(q(deviceText(model)));
    lens_->setText(q(lensText(model)));
    place_->setVisible(model.location.has_value());
    map_->setVisible(model.location.has_value());
    if (model.location) {
        place_->setText(q(coordinateText(*model.location)));
        map_->setRegion({*model.location, 0.01, 0.01});
    }
}

std::vector<std::string> MetadataSheetView::texts() const
{
    std::vector<std::string> out;
    for (QLabel *l : {date_, name_, size_, chips_, extra_, device_, lens_, place_})
        if (!l->isHidden() && !l->text().isEmpty())
            out.push_back(l->text().toStdString());
    return out;
}

}  // namespace app
