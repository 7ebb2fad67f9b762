/*
 * Feeds the gallery grid and carries out what the user does with the selected items. The presenter
 * fetches assets or time-lapse groups for the current filter and hands them to the screen. The
 * grid model turns a new list into row removals, insertions and changes, and requests pictures and
 * details only when a view asks for them. Library answers are posted to the main thread with a
 * QPointer to their receiver, and late ones are recognised by request id in the model and by fetch
 * generation in the presenter. Rows and selection share one key: the asset's local identifier or
 * the group's name.
 */
#include <App/Gallery/GalleryViewController.h>

#include <App/Analytics/Analytics.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/UI/MainThread.h>

#include <fmt/format.h>

#include <QCoreApplication>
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
    // std::toupper is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast through unsigned char.
    for (auto &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The inverse of title(): the comparison is exact, including case, and a string that matches no
// title gives nullopt.
std::optional<GalleryFilterMode> galleryFilterMode(std::string_view raw)
{
    for (auto mode : {GalleryFilterMode::cameraRoll, GalleryFilterMode::favorites, GalleryFilterMode::videos,
                      GalleryFilterMode::timelapses})
        if (title(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<std::string> formatOverlay(const std::vector<photos::AssetResource> &resources)
{
    // Holds the last recognised type, so a later resource overrides an earlier one, while a
    // resource of unknown type leaves the result alone. The original file name is preferred to the
    // path on disk and is replaced by it only when empty.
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
    // Rounding comes before the split, so 59.6 s becomes 60 and reads "01:00", not "00:60".
    // Negative input counts as 0. Minutes are not carried into hours: 3725 s reads "62:05".
    const auto whole = std::max<long long>(0, std::llround(seconds));
    return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

std::string frameCountText(const TimelapsePhotoGroup &group)
{
    // A group without a list of preview frames gives an empty text, whereas an empty list gives "0
    // Fs".
    const auto frames = group.previewPhotoUrls();
    return frames ? fmt::format("{} Fs", frames->size()) : std::string();
}

// --- the grid's rows -------------------------------------------------------------

namespace {

constexpr int kScrollingPixels = kGalleryPrefetchPixels;

QImage toImage(const photos::Thumbnail &t)
{
    // The rows are tightly packed, so the stride is given explicitly: 5 pixels take 15 bytes,
    // while QImage would otherwise assume rows aligned to 4 bytes, here 16.
    QImage image(t.rgb.data(), t.width, t.height, t.width * 3, QImage::Format_RGB888);
    // The QImage above only borrows the thumbnail's bytes; the deep copy lets the result outlive
    // them.
    return image.copy();
}

QImage toImage(const platform::media::PixelBuffer &picture)
{
    // 'BGRA' bytes are a little-endian ARGB32 word; the conversion copies them.
    const QImage image(picture.baseAddress(0), picture.width(), picture.height(), qsizetype(picture.bytesPerRow(0)),
                       QImage::Format_ARGB32);
    // RGB32 ignores alpha, so the picture is drawn opaque.
    return image.convertToFormat(QImage::Format_RGB32);
}

// The two overloads let applyRows() and positionOf() serve both kinds of row. The result refers to
// the string inside the row, so it must not be used once that row is erased.
const std::string &rowIdentity(const photos::Asset &asset)
{
    return asset.localIdentifier;
}

const std::string &rowIdentity(const TimelapsePhotoGroup &group)
{
    return group.name;
}

bool sameContent(const photos::Asset &a, const photos::Asset &b)
{
    return a == b;
}

// Groups compare equal by name; a row changes when its frames do.
bool sameContent(const TimelapsePhotoGroup &a, const TimelapsePhotoGroup &b)
{
    return a.name == b.name && a.directoryUrl == b.directoryUrl && a.sortedPhotoUrls == b.sortedPhotoUrls &&
           a.isBracketed == b.isBracketed;
}

template <class Row>
std::optional<int> positionOf(const std::vector<Row> &rows, const std::string &id)
{
    // A linear search; the first row with the identity wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rowIdentity(rows[i]) == id)
            return int(i);
    return std::nullopt;
}

}  // namespace

// The cache limit is in KiB, the unit in which deliver() computes each picture's cost, so 64 *
// 1024 allows 64 MiB of pictures.
GalleryGridModel::GalleryGridModel(std::shared_ptr<PhotosModel> photos, QObject *parent)
    : QAbstractListModel(parent), photos_(std::move(photos)), thumbnails_(64 * 1024)
{
}

GalleryGridModel::~GalleryGridModel()
{
    // Requests still running have no one left to serve, so they are cancelled along with the
    // model.
    for (const auto &[id, request] : pending_)
        if (photos_)
            photos_->manager().cancelImageRequest(request.first);
}

int GalleryGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children. Assets come before groups in the numbering, and
    // data() and rowOf() rely on that order.
    return parent.isValid() ? 0 : int(assets_.size() + groups_.size());
}

std::optional<int> GalleryGridModel::rowOf(const std::string &identifier) const
{
    if (auto row = positionOf(assets_, identifier))
        return row;
    if (auto row = positionOf(groups_, identifier))
        return int(assets_.size()) + *row;
    return std::nullopt;
}

QVariant GalleryGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() >= int(assets_.size()))
        return groupData(groups_[std::size_t(index.row()) - assets_.size()], role);
    const auto &asset = assets_[std::size_t(index.row())];
    const auto id = QString::fromStdString(asset.localIdentifier);
    switch (role) {
    case IdentifierRole: return id;
    case IsVideoRole: return asset.mediaType == photos::MediaType::video;
    case IsFavoriteRole: return asset.isFavorite;
    case DurationTextRole:
    case FormatOverlayRole: {
        // The first request for either text starts the background read, and the lookup below then
        // finds nothing. The view asks again when readDetails() emits dataChanged.
        readDetails(asset);
        const auto &map = role == DurationTextRole ? durations_ : overlays_;
        auto it = map.find(asset.localIdentifier);
        return it == map.end() ? QVariant() : QVariant(it->second);
    }
    case ThumbnailRole:
    case Qt::DecorationRole: {
        const Loaded *loaded = thumbnails_.object(id);
        const int wanted = scrolling_ ? kScrollingPixels : restPixels_;
        // Loads when nothing is cached, when only a degraded picture is cached and no request is
        // running, or when a final picture is too small for a grid at rest. A final 200 px picture
        // with 400 wanted is therefore kept while scrolling and replaced at rest. Repeated calls
        // for an empty cell are cheap, because load() returns when a sufficient request is
        // pending.
        if (!loaded || (!loaded->final && !pending_.contains(asset.localIdentifier)) ||
            (loaded->final && loaded->pixels < wanted && !scrolling_))
            load(index.row());
        return loaded ? QVariant(loaded->image) : QVariant();
    }
    case Qt::AccessibleTextRole: return id;
    default: return {};
    }
}

QVariant GalleryGridModel::groupData(const TimelapsePhotoGroup &group, int role) const
{
    switch (role) {
    case IdentifierRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(group.name);
    case IsVideoRole:
    case IsFavoriteRole: return false;
    case DurationTextRole: return QString::fromStdString(frameCountText(group));
    case FormatOverlayRole: return {};
    case ThumbnailRole:
    case Qt::DecorationRole: {
        if (auto it = groupThumbnails_.find(group.name); it != groupThumbnails_.end())
            return it->second;
        // insert() reports false for a name already present, so repeated paints ask only once. The
        // name stays in the set even if no usable picture arrives, until forget() erases it.
        if (!timelapses_ || !groupThumbnailsAsked_.insert(group.name).second)
            return {};
        // The library answers on the main queue; the row is looked up again then (it
        // may have gone or moved meanwhile).
        auto *self = const_cast<GalleryGridModel *>(this);
        timelapses_->loadThumbnail(group, restPixels_, [guard = QPointer(self), name = group.name](auto picture) {
            // toImage() reads plane 0 as 32-bit BGRA, so a buffer with any other layout is turned
            // away here.
            if (!picture || picture->planeCount() != 1 || picture->pixelFormat() != platform::media::pixel_format::bgra32)
                return;
            // The conversion runs while the capture is built, inside this callback, so the posted
            // block carries its own image and does not need the pixel buffer.
            platform::ui::laterOnMainThread(guard, [name, image = toImage(*picture)](GalleryGridModel &model) {
                model.groupThumbnails_[name] = image;
                if (auto row = model.rowOf(name)) {
                    const auto at = model.index(*row);
                    emit model.dataChanged(at, at, {Qt::DecorationRole, ThumbnailRole});
                }
            });
        });
        return {};
    }
    default: return {};
    }
}

void GalleryGridModel::load(int row) const
{
    if (!photos_)
        return;
    const auto &asset = assets_[std::size_t(row)];
    const int pixels = scrolling_ ? kScrollingPixels : restPixels_;
    // The pending entry pairs the request with its pixel size. A pending 200 px request satisfies
    // a call for 100, but a call for 400 cancels and replaces it. A late answer to the cancelled
    // one then fails the id check in deliver().
    if (auto it = pending_.find(asset.localIdentifier); it != pending_.end()) {
        if (it->second.second >= pixels)
            return;
        photos_->manager().cancelImageRequest(it->second.first);
        pending_.erase(it);
    }
    // While scrolling, one quick picture is enough. At rest, opportunistic delivery may first send
    // a degraded picture and then the final one, which is why deliver() can run more than once for
    // a request.
    const auto mode = scrolling_ ? photos::ImageDeliveryMode::fastFormat : photos::ImageDeliveryMode::opportunistic;
    // data() is const and so is this method, but the answer has to change the model, so the guard
    // needs a non-const pointer.
    auto *self = const_cast<GalleryGridModel *>(this);
    const auto id = asset.localIdentifier;
    const auto request = photos_->requestImage(asset, pixels, mode, [guard = QPointer(self), id, pixels](const photos::ImageResult &r) {
        platform::ui::laterOnMainThread(guard, [id, r, pixels](GalleryGridModel &model) { model.deliver(id, r, pixels); });
    });
    // deliver() accepts an answer only if it finds this entry with the same request id.
    pending_[id] = {request, pixels};
}

void GalleryGridModel::deliver(const std::string &id, const photos::ImageResult &result, int pixels)
{
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.first != result.requestID)
        return;  // cancelled or replaced meanwhile
    // A degraded result keeps its entry, since a better one is still to come under the same id and
    // data() must not start another request meanwhile.
    if (!result.degraded)
        pending_.erase(it);
    // The asset may have left the grid since the request; its picture is then dropped and not
    // cached.
    const auto row = rowOf(id);
    if (!row)
        return;
    const auto key = QString::fromStdString(id);
    if (result.image) {
        auto *loaded = new Loaded{toImage(*result.image), pixels, !result.degraded};
        // Cost in KiB, at least 1 so that a tiny picture still counts. A 400 x 400 RGB888 picture
        // takes 480,000 bytes and costs 468, so about 140 of them fit in the cache.
        const auto cost = std::max<qsizetype>(1, loaded->image.sizeInBytes() / 1024);
        // The cache takes ownership and may delete the object at once if it does not fit, so the
        // cost is computed beforehand and `loaded` is not used afterwards.
        thumbnails_.insert(key, loaded, cost);
    } else if (!result.degraded && !thumbnails_.contains(key)) {
        // No picture: remembered as final so that it is not asked for again.
        thumbnails_.insert(key, new Loaded{QImage(), pixels, true}, 1);
    }
    const auto at = index(*row);
    emit dataChanged(at, at, {Qt::DecorationRole, ThumbnailRole});
}

// Erasing the entry matters as much as the cancel call: an answer already on its way to the main
// thread then finds no entry in deliver() and is ignored.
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
    // The library is tested first, so without one the asset is not marked as asked. forget()
    // leaves this set and the stored texts alone, so an asset that leaves the grid and returns
    // shows its texts without a second read.
    if (!photos_ || !detailsAsked_.insert(asset.localIdentifier).second)
        return;
    auto *self = const_cast<GalleryGridModel *>(this);
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)
        ->async([guard = QPointer(self), photos = photos_, asset] {
            const auto resources = photos->assetResources(asset);
            std::optional<std::string> duration;
            if (asset.mediaType == photos::MediaType::video)
                for (const auto &r : resources)
                    if (auto seconds = photos::movieDuration(r.fileURL)) {
                        // The first resource with a readable duration decides; the others are not
                        // opened for it.
                        duration = durationText(*seconds);
                        break;
                    }
            const auto overlay = formatOverlay(resources);
            platform::ui::laterOnMainThread(
                guard, [id = asset.localIdentifier, duration, overlay](GalleryGridModel &model) {
                    if (duration)
                        model.durations_[id] = QString::fromStdString(*duration);
                    if (overlay)
                        model.overlays_[id] = QString::fromStdString(*overlay);
                    // The texts are stored even if the row is gone, but the view is notified only
                    // when there is a row and something to show.
                    if (auto row = model.rowOf(id); row && (duration || overlay)) {
                        const auto at = model.index(*row);
                        emit model.dataChanged(at, at, {DurationTextRole, FormatOverlayRole});
                    }
                });
        });
}

