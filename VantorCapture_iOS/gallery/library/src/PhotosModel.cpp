/*
 * Serves the gallery screens from one photo library: fetches, change relay, resource look-ups,
 * movie and Live Photo requests, deletions and favourites. A fetch is numbered when it is asked
 * for, runs on the sort queue and may be stored as an observer's current result; a library change
 * is later compared with that stored result and told on the same queue. Media requests run on the
 * resource queue and check before each answer whether they were cancelled. One mutex guards the
 * shared state, and it is released before observers or completions are called, so they may call
 * back into the model.
 */
#include <App/GalleryLibrary/PhotosModel.h>

#include <App/Logging/OSLogging.h>

#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <system_error>

namespace app {

namespace photos = platform::photos;
using platform::dispatch::Queue;

namespace {

std::mutex sharedMutex;
std::shared_ptr<PhotosModel> &sharedModel()
{
    // Allocated and never deleted, so the holder stays usable while other static objects are
    // destroyed at exit.
    static auto &model = *new std::shared_ptr<PhotosModel>();
    return model;
}

}  // namespace

std::shared_ptr<PhotosModel> PhotosModel::shared()
{
    std::lock_guard lock(sharedMutex);
    auto &model = sharedModel();
    // A library that cannot be had leaves the slot null, so the next call tries again.
    if (!model)
        if (auto library = photos::Library::shared())
            model = make(std::move(library));
    return model;
}

void PhotosModel::setShared(std::shared_ptr<PhotosModel> model)
{
    std::lock_guard lock(sharedMutex);
    sharedModel() = std::move(model);
}

std::shared_ptr<PhotosModel> PhotosModel::make(std::shared_ptr<photos::Library> library)
{
    // The constructor is private, which rules out make_shared. Registration waits until a
    // shared_ptr owns the model, because the library is handed that pointer.
    std::shared_ptr<PhotosModel> model(new PhotosModel(std::move(library)));
    if (model->library_)
        model->library_->registerChangeObserver(model);
    // Resources are looked up again after memory ran short.
    model->memoryWarning_ = platform::device::current()->observe(
        platform::device::DeviceNotification::memoryWarning, [weak = std::weak_ptr<PhotosModel>(model)] {
            if (auto self = weak.lock())
                self->clearResourcesCache();
        });
    return model;
}

// The image manager is built from library_, not from the parameter, which has been moved from by
// then. This relies on library_ being declared before manager_.
PhotosModel::PhotosModel(std::shared_ptr<photos::Library> library)
    : library_(std::move(library)), manager_(std::make_unique<photos::ImageManager>(library_)),
      sortQueue_(Queue::makeSerial("Sort-Queue")), resourceQueue_(Queue::makeSerial("Resource-Queue"))
{
}

PhotosModel::~PhotosModel() = default;

void PhotosModel::addObserver(const std::shared_ptr<PhotosModelDelegate> &observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void PhotosModel::removeObserver(const PhotosModelDelegate *observer)
{
    std::lock_guard lock(mutex_);
    // Also drops entries whose observer is already gone.
    std::erase_if(observers_, [&](const auto &w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
    fetches_.erase(observer);
}

// Takes strong references under the lock and returns them, so callers can notify without holding
// the mutex and no observer is destroyed in the middle of its call.
std::vector<std::shared_ptr<PhotosModelDelegate>> PhotosModel::observersNow() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PhotosModelDelegate>> now;
    for (const auto &w : observers_)
        if (auto o = w.lock())
            now.push_back(std::move(o));
    return now;
}

void PhotosModel::checkAuthorization()
{
    // Holds the model weakly, since the user's answer may come after the model is gone; then
    // nobody is told.
    auto tell = [weak = weak_from_this()](photos::AuthorizationStatus status) {
        auto self = weak.lock();
        if (!self)
            return;
        // Only full access counts as granted: limited access is told as false with outcome 0, like
        // a denial.
        const bool granted = status == photos::AuthorizationStatus::authorized;
        for (const auto &o : self->observersNow())
            o->photosModelAuthorization(granted, granted ? 4 : 0);
    };
    // Without a library the observers still get an answer, at once and on the caller's thread.
    if (!library_)
        return tell(photos::AuthorizationStatus::denied);
    const auto status = library_->authorizationStatus();
    if (status == photos::AuthorizationStatus::notDetermined)
        library_->requestAuthorization(tell);
    else
        tell(status);
}

// Also used when a change is relayed, so an observer's changes are worked out with the same filter
// and order as its fetch.
photos::FetchOptions PhotosModel::fetchOptions(GalleryFilterMode mode)
{
    photos::FetchOptions options;
    // False means descending, so the newest asset has index 0.
    options.sortDescriptors = {{"creationDate", false}};
    using Op = photos::Predicate::Op;
    switch (mode) {
    case GalleryFilterMode::favorites:
        options.predicate = photos::Predicate::where("isFavorite", Op::equal, std::int64_t(1));
        break;
    case GalleryFilterMode::videos:
        options.predicate = photos::Predicate::where("mediaType", Op::equal, std::int64_t(photos::MediaType::video));
        break;
    case GalleryFilterMode::cameraRoll:
    case GalleryFilterMode::timelapses:
        // Images and videos: every kind the library lists but sound.
        options.predicate = photos::Predicate::where("mediaType", Op::notEqual, std::int64_t(photos::MediaType::audio));
        break;
    }
    return options;
}

void PhotosModel::fetchAssets(GalleryFilterMode mode, std::function<void(const PhotoAssets &, std::uint64_t)> completion,
                              const PhotosModelDelegate *observer)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Numbered at the call, not when the fetch runs, so the number tells which request is
        // newer. It starts at 1, above the 0 of an observer without a fetch.
        generation = ++generation_;
    }
    sortQueue_->async([weak = weak_from_this(), mode, completion = std::move(completion), observer, generation] {
        auto self = weak.lock();
        if (!self)
            return;
        // Stays empty when there is no library or the fetch fails; the completion still runs and
        // gets the empty result.
        PhotoAssets result;
        if (self->library_) {
            if (auto fetched = self->library_->fetchAssets(fetchOptions(mode)))
                result = std::move(*fetched);
            else
                OSLogging::fileIO().error("Cannot fetch the photo library: {}", photos::text(fetched.error()));
        }
        // The pointer serves only as a key and is never dereferenced here.
        if (observer) {
            std::lock_guard lock(self->mutex_);
            auto &held = self->fetches_[observer];
            // Two threads can take numbers in one order and enqueue in the other. If fetch 6 has
            // already been stored, fetch 5 fails this test and the newer result stays.
            if (held.generation < generation)
                held = ObserverFetch{mode, result, generation};
        }
        // Called after the lock is released and after the result is stored, so a change relayed
        // later is compared with what the completion was given.
        if (completion)
            completion(result, generation);
    });
}

photos::ImageRequestID PhotosModel::requestImage(const photos::Asset &asset, int targetPixels, photos::ImageDeliveryMode mode,
                                                 std::function<void(const photos::ImageResult &)> completion)
{
    return manager_->requestImage(asset, targetPixels, mode, std::move(completion));
}

void PhotosModel::startCaching(const std::vector<photos::Asset> &assets, int targetPixels)
{
    manager_->startCachingImages(assets, targetPixels);
}

std::optional<std::vector<photos::AssetResource>> PhotosModel::cachedResources(const std::string &localIdentifier) const
{
    std::lock_guard lock(mutex_);
    if (auto it = resourcesCache_.find(localIdentifier); it != resourcesCache_.end())
        return it->second;
    return std::nullopt;
}

// Waits on the resource queue, so it must not be called from work running there; such work uses
// resourcesOnQueue.
std::vector<photos::AssetResource> PhotosModel::assetResources(const photos::Asset &asset)
{
    if (auto cached = cachedResources(asset.localIdentifier))
        return *cached;
    std::vector<photos::AssetResource> resources;
    const auto looked = resourceQueue_->sync([&] {
        if (library_)
            resources = library_->assetResources(asset);
    });
    // The look-up did not run, so nothing is cached and a later call tries again.
    if (!looked)
        return {};
    std::lock_guard lock(mutex_);
    resourcesCache_[asset.localIdentifier] = resources;
    return resources;
}

namespace {

// A file of the library that is there and whole (not cut short by a crash).
bool usableFile(const std::filesystem::path &file)
{
    // With an error code, a missing or unreadable file gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && photos::isWholeMediaFile(file);
}

// Each step of a request: logged, then told to its progress callback while it stands.
template <class Progress>
auto progressReporter(const Progress &progress, const std::function<bool()> &live)
{
    // Holds references to the callback and to the liveness check, so the reporter must not outlive
    // the request body that made it.
    return [&progress, &live](double fraction) {
        OSLogging::fileIO().debug("Loading percent {:f}", fraction);
        if (progress && live())
            progress(fraction);
    };
}

}  // namespace

// Enters the request as not cancelled before queueing it, so a cancellation that arrives while it
// waits is already seen by its first liveness check. The entry is removed once the body has run.
MediaRequestID PhotosModel::startMediaRequest(std::function<void(const std::function<bool()> &live)> run)
{
    MediaRequestID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++lastMediaRequest_;
        mediaRequests_[id] = false;
    }
    resourceQueue_->async([weak = weak_from_this(), id, run = std::move(run)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Takes the mutex at each call, so the body must not hold it when asking.
        const std::function<bool()> live = [&self, id] {
            std::lock_guard lock(self->mutex_);
            const auto it = self->mediaRequests_.find(id);
            return it != self->mediaRequests_.end() && !it->second;
        };
        run(live);
        std::lock_guard lock(self->mutex_);
        self->mediaRequests_.erase(id);
    });
    return id;
}

