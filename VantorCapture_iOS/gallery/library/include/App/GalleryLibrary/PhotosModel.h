#pragma once
// The app's gateway to the photo library for the screens that show it: fetches per
// gallery filter (newest first), the relay of library changes to its observers,
// pictures through one image manager, the assets' resources (cached by identifier),
// and the changes the gallery makes (delete, favourite).
//
// Each observer's changes are computed against the fetch that observer last received
// (not against whatever fetch ran last), and a fetch result older than the one an
// observer already has is never handed over (each fetch has a generation).
//
// Queues: fetches and the change relay on the serial "Sort-Queue" (observers hear
// changes there, not on the main queue), resource look-ups and the playable-movie and
// Live Photo requests on the serial "Resource-Queue", pictures on the image manager's
// workers ("Image-Request-Queue").
//
// Thread rules: every member may be called from any thread; state is guarded.

#include <App/GalleryValues/GalleryFilterMode.h>

#include <Platform/Device/DeviceState.h>
#include <Platform/Photos/ImageManager.h>
#include <Platform/Photos/Photos.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace app {

using PhotoAssets = platform::photos::FetchResult<platform::photos::Asset>;

// Outcome codes of a change: success, and the failures by kind of change.
enum class PhotosChangeOutcome : int { deletionFailed = 1, favoriteFailed = 2, editFailed = 3, succeeded = 4 };

// A Live Photo as the library holds it: the still and the movie paired with it.
struct LivePhoto {
    std::filesystem::path photoURL;
    std::filesystem::path pairedVideoURL;
    friend bool operator==(const LivePhoto &, const LivePhoto &) = default;
};

using MediaRequestID = std::int32_t;

class PhotosModelDelegate {
public:
    virtual ~PhotosModelDelegate() = default;
    virtual void photosModelAuthorization(bool granted, int outcome) = 0;
    virtual void photosModelChangeOutcome(bool success, PhotosChangeOutcome outcome) = 0;
    // On the sort queue, for the observer's own fetch: the details, its result before
    // and after the change.
    virtual void photosModelDidChange(const platform::photos::ChangeDetails &details, const PhotoAssets &before,
                                      const PhotoAssets &after) = 0;
};

class PhotosModel final : public platform::photos::ChangeObserver, public std::enable_shared_from_this<PhotosModel> {
public:
    // The process's model over `Library::shared()` (none when no library can be opened).
    static std::shared_ptr<PhotosModel> shared();
    // Replaces the process's model (tests; null makes the next `shared()` a new one).
    static void setShared(std::shared_ptr<PhotosModel> model);
    static std::shared_ptr<PhotosModel> make(std::shared_ptr<platform::photos::Library> library);
    ~PhotosModel() override;

    const std::shared_ptr<platform::photos::Library> &library() const { return library_; }
    platform::photos::ImageManager &manager() { return *manager_; }

    void addObserver(const std::shared_ptr<PhotosModelDelegate> &observer);
    void removeObserver(const PhotosModelDelegate *observer);

    // Asks for access when undecided; every observer hears the outcome (granted: 4).
    void checkAuthorization();

    static platform::photos::FetchOptions fetchOptions(GalleryFilterMode mode);
    // Fetches on the sort queue; `completion` runs there with the result and its
    // generation. With `observer`, the result becomes that observer's fetch, against
    // which its changes are told (unless it already holds a newer one).
    void fetchAssets(GalleryFilterMode mode, std::function<void(const PhotoAssets &, std::uint64_t generation)> completion,
                     const PhotosModelDelegate *observer = nullptr);

    platform::photos::ImageRequestID requestImage(const platform::photos::Asset &asset, int targetPixels,
                                                  platform::photos::ImageDeliveryMode mode,
                                                  std::function<void(const platform::photos::ImageResult &)> completion);
    void startCaching(const std::vector<platform::photos::Asset> &assets, int targetPixels);

    // The playable movie of a video asset: the file of its current version (the
    // full-size rendition, else the movie), once it is found whole. `progress` hears
    // each step's fraction (0 to 1), each also logged "Loading percent %f" (debug,
    // fileIO); `completion` hears the file, or none for an asset without a movie or
    // one whose file is missing or cut short. Both on the resource queue; a request
    // cancelled (`cancelMediaRequest`) answers no more once that has returned (an
    // answer already running may finish).
    MediaRequestID requestAVAsset(const platform::photos::Asset &asset, std::function<void(double)> progress,
                                  std::function<void(std::optional<std::filesystem::path>)> completion);
    // The Live Photo of a photo asset (its still and its paired movie, both whole), or
    // none for any other asset; progress, logging, threads and cancellation as above.
    MediaRequestID requestLivePhoto(const platform::photos::Asset &asset, std::function<void(std::optional<double>)> progress,
                                    std::function<void(std::optional<LivePhoto>)> completion);
    void cancelMediaRequest(MediaRequestID id);
    // The queue the movie and Live Photo requests run on (tests suspend it).
    platform::dispatch::Queue &resourceQueue() { return *resourceQueue_; }

    // The asset's resources: at once from the cache, else looked up on the resource
    // queue (the caller waits) and cached.
    std::vector<platform::photos::AssetResource> assetResources(const platform::photos::Asset &asset);
    std::optional<std::vector<platform::photos::AssetResource>> cachedResources(const std::string &localIdentifier) const;
    void clearResourcesCache();

    // One change each; `completion` (on the library's queue) hears the success and the
    // error, then every observer the outcome.
    using ChangeCompletion = std::function<void(bool, std::optional<platform::photos::PhotosError>)>;
    void deleteAssets(const std::vector<platform::photos::Asset> &assets, ChangeCompletion completion = {});
    // Inverts each asset's favourite mark by itself.
    void toggleFavorite(const std::vector<platform::photos::Asset> &assets, ChangeCompletion completion = {});

    void photoLibraryDidChange(const platform::photos::Change &change) override;

private:
    explicit PhotosModel(std::shared_ptr<platform::photos::Library> library);
    struct ObserverFetch {
        GalleryFilterMode mode = GalleryFilterMode::cameraRoll;
        PhotoAssets result;
        std::uint64_t generation = 0;
    };
    std::vector<std::shared_ptr<PhotosModelDelegate>> observersNow() const;
    // Registers a movie or Live Photo request; `run` (on the resource queue) is handed
    // whether the request still stands before each answer.
    MediaRequestID startMediaRequest(std::function<void(const std::function<bool()> &live)> run);
    // The resources from the cache, else from the library (on the resource queue).
    std::vector<platform::photos::AssetResource> resourcesOnQueue(const platform::photos::Asset &asset);
    void reportOutcome(bool success, PhotosChangeOutcome outcome);

    std::shared_ptr<platform::photos::Library> library_;
    std::unique_ptr<platform::photos::ImageManager> manager_;
    std::shared_ptr<platform::dispatch::Queue> sortQueue_, resourceQueue_;
    mutable std::mutex mutex_;  // guards everything below
    std::vector<std::weak_ptr<PhotosModelDelegate>> observers_;  // held weakly: a screen gone leaves no observer
    std::map<const PhotosModelDelegate *, ObserverFetch> fetches_;
    std::uint64_t generation_ = 0;
    std::map<std::string, std::vector<platform::photos::AssetResource>> resourcesCache_;
    MediaRequestID lastMediaRequest_ = 0;
    std::map<MediaRequestID, bool> mediaRequests_;  // running requests: cancelled or not
    // The device's memory warnings empty the resources cache (ends with the model).
    platform::device::Observation memoryWarning_;
};

}  // namespace app
