#include <App/Gallery/GalleryViewController.h>

#include <App/Analytics/Analytics.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <QMetaObject>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace app {

namespace photos = platform::photos;

std::string_view title(GalleryFilterMode mode)
{
    return text(mode);
}

std::string tabText(GalleryFilterMode mode)
{
    std::string text(title(mode));
    for (auto &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<GalleryFilterMode> galleryFilterMode(std::string_view raw)
{
    for (auto mode : {GalleryFilterMode::cameraRoll, GalleryFilterMode::favorites, GalleryFilterMode::videos,
                      GalleryFilterMode::timelapses})
        if (title(mode) == raw)
            return mode;
    return std::nullopt;
}

std::string_view rawValue(AssetType type)
{
    switch (type) {
    case AssetType::raw: return "public.camera-raw-image";
    case AssetType::adobeRaw: return "com.adobe.raw-image";
    case AssetType::tiff: return "public.tiff";
    case AssetType::mov: return "com.apple.quicktime-movie";
    case AssetType::jpg: return "public.jpeg";
    case AssetType::heic: return "public.heic";
    }
    return "";
}

std::optional<AssetType> assetType(std::string_view uti)
{
    for (auto type : {AssetType::raw, AssetType::adobeRaw, AssetType::tiff, AssetType::mov, AssetType::jpg, AssetType::heic})
        if (rawValue(type) == uti)
            return type;
    return std::nullopt;
}

std::string uniformTypeIdentifier(const std::filesystem::path &file)
{
    auto ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::map<std::string, std::string> types = {
        {".dng", "com.adobe.raw-image"},   {".tif", "public.tiff"},      {".tiff", "public.tiff"},
        {".mov", "com.apple.quicktime-movie"}, {".jpg", "public.jpeg"},   {".jpeg", "public.jpeg"},
        {".heic", "public.heic"},          {".heif", "public.heif"},     {".png", "public.png"},
        {".mp4", "public.mpeg-4"},         {".cr2", "public.camera-raw-image"}, {".nef", "public.camera-raw-image"},
        {".arw", "public.camera-raw-image"},
    };
    auto it = types.find(ext);
    return it == types.end() ? std::string() : it->second;
}

std::optional<std::string> formatOverlay(const std::vector<photos::AssetResource> &resources)
{
    std::optional<AssetType> format;
    for (const auto &r : resources)
        if (auto t = assetType(uniformTypeIdentifier(r.originalFilename.empty() ? r.fileURL : std::filesystem::path(r.originalFilename))))
            format = t;
    if (format == AssetType::raw || format == AssetType::adobeRaw)
        return "RAW";
    if (format == AssetType::tiff)
        return "TIFF";
    return std::nullopt;
}

std::string durationText(double seconds)
{
    const auto whole = std::max<long long>(0, std::llround(seconds));
    return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

// --- the grid's rows -------------------------------------------------------------

namespace {

constexpr int kScrollingPixels = 100;

QImage toImage(const photos::Thumbnail &t)
{
    QImage image(t.rgb.data(), t.width, t.height, t.width * 3, QImage::Format_RGB888);
    return image.copy();
}

}  // namespace

GalleryGridModel::GalleryGridModel(std::shared_ptr<PhotosModel> photos, QObject *parent)
    : QAbstractListModel(parent), photos_(std::move(photos)), thumbnails_(64 * 1024)
{
}

GalleryGridModel::~GalleryGridModel()
{
    *alive_ = false;
    for (const auto &[id, request] : pending_)
        if (photos_)
            photos_->manager().cancelImageRequest(request.first);
}

int GalleryGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(assets_.size());
}

std::optional<int> GalleryGridModel::rowOf(const std::string &identifier) const
{
    for (std::size_t i = 0; i < assets_.size(); ++i)
        if (assets_[i].localIdentifier == identifier)
            return int(i);
    return std::nullopt;
}

QVariant GalleryGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(assets_.size()))
        return {};
    const auto &asset = assets_[std::size_t(index.row())];
    const auto id = QString::fromStdString(asset.localIdentifier);
    switch (role) {
    case IdentifierRole: return id;
    case IsVideoRole: return asset.mediaType == photos::MediaType::video;
    case IsFavoriteRole: return asset.isFavorite;
    case DurationTextRole:
    case FormatOverlayRole: {
        readDetails(asset);
        const auto &map = role == DurationTextRole ? durations_ : overlays_;
        auto it = map.find(asset.localIdentifier);
        return it == map.end() ? QVariant() : QVariant(it->second);
    }
    case ThumbnailRole:
    case Qt::DecorationRole: {
        const Loaded *loaded = thumbnails_.object(id);
        const int wanted = scrolling_ ? kScrollingPixels : restPixels_;
        if (!loaded || (!loaded->final && !pending_.contains(asset.localIdentifier)) ||
            (loaded->final && loaded->pixels < wanted && !scrolling_))
            load(index.row());
        return loaded ? QVariant(loaded->image) : QVariant();
    }
    case Qt::AccessibleTextRole: return id;
    default: return {};
    }
}