// Only marks the request; the queued work still runs but tells nothing more. An unknown or
// finished number is ignored.
void PhotosModel::cancelMediaRequest(MediaRequestID id)
{
    std::lock_guard lock(mutex_);
    if (const auto it = mediaRequests_.find(id); it != mediaRequests_.end())
        it->second = true;
}

MediaRequestID PhotosModel::requestAVAsset(const photos::Asset &asset, std::function<void(double)> progress,
                                           std::function<void(std::optional<std::filesystem::path>)> completion)
{
    // The raw this is valid here because startMediaRequest holds a strong reference while the body
    // runs.
    return startMediaRequest([this, asset, progress = std::move(progress), completion = std::move(completion)](const std::function<bool()> &live) {
        const auto report = progressReporter(progress, live);
        std::optional<std::filesystem::path> movie;
        if (asset.mediaType == photos::MediaType::video) {
            report(0);
            // The current version: the full-size rendition when there is one.
            for (const auto &resource : resourcesOnQueue(asset)) {
                // The full-size rendition wins wherever it stands in the list: with a video first
                // and a full-size video second, the second replaces the first and ends the search.
                if (resource.type == photos::ResourceType::fullSizeVideo) {
                    movie = resource.fileURL;
                    break;
                }
                if (resource.type == photos::ResourceType::video && !movie)
                    movie = resource.fileURL;
            }
            // Checked at each request, since a cached resource only names a path and the file may
            // have changed since.
            if (movie && !usableFile(*movie)) {
                OSLogging::fileIO().error("The movie of an asset is missing or not whole: {}", movie->filename().string());
                movie.reset();
            }
            if (movie)
                report(1);
        }
        // An asset that is not a video comes straight here, with no progress and an empty answer.
        if (completion && live())
            completion(movie);
    });
}

