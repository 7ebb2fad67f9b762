#pragma once
// The metadata sheet of a preview page: the rows' texts made from the sheet's view
// model and the views that show them, top to bottom: the header (file name in the
// accent colour, the subtype symbols, the format chips), the date and size lines,
// the device and lens rows, the capture values in one row, and for a placed item a
// map of the place (half a degree across, a pin on the point, panned with a drag
// and zoomed with the wheel; no tiles are fetched) with its coordinate in degrees,
// minutes and seconds.
//
// Symbols are named as the platform's symbol set names them ("iphone",
// "livephoto", "camera", "questionmark.square", "camera.aperture") and drawn here.
//
// Thread rules: the main thread.

#include <App/Metadata/MetadataModel.h>
#include <App/PresetValues/VantorLensSpecification.h>

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace app {

// Pixels in millions, truncated (4032 x 3024: 12).
int megapixels(const MetadataViewModel &model);
// The device names a phone of the platform's maker ("iphone", else "ipad", any case).
bool isAppleDevice(const MetadataViewModel &model);
// The maker's add-on lens that took the item: by the lens's serial-number field as a
// part number, else by a lens model text that names one of the older lens cases.
std::optional<VantorLensSpecification> lensSpecification(const MetadataViewModel &model);
// The lens row's text: the add-on lens's full name, else the built-in camera's
// readable name, else the lens model text; none without one.
std::optional<std::string> lensDescription(const MetadataViewModel &model);
// "No Date", else the weekday, the date, " at ", the time (default locale, local time).
std::string dateText(const std::optional<MetadataDate> &date);
// "4032 x 3024 (12 MP) • 2.1 MB"; the megapixels for photos only, the size when known.
std::string sizeText(const MetadataViewModel &model);
std::string deviceText(const MetadataViewModel &model);  // "No device information" when none
std::string lensText(const MetadataViewModel &model);    // "No lens information" when none
// "Location: " and the point in degrees, minutes and seconds.
std::string locationText(const Coordinate &coordinate);
// The header's symbols: "iphone" for a screenshot, then "livephoto" for a Live Photo.
std::vector<std::string> subtypeSymbols(const MetadataViewModel &model);
// "iphone" for the platform maker's devices, "camera" for another, "questionmark.square" for none.
std::string deviceSymbol(const MetadataViewModel &model);
// The add-on lens's icon name, else "camera.aperture".
std::string lensSymbol(const MetadataViewModel &model);
// Whether a divider follows each capture value: after every one whose text is not the last one's.
std::vector<bool> dividersAfter(const std::vector<std::string> &values);

// The shown region of the map: its centre and its span in degrees.
struct MapRegion {
    Coordinate center;
    double latitudeDelta = 0.5;
    double longitudeDelta = 0.5;
};

// A map drawn without tiles: a graticule of the region and a pin at the place. A drag
// moves the region, the wheel zooms it; a new place starts from its own region.
class MapRegionView final : public QWidget {
public:
    explicit MapRegionView(QWidget *parent = nullptr);
    // The place (the pin) and the region around it.
    void setPlace(const Coordinate &place, const MapRegion &region);
    const MapRegion &region() const { return region_; }
    const Coordinate &place() const { return place_; }
    // Where a coordinate lies in the view (the region's centre at the middle).
    QPointF pointOf(const Coordinate &coordinate) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    MapRegion region_;
    Coordinate place_;
    std::optional<QPointF> dragFrom_;
};

// A named symbol, drawn in white in a 20 x 20 square (the add-on lens icons from the
// app's images).
class SymbolView final : public QWidget {
public:
    explicit SymbolView(std::string name, QWidget *parent = nullptr);
    void setName(std::string name);
    const std::string &name() const { return name_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string name_;
};

// One line of text that shrinks its font, down to `minimumScale` of it, before it is
// cut with an ellipsis.
class OneLineLabel final : public QWidget {
public:
    OneLineLabel(double minimumScale, Qt::Alignment alignment, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setColor(const QColor &color);
    // The font's scale the text is drawn at, for the current width.
    double shownScale() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    double minimumScale_;
    Qt::Alignment alignment_;
    QColor color_ = Qt::white;
};

class MetadataSheetView final : public QWidget {
    Q_OBJECT
public:
    explicit MetadataSheetView(QWidget *parent = nullptr);
    ~MetadataSheetView() override;
    void setModel(const MetadataViewModel &model);
    const MetadataViewModel &model() const { return model_; }
    // The sheet's height: 550 with a location (a map), 400 without.
    int sheetHeight() const { return model_.location ? 550 : 400; }
    // The texts shown, top to bottom (tests).
    std::vector<std::string> texts() const;
    MapRegionView *mapView() const { return map_; }
    OneLineLabel *fileNameLabel() const { return name_; }
    // The header's symbols, the device and the lens rows' symbols.
    std::vector<std::string> headerSymbols() const;
    SymbolView *deviceSymbolView() const { return deviceSymbol_; }
    SymbolView *lensSymbolView() const { return lensSymbol_; }
    QWidget *captureValuesRow() const { return extra_; }
    // The capture values' cells, each with whether a divider follows it.
    std::vector<std::pair<OneLineLabel *, bool>> captureValueCells() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    MetadataViewModel model_;
    OneLineLabel *name_;
    QHBoxLayout *symbols_, *chips_;
    QLabel *date_, *size_, *place_;
    SymbolView *deviceSymbol_, *lensSymbol_;
    OneLineLabel *device_, *lens_;
    QWidget *extra_;
    QHBoxLayout *extraCells_;
    MapRegionView *map_;
    std::uint64_t themeToken_ = 0;
};

}  // namespace app