void GalleryGridModel::load(int row) const
{
    if (!photos_)
        return;
    const auto &asset = assets_[std::size_t(row)];
    const int pixels = scrolling_ ? kScrollingPixels : restPixels_;
    if (auto it = pending_.find(asset.localIdentifier); it != pending_.end()) {
        if (it->second.second >= pixels)
            return;
        photos_->manager().cancelImageRequest(it->second.first);
        pending_.erase(it);
    }
    const auto mode = scrolling_ ? photos::ImageDeliveryMode::fastFormat : photos::ImageDeliveryMode::opportunistic;
    auto *self = const_cast<GalleryGridModel *>(this);
    const auto id = asset.localIdentifier;
    const auto request = photos_->requestImage(asset, pixels, mode, [self, alive = alive_, id, pixels](const photos::ImageResult &r) {
        QMetaObject::invokeMethod(
            self,
            [self, alive, id, r, pixels] {
                if (*alive)
                    self->deliver(id, r, pixels);
            },
            Qt::QueuedConnection);
    });
    pending_[id] = {request, pixels};
}

void GalleryGridModel::deliver(const std::string &id, const photos::ImageResult &result, int pixels)
{
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.first != result.requestID)
        return;  // cancelled or replaced meanwhile
    if (!result.degraded)
        pending_.erase(it);
    const auto row = rowOf(id);
    if (!row)
        return;
    const auto key = QString::fromStdString(id);
    if (result.image) {
        auto *loaded = new Loaded{toImage(*result.image), pixels, !result.degraded};
        const auto cost = std::max<qsizetype>(1, loaded->image.sizeInBytes() / 1024);
        thumbnails_.insert(key, loaded, cost);
    } else if (!result.degraded && !thumbnails_.contains(key)) {
        // No picture: remembered as final so that it is not asked for again.
        thumbnails_.insert(key, new Loaded{QImage(), pixels, true}, 1);
    }
    const auto at = index(*row);
    emit dataChanged(at, at, {Qt::DecorationRole, ThumbnailRole});
}

void GalleryGridModel::cancel(const std::string &id)
{
    if (auto it = pending_.find(id); it != pending_.end()) {
        if (photos_)
            photos_->manager().cancelImageRequest(it->second.first);
        pending_.erase(it);
    }
}

// A video's duration and an asset's format overlay, read once off the main thread.
void GalleryGridModel::readDetails(const photos::Asset &asset) const
{
    if (!photos_ || !detailsAsked_.insert(asset.localIdentifier).second)
        return;
    auto *self = const_cast<GalleryGridModel *>(this);
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)
        ->async([self, alive = alive_, photos = photos_, asset] {
            const auto resources = photos->assetResources(asset);
            std::optional<std::string> duration;
            if (asset.mediaType == photos::MediaType::video)
                for (const auto &r : resources)
                    if (auto seconds = photos::movieDuration(r.fileURL)) {
                        duration = durationText(*seconds);
                        break;
                    }
            const auto overlay = formatOverlay(resources);
            QMetaObject::invokeMethod(
                self,
                [self, alive, id = asset.localIdentifier, duration, overlay] {
                    if (!*alive)
                        return;
                    if (duration)
                        self->durations_[id] = QString::fromStdString(*duration);
                    if (overlay)
                        self->overlays_[id] = QString::fromStdString(*overlay);
                    if (auto row = self->rowOf(id); row && (duration || overlay)) {
                        const auto at = self->index(*row);
                        emit self->dataChanged(at, at, {DurationTextRole, FormatOverlayRole});
                    }
                },
                Qt::QueuedConnection);
        });
}