// Called for rows that really leave, not for rows that move. An id belongs to one kind of row, and
// erasing it from the other kind's containers does nothing. Clearing the asked mark lets a group
// that comes back load its thumbnail again.
void GalleryGridModel::forget(const std::string &id)
{
    cancel(id);
    thumbnails_.remove(QString::fromStdString(id));
    groupThumbnails_.erase(id);
    groupThumbnailsAsked_.erase(id);
}

// The rows of the other kind are gone before this runs, so positions in `rows` are
// the model's rows.
template <class Row>
void GalleryGridModel::applyRows(std::vector<Row> &rows, const std::vector<Row> &next)
{
    // The identities to keep, collected in a set so that the removal pass does not search `next`
    // for each row.
    std::set<std::string> fresh;
    for (const auto &r : next)
        fresh.insert(rowIdentity(r));
    // Removals, last row first, in runs of adjacent rows.
    for (int row = int(rows.size()) - 1; row >= 0;) {
        if (fresh.contains(rowIdentity(rows[std::size_t(row)]))) {
            --row;
            continue;
        }
        // Working from the end keeps the positions of earlier rows valid. With rows A B C D and
        // next A D, D is kept, C starts a run that extends back to B, and rows 1 to 2 go in one
        // removal.
        int first = row;
        while (first > 0 && !fresh.contains(rowIdentity(rows[std::size_t(first - 1)])))
            --first;
        beginRemoveRows({}, first, row);
        // This has to come before the erase, because each identity refers to a string inside the
        // row.
        for (int r = first; r <= row; ++r)
            forget(rowIdentity(rows[std::size_t(r)]));
        rows.erase(rows.begin() + first, rows.begin() + row + 1);
        endRemoveRows();
        // The row before the run is either one to keep or -1, and the loop condition handles both.
        row = first - 1;
    }
    // Insertions (and moves, as a removal and an insertion), in the new order.
    for (std::size_t i = 0; i < next.size(); ++i) {
        // Rows before i already match `next`. With distinct identities in `next`, each pass
        // extends that matching part, so the vector can take an insertion at i.
        if (i < rows.size() && rowIdentity(rows[i]) == rowIdentity(next[i])) {
            if (!sameContent(rows[i], next[i])) {
                rows[i] = next[i];
                const auto at = index(int(i));
                emit dataChanged(at, at);
            }
            continue;
        }
        // A row found here sits further down. With rows A B C and next C A B, C is removed from
        // position 2 and inserted at 0, after which A and B match. forget() is not called, so its
        // cached picture survives the move.
        if (auto moved = positionOf(rows, rowIdentity(next[i]))) {
            beginRemoveRows({}, *moved, *moved);
            rows.erase(rows.begin() + *moved);
            endRemoveRows();
        }
        // Extends the insertion over the following entries that have no row yet. With rows A and
        // next X Y A, X and Y go in together as rows 0 to 1 and A then matches.
        std::size_t last = i;
        while (last + 1 < next.size() && !positionOf(rows, rowIdentity(next[last + 1])) &&
               (i >= rows.size() || rowIdentity(rows[i]) != rowIdentity(next[last + 1])))
            ++last;
        beginInsertRows({}, int(i), int(last));
        rows.insert(rows.begin() + std::ptrdiff_t(i), next.begin() + std::ptrdiff_t(i), next.begin() + std::ptrdiff_t(last + 1));
        endInsertRows();
        // The loop's own increment then moves on to the first entry after the inserted run.
        i = last;
    }
}