MediaRequestID PhotosModel::requestLivePhoto(const photos::Asset &asset, std::function<void(std::optional<double>)> progress,
                                             std::function<void(std::optional<LivePhoto>)> completion)
{
    return startMediaRequest([this, asset, progress = std::move(progress), completion = std::move(completion)](const std::function<bool()> &live) {
        const auto report = progressReporter(progress, live);
        std::optional<LivePhoto> result;
        if (asset.mediaType == photos::MediaType::image) {
            std::optional<std::filesystem::path> still, paired;
            for (const auto &resource : resourcesOnQueue(asset)) {
                // The first photo is taken until a full-size one replaces it; a plain photo listed
                // after a full-size one changes nothing.
                if ((resource.type == photos::ResourceType::photo || resource.type == photos::ResourceType::fullSizePhoto) &&
                    (!still || resource.type == photos::ResourceType::fullSizePhoto))
                    still = resource.fileURL;
                if (resource.type == photos::ResourceType::pairedVideo && !paired)
                    paired = resource.fileURL;
            }
            // A plain photo has no paired movie, so it gets an empty answer without progress or an
            // error in the log.
            if (still && paired) {
                report(0);
                if (usableFile(*still)) {
                    // One of the two files has been found whole. If the movie then fails, progress
                    // ends at 0.5 and the answer is empty.
                    report(0.5);
                    if (usableFile(*paired)) {
                        report(1);
                        result = LivePhoto{*still, *paired};
                    }
                }
                if (!result)
                    OSLogging::fileIO().error("A Live Photo's still or movie is missing or not whole: {}", paired->filename().string());
            }
        }
        if (completion && live())
            completion(result);
    });
}

// Does the work of assetResources without its wait on the resource queue, because the caller is
// already running there and would wait for itself.
std::vector<photos::AssetResource> PhotosModel::resourcesOnQueue(const photos::Asset &asset)
{
    if (auto cached = cachedResources(asset.localIdentifier))
        return *cached;
    auto resources = library_ ? library_->assetResources(asset) : std::vector<photos::AssetResource>{};
    std::lock_guard lock(mutex_);
    resourcesCache_[asset.localIdentifier] = resources;
    return resources;
}