void GalleryGridModel::update(const std::vector<photos::Asset> &assets, const std::set<std::string> &changed)
{
    std::set<std::string> fresh;
    for (const auto &a : assets)
        fresh.insert(a.localIdentifier);
    // Removals, last row first, in runs of adjacent rows.
    for (int row = int(assets_.size()) - 1; row >= 0;) {
        if (fresh.contains(assets_[std::size_t(row)].localIdentifier)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !fresh.contains(assets_[std::size_t(first - 1)].localIdentifier))
            --first;
        beginRemoveRows({}, first, row);
        for (int r = first; r <= row; ++r) {
            const auto &id = assets_[std::size_t(r)].localIdentifier;
            cancel(id);
            thumbnails_.remove(QString::fromStdString(id));
        }
        assets_.erase(assets_.begin() + first, assets_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Insertions (and moves, as a removal and an insertion), in the new order.
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (i < assets_.size() && assets_[i].localIdentifier == assets[i].localIdentifier) {
            if (!(assets_[i] == assets[i])) {
                assets_[i] = assets[i];
                const auto at = index(int(i));
                emit dataChanged(at, at);
            }
            continue;
        }
        if (auto moved = rowOf(assets[i].localIdentifier)) {
            beginRemoveRows({}, *moved, *moved);
            assets_.erase(assets_.begin() + *moved);
            endRemoveRows();
        }
        std::size_t last = i;
        while (last + 1 < assets.size() && !rowOf(assets[last + 1].localIdentifier) &&
               (i >= assets_.size() || assets_[i].localIdentifier != assets[last + 1].localIdentifier))
            ++last;
        beginInsertRows({}, int(i), int(last));
        assets_.insert(assets_.begin() + std::ptrdiff_t(i), assets.begin() + std::ptrdiff_t(i), assets.begin() + std::ptrdiff_t(last + 1));
        endInsertRows();
        i = last;
    }
    for (const auto &id : changed)
        if (auto row = rowOf(id)) {
            thumbnails_.remove(QString::fromStdString(id));
            const auto at = index(*row);
            emit dataChanged(at, at);
        }
}

void GalleryGridModel::setScrolling(bool scrolling, const std::vector<int> &visible)
{
    scrolling_ = scrolling;
    if (scrolling)
        return;
    for (int row : visible)
        if (row >= 0 && row < int(assets_.size())) {
            const auto *loaded = thumbnails_.object(QString::fromStdString(assets_[std::size_t(row)].localIdentifier));
            if (!loaded || loaded->pixels < restPixels_)
                load(row);
        }
}

// --- the presenter -----------------------------------------------------------------

// The library model's observer: moves each call to the presenter's thread.
class GalleryPresenter::Observer final : public PhotosModelDelegate {
public:
    explicit Observer(GalleryPresenter *presenter) : presenter_(presenter) {}
    void photosModelAuthorization(bool granted, int) override
    {
        if (granted)
            post([](GalleryPresenter &p) { p.fetchMedia(); });
    }
    void photosModelChangeOutcome(bool, PhotosChangeOutcome) override {}
    void photosModelDidChange(const photos::ChangeDetails &details, const PhotoAssets &, const PhotoAssets &) override
    {
        post([details](GalleryPresenter &p) { p.libraryChanged(details); });
    }
    void post(std::function<void(GalleryPresenter &)> block)
    {
        QPointer<GalleryPresenter> target = presenter_;
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, block = std::move(block)] {
                if (target)
                    block(*target);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<GalleryPresenter> presenter_;
};

GalleryPresenter::GalleryPresenter(GalleryViewController *screen, std::shared_ptr<PhotosModel> photos)
    : QObject(screen), screen_(screen), photos_(std::move(photos)), observer_(std::make_shared<Observer>(this))
{
    if (photos_)
        photos_->addObserver(observer_);
}

GalleryPresenter::~GalleryPresenter()
{
    if (photos_)
        photos_->removeObserver(observer_.get());
}

void GalleryPresenter::setCurrentFilterMode(GalleryFilterMode mode)
{
    const auto previous = std::exchange(mode_, mode);
    if (previous == mode) {
        screen_->scrollToTop();
        return;
    }
    screen_->setNavigationTitle(QString::fromUtf8(title(mode).data(), qsizetype(title(mode).size())));
    clearSelection();
    fetchMedia();
    logGalleryAlbumViewed(mode);
}

void GalleryPresenter::fetchMedia()
{
    screen_->showActivity(true);
    fetching_ = true;
    const auto generation = ++fetchGeneration_;
    if (mode_ == GalleryFilterMode::timelapses || !photos_) {
        // The time-lapse library is not part of this build: an empty grid.
        screen_->applyAssets({}, {});
        fetching_ = false;
        screen_->showActivity(false);
        emit fetchFinished();
        return;
    }
    QPointer<GalleryPresenter> self = this;
    const auto mode = mode_;
    photos_->fetchAssets(
        mode,
        [self, mode, generation](const PhotoAssets &result, std::uint64_t) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, mode, generation, result] {
                    if (!self || generation != self->fetchGeneration_)
                        return;  // a later fetch (or another filter) is current
                    if (mode == self->mode_)
                        self->screen_->applyAssets(result.objects, {});
                    self->fetching_ = false;
                    self->screen_->showActivity(false);
                    emit self->fetchFinished();
                },
                Qt::QueuedConnection);
        },
        observer_.get());
}