void GalleryGridModel::update(const std::vector<photos::Asset> &assets, const std::set<std::string> &changed)
{
    applyRows(groups_, {});
    applyRows(assets_, assets);
    // An asset reported as changed may have new pixels while its fields compare equal, so its
    // cached picture is dropped. dataChanged without a role list covers all roles, which makes the
    // view ask again.
    for (const auto &id : changed)
        if (auto row = rowOf(id)) {
            thumbnails_.remove(QString::fromStdString(id));
            const auto at = index(*row);
            emit dataChanged(at, at);
        }
}

void GalleryGridModel::updateGroups(const std::vector<TimelapsePhotoGroup> &groups)
{
    applyRows(assets_, {});
    applyRows(groups_, groups);
}

void GalleryGridModel::setScrolling(bool scrolling, const std::vector<int> &visible)
{
    // Set before the loop below, because load() picks size and delivery mode from this flag.
    scrolling_ = scrolling;
    if (scrolling)
        return;
    // Pictures loaded small during the scroll are requested again at rest size. Row numbers out of
    // range, and those of groups, are skipped.
    for (int row : visible)
        if (row >= 0 && row < int(assets_.size())) {
            const auto *loaded = thumbnails_.object(QString::fromStdString(assets_[std::size_t(row)].localIdentifier));
            if (!loaded || loaded->pixels < restPixels_)
                load(row);
        }
}

