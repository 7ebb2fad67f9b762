/*
 * Turns a photo's or video's metadata into display text and symbol names, and shows them in a dark
 * sheet with a small map that can be dragged and zoomed. The free functions at the top work on the
 * model alone; setModel calls them and hands the results to the widgets. Widgets that every model
 * needs are made once in the constructor, while symbols, codec chips and capture values are
 * deleted and rebuilt for each model. The reading methods at the end take their answers from the
 * widgets and layouts, not from the stored model. Map, symbols and one-line labels paint
 * themselves, so a change to their data has to be followed by a repaint request.
 */
#include <App/Preview/MetadataSheet.h>

#include <App/Formatters/Formatters.h>
#include <App/PhotoCapture/BuiltInCameraNames.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/FontSize.h>

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

// Multiplies as double, so large sides cannot overflow an integer, then drops the fraction: 4032
// by 3024 is 12.19 million and gives 12, while 1170 by 2532 is 2.96 million and gives 2.
int megapixels(const MetadataViewModel &model)
{
    return int(double(model.pixelWidth) * double(model.pixelHeight) / 1'000'000.0);
}

bool isAppleDevice(const MetadataViewModel &model)
{
    if (!model.device)
        return false;
    // Lower case on both sides makes the match independent of how the device name is written.
    const auto lower = QString::fromStdString(*model.device).toLower();
    return lower.contains("iphone") || lower.contains("ipad");
}

// Looks for a catalogue entry by sku first, then by model name. A sku that finds nothing does not
// end the search; the model name still gets its turn.
std::optional<VantorLensSpecification> lensSpecification(const MetadataViewModel &model)
{
    if (!model.lens)
        return std::nullopt;
    if (model.lens->sku)
        if (auto found = findLensSpecification(*model.lens->sku))
            return found;
    if (model.lens->model)
        if (auto lens = vantorLensForMetadata(*model.lens->model))
            return catalogueEntry(*lens);
    return std::nullopt;
}

// Goes from the best name to the plainest: the catalogue's full name, then a description of a
// built-in camera, then the raw model string. A lens without a model that is also not in the
// catalogue has no description.
std::optional<std::string> lensDescription(const MetadataViewModel &model)
{
    if (auto lens = lensSpecification(model))
        return fullDisplayName(*lens);
    if (!model.lens || !model.lens->model)
        return std::nullopt;
    LensInfo builtIn;
    builtIn.make = model.lens->make;
    builtIn.model = model.lens->model;
    builtIn.sku = model.lens->sku;
    builtIn.focalLength = model.lens->focalLength;
    builtIn.focalLength35mm = model.lens->focalLength35mm;
    builtIn.lensSpecification = model.lens->lensSpecification;
    builtIn.digitalZoomFactor = model.lens->digitalZoomFactor;
    if (auto name = builtIn.builtInCameraDescription())
        return name;
    return model.lens->model;
}

std::string dateText(const std::optional<MetadataDate> &date)
{
    if (!date)
        return "No Date";
    using namespace std::chrono;
    // The clock's own tick length may differ from a millisecond, hence the cast. The resulting
    // date and time are in the local time zone, and the text below follows the default locale.
    const auto at = QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(date->time_since_epoch()).count());
    const QLocale locale;
    return (locale.dayName(at.date().dayOfWeek(), QLocale::LongFormat) + " " +
            locale.toString(at.date(), QLocale::ShortFormat) + " at " + locale.toString(at.time(), QLocale::ShortFormat))
        .toStdString();
}