void GalleryPresenter::libraryChanged(const photos::ChangeDetails &details)
{
    std::set<std::string> changed;
    for (const auto &a : details.changedObjects)
        changed.insert(a.localIdentifier);
    // A change empties the selection (select mode stays on).
    screen_->applyAssets(details.fetchResultAfterChanges.objects, changed);
    clearSelection();
}

void GalleryPresenter::setSelectMode(std::optional<bool> on)
{
    const bool next = on.value_or(!selectMode_);
    if (next == selectMode_)
        return;
    selectMode_ = next;
    if (!selectMode_)
        clearSelection();
    emit selectModeChanged(selectMode_);
    screen_->setNavigationTitle(selectMode_ ? QString::fromStdString(selectionTitle())
                                            : QString::fromUtf8(title(mode_).data(), qsizetype(title(mode_).size())));
}

void GalleryPresenter::select(const std::string &identifier, bool selected)
{
    if (selected)
        selected_.insert(identifier);
    else
        selected_.erase(identifier);
    if (selectMode_)
        screen_->setNavigationTitle(QString::fromStdString(selectionTitle()));
    emit selectionChanged();
}

void GalleryPresenter::clearSelection()
{
    selected_.clear();
    screen_->syncSelection();
    if (selectMode_)
        screen_->setNavigationTitle(QString::fromStdString(selectionTitle()));
    emit selectionChanged();
}

std::string GalleryPresenter::selectionTitle() const
{
    return selected_.empty() ? std::string("SELECT PHOTOS") : fmt::format("{} SELECTED", selected_.size());
}

std::vector<photos::Asset> GalleryPresenter::selectedAssets() const
{
    std::vector<photos::Asset> chosen;
    for (const auto &a : screen_->gridModel()->assets())
        if (selected_.contains(a.localIdentifier))
            chosen.push_back(a);
    return chosen;
}

void GalleryPresenter::finishChange(bool ok, std::optional<photos::PhotosError> error, const std::vector<std::string> &ids,
                                    const char *what, const char *event)
{
    if (ok) {
        lastFailure_.clear();
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent(event, {{"amount", double(ids.size())}});
        emit failureChanged({});
        return;
    }
    // The items stay selected, so the user can try again.
    for (const auto &id : ids)
        if (screen_->gridModel()->rowOf(id))
            selected_.insert(id);
    lastFailure_ = fmt::format("Could not {} {} item{}: {}", what, ids.size(), ids.size() == 1 ? "" : "s",
                               error ? photos::text(*error) : "unknown error");
    OSLogging::ui().error("{}", lastFailure_);
    screen_->syncSelection();
    emit selectionChanged();
    emit failureChanged(QString::fromStdString(lastFailure_));
}

void GalleryPresenter::changeSelected(
    const std::function<void(const std::vector<photos::Asset> &, PhotosModel::ChangeCompletion)> &change, const char *what,
    const char *event)
{
    auto chosen = selectedAssets();
    if (chosen.empty() || !photos_)
        return;
    std::vector<std::string> ids;
    for (const auto &a : chosen)
        ids.push_back(a.localIdentifier);
    QPointer<GalleryPresenter> self = this;
    change(chosen, [self, ids, what, event](bool ok, std::optional<photos::PhotosError> error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, ids, ok, error, what, event] {
                if (self)
                    self->finishChange(ok, error, ids, what, event);
            },
            Qt::QueuedConnection);
    });
}

void GalleryPresenter::deleteSelected()
{
    changeSelected([this](const auto &assets, auto done) { photos_->deleteAssets(assets, std::move(done)); }, "delete",
                   "gallery_media_deleted");
}

void GalleryPresenter::toggleFavorite()
{
    changeSelected([this](const auto &assets, auto done) { photos_->toggleFavorite(assets, std::move(done)); }, "favourite",
                   "gallery_media_favorited");
}

}  // namespace app