// --- the presenter -----------------------------------------------------------------

// The libraries' observer: moves each call to the presenter's thread.
class GalleryPresenter::Observer final : public PhotosModelDelegate, public TimelapsePhotoModelDelegate {
public:
    explicit Observer(GalleryPresenter *presenter) : presenter_(presenter) {}
    void photosModelAuthorization(bool granted, int) override
    {
        // Access may be granted after the first fetch, so the list is fetched once more; a refusal
        // leaves the grid as it is.
        if (granted)
            post([](GalleryPresenter &p) { p.fetchMedia(); });
    }
    void photosModelChangeOutcome(bool, PhotosChangeOutcome) override {}
    void photosModelDidChange(const photos::ChangeDetails &details, const PhotoAssets &, const PhotoAssets &) override
    {
        // The details are captured by value, since the block runs after this call has returned and
        // the reference may be gone.
        post([details](GalleryPresenter &p) { p.libraryChanged(details); });
    }
    void timelapseGroupsDidChange() override
    {
        // The filter is checked inside the block, on the presenter's thread, so the mode in force
        // when it runs is the one that counts.
        post([](GalleryPresenter &p) {
            if (p.currentFilterMode() == GalleryFilterMode::timelapses)
                p.fetchMedia();
        });
    }
    void post(std::function<void(GalleryPresenter &)> block)
    {
        platform::ui::laterOnMainThread(presenter_, [block = std::move(block)](GalleryPresenter &p) { block(p); });
    }

private:
    // The observer is shared and can outlive the presenter; the QPointer becomes null when the
    // presenter is destroyed.
    QPointer<GalleryPresenter> presenter_;
};

