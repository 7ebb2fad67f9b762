/*
 * Feeds a preview page with pictures, metadata, Live Photos, movies and timelapse movies, and
 * drops answers that come after the page has moved on. Callbacks carry a weak pointer to the
 * presenter and hop to the main thread through the context object, where the asset or a generation
 * number is compared before the delegate is called. The full-size load, the media requests and the
 * timelapse writer have separate counters, so withdrawing one leaves the others running. The
 * metadata answer starts the first full-size load. The presenter must be owned by a shared_ptr, or
 * its weak pointers are empty and the answers are discarded.
 */
#include <App/Preview/ImagePreviewPresenter.h>

#include <App/GalleryLibrary/PhotosModel.h>
#include <App/Metadata/AssetMetadata.h>
#include <App/StillMovie/StillImageVideoCreator.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Player/MovieFile.h>
#include <Platform/UI/MainThread.h>

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace app {

namespace fs = std::filesystem;
namespace photos = platform::photos;
namespace dispatch = platform::dispatch;

ImagePreviewPresenter::ImagePreviewPresenter(std::shared_ptr<PhotosModel> photos, ImagePreviewDelegate *delegate,
                                             QObject *context)
    : photos_(std::move(photos)), delegate_(delegate), context_(context)
{
}

// Stops work still under way. Unless detach() ran first, delegate_ is still set here and the
// cancels may call setLoading(false) or updateProgress(1) on it, so the delegate must still exist
// at this point.
ImagePreviewPresenter::~ImagePreviewPresenter()
{
    cancelFullImageLoad();
    cancelTimelapsePreview();
    cancelMediaRequests();
}

void ImagePreviewPresenter::detach()
{
    // Cleared before the cancels, so that they do not call back into the page that is being
    // detached.
    delegate_ = nullptr;
    cancelFullImageLoad();
    cancelTimelapsePreview();
    cancelMediaRequests();
}

void ImagePreviewPresenter::loadQuickPreview(int pixels)
{
    if (!photos_ || !asset)
        return;
    std::weak_ptr<ImagePreviewPresenter> weak = weak_from_this();
    const auto id = asset->localIdentifier;
    QObject *context = context_;
    // What is at hand (the library's stored thumbnail), not a decode of the file: the
    // full-size load decodes it already, and a second decode of a 48 MP HEIF beside
    // it made both take twice as long. Without a stored thumbnail the file is
    // decoded at `pixels`, as before.
    photos_->requestImage(*asset, pixels, photos::ImageDeliveryMode::fastFormat, [weak, id, context = QPointer<QObject>(context)](const photos::ImageResult &result) {
        if (!result.image)
            return;
        // This QImage constructor only wraps the buffer, so copy() gives the picture pixels of its
        // own before it leaves the callback. The line length is passed because QImage otherwise
        // expects rows padded to four bytes: at 101 pixels wide a row here is 303 bytes, not 304.
        QImage picture = QImage(result.image->rgb.data(), result.image->width, result.image->height,
                                result.image->width * 3, QImage::Format_RGB888)
                             .copy();
        platform::ui::laterOnMainThread(QPointer<QObject>(context), [weak, id, picture = std::move(picture)](QObject &) {
            auto self = weak.lock();
            // Dropped when the page shows another item, has gone, or has its full picture.
            if (!self || !self->delegate_ || !self->asset || self->asset->localIdentifier != id || self->fullLoaded_)
                return;
            self->delegate_->displayImage(picture, false);
        });
    });
}

void ImagePreviewPresenter::loadMetadataAndResources()
{
    if (!photos_ || !asset || !photos_->library())
        return;
    std::weak_ptr<ImagePreviewPresenter> weak = weak_from_this();
    const auto shown = *asset;
    QPointer<QObject> context = context_;
    AssetMetadata::retrieveMetadata(photos_->library(), shown, [weak, shown, context](std::optional<MetadataModel> model) {
        platform::ui::laterOnMainThread(context, [weak, shown, model = std::move(model)](QObject &) {
            auto self = weak.lock();
            if (!self || !self->delegate_ || !self->asset || !(self->asset->localIdentifier == shown.localIdentifier))
                return;
            if (model) {
                self->metadata_ = model;
                self->delegate_->displayMetadata(*model);
            }
            // Reached without a model too; the files are then listed as not ProRAW and with
            // subtypes 0. A format that is already chosen or loaded is left alone, so a late
            // metadata answer does not replace it.
            if (shown.mediaType != photos::MediaType::image || self->fullLoaded_ || self->current_)
                return;
            const bool proRAW = model && model->isProRAW.value_or(false);
            const auto resources = self->photos_->library()->assetResources(shown);
            // Remembers the files behind the listing; assetChanged() compares against them to
            // decide whether a reload is needed.
            self->listedFiles_.clear();
            for (const auto &resource : resources)
                self->listedFiles_.push_back(resource.fileURL);
            const auto listed = PHAssetResourceLoader::resources(resources, proRAW, model ? model->mediaSubtypes : 0);
            // The first listed format is both the preselected one and the one loaded. With an
            // empty list the page gets no selection and no load begins.
            self->delegate_->displayFormats(listed, listed.empty() ? std::nullopt : std::optional(listed.front()));
            if (!listed.empty())
                self->loadFull(listed.front());
        });
    });
}

// Returns true only when the asset's files differ from the listed ones and a reload was started.
// The new asset is stored even when the answer is false, as after a change that leaves the files
// as they were.
bool ImagePreviewPresenter::assetChanged(const photos::Asset &updated)
{
    if (!asset || !(asset->localIdentifier == updated.localIdentifier))
        return false;
    asset = updated;
    if (updated.mediaType != photos::MediaType::image || !photos_ || !photos_->library() || !current_)
        return false;
    std::vector<std::filesystem::path> files;
    for (const auto &resource : photos_->library()->assetResources(updated))
        files.push_back(resource.fileURL);
    // The comparison includes order: the same files listed in another sequence count as a change.
    if (files == listedFiles_)
        return false;
    // The cancel reads current_ and fullLoaded_, so it comes before they are cleared. Both must be
    // cleared before the reload, because the metadata callback stops early when either is set.
    cancelFullImageLoad();
    current_.reset();
    fullLoaded_ = false;
    loadMetadataAndResources();
    return true;
}

void ImagePreviewPresenter::selectResource(const ImageResourceDescription &description)
{
    // Only a finished load of the same format is skipped; choosing it again while it is loading
    // starts it over.
    if (current_ && *current_ == description && fullLoaded_)
        return;
    loadFull(description);
}

void ImagePreviewPresenter::loadFull(const ImageResourceDescription &description)
{
    // Must run before current_ is overwritten, since it withdraws the load that current_
    // describes.
    cancelFullImageLoad();
    current_ = description;
    fullLoaded_ = false;
    // Stamps this load. If one runs as 4, the cancel above raises the counter to 5 and the new
    // load becomes 6, so an answer stamped 4 is dropped even when it is for the same format.
    const std::uint64_t generation = ++generation_;
    if (delegate_)
        delegate_->setLoading(true);
    auto result = ImageResourceModel::shared().loadFullImage(description, loadHDRContent);
    std::weak_ptr<ImagePreviewPresenter> weak = weak_from_this();
    QPointer<QObject> context = context_;
    dispatch::Queue::global(dispatch::QualityOfService::userInitiated)->async([weak, result, description, generation, context] {
        // Getting the result may wait for the load to end, which is why it happens on a background
        // queue.
        auto picture = result.get();
        platform::ui::laterOnMainThread(context, [weak, picture = std::move(picture), description, generation](QObject &) {
            auto self = weak.lock();
            // A load that another one replaced, or that was withdrawn, says nothing.
            if (!self || generation != self->generation_ || !self->current_ || !(*self->current_ == description))
                return;
            // Means that the load has ended, also when it brought no picture. It is set even
            // without a delegate, and from here on a late quick preview is no longer shown.
            self->fullLoaded_ = true;
            if (!self->delegate_)
                return;
            if (picture)
                self->delegate_->displayImage(*picture, true);
            self->delegate_->setLoading(false);
        });
    });
}

// Acts only on a load that has not ended; a finished picture stays. Raising the counter also drops
// an answer already queued for the main thread. current_ keeps its value, so callers that need it
// empty reset it themselves.
void ImagePreviewPresenter::cancelFullImageLoad()
{
    if (current_ && !fullLoaded_) {
        ++generation_;
        ImageResourceModel::shared().cancelFullImageLoad(*current_);
        if (delegate_)
            delegate_->setLoading(false);
    }
}

// Captures the asset and the media generation at the time of the request. The returned function
// yields the presenter while both still match, otherwise null. Call it on the main thread, as the
// callbacks below do, because it reads state that changes there.
std::function<std::shared_ptr<ImagePreviewPresenter>()> ImagePreviewPresenter::mediaGuard()
{
    return [weak = weak_from_this(), id = asset ? asset->localIdentifier : std::string(), generation = mediaGeneration_] {
        auto self = weak.lock();
        return self && self->asset && self->asset->localIdentifier == id && self->mediaGeneration_ == generation ? self : nullptr;
    };
}

void ImagePreviewPresenter::showMediaProgress(double progress)
{
    // The page's indicator also stands for the full-size load: only a request's steps
    // between the ends show on it, and the request's end hides what they showed.
    if (!delegate_ || !std::isfinite(progress))
        return;
    // With steps 0, 0.4, 1 the page hears 0.4 and then 1. A second 1, sent when the request ends,
    // finds the flag cleared and does nothing, and a request that reports only 1 never touches the
    // indicator.
    if (progress > 0 && progress < 1) {
        mediaProgressShown_ = true;
        delegate_->updateProgress(progress);
    } else if (progress >= 1 && mediaProgressShown_) {
        mediaProgressShown_ = false;
        delegate_->updateProgress(1);
    }
}

// done runs on the main thread and may receive no path. It is not called at all when there is no
// asset, or when the request was withdrawn or the page detached in the meantime.
void ImagePreviewPresenter::loadMovie(std::function<void(std::optional<fs::path>)> done)
{
    if (!photos_ || !asset)
        return;
    QPointer<QObject> context = context_;
    // Identifiers stay in the list after their request has ended, until cancelMediaRequests()
    // clears it.
    mediaRequests_.push_back(photos_->requestAVAsset(
        *asset,
        [context, current = mediaGuard()](double progress) {
            platform::ui::laterOnMainThread(context, [current, progress](QObject &) {
                if (auto self = current())
                    self->showMediaProgress(progress);
            });
        },
        [context, current = mediaGuard(), done = std::move(done)](std::optional<fs::path> movie) {
            platform::ui::laterOnMainThread(context, [current, done, movie = std::move(movie)](QObject &) {
                auto self = current();
                if (!self || !self->delegate_)
                    return;
                self->showMediaProgress(1);
                if (done)
                    done(movie);
            });
        }));
}

void ImagePreviewPresenter::loadLivePhoto()
{
    if (!photos_ || !asset || asset->mediaType != photos::MediaType::image)
        return;
    QPointer<QObject> context = context_;
    mediaRequests_.push_back(photos_->requestLivePhoto(
        *asset,
        [context, current = mediaGuard()](std::optional<double> progress) {
            if (!progress)
                return;
            platform::ui::laterOnMainThread(context, [current, progress = *progress](QObject &) {
                if (auto self = current())
                    self->showMediaProgress(progress);
            });
        },
        [context, current = mediaGuard()](std::optional<LivePhoto> livePhoto) {
            platform::ui::laterOnMainThread(context, [current, livePhoto = std::move(livePhoto)](QObject &) {
                auto self = current();
                if (!self)
                    return;
                self->showMediaProgress(1);
                if (!livePhoto)
                    return;  // not a Live Photo (or its files are not whole): nothing to show
                // Kept even when no delegate is there to show it.
                self->livePhoto_ = livePhoto;
                if (self->delegate_)
                    self->delegate_->displayLivePhoto(*livePhoto);
            });
        }));
}

void ImagePreviewPresenter::cancelMediaRequests()
{
    // Raised first, so that answers already waiting on the main thread fail their guard;
    // cancelling by identifier alone would not hold those back.
    ++mediaGeneration_;
    showMediaProgress(1);
    if (photos_)
        for (const auto id : mediaRequests_)
            photos_->cancelMediaRequest(id);
    mediaRequests_.clear();
}

// Accepts a cached movie only if it opens, has exactly one frame per photo and yields a frame at
// its very end. For a group of 120 photos, a movie of 119 frames is refused and gets written
// again.
bool ImagePreviewPresenter::isCompletePreview(const fs::path &movie, std::size_t frames)
{
    std::error_code error;
    if (!fs::is_regular_file(movie, error) || frames == 0)
        return false;
    auto source = platform::player::MovieFileSource::open(movie);
    if (!source)
        return false;
    return (*source)->frameTimes().size() == frames && (*source)->frameAt((*source)->duration());
}

// Takes the writer's reports to the presenter without keeping it alive. The callbacks copy the
// members they need instead of capturing this, so they stay valid if this object is destroyed
// before they run.
class ImagePreviewPresenter::WriterDelegate final : public StillImageVideoCreatorDelegate {
public:
    WriterDelegate(std::weak_ptr<ImagePreviewPresenter> presenter, std::uint64_t generation, fs::path target,
                   QPointer<QObject> context)
        : presenter_(std::move(presenter)), generation_(generation), target_(std::move(target)), context_(std::move(context))
    {
    }
    // Each appended frame's share, and 1 at the end: the page's progress ring.
    void videoCreatorProgressChanged(float fraction) override
    {
        platform::ui::laterOnMainThread(context_, [presenter = presenter_, generation = generation_, fraction](QObject &) {
            auto self = presenter.lock();
            if (self && self->writerGeneration_ == generation && self->creator_ && self->delegate_)
                self->delegate_->updateProgress(double(fraction));
        });
    }
    void videoCreatorDidFinish(std::optional<fs::path> url, std::optional<VideoCreatorError> error) override
    {
        // From the writer's threads: the rename and the hand-over happen on the main queue.
        platform::ui::laterOnMainThread(context_, [presenter = presenter_, generation = generation_, target = target_, url, error](QObject &) {
            auto self = presenter.lock();
            // False once the run was cancelled or followed by another; its file is then deleted
            // below without touching the presenter's state.
            const bool current = self && self->writerGeneration_ == generation && self->creator_;
            std::error_code ec;
            if (!current || !url || error) {
                // The file goes before its folder, because fs::remove deletes a directory only
                // when it is empty.
                if (url)
                    fs::remove(*url, ec);
                if (url)
                    fs::remove(url->parent_path(), ec);
                if (current) {
                    self->creator_.reset();
                    // The writer ran and failed (not a withdrawn one): said once, not tried again.
                    self->previewFailed_ = true;
                    if (self->delegate_)
                        self->delegate_->timelapsePreviewFailed();
                }
                return;
            }
            fs::rename(*url, target, ec);
            fs::remove(url->parent_path(), ec);
            self->creator_.reset();
            if (ec)
                return;
            self->timelapseUrl_ = target;
            if (self->delegate_)
                self->delegate_->timelapsePreviewReady(target);
        });
    }

private:
    std::weak_ptr<ImagePreviewPresenter> presenter_;
    std::uint64_t generation_;
    fs::path target_;
    QPointer<QObject> context_;
};

// Hands over the cached movie when it is complete, otherwise starts writing one. Does nothing
// while a run is active, after a movie was delivered, or after a run failed. A cancelled run sets
// none of these, so a later call may start again.
void ImagePreviewPresenter::loadTimelapsePreview(const fs::path &caches)
{
    if (!group || creator_ || timelapseUrl_ || previewFailed_)
        return;
    const auto frames = group->previewPhotoUrls();
    if (!frames || frames->empty())
        return;
    const auto target = previewMovieURL(caches, group->name);
    if (isCompletePreview(target, frames->size())) {
        timelapseUrl_ = target;
        if (delegate_)
            delegate_->timelapsePreviewReady(target);
        return;
    }
    std::error_code ec;
    fs::remove(target, ec);  // a truncated or unreadable one is written again
    // Written in a folder of its own beside the cache and renamed into place.
    const auto writing = caches / (group->name + "-preview.mov.part");
    // Clears what an earlier run may have left, so the writer starts with an empty folder.
    fs::remove_all(writing, ec);
    fs::create_directories(writing, ec);
    // The movie shows the frames upright: their stored size turned by the first
    // frame's orientation, which the writer applies to every frame.
    QImageReader reader(QString::fromStdString(frames->front().string()));
    reader.setAutoTransform(false);
    QSize size = reader.size();
    // Stands in when the image reader cannot tell the first frame's size.
    if (!size.isValid())
        size = QSize(1920, 1080);
    const auto firstBytes = readWholeFile(frames->front());
    const int orientation = firstBytes ? stillOrientation(*firstBytes) : 1;
    // EXIF orientations 5 to 8 include a quarter turn, so width and height change places: 4032 x
    // 3024 becomes 3024 x 4032. An unreadable first frame counts as 1, which is upright.
    if (orientation >= 5)
        size.transpose();
    StillImageVideoCreator::Options options;
    options.orientation = orientation;
    options.sourceWidth = size.width();
    options.sourceHeight = size.height();
    // Limits the longer side to 1080 and never enlarges. 1920 x 1080 gives a scale of 0.5625 and
    // so 1080 x 607, the half pixel being cut off; 800 x 600 stays as it is.
    const double scale = std::min(1.0, 1080.0 / std::max(size.width(), size.height()));
    options.width = int(size.width() * scale);
    options.height = int(size.height() * scale);
    options.framerate = 30;
    options.isPreview = true;
    options.groupName = group->name;
    options.cachesDirectory = writing;
    auto creator = StillImageVideoCreator::make(options);
    if (!creator) {
        fs::remove_all(writing, ec);
        return;
    }
    creator_ = *creator;
    writingFolder_ = writing;
    // The new generation, the creator and the delegate are all in place before startWriting(), so
    // even the first report finds a matching run. The member keeps the delegate alive whatever the
    // creator itself holds.
    writerDelegate_ = std::make_shared<WriterDelegate>(weak_from_this(), ++writerGeneration_, target, context_);
    creator_->setDelegate(writerDelegate_);
    creator_->startWriting(*frames);
}

void ImagePreviewPresenter::cancelTimelapsePreview()
{
    if (!creator_)
        return;
    ++writerGeneration_;  // its later reports are ignored
    // What it wrote goes with it, once its run has ended.
    creator_->cancel([folder = writingFolder_] {
        // The folder was captured by value, since this may run after the presenter is gone: the
        // destructor cancels too.
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    creator_.reset();
}

}  // namespace app
