#pragma once
// The gallery's side of the full-screen preview: the title of the asset on screen
// (where it was taken, else a relative date), the RAW flag from its metadata, and the
// small pictures of the video slider's time labels.
//
// Place names come from a `ReverseGeocoder` (no online backend: without one, or when
// it finds nothing, the title is the date). A late answer for an asset no longer on
// screen is dropped.
//
// Thread rules: main thread; a geocoder may answer on any thread, the answer is moved
// to the main queue.

#include <App/Metadata/MetadataModel.h>

#include <Platform/Photos/Photos.h>

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

struct Placemark {
    std::optional<std::string> locality, subLocality, administrativeArea, country;
};
// "L - S", "L, A", "L, C", "L", "S", "A", "C" by what the placemark holds; none
// when it names nothing.
std::optional<std::string> placeName(const Placemark &placemark);

// "Today", "Yesterday", the weekday and time for the last seven days (and the
// future), "MMMM d" within the year, "MMMM d, yyyy" before it, in the default
// locale and the local time zone; the whole-day count is truncated toward zero.
std::string dateTitle(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    // Answers once, on any thread, with the placemarks found (empty when none or failed).
    virtual void reverseGeocode(const Coordinate &location, std::function<void(std::vector<Placemark>)> completion) = 0;
};

class ImageSharedPresenter {
public:
    explicit ImageSharedPresenter(std::shared_ptr<ReverseGeocoder> geocoder = nullptr,
                                  std::function<std::chrono::system_clock::time_point()> now = {});

    // Where the title goes (the pager's navigation bar).
    std::function<void(const std::string &)> setTitle;
    // The asset on screen: its place name when it has a location and the geocoder
    // names it, else its date title.
    void updateTitle(const platform::photos::Asset &asset, std::optional<Coordinate> location = std::nullopt);
    // The RAW flag from the asset's metadata: RAW and Adobe RAW set it, the other
    // formats clear it, no primary format leaves it.
    void updateRAWState(const MetadataModel &metadata);
    bool currentAssetIsRAW() const { return currentAssetIsRAW_; }
    const std::optional<platform::photos::Asset> &currentTitleAsset() const { return currentTitleAsset_; }

    // The slider's time label: the duration as minutes and seconds, white, bold,
    // 40 x 20 points at `scale`, aligned as asked (an empty picture when none can be made).
    static QImage makeTimeLabel(Qt::Alignment alignment, double seconds, qreal scale = 1);

private:
    std::shared_ptr<ReverseGeocoder> geocoder_;
    std::function<std::chrono::system_clock::time_point()> now_;
    std::optional<platform::photos::Asset> currentTitleAsset_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool currentAssetIsRAW_ = false;
};

}  // namespace app