// The screen is the QObject parent and so owns the presenter. Passing `this` to the observer here
// is possible because the QObject base is already constructed and the observer only stores the
// pointer.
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

void GalleryPresenter::setTimelapseModel(std::shared_ptr<TimelapsePhotoModel> timelapses)
{
    timelapses_ = std::move(timelapses);
    // Held weakly by the library: it forgets the presenter when the gallery closes.
    if (timelapses_)
        timelapses_->addObserver(std::static_pointer_cast<TimelapsePhotoModelDelegate>(observer_));
    // Without the model, fetchMedia() shows an empty grid for this filter, so it has to run again
    // once the model is there.
    if (mode_ == GalleryFilterMode::timelapses)
        fetchMedia();
}

void GalleryPresenter::setCurrentFilterMode(GalleryFilterMode mode)
{
    const auto previous = std::exchange(mode_, mode);
    // Choosing the current filter again only scrolls to the top; nothing is fetched and the
    // selection stays.
    if (previous == mode) {
        screen_->scrollToTop();
        return;
    }
    screen_->setNavigationTitle(QString::fromUtf8(title(mode).data(), qsizetype(title(mode).size())));
    // Follows the title change on purpose: in select mode clearSelection() replaces the filter's
    // title with the selection's. The old filter's identifiers must also be gone before the new
    // rows arrive.
    clearSelection();
    fetchMedia();
    logGalleryAlbumViewed(mode);
}

