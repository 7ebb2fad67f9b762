/*
 * Chooses the preview's title, keeps the RAW flag and draws video time labels. updateTitle
 * remembers the asset and shows its date at once when there is no place to look up. Otherwise it
 * waits for the geocoder, and the answer goes through the main queue, where it is dropped if the
 * presenter is gone or another asset has become current. The process-wide geocoder behind the
 * shared accessors is guarded by one mutex and made on first request.
 */
#include <App/Formatters/Formatters.h>
#include <App/PreviewShared/ImageSharedPresenter.h>
#include <App/Theme/Fonts.h>

#include <Platform/Dispatch/Dispatch.h>

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPainter>

#include <mutex>

namespace app {

namespace {

class NominatimPlaceGeocoder final : public ReverseGeocoder {
public:
    explicit NominatimPlaceGeocoder(std::string service) : geocoder_(std::move(service)) {}
    void reverseGeocode(const Coordinate &location, std::function<void(std::vector<Placemark>)> completion) override
    {
        geocoder_.reverseGeocode(location.latitude, location.longitude, std::move(completion));
    }

private:
    platform::geocoding::ReverseGeocoder geocoder_;
};

// Guards the shared pointer, not the geocoder's own work: callers get a copy of the pointer and
// use it after the lock is released.
std::mutex sharedGeocoderMutex;
std::shared_ptr<ReverseGeocoder> &sharedGeocoder()
{
    // Allocated once and never deleted, so no static destructor releases the geocoder at exit.
    static auto &geocoder = *new std::shared_ptr<ReverseGeocoder>();
    return geocoder;
}

}  // namespace

std::shared_ptr<ReverseGeocoder> makePlaceGeocoder(std::string service)
{
    return std::make_shared<NominatimPlaceGeocoder>(std::move(service));
}

std::shared_ptr<ReverseGeocoder> sharedPlaceGeocoder()
{
    // Testing and creating under one lock keeps two first callers from making a geocoder each.
    std::lock_guard lock(sharedGeocoderMutex);
    auto &geocoder = sharedGeocoder();
    if (!geocoder)
        geocoder = makePlaceGeocoder(platform::geocoding::serviceURL());
    return geocoder;
}

// Affects later callers only; whoever already holds the previous geocoder keeps it alive. After a
// null, the next sharedPlaceGeocoder() makes the default one again.
void setSharedPlaceGeocoder(std::shared_ptr<ReverseGeocoder> geocoder)
{
    std::lock_guard lock(sharedGeocoderMutex);
    sharedGeocoder() = std::move(geocoder);
}

// The order of the tests decides: with a locality, the first of sub-locality, administrative area
// and country is joined to it. Without one, a single part stands alone, so a sub-locality with a
// country gives just the sub-locality.
std::optional<std::string> placeName(const Placemark &p)
{
    if (p.locality && p.subLocality)
        return *p.locality + " - " + *p.subLocality;
    if (p.locality && p.administrativeArea)
        return *p.locality + ", " + *p.administrativeArea;
    if (p.locality && p.country)
        return *p.locality + ", " + *p.country;
    if (p.locality)
        return p.locality;
    if (p.subLocality)
        return p.subLocality;
    if (p.administrativeArea)
        return p.administrativeArea;
    return p.country;
}

std::string dateTitle(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // QDateTime converts to local time here, so the day and year comparisons below follow the
    // system's time zone.
    const auto at = QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(date.time_since_epoch()).count());
    const auto current = QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(now.time_since_epoch()).count());
    const QLocale locale;
    // Calendar days count, not elapsed hours: at 00:01, a photo from 23:59 is already "Yesterday".
    if (at.date() == current.date())
        return "Today";
    if (at.date() == current.date().addDays(-1))
        return "Yesterday";
    // Whole days from a week ago to the date, truncated toward zero, at least 0: less
    // than a full day before that point still counts.
    if (date - (now - seconds(604800)) > -hours(24))
        return locale.toString(at, QStringLiteral("dddd, h:mm AP")).toStdString();
    // Only dates at least eight days back get here, since future ones pass the weekday test. On
    // January 5, a photo from December 20 still shows its year.
    if (at.date().year() == current.date().year())
        return locale.toString(at, QStringLiteral("MMMM d")).toStdString();
    return locale.toString(at, QStringLiteral("MMMM d, yyyy")).toStdString();
}

// An empty `now` means the system clock; a null geocoder leaves titles with dates only.
ImageSharedPresenter::ImageSharedPresenter(std::shared_ptr<ReverseGeocoder> geocoder,
                                           std::function<std::chrono::system_clock::time_point()> now)
    : geocoder_(std::move(geocoder)), now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); })
{
}

void ImageSharedPresenter::updateTitle(const platform::photos::Asset &asset, std::optional<Coordinate> location)
{
    currentTitleAsset_ = asset;
    // Holds its own copy of the asset because it may run long after the caller's reference is
    // gone. A default creation date counts as none and gives an empty title.
    auto showDate = [this, asset] {
        if (setTitle)
            setTitle(asset.creationDate == platform::photos::Date{}
                         ? std::string()
                         : dateTitle(std::chrono::time_point_cast<std::chrono::system_clock::duration>(asset.creationDate), now_()));
    };
    if (!location || !geocoder_) {
        showDate();
        return;
    }
    // Blocks hold this token weakly, so a pending lookup can outlive the presenter without
    // touching its members.
    std::weak_ptr<int> alive = alive_;
    geocoder_->reverseGeocode(*location, [this, alive, asset, showDate](std::vector<Placemark> placemarks) {
        platform::dispatch::Queue::main()->async([this, alive, asset, showDate, placemarks = std::move(placemarks)] {
            // Compares assets, not lookups: two answers for the same current asset both set the
            // title.
            if (alive.expired() || !currentTitleAsset_ || currentTitleAsset_->localIdentifier != asset.localIdentifier)
                return;  // another asset is on screen now
            auto name = placemarks.empty() ? std::nullopt : placeName(placemarks.front());
            if (name && setTitle)
                setTitle(*name);
            else
                showDate();
        });
    });
}

void ImageSharedPresenter::updateRAWState(const MetadataModel &metadata)
{
    // An unknown format leaves the flag from the previous call in place.
    if (!metadata.primaryFormat)
        return;
    currentAssetIsRAW_ = *metadata.primaryFormat == FileFormat::raw || *metadata.primaryFormat == FileFormat::adobeRaw;
}

QImage ImageSharedPresenter::makeTimeLabel(Qt::Alignment alignment, double seconds, qreal scale)
{
    // The label is 40 by 20 points; scale 2 gives 80 by 40 pixels. Setting the device pixel ratio
    // before painting lets the drawing below stay in points.
    QImage image(QSize(40, 20) * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(scale);
    // A new QImage's pixels are uninitialised, so they must be cleared before text is drawn over
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = appFont(12, FontWeight::bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 40, 20), int(alignment | Qt::AlignVCenter),
                     QString::fromStdString(VideoTimeFormatter().string(seconds).value_or("")));
    return image;
}

}  // namespace app
