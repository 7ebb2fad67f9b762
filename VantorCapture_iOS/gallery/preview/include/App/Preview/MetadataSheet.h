#pragma once
// The metadata sheet of a preview page: the rows' texts made from the sheet's view
// model (date, size, file name, format chips, capture values, device, lens,
// location) and the views that show them, with a static map of the place (a region
// around the point with a pin; no tiles are fetched).
//
// Thread rules: the main thread.

#include <App/Metadata/MetadataModel.h>

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace app {

// Pixels in millions, truncated (4032 x 3024: 12).
int megapixels(const MetadataViewModel &model);
// The device names a phone of the platform's maker ("iphone", else "ipad", any case).
bool isAppleDevice(const MetadataViewModel &model);
// The lens row's text: the lens model; none without one.
std::optional<std::string> lensDescription(const MetadataViewModel &model);
// "No Date", else the weekday, the date, " at ", the time (default locale, local time).
std::string dateText(const std::optional<MetadataDate> &date);
// "4032 x 3024 (12 MP) • 2.1 MB"; the megapixels for photos only, the size when known.
std::string sizeText(const MetadataViewModel &model);
std::string deviceText(const MetadataViewModel &model);  // "No device information" when none
std::string lensText(const MetadataViewModel &model);    // "No lens information" when none
// "40.7128° N, 74.0060° W".
std::string coordinateText(const Coordinate &coordinate);

// The shown region of the map: its centre (the pin) and its span in degrees.
struct MapRegion {
    Coordinate center;
    double latitudeDelta = 0.01;
    double longitudeDelta = 0.01;
};

// A map drawn without tiles: a graticule of the region and a pin at its centre.
class MapRegionView final : public QWidget {
public:
    explicit MapRegionView(QWidget *parent = nullptr);
    void setRegion(const MapRegion &region);
    const MapRegion &region() const { return region_; }
    // Where a coordinate lies in the view (the centre at the middle).
    QPointF pointOf(const Coordinate &coordinate) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MapRegion region_;
};

class MetadataSheetView final : public QWidget {
    Q_OBJECT
public:
    explicit MetadataSheetView(QWidget *parent = nullptr);
    void setModel(const MetadataViewModel &model);
    const MetadataViewModel &model() const { return model_; }
    // The sheet's height: 550 with a location (a map), 400 without.
    int sheetHeight() const { return model_.location ? 550 : 400; }
    // The texts shown, top to bottom (tests).
    std::vector<std::string> texts() const;
    MapRegionView *mapView() const { return map_; }

private:
    MetadataViewModel model_;
    QLabel *date_, *name_, *size_, *chips_, *extra_, *device_, *lens_, *place_;
    MapRegionView *map_;
};

}  // namespace app