void GalleryPresenter::fetchMedia()
{
    screen_->showActivity(true);
    fetching_ = true;
    // Only the newest fetch may fill the grid and end the activity display. If fetch 4 is running
    // when fetch 5 starts, the answer to 4 finds generation 5 and returns, and the activity stays
    // visible until 5 answers.
    const auto generation = ++fetchGeneration_;
    QPointer<GalleryPresenter> self = this;
    if (mode_ == GalleryFilterMode::timelapses && timelapses_) {
        timelapses_->fetchGroups([self, generation](std::optional<std::vector<TimelapsePhotoGroup>> groups) {
            platform::ui::laterOnMainThread(self, [generation, groups = std::move(groups)](GalleryPresenter &presenter) {
                if (generation != presenter.fetchGeneration_)
                    return;  // a later fetch (or another filter) is current
                // nullopt means the listing failed, which is logged; the grid is then emptied just
                // as for a folder without groups.
                if (!groups)
                    OSLogging::ui().error("The time-lapse folder cannot be listed");
                if (presenter.mode_ == GalleryFilterMode::timelapses)
                    presenter.screen_->applyGroups(groups.value_or(std::vector<TimelapsePhotoGroup>{}));
                presenter.fetching_ = false;
                presenter.screen_->showActivity(false);
                emit presenter.fetchFinished();
            });
        });
        return;
    }
    if (mode_ == GalleryFilterMode::timelapses || !photos_) {
        // No library to list: an empty grid.
        if (mode_ == GalleryFilterMode::timelapses)
            screen_->applyGroups({});
        else
            screen_->applyAssets({}, {});
        // This path finishes within the call, so fetchFinished is emitted before fetchMedia()
        // returns.
        fetching_ = false;
        screen_->showActivity(false);
        emit fetchFinished();
        return;
    }
    const auto mode = mode_;
    photos_->fetchAssets(
        mode,
        [self, mode, generation](const PhotoAssets &result, std::uint64_t) {
            platform::ui::laterOnMainThread(self, [mode, generation, result](GalleryPresenter &presenter) {
                if (generation != presenter.fetchGeneration_)
                    return;  // a later fetch (or another filter) is current
                if (mode == presenter.mode_)
                    presenter.screen_->applyAssets(result.objects, {});
                presenter.fetching_ = false;
                presenter.screen_->showActivity(false);
                emit presenter.fetchFinished();
            });
        },
        observer_.get());
}