// Builds for example "4032 x 3024 (12 MP) • 2.5 MB" for an image of 2,500,000 bytes. Megapixels
// are given for images only, and the size part is left out if the byte count is absent.
std::string sizeText(const MetadataViewModel &model)
{
    std::string text = std::to_string(model.pixelWidth) + " x " + std::to_string(model.pixelHeight);
    if (model.type == platform::photos::MediaType::image)
        text += " (" + std::to_string(megapixels(model)) + " MP)";
    // The locale is fixed to English, so the number and unit look the same everywhere, unlike the
    // date. The SI format counts in thousands, not in 1024s.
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

std::string locationText(const Coordinate &c)
{
    return "Location: " + LocationFormatter::string(c.latitude, c.longitude);
}

// Each flag is tested by itself, so a model can yield both symbols, the screenshot one first.
std::vector<std::string> subtypeSymbols(const MetadataViewModel &model)
{
    std::vector<std::string> symbols;
    if (model.subtypes & kMediaSubtypePhotoScreenshot)
        symbols.emplace_back("iphone");
    if (model.subtypes & kMediaSubtypePhotoLive)
        symbols.emplace_back("livephoto");
    return symbols;
}

// Every Apple device gets the phone symbol, iPads included. The names returned here have to match
// the branches in SymbolView's painting.
std::string deviceSymbol(const MetadataViewModel &model)
{
    if (isAppleDevice(model))
        return "iphone";
    return model.device ? "camera" : "questionmark.square";
}

// Only a catalogue lens has its own icon. A lens that lensDescription can name in some other way
// still gets the aperture.
std::string lensSymbol(const MetadataViewModel &model)
{
    if (auto lens = lensSpecification(model))
        return std::string(iconImage(lens));
    return "camera.aperture";
}

// Gives one flag per value, so setModel can read it with the same index. An empty list gives an
// empty result, and back() is not reached.
std::vector<bool> dividersAfter(const std::vector<std::string> &values)
{
    std::vector<bool> after;
    for (const auto &value : values)
        after.push_back(value != values.back());
    return after;
}

namespace {

// The sheet's colours and its font, made once.
const QColor &sheetBackground()
{
    static const QColor colour(34, 34, 34);
    return colour;
}

const QColor &panelGrey()
{
    static const QColor colour = QColor::fromRgbF(0.45f, 0.45f, 0.46f);
    return colour;
}

const QFont &sheetFont()
{
    static const QFont font = appFont(platform::ui::fontPointSize(15), FontWeight::semibold);
    return font;
}

// A panel of one colour with rounded corners.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(QColor colour, double radius, QWidget *parent) : QWidget(parent), colour_(colour), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor colour_;
    double radius_;
};

// The line is a plain widget filled with its Window colour. Only its thickness is fixed at 1; the
// layout stretches it along the other direction.
QFrame *divider(QWidget *parent, const QColor &colour, bool vertical)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, colour);
    line->setPalette(pal);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

QLabel *bodyLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    // Presses pass through the label to the widget beneath it, so text does not block gestures on
    // the sheet.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Takes each item out before deleting it, then deletes widget and item separately, since the item