void PhotosModel::clearResourcesCache()
{
    std::lock_guard lock(mutex_);
    resourcesCache_.clear();
}

void PhotosModel::reportOutcome(bool success, PhotosChangeOutcome outcome)
{
    // The given code names the kind of failure and is used only on failure; a success is told as
    // succeeded for every kind of change.
    for (const auto &o : observersNow())
        o->photosModelChangeOutcome(success, success ? PhotosChangeOutcome::succeeded : outcome);
}

void PhotosModel::deleteAssets(const std::vector<photos::Asset> &assets, ChangeCompletion completion)
{
    if (!library_) {
        // The completion runs on the caller's thread here, before the function returns.
        if (completion)
            completion(false, photos::PhotosError::unavailable);
        return reportOutcome(false, PhotosChangeOutcome::deletionFailed);
    }
    std::vector<std::string> ids;
    for (const auto &a : assets)
        ids.push_back(a.localIdentifier);
    library_->performChanges([ids](photos::ChangeRequests &c) { c.deleteAssets(ids); },
                             [weak = weak_from_this(), completion = std::move(completion)](bool ok, std::optional<photos::PhotosError> error) {
                                 // The caller's completion does not depend on the model: it is
                                 // called even when the model has gone, while the observers are
                                 // then not told.
                                 if (completion)
                                     completion(ok, error);
                                 if (auto self = weak.lock())
                                     self->reportOutcome(ok, PhotosChangeOutcome::deletionFailed);
                             });
}

void PhotosModel::toggleFavorite(const std::vector<photos::Asset> &assets, ChangeCompletion completion)
{
    if (!library_) {
        if (completion)
            completion(false, photos::PhotosError::unavailable);
        return reportOutcome(false, PhotosChangeOutcome::favoriteFailed);
    }
    library_->performChanges(
        [assets](photos::ChangeRequests &c) {
            for (const auto &a : assets)
                c.setFavorite(a.localIdentifier, !a.isFavorite);
        },
        [weak = weak_from_this(), completion = std::move(completion)](bool ok, std::optional<photos::PhotosError> error) {
            if (completion)
                completion(ok, error);
            if (auto self = weak.lock())
                self->reportOutcome(ok, PhotosChangeOutcome::favoriteFailed);
        });
}

// Runs on the library's queue; the relay waits on the sort queue so that fetches and
// changes reach each observer in the order they happened.
void PhotosModel::photoLibraryDidChange(const photos::Change &change)
{
    // Waiting keeps the change and the captured references valid until the relay ends. An observer
    // must therefore not wait for the library's queue from its callback.
    const auto relayed = sortQueue_->sync([&] {
        struct Delivery {
            std::shared_ptr<PhotosModelDelegate> observer;
            photos::ChangeDetails details;
            PhotoAssets before;
        };
        // Collected first and told after the loop, so every observer's stored result and the
        // resources cache are up to date before the first callback.
        std::vector<Delivery> deliveries;
        for (const auto &observer : observersNow()) {
            ObserverFetch fetch;
            {
                std::lock_guard lock(mutex_);
                auto it = fetches_.find(observer.get());
                if (it == fetches_.end())
                    continue;  // no fetch yet: nothing to tell
                // Copied so that the comparison below runs without the mutex.
                fetch = it->second;
            }
            auto details = change.details(fetch.result, fetchOptions(fetch.mode));
            // Nothing moved in this observer's fetch (a change it fetched after, or one
            // of other assets): nothing to tell.
            if (!details || (details->insertedIndexes.empty() && details->removedIndexes.empty() &&
                             details->changedIndexes.empty()))
                continue;
            {
                std::lock_guard lock(mutex_);
                auto it = fetches_.find(observer.get());
                // The lock was released during the comparison, so removeObserver may have erased
                // the entry; storing the result then would bring back a removed observer's fetch.
                if (it == fetches_.end() || it->second.generation != fetch.generation)
                    continue;  // replaced meanwhile by a newer fetch
                // Becomes the starting point for the next change. It is copied before the details
                // are moved into the delivery.
                it->second.result = details->fetchResultAfterChanges;
            }
            deliveries.push_back({observer, std::move(*details), std::move(fetch.result)});
        }
        {
            std::lock_guard lock(mutex_);
            // Only removed assets lose their cached resources; those of changed assets stay.
            for (const auto &id : change.removedAssetIdentifiers)
                resourcesCache_.erase(id);
        }
        for (const auto &d : deliveries)
            d.observer->photosModelDidChange(d.details, d.before, d.details.fetchResultAfterChanges);
    });
    if (!relayed)
        OSLogging::fileIO().error("A photo library change could not be relayed");
}

}  // namespace app