void GalleryPresenter::libraryChanged(const photos::ChangeDetails &details)
{
    if (mode_ == GalleryFilterMode::timelapses)
        return;  // the grid lists time-lapse groups, not the library's assets
    std::set<std::string> changed;
    for (const auto &a : details.changedObjects)
        changed.insert(a.localIdentifier);
    // A change empties the selection (select mode stays on).
    screen_->applyAssets(details.fetchResultAfterChanges.objects, changed);
    clearSelection();
}

void GalleryPresenter::setSelectMode(std::optional<bool> on)
{
    // Without a value the mode is toggled. Asking for the mode already in force emits nothing.
    const bool next = on.value_or(!selectMode_);
    if (next == selectMode_)
        return;
    // The flag changes before clearSelection(), which would otherwise still see select mode and
    // write the selection title.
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
    // Emitted even when the set did not change, for example on selecting the same item twice.
    // Unlike clearSelection(), this method does not call syncSelection().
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
    // An empty selection reads as a prompt; three items read "3 SELECTED".
    return selected_.empty() ? std::string("SELECT PHOTOS") : fmt::format("{} SELECTED", selected_.size());
}

std::vector<photos::Asset> GalleryPresenter::selectedAssets() const
{
    std::vector<photos::Asset> chosen;
    // Walks the grid, so the result is in grid order and not in order of selection, and
    // identifiers without an asset row are left out.
    for (const auto &a : screen_->gridModel()->assets())
        if (selected_.contains(a.localIdentifier))
            chosen.push_back(a);
    return chosen;
}

std::vector<photos::Asset> GalleryPresenter::oldestFirst(std::vector<photos::Asset> assets)
{
    // Sorting with "no date is earlier than none" would not be an ordering; the
    // dated assets are sorted among the places they hold instead.
    std::vector<std::size_t> places;
    std::vector<photos::Asset> dated;
    for (std::size_t i = 0; i < assets.size(); ++i)
        if (assets[i].creationDate != photos::Date{}) {
            places.push_back(i);
            dated.push_back(assets[i]);
        }
    // The stable sort keeps assets with equal dates in their given order.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const photos::Asset &a, const photos::Asset &b) { return a.creationDate < b.creationDate; });
    for (std::size_t k = 0; k < places.size(); ++k)
        assets[places[k]] = std::move(dated[k]);
    return assets;
}

std::vector<TimelapsePhotoGroup> GalleryPresenter::selectedGroups() const
{
    std::vector<TimelapsePhotoGroup> chosen;
    for (const auto &g : screen_->gridModel()->groups())
        if (selected_.contains(g.name))
            chosen.push_back(g);
    return chosen;
}