// does not own the widget. Pointers to the removed widgets are dangling at once, not at a later
// event.
void clearLayout(QLayout *layout)
{
    while (auto *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

MapRegionView::MapRegionView(QWidget *parent) : QWidget(parent)
{
    setObjectName("MetadataMap");
    setMinimumHeight(120);
    setCursor(Qt::OpenHandCursor);
}

// Replaces the region as well as the place, so any earlier drag or zoom is dropped.
void MapRegionView::setPlace(const Coordinate &place, const MapRegion &region)
{
    place_ = place;
    region_ = region;
    update();
}

// Maps a coordinate to widget pixels, with the region's centre in the middle. In a map 200 wide
// with a span of 0.5 degrees, a place 0.125 degrees east of the centre lands at 100 + 50 = 150.
// Latitude is subtracted because it grows upward while y grows downward.
QPointF MapRegionView::pointOf(const Coordinate &c) const
{
    // A span of zero or less counts as one degree, which keeps the divisions below defined.
    const double lat = region_.latitudeDelta > 0 ? region_.latitudeDelta : 1;
    const double lon = region_.longitudeDelta > 0 ? region_.longitudeDelta : 1;
    return {width() / 2.0 + (c.longitude - region_.center.longitude) / lon * width(),
            height() / 2.0 - (c.latitude - region_.center.latitude) / lat * height()};
}

void MapRegionView::mousePressEvent(QMouseEvent *event)
{
    // The map keeps its drags: they move the map, not the sheet.
    dragFrom_ = event->position();
    event->accept();
}

void MapRegionView::mouseMoveEvent(QMouseEvent *event)
{
    // Accepted before the checks, so a move that does nothing here does not reach the sheet
    // either.
    event->accept();
    if (!dragFrom_ || width() <= 0 || height() <= 0)
        return;
    const QPointF moved = event->position() - *dragFrom_;
    // The start point moves along with the pointer, so each event adds only the distance since the
    // previous one.
    dragFrom_ = event->position();
    // The centre moves against the pointer so that the map follows it: 20 pixels to the right in a
    // width of 200 with a span of 0.5 shifts the centre 0.05 degrees west.
    region_.center.longitude -= moved.x() / width() * region_.longitudeDelta;
    // The sign is the opposite of the longitude's because y grows downward. The clamp stops the
    // centre at the poles.
    region_.center.latitude = std::clamp(region_.center.latitude + moved.y() / height() * region_.latitudeDelta, -90.0, 90.0);
    update();
}

void MapRegionView::mouseReleaseEvent(QMouseEvent *event)
{
    dragFrom_.reset();
    event->accept();
}

void MapRegionView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // One notch of a common mouse wheel reports 120; finer devices report less and give fractions
    // of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // In toward the pointer's side of the region: a span a quarter smaller per step.
    const double factor = std::pow(0.8, steps);
    // The lower limit keeps the span above zero, and the upper one stops at the whole globe. From
    // 0.5, one step in gives 0.4 and one step out gives 0.625.
    region_.latitudeDelta = std::clamp(region_.latitudeDelta * factor, 1e-4, 180.0);
    region_.longitudeDelta = std::clamp(region_.longitudeDelta * factor, 1e-4, 360.0);
    update();
}

void MapRegionView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    // The clip is set before anything is painted, so background, grid and pin are all cut at the
    // rounded corners.
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(222, 228, 214));
    // A line every tenth of a degree (or of the span when it is smaller).
    double step = 0.1;
    // A latitude span of 0.5 keeps the step at 0.1, about five lines; a span of 0.1 lowers it to
    // 0.01, about ten. The floor of 1e-5 makes the loop end even for a span of zero.
    while (step > region_.latitudeDelta / 2 && step > 1e-5)
        step /= 10;
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    const double west = region_.center.longitude - region_.longitudeDelta / 2;
    const double south = region_.center.latitude - region_.latitudeDelta / 2;
    // Starts at the first multiple of the step inside the west edge, so the lines stay tied to
    // fixed longitudes and travel with the map during a drag.
    for (double lon = std::ceil(west / step) * step; lon < west + region_.longitudeDelta; lon += step) {
        const double x = pointOf({region_.center.latitude, lon}).x();
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    for (double lat = std::ceil(south / step) * step; lat < south + region_.latitudeDelta; lat += step) {
        const double y = pointOf({lat, region_.center.longitude}).y();
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    const QPointF pin = pointOf(place_);
    QPainterPath marker;
    // The head is centred 18 above the place and the triangle's tip lies exactly on it, so the tip
    // is what marks the coordinate.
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

SymbolView::SymbolView(std::string name, QWidget *parent) : QWidget(parent), name_(std::move(name))
{
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(std::string name)
{
    name_ = std::move(name);
    update();
}

// Draws an asset picture for names that begin with "ico_" and simple strokes for the known symbol
// names. A name that matches no branch leaves the widget blank, so a new symbol needs a branch
// here too.
void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a margin of 2 in the fixed 20 by 20 size. The box is then 16 wide, and the circles of
    // radius 7.6 below just fit.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (name_.starts_with("ico_")) {
        // The device pixel ratio is passed along so that the picture is made for the screen's real
        // resolution.
        p.drawPixmap(rect(), assetImage(name_, size(), Qt::white, devicePixelRatioF()));
        return;
    }
    // Light strokes, as the symbols' light weight.
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    if (name_ == "iphone") {
        const QRectF phone(c.x() - 5, box.top(), 10, box.height());
        p.drawRoundedRect(phone, 2.5, 2.5);
        p.drawLine(QPointF(c.x() - 1.5, box.top() + 1.8), QPointF(c.x() + 1.5, box.top() + 1.8));
    } else if (name_ == "livephoto") {
        p.drawEllipse(c, 2.2, 2.2);
        p.drawEllipse(c, 5, 5);
        p.setPen(QPen(Qt::white, 1.2, Qt::DotLine));
        p.drawEllipse(c, 7.6, 7.6);
    } else if (name_ == "camera") {
        p.drawRoundedRect(QRectF(box.left(), c.y() - 5, box.width(), 11), 2, 2);
        p.drawRect(QRectF(c.x() - 3, c.y() - 7, 6, 2));
        p.drawEllipse(QPointF(c.x(), c.y() + 0.5), 3, 3);
    } else if (name_ == "questionmark.square") {
        p.drawRoundedRect(box, 3, 3);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    } else if (name_ == "camera.aperture") {
        p.drawEllipse(c, 7.6, 7.6);
        for (int i = 0; i < 6; ++i) {
            // Six blades, 60 degrees apart. Each runs from the rim at radius 7.6 to a point at
            // radius 3.2 that is 2.1 radians, about 120 degrees, further round, which leaves an
            // opening in the middle.
            const double a = i * M_PI / 3;
            const QPointF from = c + QPointF(std::cos(a), std::sin(a)) * 7.6;
            const QPointF to = c + QPointF(std::cos(a + 2.1), std::sin(a + 2.1)) * 3.2;
            p.drawLine(from, to);
        }
    }
}

// A label that first shrinks its text to fit the width, down to minimumScale, and only then cuts
// it with an ellipsis. A scale of 1.0 means that it is cut without shrinking.
OneLineLabel::OneLineLabel(double minimumScale, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), minimumScale_(minimumScale), alignment_(alignment)
{
    setFont(sheetFont());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // With the width hint ignored, a long text cannot widen the sheet; the label takes whatever
    // the layout gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void OneLineLabel::setText(const QString &text)
{
    text_ = text;
    // The hint depends on the text, so the layout has to be told as well as the painting.
    updateGeometry();
    update();
}

void OneLineLabel::setColor(const QColor &color)
{
    color_ = color;
    update();
}

// Text 200 wide in a label of 160 gives 0.8. In a label of 80 the ratio would be 0.4, but a
// minimum of 0.5 holds it there and paintEvent cuts the rest. Empty text gives 1 and avoids a
// division by zero.
double OneLineLabel::shownScale() const
{
    const double natural = QFontMetricsF(font()).horizontalAdvance(text_);
    if (natural <= width() || natural <= 0)
        return 1;
    return std::max(minimumScale_, width() / natural);
}

QSize OneLineLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

// A minimum width of 0 lets the layout squeeze the label below its text, while the height always
// has room for the unshrunk font.
QSize OneLineLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void OneLineLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont f = font();
    const double scale = shownScale();
    // A font's point size has to be above zero, so very small results are held at 1.
    if (scale < 1)
        f.setPointSizeF(std::max(1.0, f.pointSizeF() * scale));
    p.setFont(f);
    p.setPen(color_);
    // Measured with the font already shrunk, so the ellipsis appears only if the text is still too
    // wide at its final size.
    const QString shown = QFontMetricsF(f).elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), int(alignment_ | Qt::AlignVCenter), shown);
}

MetadataSheetView::MetadataSheetView(QWidget *parent) : QWidget(parent)
{
    setObjectName("MetadataSheet");
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);

    // The header: the name (taking the free width), the symbols and the chips at the end.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The file name keeps its full size and loses its end when the chips and symbols leave too
    // little room.
    name_ = new OneLineLabel(1.0, Qt::AlignLeft, this);
    name_->setObjectName("MetadataFileName");
    header->addWidget(name_, 1);
    symbols_ = new QHBoxLayout;
    chips_ = new QHBoxLayout;
    header->addLayout(symbols_);
    header->addLayout(chips_);
    column->addLayout(header);
    column->addWidget(divider(this, panelGrey(), false));

    date_ = bodyLabel(this, "MetadataDate");
    column->addWidget(date_);
    column->addSpacing(5);
    size_ = bodyLabel(this, "MetadataSize");
    column->addWidget(size_);
    column->addWidget(divider(this, panelGrey(), false));

    // Makes one line of symbol and text and stores both widgets in the members passed by
    // reference, so device and lens rows are built alike.
    const auto row = [&](SymbolView *&symbol, OneLineLabel *&text, const char *name) {
        auto *line = new QHBoxLayout;
        symbol = new SymbolView({}, this);
        text = new OneLineLabel(0.5, Qt::AlignLeft, this);
        text->setObjectName(name);
        line->addWidget(symbol);
        line->addWidget(text, 1);
        column->addLayout(line);
    };
    row(deviceSymbol_, device_, "MetadataDevice");
    row(lensSymbol_, lens_, "MetadataLens");

    extra_ = new RoundedPanel(panelGrey(), 5, this);
    extra_->setObjectName("MetadataCaptureValues");
    extra_->setMaximumHeight(35);
    extraCells_ = new QHBoxLayout(extra_);
    extraCells_->setContentsMargins(5, 5, 5, 5);
    column->addWidget(extra_);

    map_ = new MapRegionView(this);
    // The stretch of 1 gives the map the spare height while it is visible.
    column->addWidget(map_, 1);
    place_ = bodyLabel(this, "MetadataPlace");
    column->addWidget(place_);
    // When the map is hidden, this gap takes the spare height and keeps the rows together at the
    // top.
    column->addStretch();
    // The observer captures this, so its token is kept for the destructor to remove it.
    themeToken_ = AppThemeManager::shared().addObserver([this](const ColorTheme &theme) { name_->setColor(qColor(theme.accentColor)); });
    applyTheme();
    // Comes last because it writes to almost every widget made above.
    setModel(model_);
}

// Without the removal, a later theme change would call into a sheet that is gone.
MetadataSheetView::~MetadataSheetView() { AppThemeManager::shared().removeObserver(themeToken_); }

void MetadataSheetView::applyTheme() { name_->setColor(currentAccent()); }