// The common end of a delete or favourite change. `what` is the verb for the failure message and
// `event` the analytics name logged on success.
void GalleryPresenter::finishChange(bool ok, std::optional<photos::PhotosError> error, const std::vector<std::string> &ids,
                                    const char *what, const char *event)
{
    if (ok) {
        lastFailure_.clear();
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent(event, {{"amount", double(ids.size())}});
        // An empty text tells listeners that an earlier failure no longer applies.
        emit failureChanged({});
        return;
    }
    // The items stay selected, so the user can try again.
    for (const auto &id : ids)
        if (screen_->gridModel()->rowOf(id))
            selected_.insert(id);
    // The user answered the library's own question: nothing failed, nothing to say.
    if (error == photos::PhotosError::declined) {
        screen_->syncSelection();
        emit selectionChanged();
        return;
    }
    // With two items, the verb "delete" and no error code this reads "Could not delete 2 items:
    // unknown error".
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
    // The identifiers are noted now, because the selection may be emptied before the library
    // answers and finishChange() needs them to restore it.
    std::vector<std::string> ids;
    for (const auto &a : chosen)
        ids.push_back(a.localIdentifier);
    QPointer<GalleryPresenter> self = this;
    // `what` and `event` are kept as bare pointers until the answer arrives, so callers must pass
    // strings that live that long, such as literals.
    change(chosen, [self, ids, what, event](bool ok, std::optional<photos::PhotosError> error) {
        platform::ui::laterOnMainThread(self, [ids, ok, error, what, event](GalleryPresenter &presenter) {
            presenter.finishChange(ok, error, ids, what, event);
        });
    });
}

void GalleryPresenter::deleteSelected()
{
    if (mode_ == GalleryFilterMode::timelapses)
        return deleteSelectedGroups();
    // The lambda is called inside changeSelected(), after its check that photos_ is set, so it can
    // use `this` and photos_ directly.
    changeSelected([this](const auto &assets, auto done) { photos_->deleteAssets(assets, std::move(done)); }, "delete",
                   "gallery_media_deleted");
}

// The groups chosen (by folder name) are deleted after the user confirms, off the
// main thread (a group may hold thousands of frames). The library tells its
// observers, which lists the groups again.
void GalleryPresenter::deleteSelectedGroups()
{
    // Checked before the question is shown, so the user is not asked to confirm deleting nothing.
    if (selectedGroups().empty() || !timelapses_)
        return;
    QPointer<GalleryPresenter> self = this;
    screen_->confirmTimelapseDeletion([self] {
        if (!self)
            return;
        // The selection is read again after the confirmation, as it may have changed while the
        // question was open.
        auto groups = self->selectedGroups();
        if (groups.empty())
            return;
        // The block owns its list of groups and a share of the library, so it can finish even if
        // the gallery closes. `self` is only handed on to the main thread, not dereferenced here.
        platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)
            ->async([self, groups = std::move(groups), timelapses = self->timelapses_] {
                std::vector<std::string> failed;
                // One failure does not stop the rest; the names of failed groups are collected for
                // the message.
                for (const auto &group : groups)
                    if (!timelapses->deleteGroup(group))
                        failed.push_back(group.name);
                platform::ui::laterOnMainThread(self, [failed](GalleryPresenter &presenter) {
                    presenter.finishGroupDeletion(failed);
                });
            });
    });
}

void GalleryPresenter::finishGroupDeletion(const std::vector<std::string> &failed)
{
    // Starts from an empty selection, so that after the loop below only failed groups are selected
    // and no deleted name remains.
    clearSelection();
    if (failed.empty()) {
        lastFailure_.clear();
        emit failureChanged({});
        return;
    }
    // What could not be deleted stays listed and selected, and the user is told.
    lastFailure_ = fmt::format("Could not delete {} timelapse{}", failed.size(), failed.size() == 1 ? "" : "s");
    OSLogging::ui().error("{}", lastFailure_);
    // A failed group that no longer has a row is not selected, since the user could not see or
    // deselect it.
    for (const auto &name : failed)
        if (screen_->gridModel()->rowOf(name))
            selected_.insert(name);
    screen_->syncSelection();
    if (selectMode_)
        screen_->setNavigationTitle(QString::fromStdString(selectionTitle()));
    emit selectionChanged();
    emit failureChanged(QString::fromStdString(lastFailure_));
    fetchMedia();
}

void GalleryPresenter::toggleFavorite()
{
    changeSelected([this](const auto &assets, auto done) { photos_->toggleFavorite(assets, std::move(done)); }, "favourite",
                   "gallery_media_favorited");
}

}  // namespace app