void MetadataSheetView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(sheetBackground());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// Shows a new model. Lists of varying length are emptied and built again; the fixed widgets only
// get new text. Widget pointers obtained from captureValueCells before this call must not be used
// after it.
void MetadataSheetView::setModel(const MetadataViewModel &model)
{
    model_ = model;
    const auto q = [](const std::string &s) { return QString::fromStdString(s); };
    name_->setText(q(model.filename));
    clearLayout(symbols_);
    for (const auto &symbol : subtypeSymbols(model))
        symbols_->addWidget(new SymbolView(symbol, this));
    clearLayout(chips_);
    for (const auto &codec : model.codecs.value_or(std::vector<std::string>{})) {
        auto *chip = new RoundedPanel(panelGrey(), 5, this);
        chip->setObjectName("MetadataCodec");
        auto *inside = new QVBoxLayout(chip);
        inside->setContentsMargins(5, 5, 5, 5);
        auto *text = bodyLabel(chip, "MetadataCodecText");
        text->setFont(sheetFont());
        text->setText(q(codec));
        inside->addWidget(text);
        chips_->addWidget(chip);
    }
    date_->setText(q(dateText(model.timestamp)));
    size_->setText(q(sizeText(model)));
    deviceSymbol_->setName(deviceSymbol(model));
    device_->setText(q(deviceText(model)));
    lensSymbol_->setName(lensSymbol(model));
    lens_->setText(q(lensText(model)));

    clearLayout(extraCells_);
    const auto values = model.extraInfo.value_or(std::vector<std::string>{});
    const auto after = dividersAfter(values);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // All cells have the same stretch and so share the width equally. The low minimum of 0.1
        // lets a long value shrink a great deal before it is cut.
        auto *cell = new OneLineLabel(0.1, Qt::AlignHCenter, extra_);
        cell->setObjectName("MetadataCaptureValue");
        cell->setText(q(values[i]));
        extraCells_->addWidget(cell, 1);
        // The divider has the sheet's own colour, so it looks like a gap in the grey panel.
        if (after[i])
            extraCells_->addWidget(divider(extra_, sheetBackground(), true));
    }
    extra_->setVisible(model.extraInfo.has_value());

    // Without a location, the old place text and region stay in their hidden widgets; texts()
    // leaves the place out by checking that it is hidden.
    place_->setVisible(model.location.has_value());
    map_->setVisible(model.location.has_value());
    if (model.location) {
        place_->setText(q(locationText(*model.location)));
        // The region is centred on the place itself, so the pin starts in the middle of the map
        // with a quarter of a degree on each side.
        map_->setPlace(*model.location, {*model.location, 0.5, 0.5});
    }
}

// Collects the texts from top to bottom as the sheet shows them, leaving out empty ones and the
// hidden parts.
std::vector<std::string> MetadataSheetView::texts() const
{
    std::vector<std::string> out;
    const auto add = [&](const QString &text) {
        if (!text.isEmpty())
            out.push_back(text.toStdString());
    };
    add(name_->text());
    for (int i = 0; i < chips_->count(); ++i)
        if (auto *chip = chips_->itemAt(i)->widget())
            if (auto *text = chip->findChild<QLabel *>())
                add(text->text());
    add(date_->text());
    add(size_->text());
    add(device_->text());
    add(lens_->text());
    // Asks isHidden and not isVisible, because a child of a sheet that is not yet on screen is not
    // visible even though it is meant to be shown.
    if (!extra_->isHidden())
        for (const auto &[cell, divided] : captureValueCells())
            add(cell->text());
    if (!place_->isHidden())
        add(place_->text());
    return out;
}

std::vector<std::string> MetadataSheetView::headerSymbols() const
{
    std::vector<std::string> out;
    for (int i = 0; i < symbols_->count(); ++i)
        if (auto *symbol = dynamic_cast<SymbolView *>(symbols_->itemAt(i)->widget()))
            out.push_back(symbol->name());
    return out;
}

// Pairs each value cell with whether a divider follows it. The layout order cell, divider, cell
// gives true for the first and false for the second. The pointers stay owned by the sheet.
std::vector<std::pair<OneLineLabel *, bool>> MetadataSheetView::captureValueCells() const
{
    std::vector<std::pair<OneLineLabel *, bool>> out;
    for (int i = 0; i < extraCells_->count(); ++i) {
        QWidget *w = extraCells_->itemAt(i)->widget();
        if (auto *cell = dynamic_cast<OneLineLabel *>(w))
            out.emplace_back(cell, false);
        else if (w && !out.empty())
            out.back().second = true;
    }
    return out;
}

}  // namespace app
